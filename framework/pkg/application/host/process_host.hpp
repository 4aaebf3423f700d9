#pragma once

// The process-wide host of one kind, for what is made without a host of its own (a window from
// NewWindow(options), a menu from NewMenu(), the roles and context menus): the application puts
// its own there when it is made; null before. Any task may read it.
//
//   if (menuHost* host = processHost<menuHost>()) host->quit();

#include <atomic>

namespace fenro::application {

namespace detail {

template <class Host>
std::atomic<Host*>& processHostSlot() {
  static std::atomic<Host*> slot{nullptr};
  return slot;
}

}  // namespace detail

template <class Host>
[[nodiscard]] Host* processHost() {
  return detail::processHostSlot<Host>().load(std::memory_order_acquire);
}

template <class Host>
void setProcessHost(Host* host) {
  detail::processHostSlot<Host>().store(host, std::memory_order_release);
}

}  // namespace fenro::application
