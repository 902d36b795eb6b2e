#include "engine_log.h"

#include <cstdarg>
#include <cstdio>

namespace zorvai {

StrConcat::~StrConcat() = default;

void StrConcat::Concat(const char *format, ...) {
  std::string line;
  if (format) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
      line.resize(static_cast<std::size_t>(length));
      // vsnprintf writes the terminating zero into the string's own spare byte.
      std::vsnprintf(line.data(), line.size() + 1, format, args);
    }
    va_end(args);
  }
  lines.push_back(std::move(line));
  ++unwritten;
  if (lines.size() > kMaxLines) {
    lines.pop_front();
    if (unwritten > lines.size()) unwritten = lines.size();
  }
}

std::string StrConcat::Get() const {
  std::string text;
  for (const std::string &line : lines) text += line;
  return text;
}

void StrConcat::Output(const char *path) {
  std::string text;
  for (std::size_t i = lines.size() - unwritten; i < lines.size(); ++i) text += lines[i];
  unwritten = 0;
  const bool first = !fileStarted;
  fileStarted = true;
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  if (!path || (text.empty() && !first)) return;
  if (FILE *file = std::fopen(path, first ? "wb" : "ab")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace zorvai
