// INI files from arbitrary bytes: load, look-ups, then a set and a look-up of
// what was set. The module works on a path, so the input is written to a file
// in a private temporary folder.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZorvBase.h"

namespace {

std::string gDir;

// The folder and its file go away when the run ends.
void removeFolder() {
  std::remove((gDir + "/f.ini").c_str());
  rmdir(gDir.c_str());
}

const std::string &iniPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/zorv_fuzz_ini_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    gDir = dir;
    std::atexit(removeFolder);
    return gDir + "/f.ini";
  }();
  return path;
}

// Names and values made only of lower-case letters and digits survive a write
// and a read back unchanged.
bool plain(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool noSection = in.ConsumeBool();
  const std::string section = in.ConsumeRandomLengthString(16);
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string value = in.ConsumeRandomLengthString(16);
  const int bufferSize = in.ConsumeIntegralInRange<int>(-1, 80);
  const int op = in.ConsumeIntegralInRange<int>(0, 2);
  const std::string file = in.ConsumeRemainingBytesAsString();

  const std::string &path = iniPath();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!file.empty() && std::fwrite(file.data(), 1, file.size(), f) != file.size()) std::abort();
  std::fclose(f);

  if (f_QJ_INI_FileLoad(path.c_str()) != 1) std::abort();
  const char *sec = noSection ? nullptr : section.c_str();

  // The buffer is exactly as long as announced (when positive), with a canary
  // byte behind it.
  std::string buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) + 1 : 1, '\x5a');
  f_QJ_INI_GetString(sec, key.c_str(), bufferSize > 0 ? buffer.data() : nullptr, bufferSize, value.c_str());
  if (buffer.back() != '\x5a') std::abort();
  if (bufferSize > 0 && std::memchr(buffer.data(), '\0', static_cast<size_t>(bufferSize)) == nullptr) std::abort();
  f_QJ_INI_GetInt(sec, key.c_str(), 7);
  f_QJ_INI_GetDouble(sec, key.c_str(), 7.0);

  int written = 0;
  if (op == 0)
    written = f_QJ_INI_SetString(sec, key.c_str(), value.c_str());
  else if (op == 1)
    written = f_QJ_INI_SetString(sec, key.c_str(), nullptr);
  else
    written = f_QJ_INI_SetInt(sec, key.c_str(), static_cast<int>(value.size()) - 8, 8 << (value.size() & 1));

  if (op == 0 && written == 1 && plain(key) && plain(value) && (noSection || plain(section))) {
    char back[64] = {};
    if (f_QJ_INI_GetString(sec, key.c_str(), back, sizeof back, "") != 1 || value != back) std::abort();
  }
  f_QJ_INI_FileFree();
  return 0;
}
