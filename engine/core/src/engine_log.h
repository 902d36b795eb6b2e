// The engine log: an ordered list of text lines that the engine's operations
// append to and that is written out after each face and skin pass.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace zorvai {

class StrConcat {
 public:
  // Lines kept in memory; beyond this the oldest are dropped, so a long batch
  // of passes does not grow the log without bound.
  static constexpr std::size_t kMaxLines = 1000;

  StrConcat() = default;
  ~StrConcat();
  StrConcat(const StrConcat &) = delete;
  StrConcat &operator=(const StrConcat &) = delete;

  // Formats the arguments printf-style and appends the text as one new line
  // (an empty line when the format yields no characters).
  void Concat(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // All kept lines in order, joined with no separator.
  std::string Get() const;
  std::size_t Size() const { return lines.size(); }

  // Writes the lines appended since the last output to standard output and
  // to the file at path (with a final line break when the last line has
  // none): the first output of this log creates or truncates the file, later
  // ones append. A file that cannot be opened is skipped.
  void Output(const char *path);

 private:
  std::deque<std::string> lines;
  std::size_t unwritten = 0;  // lines at the back not yet written out
  bool fileStarted = false;
};

}  // namespace zorvai
