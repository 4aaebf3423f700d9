/*
 * Passes signals from one process-wide list of queues to the watcher tasks that SignalHandler
 * starts. Start subscribes a queue, and the first subscription also installs the platform hook;
 * deliver then offers a signal to each queue, and a waiting watcher logs the exit line before it
 * runs the clean-up. A mutex guards the list, since signals arrive on other threads than the
 * subscriptions.
 */
#include "framework/internal/signal/signal.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "framework/internal/signal/watch.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/conc/task.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::internal::signal {
namespace {

struct Subscribers {
  std::mutex mu;
  std::vector<conc::Queue<Signal>> queues;
  conc::Once installed;
};

// Never destroyed: a signal may arrive while the process exits.
Subscribers& subscribers() {
  static Subscribers* shared = new Subscribers();
  return *shared;
}

}  // namespace

std::string_view ToString(Signal signal) {
  switch (signal) {
    case Signal::Interrupt:
      return "interrupt";
    case Signal::Terminate:
      return "terminated";
  }
  return "unknown signal";
}

void subscribe(conc::Queue<Signal> queue) {
  Subscribers& s = subscribers();
  {
    std::lock_guard guard(s.mu);
    s.queues.push_back(std::move(queue));
  }
  // The queue is already listed when the hook goes in, so the first signal finds a subscriber. The
  // lock is released by now and does not hold up a delivery during the installation.
  s.installed.Do(installPlatformWatch);
}

void deliver(Signal signal) {
  Subscribers& s = subscribers();
  std::lock_guard guard(s.mu);
  // Nothing takes a queue off the list: once its watcher has ended, it fills up and further
  // signals are dropped there.
  for (const auto& queue : s.queues) queue.TrySend(signal);
}

SignalHandler::SignalHandler(std::function<void()> cleanup)
    : ExitMessage(
          [](Signal signal) { return fmt::format("Received signal: {}. Quitting...\n", signal); }),
      Logger(std::make_shared<logging::TextHandler>(std::make_shared<logging::FileSink>(stderr))),
      cleanup_(std::move(cleanup)) {}

void SignalHandler::Start() {
  // A negative MaxSignal cast to size_t would be a huge capacity, so it becomes zero.
  conc::Queue<Signal> queue(MaxSignal > 0 ? static_cast<std::size_t>(MaxSignal) : 0);
  subscribe(queue);
  if (MaxSignal < 1) return;  // the watcher would end at once
  // The task works on copies of the fields, so changes made to the handler after Start do not
  // reach it.
  conc::Spawn(
      [queue, exitMessage = ExitMessage, logger = Logger, level = LogLevel, cleanup = cleanup_] {
        std::optional<Signal> signal = queue.Receive();
        if (!signal) return;
        // Calling an empty std::function throws, so without an ExitMessage an empty line is logged
        // and the clean-up still runs.
        logger.Log(level, exitMessage ? exitMessage(*signal) : std::string());
        if (cleanup) cleanup();
      });
}

}  // namespace fenro::internal::signal
