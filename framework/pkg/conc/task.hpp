#pragma once

// Tasks: work started with Spawn runs on a thread of a shared, elastic pool. Spawn never blocks
// and never waits for a free thread: many tasks wait for long times (for the main thread, for a
// reply), so a fixed pool could deadlock. Idle threads are reused and end after a few seconds
// without work. An exception escaping a task is a panic and is reported as one.

#include <functional>

#include "framework/pkg/conc/queue.hpp"

namespace fenro::conc {

void Spawn(std::move_only_function<void()> work);

namespace detail {

struct TaskPoolStats {
  int threads;  // threads alive, busy or idle
  int idle;     // threads waiting for work
};
TaskPoolStats taskPoolStats();
// How long an idle thread waits for work before it ends; tests shorten it.
void setTaskIdleTimeout(Duration timeout);

}  // namespace detail
}  // namespace fenro::conc
