/*
 * Keeps a table of callbacks by accelerator text behind a reader-writer guard.
 * canonicalKeyBindings turns option keys into such a table, which replace can install whole.
 * Process looks a text up exactly as given, so stored and looked-up texts must be spelled alike.
 */
#include "framework/pkg/application/keys/key_binding.hpp"

#include <utility>

#include "framework/pkg/application/keys/accelerator.hpp"

namespace fenro::application {

void KeyBindingManager::Add(const std::string& accelerator, keyBindingCallback callback) {
  (*bindings_.Lock())[accelerator] = std::move(callback);
}

void KeyBindingManager::Remove(const std::string& accelerator) {
  bindings_.Lock()->erase(accelerator);
}

bool KeyBindingManager::Process(const std::string& accelerator,
                                const std::shared_ptr<Window>& window) {
  keyBindingCallback callback;
  {
    auto held = bindings_.RLock();
    const auto it = held->find(accelerator);
    // An entry holding an empty function counts as unbound here, though GetAll still lists it.
    if (it == held->end() || !it->second) return false;
    // Copied, so the function stays alive even if the callback removes its own entry.
    callback = it->second;
  }
  callback(window);
  return true;
}

std::vector<KeyBinding> KeyBindingManager::GetAll() const {
  auto held = bindings_.RLock();
  std::vector<KeyBinding> out;
  out.reserve(held->size());
  for (const auto& [text, callback] : *held) out.push_back({text, callback});
  return out;
}

void KeyBindingManager::replace(std::unordered_map<std::string, keyBindingCallback> bindings) {
  *bindings_.Lock() = std::move(bindings);
}

std::unordered_map<std::string, keyBindingCallback> canonicalKeyBindings(
    const std::map<std::string, keyBindingCallback>& bindings,
    const std::function<void(const Error&)>& reportError) {
  std::unordered_map<std::string, keyBindingCallback> out;
  for (const auto& [text, callback] : bindings) {
    Result<accelerator> parsed = parseAccelerator(text);
    if (!parsed) {
      if (reportError) reportError(errs::Wrapf(parsed.error(), "invalid keybinding"));
      continue;
    }
    // Two spellings of one accelerator share a slot and the later in map order wins: "ctrl+a"
    // sorts after "Ctrl+A".
    out[parsed->String()] = callback;
  }
  return out;
}

}  // namespace fenro::application
