#include "desktop/internal/desktop/badges.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/windows_badges.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"

namespace koravel::desktop {
namespace {

namespace dock = fenro::services::dock;
using texts = std::vector<std::string>;

// A window that has a native handle or not, as the test sets it.
class handleWindow final : public fenro::application::testing::inertWindow {
 public:
  explicit handleWindow(std::string windowName, bool made = true)
      : name_(std::move(windowName)), made_(made) {}
  void* NativeWindow() override { return made_ ? this : nullptr; }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
  bool made_;
};

TEST(BadgeText, TheCountAsTheTaskbarShowsIt) {
  const struct {
    std::int64_t count;
    std::string text;
  } cases[] = {{-3, ""},
               {0, ""},
               {1, "1"},
               {99, "99"},
               {100, "99+"},
               {250, "99+"},
               {std::numeric_limits<std::int64_t>::max(), "99+"}};
  for (const auto& c : cases) EXPECT_EQ(badgeText(c.count), c.text) << c.count;
}

// A dock whose per-window badge notes "<window> <text>" ("<window> -" for a clear), failing for
// the windows named in `failing` (once each).
class recordingDock final : public dock::platformDock {
 public:
  std::optional<std::string> GetBadge() override { return std::nullopt; }
  void HideAppIcon() override {}
  fenro::Result<> RemoveBadge() override { return {}; }
  fenro::Result<> SetBadge(const std::string&) override { return {}; }
  fenro::Result<> SetCustomBadge(const std::string&, const dock::BadgeOptions&) override {
    return {};
  }
  void ShowAppIcon() override {}
  fenro::Result<> Shutdown() override {
    calls.push_back("shutdown");
    return {};
  }
  fenro::Result<> Startup(const fenro::conc::Context&,
                          const fenro::application::ServiceOptions&) override {
    calls.push_back("startup");
    if (startFailure) return std::unexpected(fenro::Error(*startFailure));
    return {};
  }
  fenro::Result<> KoravelSetWindowBadge(const std::shared_ptr<fenro::application::Window>& window,
                                        const std::optional<std::string>& text) override {
    calls.push_back(window->Name() + " " + text.value_or("-"));
    if (failing.erase(window->Name()) > 0) {
      return std::unexpected(fenro::Error("overlay refused for " + window->Name()));
    }
    return {};
  }

  texts calls;
  std::set<std::string> failing;
  std::optional<std::string> startFailure;
};

class WindowsBadges : public ::testing::Test {
 protected:
  // The calls since the last look.
  texts taken() { return std::exchange(recorder->calls, {}); }

  std::unique_ptr<recordingDock> made = std::make_unique<recordingDock>();
  recordingDock* recorder = made.get();
  windowsBadges badges{std::make_shared<dock::DockService>(std::move(made))};
  windowRef main = std::make_shared<handleWindow>("main");
  windowRef chat = std::make_shared<handleWindow>("chat");
};

TEST_F(WindowsBadges, SetsABadgeOnlyWhereItsTextChanged) {
  const struct {
    const char* name;
    std::vector<windowRef> windows;
    std::int64_t count;
    texts calls;
  } steps[] = {
      {"first update: every window", {main, chat}, 3, {"main 3", "chat 3"}},
      {"the same count again", {main, chat}, 3, {}},
      {"a new count", {main, chat}, 120, {"main 99+", "chat 99+"}},
      {"another count with the same text", {main, chat}, 250, {}},
      {"none left: cleared", {main, chat}, 0, {"main -", "chat -"}},
      {"still none", {main, chat}, 0, {}},
      {"the chat window closed", {main}, 2, {"main 2"}},
      {"a chat window again", {main, chat}, 2, {"chat 2"}},
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(badges.update(s.windows, s.count)) << s.name;
    EXPECT_EQ(taken(), s.calls) << s.name;
  }
  // A new chat window is a window of its own, whatever its predecessor had.
  chat = std::make_shared<handleWindow>("chat");
  EXPECT_TRUE(badges.update({main, chat}, 2));
  EXPECT_EQ(taken(), texts{"chat 2"});
}

TEST_F(WindowsBadges, AWindowThatFailedIsTriedAgainAndTheOthersStillGetTheirs) {
  recorder->failing = {"main", "chat"};
  fenro::Result<> first = badges.update({main, chat}, 5);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Text(), "overlay refused for main");
  EXPECT_EQ(taken(), (texts{"main 5", "chat 5"}));
  recorder->failing = {"chat"};
  fenro::Result<> again = badges.update({main, chat}, 5);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "overlay refused for chat");
  EXPECT_EQ(taken(), (texts{"main 5", "chat 5"}));
  EXPECT_TRUE(badges.update({main, chat}, 5));
  EXPECT_EQ(taken(), texts{"chat 5"});
  EXPECT_TRUE(badges.update({main, chat}, 5));
  EXPECT_EQ(taken(), texts{});
}

