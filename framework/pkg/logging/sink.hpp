#pragma once

// Where a handler's lines go. A handler calls Write once per line, with the line feed included, so
// a sink that serialises its writes never interleaves two lines. Several handlers may share a sink
// (the program and framework loggers share one log file), so every sink must accept Write from
// many threads at once. A sink has nowhere to report a failed write; it drops the line.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fenro::logging {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view line) = 0;
};

// Writes to a stdio stream it does not own (stderr, or a file the caller keeps open), flushing
// after every line so that a crash loses nothing already logged.
class FileSink final : public Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  void Write(std::string_view line) override;

 private:
  std::mutex mu_;
  std::FILE* file_;
};

// Keeps everything written, for tests.
class MemorySink final : public Sink {
 public:
  void Write(std::string_view line) override;
  // Everything written so far.
  [[nodiscard]] std::string Text() const;
  // Text split at line feeds, without them.
  [[nodiscard]] std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace fenro::logging
