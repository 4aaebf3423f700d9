/*
 * One logger serves the whole process: the first call to Default or SetDefault builds it, and one
 * mutex guards both the copy out and the replacement.
 */
#include "framework/pkg/logging/default.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::logging {

namespace {

struct processLogger {
  std::mutex mu;
  Logger logger{std::make_shared<TextHandler>(std::make_shared<FileSink>(stderr))};
};

// Never destroyed: tasks may still log while the process exits.
processLogger& theProcessLogger() {
  static auto* made = new processLogger();
  return *made;
}

}  // namespace

// Returns a copy, so the caller logs without holding the lock.
Logger Default() {
  processLogger& p = theProcessLogger();
  std::lock_guard guard(p.mu);
  return p.logger;
}

void SetDefault(Logger logger) {
  processLogger& p = theProcessLogger();
  std::lock_guard guard(p.mu);
  p.logger = std::move(logger);
}

}  // namespace fenro::logging
