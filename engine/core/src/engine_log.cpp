#include "engine_log.h"

#include <cstdarg>
#include <cstdio>

#include "zorv/guarded.h"

namespace zorvai {

StrConcat::~StrConcat() = default;

void StrConcat::Concat(const char *format, ...) {
  // The log must not fail the operation it reports on (often that memory ran
  // out): a line that cannot be stored is dropped.
  va_list args;
  va_start(args, format);
  zorv::guardedOr(false, [&] {
    std::string line;
    if (format) {
      va_list measure;
      va_copy(measure, args);
      const int length = std::vsnprintf(nullptr, 0, format, measure);
      va_end(measure);
      if (length > 0) {
        line.resize(static_cast<std::size_t>(length));
        // vsnprintf writes the terminating zero into the string's own spare byte.
        std::vsnprintf(line.data(), line.size() + 1, format, args);
      }
    }
    lines.push_back(std::move(line));
    ++unwritten;
    if (lines.size() > kMaxLines) {
      lines.pop_front();
      if (unwritten > lines.size()) unwritten = lines.size();
    }
    return true;
  });
  va_end(args);
}

std::string StrConcat::Get() const {
  std::string text;
  for (const std::string &line : lines) text += line;
  return text;
}

void StrConcat::Output(const char *path) {
  // Line by line, so that writing the log needs no memory.
  const std::size_t from = lines.size() - unwritten;
  unwritten = 0;
  const bool first = !fileStarted;
  fileStarted = true;
  // The text of the new lines ends with a line break (added when missing);
  // empty lines alone are no text.
  std::size_t last = lines.size();
  for (std::size_t i = from; i < lines.size(); ++i)
    if (!lines[i].empty()) last = i;
  const bool any = last < lines.size();
  const bool closeLine = any && lines[last].back() != '\n';
  auto write = [&](FILE *out) {
    for (std::size_t i = from; i < lines.size(); ++i) std::fwrite(lines[i].data(), 1, lines[i].size(), out);
    if (closeLine) std::fputc('\n', out);
  };
  if (any) {
    write(stdout);
    std::fflush(stdout);
  }
  if (!path || (!any && !first)) return;
  if (FILE *file = std::fopen(path, first ? "wb" : "ab")) {
    write(file);
    std::fclose(file);
  }
}

}  // namespace zorvai
