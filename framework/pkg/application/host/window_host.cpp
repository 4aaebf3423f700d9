/*
 * One atomic pointer holds the host; the release store and acquire load show a reader whatever was
 * written before it was set.
 */
#include "framework/pkg/application/host/window_host.hpp"

#include <atomic>

namespace fenro::application {

namespace {

std::atomic<windowHost*> processHost{nullptr};

}  // namespace

windowHost* processWindowHost() {
  return processHost.load(std::memory_order_acquire);
}

void setProcessWindowHost(windowHost* host) {
  processHost.store(host, std::memory_order_release);
}

}  // namespace fenro::application
