#pragma once

// The process-wide side of signal watching: the queues subscribed to signals and the platform
// hook that feeds them.

#include "framework/internal/signal/signal.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace fenro::internal::signal {

// Every later signal is offered to `queue`; a full queue misses it.
void subscribe(conc::Queue<Signal> queue);
// Offers `signal` to every subscribed queue without waiting. Not for signal handlers themselves:
// it takes a lock.
void deliver(Signal signal);

// Installed once, at the first subscription: from then on the platform's default handling of the
// two signals is replaced by deliver().
void installPlatformWatch();

#ifdef _WIN32
// The console control handler's work for one event, without the wait that keeps a closing
// console from ending the process before the clean-up: true for the events it handles.
bool handleConsoleEvent(unsigned long event);
#endif

}  // namespace fenro::internal::signal
