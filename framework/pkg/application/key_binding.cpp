/*
 * Keeps callbacks by accelerator text in a table under a reader-writer lock: Add, Remove and
 * replace take it exclusively, Process and GetAll share it. Texts are compared exactly, so binding
 * and lookup must use one spelling; canonicalKeyBindings builds a map in that spelling.
 */
#include "framework/pkg/application/key_binding.hpp"

#include <mutex>
#include <utility>

#include "framework/pkg/application/accelerator.hpp"

namespace fenro::application {

void KeyBindingManager::Add(const std::string& accelerator, keyBindingCallback callback) {
  std::unique_lock lock(table_.keyBindingsLock);
  table_.keyBindings[accelerator] = std::move(callback);
}

void KeyBindingManager::Remove(const std::string& accelerator) {
  std::unique_lock lock(table_.keyBindingsLock);
  table_.keyBindings.erase(accelerator);
}

bool KeyBindingManager::Process(const std::string& accelerator,
                                const std::shared_ptr<Window>& window) {
  keyBindingCallback callback;
  {
    std::shared_lock lock(table_.keyBindingsLock);
    const auto it = table_.keyBindings.find(accelerator);
    // An empty callback counts as unbound, so the caller hears that nothing took the keys.
    if (it == table_.keyBindings.end() || !it->second) return false;
    // Copied so that it runs with the lock released: a callback may then add or remove bindings
    // without deadlocking.
    callback = it->second;
  }
  callback(window);
  return true;
}

std::vector<KeyBinding> KeyBindingManager::GetAll() const {
  std::shared_lock lock(table_.keyBindingsLock);
  std::vector<KeyBinding> out;
  out.reserve(table_.keyBindings.size());
  for (const auto& [text, callback] : table_.keyBindings) out.push_back({text, callback});
  return out;
}

void KeyBindingManager::replace(std::unordered_map<std::string, keyBindingCallback> bindings) {
  std::unique_lock lock(table_.keyBindingsLock);
  table_.keyBindings = std::move(bindings);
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
    // Spellings of one accelerator meet here and the later in map order wins: "cmd+a" and "ctrl+a"
    // both become "Ctrl+A", and the callback of "ctrl+a" stays.
    out[parsed->String()] = callback;
  }
  return out;
}

}  // namespace fenro::application
