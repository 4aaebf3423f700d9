#pragma once

// What the signal tests share: a handler whose log and clean-up calls can be inspected. The
// state is shared with the watcher task, which may outlive a failed test.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/signal/signal.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::internal::signal {

struct Observed {
  std::shared_ptr<logging::MemorySink> log = std::make_shared<logging::MemorySink>();
  std::shared_ptr<std::atomic<int>> cleanups = std::make_shared<std::atomic<int>>(0);
  conc::Cell<void> cleaned;

  [[nodiscard]] SignalHandler handler() const {
    SignalHandler h([cleanups = cleanups, cleaned = cleaned] {
      ++*cleanups;
      cleaned.Set();
    });
    h.Logger = logging::Logger(std::make_shared<logging::TextHandler>(
        log, logging::HandlerOptions{.level = logging::Level::Debug}));
    return h;
  }
  [[nodiscard]] std::vector<std::string> lines() const { return log->Lines(); }
};

}  // namespace fenro::internal::signal
