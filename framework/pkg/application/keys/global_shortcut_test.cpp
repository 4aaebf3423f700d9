/*
 * Drives the manager through a fake host and a fake platform part, so no hot key is registered
 * with the system. The fake part appends a line per call to a log owned by the host, the host
 * counts main-thread trips and parts made, and the tests compare these with the manager's answers.
 * Work and callbacks run inline, so their effects are visible as soon as a manager call returns.
 * The host is declared before the manager, because the manager and the fake part keep references
 * into it.
 */
#include "framework/pkg/application/keys/global_shortcut.hpp"

#include <gtest/gtest.h>

#include <set>

namespace fenro::application {
namespace {

// Records what reaches the system; refuses the ids in `refuse`.
class fakeImpl : public globalShortcutImpl {
 public:
  explicit fakeImpl(std::vector<std::string>& calls) : calls_(calls) {}
  Result<> registerShortcut(std::int64_t id, const accelerator& parsed) override {
    // Logged before the key check, so a refused registration shows up in the log as well.
    calls_.push_back(fmt::format("register {} {}", id, parsed.String()));
    // Refusal depends on the key alone: "f30" parses but has no hot-key code, which lets a test
    // provoke a failure.
    if (!hotKeyCode(parsed.Key)) {
      return std::unexpected(errs::Errorf("key {} is not supported as a global shortcut on Windows",
                                          errs::Quote(parsed.Key)));
    }
    return {};
  }
  Result<> unregister(std::int64_t id) override {
    calls_.push_back(fmt::format("unregister {}", id));
    return {};
  }
  Result<> unregisterAll() override {
    calls_.push_back("unregisterAll");
    return {};
  }

 private:
  std::vector<std::string>& calls_;
};

class fakeHost : public globalShortcutHost {
 public:
  Result<> invokeSyncWithError(std::function<Result<>()> work) override {
    // Counts the trips through the host; a direct call to the platform part leaves it alone.
    ++mainThreadCalls;
    return work();
  }
  void handleError(const Error& err) override { errors.push_back(err.Text()); }
  void runOnTask(std::function<void()> callback) override { callback(); }
  std::unique_ptr<globalShortcutImpl> newGlobalShortcutImpl() override {
    ++implsMade;
    return std::make_unique<fakeImpl>(calls);
  }

  std::vector<std::string> calls;
  std::vector<std::string> errors;
  int mainThreadCalls = 0;
  int implsMade = 0;
};

// The first registration gives the duplicate case something to hit: "Shift+Ctrl+K" reduces to the
// same "Ctrl+Shift+K". The manager is not started here, so these errors come before the system is
// involved.
TEST(GlobalShortcutManager, RegisterErrors) {
  fakeHost host;
  GlobalShortcutManager manager(host);
  ASSERT_TRUE(manager.Register("ctrl+shift+k", [] {}));
  const struct {
    const char* text;
    bool withCallback;
    const char* error;
  } cases[] = {
      {"Shift+Ctrl+K", true, "global shortcut \"Ctrl+Shift+K\" is already registered"},
      {"ctrl+a", false, "global shortcut callback must not be nil"},
      {"hyper+a", true, "invalid global shortcut \"hyper+a\": 'hyper' is not a valid modifier"},
      {"ctrl+\"+x", true, "invalid global shortcut \"ctrl+\\\"+x\": '\"' is not a valid modifier"},
  };
  for (const auto& c : cases) {
    Result<> r = manager.Register(c.text, c.withCallback ? std::function<void()>([] {}) : nullptr);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().Text(), c.error);
  }
  EXPECT_EQ(manager.GetAll(), std::vector<std::string>{"Ctrl+Shift+K"});
}

TEST(GlobalShortcutManager, PendingUntilRunThenDirect) {
  fakeHost host;
  GlobalShortcutManager manager(host);
  ASSERT_TRUE(manager.Register("ctrl+a", [] {}));   // id 0
  ASSERT_TRUE(manager.Register("alt+f30", [] {}));  // id 1, refused at run
  ASSERT_TRUE(manager.Register("alt+b", [] {}));    // id 2
  ASSERT_TRUE(manager.Register("ctrl+c", [] {}));   // id 3
  // Taken out of the queue by its canonical text, so id 3 does not reach the platform part, yet
  // the number is not used again.
  ASSERT_TRUE(manager.Unregister("CTRL+C"));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(host.implsMade, 0);
  EXPECT_EQ(manager.GetAll(), (std::vector<std::string>{"Alt+B", "Alt+F30", "Ctrl+A"}));

  manager.flushPending();
  EXPECT_EQ(host.calls, (std::vector<std::string>{"register 0 Ctrl+A", "register 1 Alt+F30",
                                                  "register 2 Alt+B"}));
  EXPECT_EQ(host.errors, std::vector<std::string>{
                             "failed to register global shortcut \"Alt+F30\": key \"f30\" is "
                             "not supported as a global shortcut on Windows"});
  // The refused shortcut was dropped, and the one queued after it was still registered.
  EXPECT_FALSE(manager.IsRegistered("alt+f30"));
  EXPECT_TRUE(manager.IsRegistered("ALT+B"));
  EXPECT_EQ(host.mainThreadCalls, 0);  // flushPending already runs on the main thread

  // Once running, calls go to the system on the main thread and ids keep counting.
  host.calls.clear();
  manager.flushPending();
  EXPECT_TRUE(host.calls.empty());
  ASSERT_TRUE(manager.Register("shift+x", [] {}));
  Result<> refused = manager.Register("shift+f25", [] {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "failed to register global shortcut \"Shift+F25\": key \"f25\" is not supported as a "
            "global shortcut on Windows");
  EXPECT_FALSE(manager.IsRegistered("shift+f25"));
  ASSERT_TRUE(manager.Unregister("ctrl+a"));
  Result<> missing = manager.Unregister("ctrl+a");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "global shortcut \"Ctrl+A\" is not registered");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"register 4 Shift+X", "register 5 Shift+F25",
                                                  "unregister 0"}));
  // Shift+X, Shift+F25 and the first removal of Ctrl+A; the second removal fails in the map lookup
  // and makes no trip.
  EXPECT_EQ(host.mainThreadCalls, 3);
  EXPECT_EQ(host.implsMade, 1);

  ASSERT_TRUE(manager.UnregisterAll());
  EXPECT_EQ(host.calls.back(), "unregisterAll");
  EXPECT_TRUE(manager.GetAll().empty());
  // Nothing left: no system call.
  host.calls.clear();
  ASSERT_TRUE(manager.UnregisterAll());
  EXPECT_TRUE(host.calls.empty());
}

