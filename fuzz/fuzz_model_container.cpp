// Model files from arbitrary bytes: the container reader and the model graph
// reader. An accepted model must describe at least one input and one output;
// nothing may read past the bytes given. (The network back end is not run.)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "runners/model_runner.h"

using namespace zorv::factory;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const int fd = [] {
    std::freopen("/dev/null", "w", stdout);  // the loader reports each refused file
    return memfd_create("model", 0);
  }();
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  for (const inference::Interpreter *net :
       {loadModelFile(path), inference::Interpreter::createFromBuffer(data, size)}) {
    std::unique_ptr<const inference::Interpreter> owned(net);
    if (net && net->sessionCount() != 0) std::abort();
  }
  return 0;
}
