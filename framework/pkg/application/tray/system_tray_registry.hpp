#pragma once

// The application's trays by id. The registry and its lock are its own; the quit sequence empties
// it.

#include <map>
#include <memory>
#include <mutex>

#include "framework/pkg/application/window/window.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::application {

class systemTrayRegistry {
 public:
  // The next tray id, from 1 upwards.
  [[nodiscard]] unsigned nextID() {
    std::lock_guard guard(idLock_);
    return ++lastID_;
  }
  void add(unsigned id, std::shared_ptr<systemTrayRunnable> tray) {
    (*trays_.Lock())[id] = std::move(tray);
  }
  // Removes the tray under `id` and gives it, or nullptr when none is registered there.
  std::shared_ptr<systemTrayRunnable> remove(unsigned id) {
    auto held = trays_.Lock();
    auto it = held->find(id);
    if (it == held->end()) return nullptr;
    auto tray = std::move(it->second);
    held->erase(it);
    return tray;
  }
  [[nodiscard]] bool empty() const { return trays_.RLock()->empty(); }
  // Empties the registry, then destroys the trays it held outside the lock (in id order).
  void destroyAll() {
    std::map<unsigned, std::shared_ptr<systemTrayRunnable>> held;
    trays_.Lock()->swap(held);
    for (auto& [id, tray] : held) tray->destroy();
  }

 private:
  conc::Guarded<std::map<unsigned, std::shared_ptr<systemTrayRunnable>>, std::mutex> trays_;
  std::mutex idLock_;
  unsigned lastID_ = 0;
};

}  // namespace fenro::application
