#pragma once

// The application's trays by id. The registry and its lock are its own; the quit sequence empties
// it.

#include <map>
#include <memory>
#include <mutex>

#include "framework/pkg/application/window.hpp"
#include "framework/pkg/conc/guarded.hpp"

namespace fenro::application {

class systemTrayRegistry {
 public:
  void add(unsigned id, std::shared_ptr<systemTrayRunnable> tray) {
    (*trays_.Lock())[id] = std::move(tray);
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
};

}  // namespace fenro::application
