// The INI module: one file held in memory for the whole process, string,
// integer and floating-point look-ups by section and key, and sets that
// rewrite the file.
//
// The loaded bytes are kept exactly as read, so a set can rebuild the file
// from them: everything but the line that changes is written back byte for
// byte (comments, blank lines and line-break style included).
#include "files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace {

constexpr size_t kMaxPath = 256;   // paths of this length or more are refused
constexpr int kMaxContent = 1023;  // longer line contents are neither keys nor headers

struct IniState {
  bool loaded = false;
  std::string bytes;  // the file exactly as read
  char filename[kMaxPath] = {};
};
IniState gIni;

enum class LineType { Blank, Section, Key, Other };

// One scanned line: offsets into the buffer.
struct Line {
  LineType type = LineType::Blank;
  size_t start = 0;         // first byte of the line
  size_t contentStart = 0;  // first content character
  size_t contentEnd = 0;    // one past the last content character
  size_t commentStart = 0;  // where the kept tail starts: the blanks before a comment, or the line end
  size_t lineEnd = 0;       // the line break (or the end of the buffer)
  size_t next = 0;          // first byte of the next line
};

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Scans the line starting at pos. Quote characters toggle quoting (a comment
// marker inside quotes is ordinary text) and belong to the content, so a
// quoted value keeps both of its quotes even when it ends in blanks.
Line getLine(std::string_view buf, size_t pos) {
  Line ln;
  ln.start = pos;
  bool dq = false, sq = false, started = false;
  size_t trailing = 0;  // blanks since the last content character
  size_t comment = std::string_view::npos;
  size_t p = pos;
  for (; p < buf.size(); ++p) {
    const char c = buf[p];
    if (c == '\n' || c == '\r' || c == '\0') break;
    if (comment != std::string_view::npos) continue;
    if (!dq && !sq && (c == '#' || c == ';')) {
      comment = p - trailing;
      continue;
    }
    if (c == '"' && !sq) dq = !dq;
    if (c == '\'' && !dq) sq = !sq;
    if (isBlank(c)) {
      ++trailing;
    } else {
      if (!started) ln.contentStart = p;
      started = true;
      trailing = 0;
    }
  }
  ln.lineEnd = p;
  if (p >= buf.size()) {
    ln.next = buf.size();
  } else {
    const char c = buf[p];
    ln.next = p + 1;
    // CR LF and LF CR are one break; a doubled break starts a blank line.
    if (c != '\0' && ln.next < buf.size() && (buf[ln.next] == '\n' || buf[ln.next] == '\r') && buf[ln.next] != c)
      ++ln.next;
  }
  ln.commentStart = comment != std::string_view::npos ? comment : ln.lineEnd;
  ln.contentEnd = comment != std::string_view::npos ? comment : ln.lineEnd - trailing;
  if (!started) {
    ln.type = LineType::Blank;
    ln.contentStart = ln.contentEnd = ln.commentStart;
    return ln;
  }
  const std::string_view content = buf.substr(ln.contentStart, ln.contentEnd - ln.contentStart);
  if (content.size() > static_cast<size_t>(kMaxContent))
    ln.type = LineType::Other;
  else if (content.size() >= 2 && content.front() == '[' && content.back() == ']')
    ln.type = LineType::Section;
  else if (content.find('=') != std::string_view::npos)
    ln.type = LineType::Key;
  else
    ln.type = LineType::Other;
  return ln;
}

std::string_view contentOf(std::string_view buf, const Line &ln) {
  return buf.substr(ln.contentStart, ln.contentEnd - ln.contentStart);
}

std::string_view sectionName(std::string_view buf, const Line &ln) {
  const std::string_view c = contentOf(buf, ln);
  return trim(c.substr(1, c.size() - 2));
}

// Splits a key line into its key and value, both trimmed.
void getKeyValue(std::string_view content, std::string_view &key, std::string_view &value) {
  const size_t eq = content.find('=');
  key = trim(content.substr(0, eq));
  value = trim(content.substr(eq + 1));
}

bool sameName(std::string_view a, const char *b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Where a key lives, or would be inserted.
struct KeyPlace {
  bool sectionFound = false;  // the section exists (NULL section: some key precedes the first header)
  bool keyFound = false;
  Line keyLine;                                 // the key's line, when found
  size_t insertAt = 0;                          // start of the line after the section's last key line
  size_t firstHeader = std::string_view::npos;  // start of the first header line
};

KeyPlace locate(std::string_view buf, const char *section, const char *key) {
  KeyPlace kp;
  bool inside = section == nullptr;
  for (size_t pos = 0; pos < buf.size();) {
    const Line ln = getLine(buf, pos);
    pos = ln.next;
    if (ln.type == LineType::Section) {
      if (kp.firstHeader == std::string_view::npos) kp.firstHeader = ln.start;
      if (inside) break;  // the next header ends the section
      if (sameName(sectionName(buf, ln), section)) {
        inside = true;
        kp.sectionFound = true;
        kp.insertAt = ln.next;
      }
      continue;
    }
    if (!inside || ln.type != LineType::Key) continue;
    kp.sectionFound = true;
    kp.insertAt = ln.next;
    if (!kp.keyFound) {
      std::string_view k, v;
      getKeyValue(contentOf(buf, ln), k, v);
      if (sameName(k, key)) {
        kp.keyFound = true;
        kp.keyLine = ln;
      }
    }
  }
  return kp;
}

// The value of a key, or false when the key is missing or its value empty.
bool findValue(const char *section, const char *key, std::string_view &value) {
  if (key == nullptr || !gIni.loaded) return false;
  const std::string_view buf = gIni.bytes;
  const KeyPlace kp = locate(buf, section, key);
  if (!kp.keyFound) return false;
  std::string_view k;
  getKeyValue(contentOf(buf, kp.keyLine), k, value);
  return !value.empty();
}

// Copies at most size - 1 characters of text and a NUL; nothing for a NULL
// buffer or a size of 0 or less.
void copyOut(char *buffer, int size, std::string_view text) {
  if (buffer == nullptr || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Shared by the getters: the value found, or the default.
int getValue(const char *section, const char *key, char *buffer, int size, const char *def, bool unquote) {
  std::string_view value;
  if (!findValue(section, key, value)) {
    copyOut(buffer, size, key != nullptr && gIni.loaded && def != nullptr ? def : "");
    return 0;
  }
  if (unquote && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.size() == 1 ? std::string_view() : value.substr(1, value.size() - 2);
  copyOut(buffer, size, value);
  return 1;
}

bool endsWithBreak(std::string_view buf) {
  const char c = buf.back();
  return c == '\n' || c == '\r' || c == '\0';
}

// Builds the file that results from the set, or returns false when nothing
// is to be written.
bool rebuild(std::string_view buf, const char *section, const char *key, const char *value, std::string &out) {
  const KeyPlace kp = locate(buf, section, key);
  if (kp.keyFound) {
    const Line &ln = kp.keyLine;
    out.append(buf.substr(0, ln.start));
    if (value == nullptr) {
      out.append(buf.substr(ln.next));
    } else {
      out.append(key).append(" = ").append(value);
      out.append(buf.substr(ln.commentStart));  // the comment and the line break stay
    }
    return true;
  }
  if (value == nullptr) return false;
  size_t at;
  if (kp.sectionFound) {
    at = kp.insertAt;
  } else if (section == nullptr) {
    // No key precedes the first header yet: the key goes just before it, or
    // at the end of a file without headers.
    at = kp.firstHeader != std::string_view::npos ? kp.firstHeader : buf.size();
  } else {
    out.append(buf).append("\n[").append(section).append("]\n");
    out.append(key).append(" = ").append(value).append("\n");
    return true;
  }
  out.append(buf.substr(0, at));
  // A last line without a line break must not run into the new one.
  if (at == buf.size() && !buf.empty() && !endsWithBreak(buf)) out.append("\n");
  out.append(key).append(" = ").append(value).append("\n");
  out.append(buf.substr(at));
  return true;
}

}  // namespace

int iniFileLoad(const char *path) {
  iniFileFree();
  if (path == nullptr || std::strlen(path) >= kMaxPath) return 0;
  if (path != gIni.filename) std::memmove(gIni.filename, path, std::strlen(path) + 1);
  const std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(gIni.filename, "rb"), std::fclose);
  if (f == nullptr) return 0;
  struct stat st {};
  if (::fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT_MAX) return 0;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
  if (std::ferror(f.get())) return 0;
  bytes.resize(got);
  gIni.bytes.swap(bytes);
  gIni.loaded = true;
  return 1;
}

void iniFileFree() {
  gIni.loaded = false;
  std::string().swap(gIni.bytes);
}

int iniGetValue(const char *section, const char *key, char *buffer, int size, const char *def) {
  return getValue(section, key, buffer, size, def, false);
}

int iniGetString(const char *section, const char *key, char *buffer, int size, const char *def) {
  return getValue(section, key, buffer, size, def, true);
}

int iniGetInt(const char *section, const char *key, int def) {
  char text[64];
  if (!iniGetValue(section, key, text, sizeof text, nullptr)) return def;
  // Values wider than 32 bits keep their low 32 bits, so a negative number
  // written in hexadecimal or octal reads back as itself.
  const long long v = std::strtoll(text, nullptr, 0);
  return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

double iniGetDouble(const char *section, const char *key, double def) {
  char text[64];
  if (!iniGetValue(section, key, text, sizeof text, nullptr)) return def;
  // from_chars ignores the process locale: '.' is always the decimal point.
  const char *first = text + (text[0] == '+' ? 1 : 0);
  double v = 0.0;
  const auto res = std::from_chars(first, text + std::strlen(text), v);
  return res.ec == std::errc() ? v : 0.0;
}

int iniSetString(const char *section, const char *key, const char *value) {
  if (!gIni.loaded || key == nullptr) return 0;
  std::string out;
  if (!rebuild(gIni.bytes, section, key, value, out)) return 0;
  if (out.size() > static_cast<size_t>(INT_MAX)) return 0;
  if (!zorv::replaceFile(gIni.filename, out.data(), out.size())) return 0;
  // The file now holds exactly these bytes: keep them as the loaded file.
  gIni.bytes.swap(out);
  return 1;
}

int iniSetInt(const char *section, const char *key, int value, int base) {
  char text[64];
  if (base == 16)
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  else if (base == 8)
    std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(value));
  else
    std::snprintf(text, sizeof text, "%d", value);
  return iniSetString(section, key, text);
}

extern "C" {
// A failed allocation is reported as the family's failure status, 0.
ZORV_API int f_QJ_INI_FileLoad(const char *path) {
  return zorv::guardedOr(0, [&] { return iniFileLoad(path); });
}
ZORV_API void f_QJ_INI_FileFree(void) { iniFileFree(); }
ZORV_API int f_QJ_INI_GetString(const char *section, const char *key, char *buffer, int size, const char *def) {
  return iniGetString(section, key, buffer, size, def);
}
ZORV_API int f_QJ_INI_GetInt(const char *section, const char *key, int def) { return iniGetInt(section, key, def); }
ZORV_API double f_QJ_INI_GetDouble(const char *section, const char *key, double def) {
  return iniGetDouble(section, key, def);
}
ZORV_API int f_QJ_INI_SetString(const char *section, const char *key, const char *value) {
  return zorv::guardedOr(0, [&] { return iniSetString(section, key, value); });
}
ZORV_API int f_QJ_INI_SetInt(const char *section, const char *key, int value, int base) {
  return zorv::guardedOr(0, [&] { return iniSetInt(section, key, value, base); });
}
}
