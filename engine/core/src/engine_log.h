// The engine log: an ordered list of text lines that the engine's operations
// append to and that is printed and written out after each face and skin pass.
#pragma once

#include <string>
#include <vector>

namespace zorvai {

class StrConcat {
 public:
  StrConcat() = default;
  ~StrConcat();
  StrConcat(const StrConcat &) = delete;
  StrConcat &operator=(const StrConcat &) = delete;

  // Formats the arguments printf-style and appends the text as one new line.
  void Concat(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // All lines in order, joined with no separator.
  std::string Get() const;

 private:
  std::vector<std::string> lines;
};

}  // namespace zorvai
