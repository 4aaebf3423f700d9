/*
 * Keeps the registry of shortcuts and carries changes to the system. Texts are parsed and reduced
 * to canonical form, which keys one map, while a numeric id keys a second map for incoming hot-key
 * messages. Until flushPending runs, registrations go to a queue; afterwards Register and
 * Unregister go through the host to the main thread. The mutex guards the maps, queue, id counter
 * and started flag, and is released before work is handed to the main thread, which may itself
 * need it in dispatch.
 */
#include "framework/pkg/application/keys/global_shortcut.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace fenro::application {

// Two names can share a code: "=" and "+" both give 0xBB, and "return" and "enter" both give 0x0D.
// Keys must already be in lower case.
std::optional<unsigned> hotKeyCode(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, unsigned>, 30> kNamed{{
      {";", 0xBA},         {"=", 0xBB},     {",", 0xBC},       {"-", 0xBD},
      {".", 0xBE},         {"/", 0xBF},     {"`", 0xC0},       {"[", 0xDB},
      {"\\", 0xDC},        {"]", 0xDD},     {"'", 0xDE},       {"+", 0xBB},
      {"backspace", 0x08}, {"tab", 0x09},   {"return", 0x0D},  {"enter", 0x0D},
      {"escape", 0x1B},    {"space", 0x20}, {"page up", 0x21}, {"page down", 0x22},
      {"end", 0x23},       {"home", 0x24},  {"left", 0x25},    {"up", 0x26},
      {"right", 0x27},     {"down", 0x28},  {"delete", 0x2E},  {"numlock", 0x90},
  }};
  for (const auto& [name, code] : kNamed) {
    if (name == key) return code;
  }
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return 0x41 + (key[0] - 'a');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return 0x30 + (key[0] - '0');
  // A leading zero is refused. "f12" gives number 12 and so 0x70 + 12 - 1 = 0x7B; "f25" passes the
  // digit loop but is above 24 and has no code.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] != '0') {
    unsigned number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number >= 1 && number <= 24) return 0x70 + number - 1;
  }
  return std::nullopt;
}

unsigned hotKeyModifiers(const accelerator& parsed) {
  unsigned flags = 0x4000;  // MOD_NOREPEAT
  for (modifier m : parsed.Modifiers) {
    switch (m) {
      case modifier::CmdOrCtrl:
      case modifier::Control:
        flags |= 0x0002;
        break;
      case modifier::OptionOrAlt:
        flags |= 0x0001;
        break;
      case modifier::Shift:
        flags |= 0x0004;
        break;
      case modifier::Super:
        flags |= 0x0008;
        break;
    }
  }
  return flags;
}

// The caller holds mu_. The reference stays valid after unlocking, because impl_ is not replaced
// once made.
globalShortcutImpl& GlobalShortcutManager::implLocked() {
  if (!impl_) impl_ = app_.newGlobalShortcutImpl();
  return *impl_;
}

// Compares pointers because the lock was released during the system call: by then the shortcut may
// be gone and its name taken by a newer registration, which must stay.
void GlobalShortcutManager::forgetLocked(const shortcutPtr& shortcut) {
  const auto it = byID_.find(shortcut->id);
  if (it == byID_.end() || it->second != shortcut) return;
  byID_.erase(it);
  const auto named = byName_.find(shortcut->accelerator);
  if (named != byName_.end() && named->second == shortcut) byName_.erase(named);
}

