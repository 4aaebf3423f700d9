#pragma once

// Debouncing: of a burst of calls only the last function runs, once, `after` after the last call.

#include <functional>

#include "framework/pkg/conc/queue.hpp"

namespace fenro::internal::debounce {

// Takes the function to run; each call replaces the one still waiting.
using Add = std::function<void(std::function<void()>)>;

// An adder bound to a new debouncer. The function runs on a task of its own with no lock held, so
// it may add again.
[[nodiscard]] Add New(conc::Duration after);

}  // namespace fenro::internal::debounce
