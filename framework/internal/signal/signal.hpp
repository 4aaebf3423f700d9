#pragma once

// Watches for the interrupt and terminate signals (on Windows, the console control events): the
// first one is logged and runs the clean-up; later ones are taken and ignored, so a second Ctrl+C
// during a slow shut-down does not kill the process.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "framework/pkg/logging/logger.hpp"

namespace fenro::internal::signal {

enum class Signal { Interrupt, Terminate };

// The signal's usual name: "interrupt", "terminated".
[[nodiscard]] std::string_view ToString(Signal signal);

class SignalHandler {
 public:
  // Defaults: at most 3 pending signals, a text logger on standard error, Info level, and the
  // message "Received signal: <name>. Quitting...\n".
  explicit SignalHandler(std::function<void()> cleanup);

  // Subscribes a queue of capacity MaxSignal and starts the watcher task; returns at once. With
  // MaxSignal below 1 the signals are still taken from the default handling, but nothing is done
  // with them.
  void Start();

  std::function<std::string(Signal)> ExitMessage;
  std::int64_t MaxSignal = 3;
  logging::Logger Logger;
  // The level of the exit line.
  logging::Level LogLevel = logging::Level::Info;

 private:
  std::function<void()> cleanup_;
};

}  // namespace fenro::internal::signal

template <>
struct fmt::formatter<fenro::internal::signal::Signal> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(fenro::internal::signal::Signal signal, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(fenro::internal::signal::ToString(signal), ctx);
  }
};