class BadgeService : public ::testing::Test, public testing::clientFixture {
 protected:
  BadgeService() {
    app.badges = &service;
    app.main = mainWindow;
    app.chat = chatWindow;
    app.state.Session("s");
  }
  void start() { ASSERT_TRUE(service.ServiceStartup(fenro::conc::Background(), {})); }
  texts taken() { return std::exchange(recorder->calls, {}); }

  std::unique_ptr<recordingDock> made = std::make_unique<recordingDock>();
  recordingDock* recorder = made.get();
  badgeService service{
      std::make_shared<windowsBadges>(std::make_shared<dock::DockService>(std::move(made))),
      fenro::logging::Logger(log)};
  std::shared_ptr<handleWindow> mainWindow = std::make_shared<handleWindow>("main");
  std::shared_ptr<handleWindow> chatWindow = std::make_shared<handleWindow>("chat");
};

TEST_F(BadgeService, TheUnreadCountOnTheMainAndTheChatWindow) {
  start();
  EXPECT_EQ(taken(), texts{"startup"});
  const std::vector<std::string> two = {"c:1", "c:2"};
  const struct {
    const char* name;
    std::vector<std::string> chats;
    std::int64_t notifications;
    std::function<void(desktopApp&)> change;
    texts calls;
  } cases[] = {
      {"chats and notifications", two, 3, [](desktopApp&) {}, {"main 5", "chat 5"}},
      {"the badge setting off",
       two,
       3,
       [](desktopApp& a) { a.cfg.ShowUnreadBadge = false; },
       {"main -", "chat -"}},
      {"and left alone then", two, 7, [](desktopApp& a) { a.cfg.ShowUnreadBadge = false; }, {}},
      {"no chat window", {}, 1, [](desktopApp& a) { a.chat.reset(); }, {"main 1"}},
      {"a window not made yet",
       {},
       2,
       [](desktopApp& a) { a.main = std::make_shared<handleWindow>("main", false); },
       {"chat 2"}},
      {"quitting", {}, 4, [](desktopApp& a) { a.quitting = true; }, {}},
      {"a count as large as it goes",
       two,
       std::numeric_limits<std::int64_t>::max(),
       [](desktopApp&) {},
       {"main 99+", "chat 99+"}},
  };
  for (const auto& c : cases) {
    app.cfg.ShowUnreadBadge = true;
    app.quitting = false;
    app.main = mainWindow;
    app.chat = chatWindow;
    app.state.Snapshot(c.chats, c.notifications);
    c.change(app);
    service.updateBadges(app);
    EXPECT_EQ(taken(), c.calls) << c.name;
  }
  EXPECT_TRUE(log->records().empty());
  ASSERT_TRUE(service.ServiceShutdown());
  EXPECT_EQ(taken(), texts{"shutdown"});
}

TEST_F(BadgeService, ARepeatingFailureIsLoggedOnceUntilItChangesOrAnUpdateWorks) {
  start();
  app.chat.reset();
  const struct {
    std::set<std::string> failing;
    std::int64_t count;
    std::size_t logged;
  } steps[] = {
      {{"main"}, 1, 1}, {{"main"}, 1, 0}, {{"main"}, 2, 0}, {{}, 3, 0}, {{"main"}, 4, 1},
  };
  // The message names the window, so a change of window is a change of message.
  std::size_t step = 0;
  for (const auto& s : steps) {
    recorder->failing = s.failing;
    app.state.Snapshot({}, s.count);
    const std::size_t before = log->count("Could not update app badge");
    service.updateBadges(app);
    EXPECT_EQ(log->count("Could not update app badge") - before, s.logged) << "step " << step;
    ++step;
  }
  chatWindow = std::make_shared<handleWindow>("chat");
  app.chat = chatWindow;
  recorder->failing = {"chat"};
  service.updateBadges(app);
  EXPECT_EQ(log->count("Could not update app badge"), 3u) << "a new message is logged";
}

TEST_F(BadgeService, ABackendThatCannotStartLeavesTheBadgesOffForTheRun) {
  recorder->startFailure = "taskbar list unavailable";
  EXPECT_TRUE(service.ServiceStartup(fenro::conc::Background(), {}));
  EXPECT_FALSE(service.ready());
  ASSERT_EQ(log->count("App icon badges unavailable"), 1u);
  EXPECT_EQ(log->records()[0].level, fenro::logging::Level::Warn);
  app.state.Snapshot({}, 3);
  for (int i = 0; i < 3; ++i) service.updateBadges(app);
  EXPECT_TRUE(service.ServiceShutdown());
  EXPECT_EQ(taken(), texts{"startup"}) << "an update or a close reached the backend";
  EXPECT_EQ(log->records().size(), 1u);
}

}  // namespace
}  // namespace koravel::desktop