Result<> GlobalShortcutManager::Register(std::string_view text, std::function<void()> callback) {
  if (!callback) return std::unexpected(Error("global shortcut callback must not be nil"));
  Result<accelerator> parsed = parseAccelerator(text);
  if (!parsed) {
    return std::unexpected(
        errs::Wrapf(parsed.error(), "invalid global shortcut {}", errs::Quote(text)));
  }
  std::string canonical = parsed->String();
  std::unique_lock lock(mu_);
  if (byName_.contains(canonical)) {
    return std::unexpected(
        errs::Errorf("global shortcut {} is already registered", errs::Quote(canonical)));
  }
  // The id is used up even if the system later refuses the shortcut. The text is copied, since the
  // map key and a later error message still need it.
  auto shortcut = std::make_shared<const globalShortcut>(
      globalShortcut{nextID_++, canonical, std::move(*parsed), std::move(callback)});
  // Recorded before the system call, so a second Register of the same text fails at once and an
  // early hot-key message finds its entry.
  byName_[canonical] = shortcut;
  byID_[shortcut->id] = shortcut;
  if (!started_) {
    pending_.push_back(std::move(shortcut));
    return {};
  }
  globalShortcutImpl& impl = implLocked();
  lock.unlock();
  Result<> registered = app_.invokeSyncWithError(
      [&impl, shortcut] { return impl.registerShortcut(shortcut->id, shortcut->parsed); });
  if (!registered) {
    lock.lock();
    forgetLocked(shortcut);
    return std::unexpected(errs::Wrapf(registered.error(), "failed to register global shortcut {}",
                                       errs::Quote(canonical)));
  }
  return {};
}

void GlobalShortcutManager::flushPending() {
  std::vector<shortcutPtr> taken;
  globalShortcutImpl* impl = nullptr;
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    // Set under the same lock that empties the queue, so a concurrent Register is either taken
    // here or sees the flag and goes to the system itself.
    started_ = true;
    taken = std::exchange(pending_, {});
    if (!taken.empty()) impl = &implLocked();
  }
  for (const shortcutPtr& shortcut : taken) {
    Result<> registered = impl->registerShortcut(shortcut->id, shortcut->parsed);
    if (registered) continue;
    {
      std::lock_guard lock(mu_);
      forgetLocked(shortcut);
    }
    app_.handleError(errs::Wrapf(registered.error(), "failed to register global shortcut {}",
                                 errs::Quote(shortcut->accelerator)));
  }
}

Result<> GlobalShortcutManager::Unregister(std::string_view text) {
  Result<accelerator> parsed = parseAccelerator(text);
  if (!parsed) {
    return std::unexpected(
        errs::Wrapf(parsed.error(), "invalid global shortcut {}", errs::Quote(text)));
  }
  const std::string canonical = parsed->String();
  std::unique_lock lock(mu_);
  const auto it = byName_.find(canonical);
  if (it == byName_.end()) {
    return std::unexpected(
        errs::Errorf("global shortcut {} is not registered", errs::Quote(canonical)));
  }
  shortcutPtr shortcut = it->second;
  // The entry goes first and is not restored if the system call fails.
  byName_.erase(it);
  byID_.erase(shortcut->id);
  if (!started_) {
    const auto queued = std::ranges::find(pending_, shortcut);
    if (queued != pending_.end()) pending_.erase(queued);
    return {};
  }
  globalShortcutImpl& impl = implLocked();
  lock.unlock();
  return app_.invokeSyncWithError([&impl, id = shortcut->id] { return impl.unregister(id); });
}

Result<> GlobalShortcutManager::UnregisterAll() {
  globalShortcutImpl* impl = nullptr;
  {
    std::lock_guard lock(mu_);
    const bool hadEntries = !byName_.empty();
    byName_.clear();
    byID_.clear();
    pending_.clear();
    // No platform part is made just to clear it.
    if (!impl_ || !started_ || !hadEntries) return {};
    impl = impl_.get();
  }
  return app_.invokeSyncWithError([impl] { return impl->unregisterAll(); });
}

bool GlobalShortcutManager::IsRegistered(std::string_view text) const {
  Result<accelerator> parsed = parseAccelerator(text);
  if (!parsed) return false;
  std::lock_guard lock(mu_);
  return byName_.contains(parsed->String());
}

std::vector<std::string> GlobalShortcutManager::GetAll() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [name, shortcut] : byName_) out.push_back(name);  // std::map keeps byte order
  return out;
}

void GlobalShortcutManager::dispatch(std::int64_t id) {
  shortcutPtr shortcut;
  {
    std::lock_guard lock(mu_);
    const auto it = byID_.find(id);
    // A message may still be waiting when its shortcut is removed, so an unknown id is normal.
    if (it == byID_.end()) return;
    shortcut = it->second;
  }
  // The captured pointer keeps the callback alive if the shortcut is unregistered while the task
  // runs.
  if (shortcut->callback) app_.runOnTask([shortcut] { shortcut->callback(); });
}

}  // namespace fenro::application
