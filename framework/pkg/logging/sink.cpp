/*
 * Sinks that write each line under a mutex, to a stdio stream or into a string.
 */
#include "framework/pkg/logging/sink.hpp"

namespace fenro::logging {

void FileSink::Write(std::string_view line) {
  if (file_ == nullptr) return;
  std::lock_guard lock(mu_);
  std::fwrite(line.data(), 1, line.size(), file_);
  // Flushed under the same lock as the write, so each line is handed on before the next one
  // starts.
  std::fflush(file_);
}

void MemorySink::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  text_ += line;
}

std::string MemorySink::Text() const {
  std::lock_guard lock(mu_);
  return text_;
}

std::vector<std::string> MemorySink::Lines() const {
  // Text takes the lock itself; holding mu_ here as well would lock it twice.
  const std::string text = Text();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace fenro::logging
