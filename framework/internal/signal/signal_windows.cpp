#include <windows.h>

#include <optional>

#include "framework/internal/signal/watch.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::signal {
namespace {

std::optional<Signal> signalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return Signal::Interrupt;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return Signal::Terminate;
    default:
      return std::nullopt;
  }
}

// Windows runs this on a thread of its own, so it may take locks.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (!handleConsoleEvent(event)) return FALSE;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns; waiting here gives the clean-up its
    // time, up to the system's own limit. The process's exit ends this thread.
    for (;;) ::Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

bool handleConsoleEvent(unsigned long event) {
  std::optional<Signal> signal = signalOf(event);
  if (!signal) return false;
  deliver(*signal);
  return true;
}

void installPlatformWatch() {
  if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
    panics::Fatal("cannot watch console events: error {}", ::GetLastError());
  }
}

}  // namespace fenro::internal::signal
