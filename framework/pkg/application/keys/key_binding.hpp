#pragma once

// The application-wide key bindings: callbacks by canonical accelerator text, run by a window's
// key-press path when neither its menu nor its own bindings took the keys.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/pkg/conc/guarded.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::application {

class Window;

// Gets the window in which the keys were pressed.
using keyBindingCallback = std::function<void(const std::shared_ptr<Window>&)>;

struct KeyBinding {
  std::string Accelerator;
  keyBindingCallback Callback;
};

// Owns the table of bindings; the application object has one.
class KeyBindingManager {
 public:
  // Stores the callback under the text as given (callers pass canonical texts), replacing an
  // earlier one.
  void Add(const std::string& accelerator, keyBindingCallback callback);
  void Remove(const std::string& accelerator);
  // Runs the callback bound to the text, on the caller's task, outside the lock (so it may change
  // the bindings); whether one ran.
  bool Process(const std::string& accelerator, const std::shared_ptr<Window>& window);
  [[nodiscard]] std::vector<KeyBinding> GetAll() const;
  // Replaces the whole table.
  void replace(std::unordered_map<std::string, keyBindingCallback> bindings);

 private:
  conc::Guarded<std::unordered_map<std::string, keyBindingCallback>> bindings_;
};

// The bindings of the application options keyed by canonical text; a key that does not parse is
// reported as "invalid keybinding: <cause>" and skipped.
[[nodiscard]] std::unordered_map<std::string, keyBindingCallback> canonicalKeyBindings(
    const std::map<std::string, keyBindingCallback>& bindings,
    const std::function<void(const Error&)>& reportError);

}  // namespace fenro::application