TEST(GlobalShortcutManager, UnregisterAllBeforeRunTouchesNothing) {
  fakeHost host;
  GlobalShortcutManager manager(host);
  ASSERT_TRUE(manager.Register("ctrl+a", [] {}));
  ASSERT_TRUE(manager.UnregisterAll());
  // The queue is empty by now, so the flush does not even ask the host for a platform part.
  manager.flushPending();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(host.mainThreadCalls, 0);
}

TEST(GlobalShortcutManager, DispatchByIdIgnoresUnknown) {
  fakeHost host;
  GlobalShortcutManager manager(host);
  std::vector<std::string> fired;
  ASSERT_TRUE(manager.Register("ctrl+a", [&] { fired.push_back("a"); }));
  ASSERT_TRUE(manager.Register("ctrl+b", [&] { fired.push_back("b"); }));
  manager.flushPending();
  // Ids follow the order of registration from 0, so 1 is "ctrl+b" and 0 is "ctrl+a"; 7 was not
  // given out.
  manager.dispatch(1);
  manager.dispatch(0);
  manager.dispatch(7);
  ASSERT_TRUE(manager.Unregister("ctrl+b"));
  manager.dispatch(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"b", "a"}));
}

// Flags and code are independent: an unsupported key still yields flags. With Ctrl, Alt, Shift and
// Super together, 0x4000 | 0x2 | 0x1 | 0x4 | 0x8 = 0x400F. The text "shift+ " has a single blank
// as its key, which has no code, while the word "space" gives 0x20.
TEST(GlobalShortcutManager, HotKeyTables) {
  const struct {
    const char* text;
    std::optional<unsigned> code;
    unsigned flags;
  } cases[] = {
      {"a", 0x41, 0x4000},
      {"ctrl+z", 0x5A, 0x4002},
      {"cmdorctrl+0", 0x30, 0x4002},
      {"alt+9", 0x39, 0x4001},
      {"shift+;", 0xBA, 0x4004},
      {"super+plus", 0xBB, 0x4008},
      {"ctrl+alt+shift+super+=", 0xBB, 0x400F},
      {"`", 0xC0, 0x4000},
      {"\\", 0xDC, 0x4000},
      {"'", 0xDE, 0x4000},
      {"enter", 0x0D, 0x4000},
      {"return", 0x0D, 0x4000},
      {"page down", 0x22, 0x4000},
      {"numlock", 0x90, 0x4000},
      {"f1", 0x70, 0x4000},
      {"f24", 0x87, 0x4000},
      {"f25", std::nullopt, 0x4000},
      {"forward delete", std::nullopt, 0x4000},
      {"space", 0x20, 0x4000},
      {"shift+ ", std::nullopt, 0x4004},
      {"!", std::nullopt, 0x4000},
  };
  for (const auto& c : cases) {
    Result<accelerator> parsed = parseAccelerator(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(hotKeyCode(parsed->Key), c.code) << c.text;
    EXPECT_EQ(hotKeyModifiers(*parsed), c.flags) << c.text;
  }
}

}  // namespace
}  // namespace fenro::application
