/*
 * Checks the binding table through its public calls: exact lookup, replacement, changes made from
 * inside a callback, and the conversion of option keys.
 */
#include "framework/pkg/application/keys/key_binding.hpp"

#include <gtest/gtest.h>

namespace fenro::application {
namespace {

TEST(KeyBindingManager, ProcessRunsTheExactTextOnly) {
  KeyBindingManager manager;
  std::vector<const Window*> seen;
  manager.Add("Ctrl+A", [&](const std::shared_ptr<Window>& w) { seen.push_back(w.get()); });
  // Any non-null pointer stands for the window; it is never dereferenced.
  std::shared_ptr<Window> window(reinterpret_cast<Window*>(&seen), [](Window*) {});

  EXPECT_TRUE(manager.Process("Ctrl+A", window));
  EXPECT_EQ(seen, std::vector<const Window*>{window.get()});
  // Process does no parsing, so a different case is a different key and the callback does not run
  // again.
  EXPECT_FALSE(manager.Process("ctrl+a", window));
  EXPECT_EQ(seen.size(), 1u);

  manager.Remove("Ctrl+A");
  EXPECT_FALSE(manager.Process("Ctrl+A", window));
  // Stores an entry whose function is empty; Process must answer false instead of calling it.
  manager.Add("Ctrl+B", nullptr);
  EXPECT_FALSE(manager.Process("Ctrl+B", window));
}

TEST(KeyBindingManager, AddReplacesAndCallbackMayChangeBindings) {
  KeyBindingManager manager;
  int first = 0;
  int second = 0;
  manager.Add("Ctrl+A", [&](const std::shared_ptr<Window>&) { ++first; });
  manager.Add("Ctrl+A", [&](const std::shared_ptr<Window>&) {
    ++second;
    manager.Remove("Ctrl+A");  // would deadlock if called under the lock
    manager.Add("Ctrl+B", nullptr);
  });
  EXPECT_TRUE(manager.Process("Ctrl+A", nullptr));
  // The second Add overwrote the first callback under the same key, so only the second counter
  // moves.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  std::vector<KeyBinding> all = manager.GetAll();
  // "Ctrl+A" removed itself while running, and "Ctrl+B" is listed although its callback is empty.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Accelerator, "Ctrl+B");
}

TEST(KeyBindingManager, CanonicalOptionBindings) {
  std::map<std::string, keyBindingCallback> options{
      {"shift+cmdorctrl+a", [](const std::shared_ptr<Window>&) {}},
      {"hyper+a", [](const std::shared_ptr<Window>&) {}},
      {"F5", [](const std::shared_ptr<Window>&) {}},
  };
  std::vector<std::string> errors;
  auto table = canonicalKeyBindings(options, [&](const Error& e) { errors.push_back(e.Text()); });
  // Three options go in and "hyper+a" is skipped, which leaves two; one bad key does not stop the
  // others.
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.contains("Ctrl+Shift+A"));
  EXPECT_TRUE(table.contains("F5"));
  EXPECT_EQ(errors,
            std::vector<std::string>{"invalid keybinding: 'hyper' is not a valid modifier"});
}

}  // namespace
}  // namespace fenro::application
