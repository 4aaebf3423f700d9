#include "framework/pkg/logging/plain_log.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::logging {

namespace {

struct plainLog {
  std::mutex mu;  // also keeps two lines on standard error apart
  std::optional<Logger> logger;
};

plainLog& shared() {
  static auto* log = new plainLog();  // never destroyed: lines may come while the process ends
  return *log;
}

void printStamped(std::string_view line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  const std::string text = fmt::format("{} {}\n", stamp, line);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void SetDefault(std::optional<Logger> logger) {
  std::lock_guard lock(shared().mu);
  shared().logger = std::move(logger);
}

void Print(std::string_view line) {
  std::unique_lock lock(shared().mu);
  if (!shared().logger) {
    printStamped(line);
    return;
  }
  // The logger's sink keeps its own lines whole; it is not called under this lock.
  const Logger logger = *shared().logger;
  lock.unlock();
  logger.Info(line);
}

Logger Default() {
  {
    std::lock_guard lock(shared().mu);
    if (shared().logger) return *shared().logger;
  }
  // One sink for all of them, so that their lines never interleave.
  static auto* standardError = new std::shared_ptr<Sink>(std::make_shared<FileSink>(stderr));
  return Logger(std::make_shared<TextHandler>(*standardError));
}

}  // namespace fenro::logging
