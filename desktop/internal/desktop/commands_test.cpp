/*
 * Feeds hand-built commands to desktopApp::run and compares what the recording rooms and windows
 * were called with, along with the app's own fields and the log. Calls pile up in the recorders
 * until clearCalls, so a test with several steps clears them before each step it wants to judge
 * alone. The log's counts are not cleared with them and run on through the whole test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"

namespace koravel::desktop {
namespace {

using testing::clientFixture;
using testing::guarded;
using testing::kNonce;
using testing::kServer;
using calls = std::vector<std::string>;

// GoogleTest builds a new object for each test, so state passes between the steps of one test but
// not from one test to another.
class Commands : public ::testing::Test, public clientFixture {};

TEST_F(Commands, EachActionsEffect) {
  // The toast rows depend on this value: raw "s" matches it and acts, raw "old" differs and must
  // cause no call at all.
  app.session = "s";
  struct {
    std::string_view name;
    command cmd;
    calls rooms;
    calls main;
    calls chat;
  } const cases[] = {
      {"open-main with a path", {.action = "open-main", .raw = "/x"}, {"openMain /x"}, {}, {}},
      {"open-chat", {.action = "open-chat"}, {"openChatView"}, {}, {}},
      {"settings", {.action = "settings"}, {"showSettings"}, {}, {}},
      {"reload", {.action = "reload"}, {}, {"Reload"}, {"Reload"}},
      {"quit", {.action = "quit", .raw = "tray menu"}, {"quit tray menu"}, {}, {}},
      {"tick",
       {.action = "tick"},
       {"updateBadges", "refreshScreens"},
       {guarded(tickCall(kNonce, false))},
       {guarded(tickCall(kNonce, false))}},
      {"chat toast",
       {.action = "notification-click", .raw = "s", .notice = {.Kind = "chat", .Path = "/c"}},
       {"openChatView"},
       {},
       {}},
      {"workspace toast",
       {.action = "notification-click",
        .raw = "s",
        .notice = {.Kind = "notification", .Path = "/n"}},
       {"openMain /n"},
       {},
       {}},
      {"toast without a session acts on the current login",
       {.action = "notification-click", .notice = {.Kind = "notification", .Path = "/n"}},
       {"openMain /n"},
       {},
       {}},
      {"toast of an earlier login",
       {.action = "notification-click", .raw = "old", .notice = {.Kind = "chat"}},
       {},
       {},
       {}},
      {"unknown action", {.action = "explode"}, {}, {}, {}},
      {"close of a foreign window",
       {.action = "close", .window = std::make_shared<testing::recordingWindow>("x")},
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    // Reset for each row so that none can hand a set flag to the next, where it would silence the
    // commands that touch windows.
    app.quitting = false;
    clearCalls();
    app.run(c.cmd);
    // All three recorders are compared for each row, so a call that reaches the wrong window fails
    // as well as a missing one.
    EXPECT_EQ(rooms.calls(), c.rooms) << c.name;
    EXPECT_EQ(main->calls(), c.main) << c.name;
    EXPECT_EQ(chat->calls(), c.chat) << c.name;
  }
}

// A tray or menu click while the shutdown page saves the login must leave the hidden windows be.
TEST_F(Commands, WhileQuittingNoCommandOpensShowsReloadsOrClosesAWindow) {
  app.session = "s";
  const command cases[] = {
      {.action = "open-main"},
      {.action = "open-main", .raw = "/x"},
      {.action = "open-chat"},
      {.action = "settings"},
      {.action = "reload"},
      {.action = "close", .window = main},
      {.action = "close", .window = chat},
      {.action = "close", .window = setup},
      {.action = "notification-click", .raw = "s", .notice = {.Kind = "chat"}},
      {.action = "notification-click", .notice = {.Kind = "notification", .Path = "/n"}},
  };
  for (const command& c : cases) {
    app.quitting = true;
    // With close-to-tray off, closing the main window would normally ask to quit, so this row also
    // shows that an exit under way is not asked for again.
    app.cfg.CloseToTray = false;
    clearCalls();
    app.run(c);
    const std::string name = c.action + " " + c.raw + (c.window ? " " + c.window->Name() : "");
    EXPECT_EQ(rooms.calls(), calls{}) << name;
    EXPECT_EQ(main->calls(), calls{}) << name;
    EXPECT_EQ(chat->calls(), calls{}) << name;
    EXPECT_EQ(setup->calls(), calls{}) << name;
    // Closing the chat window normally empties app.chat, so a pointer still set shows that the
    // command was dropped before that step.
    EXPECT_TRUE(app.chat) << name;
    EXPECT_EQ(log->count("Window close requested"), 0u) << name;
  }
  // The 30-second work still runs.
  clearCalls();
  // The flag is still set from the last pass of the loop, so this tick runs during the exit too.
  app.run({.action = "tick"});
  EXPECT_EQ(rooms.calls(), (calls{"updateBadges", "refreshScreens"}));
}

// A toast's activation can come from any local process: only paths on the server are opened.
TEST_F(Commands, AToastClickOpensOnlyPathsOnTheServer) {
  // Matches the raw value of the toasts below, so that the path alone decides each row.
  app.session = "s";
  struct {
    std::string_view path;
    std::string_view opened;
    bool refused;
  } const cases[] = {
      {"/n/42?tab=1", "openMain /n/42?tab=1", false},
      {"https://koravel.example/n", "openMain https://koravel.example/n", false},
      {"", "openMain ", false},
      {"https://elsewhere.example/n", "openMain /", true},
      {"//elsewhere.example/n", "openMain /", true},
      {"javascript:alert(1)", "openMain /", true},
      {"file:///C:/Windows/notepad.exe", "openMain /", true},
      {"https://user@koravel.example/n", "openMain /", true},
      {"/n\\..\\x", "openMain /", true},
  };
  for (const auto& c : cases) {
    clearCalls();
    // The count grows from row to row, so each row looks at the difference: the second refused
    // path finds 1 before and 2 after, which gives 1.
    const std::size_t before = log->count("Notification click path is not on the server");
    app.run({.action = "notification-click",
             .raw = "s",
             .notice = {.Kind = "notification", .Path = std::string(c.path)}});
    // A refused path still opens the main window, but at "/". An empty path is passed on as it is
    // and logs nothing.
    EXPECT_EQ(rooms.calls(), calls{std::string(c.opened)}) << c.path;
    EXPECT_EQ(log->count("Notification click path is not on the server") - before,
              c.refused ? 1u : 0u)
        << c.path;
  }
}

// The command carries both a "quit" action and a closure; the empty list of room calls shows that
// the action was ignored. The closure has run by the time run returns, which is why its effects
// can be read at once.
TEST_F(Commands, ClosureCommandsRunInsteadOfTheAction) {
  int ran = 0;
  app.run({.action = "quit", .inspect = [&](desktopApp& a) {
             ++ran;
             a.theme = "light";
           }});
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(app.theme, "light");
  EXPECT_EQ(rooms.calls(), calls{});
}

// The steps share one app and build on each other: the chat window is gone after the third, and
// the log counts every close from the first on.
TEST_F(Commands, ClosingWindows) {
  // The main window with close-to-tray on hides and stays.
  app.cfg.CloseToTray = true;
  app.run({.action = "close", .window = main});
  EXPECT_EQ(rooms.calls(), calls{"saveSizes"});
  // The page is told the state after the hide, and chatVisible stays true because only the main
  // window was hidden.
  EXPECT_EQ(main->calls(),
            (calls{"Hide", guarded(desktopStateCall(kNonce, {.chatVisible = true}))}));
  EXPECT_FALSE(app.quitting);

  // The settings window hides too.
  clearCalls();
  app.run({.action = "close", .window = setup});
  EXPECT_EQ(setup->calls(), calls{"Hide"});

  // The chat window is no longer wanted and closes.
  clearCalls();
  // Set to true first, so that the false expected below proves a change.
  app.cfg.ChatInWindow = true;
  app.run({.action = "close", .window = chat});
  // The order matters here: sizes are saved while the window still exists, and closing it comes
  // last.
  EXPECT_EQ(rooms.calls(), (calls{"saveSizes", "rememberChatWindow false", "closeChatWindow"}));
  EXPECT_FALSE(app.cfg.ChatInWindow);
  EXPECT_EQ(app.chat, nullptr);

  // With close-to-tray off, closing the main window ends the client.
  clearCalls();
  app.cfg.CloseToTray = false;
  app.run({.action = "close", .window = main});
  EXPECT_EQ(rooms.calls(), (calls{"saveSizes", "quit main window closed; close-to-tray disabled"}));
  // No Hide is expected: on this path the close only asks for the exit.
  EXPECT_EQ(main->calls(), calls{});
  // One entry for each of the four closes above: main, settings, chat and main again.
  EXPECT_EQ(log->count("Window close requested"), 4u);
}

TEST_F(Commands, TickReportsALostConnectionOnlyAfterNinetySeconds) {
  app.run({.action = "tick"});
  EXPECT_EQ(app.status, kConnecting);  // never ready: keeps connecting

  // One second short of the limit leaves the test a second to reach the tick; the 91 used later is
  // past it from the start.
  app.lastReady = fenro::conc::Clock::now() - std::chrono::seconds(89);
  app.run({.action = "tick"});
  EXPECT_EQ(app.status, kConnecting);

  app.lastReady = fenro::conc::Clock::now() - std::chrono::seconds(91);
  clearCalls();
  app.run({.action = "tick"});
  EXPECT_EQ(app.status, kConnectionUnavailable);
  // Only the last call is compared, because the tick's usual badge and screen calls are recorded
  // too.
  EXPECT_EQ(rooms.calls().back(), "updateTray " + std::string(kConnectionUnavailable));

  // A later ready packet is the end of it; the status text comes with "status".
  send(main, "status", R"("status":"Online")");
  EXPECT_EQ(app.status, "Online");
}

TEST_F(Commands, TickSkipsMissingWindows) {
  // Only the app's pointers are dropped. The fixture keeps its own, so the recorder can still be
  // read afterwards.
  app.main.reset();
  app.chat.reset();
  app.run({.action = "tick"});
  EXPECT_EQ(rooms.calls(), (calls{"updateBadges", "refreshScreens"}));
  EXPECT_EQ(main->calls(), calls{});
}

TEST_F(Commands, DesktopStateIsNotPublishedWhileQuitting) {
  app.quitting = true;
  // Called directly with the main window present, so the quitting flag is the only thing that can
  // hold the call back.
  app.publishDesktopState();
  app.run({.action = "close", .window = setup});
  EXPECT_EQ(main->calls(), calls{});
  EXPECT_EQ(setup->calls(), calls{}) << "the exit has hidden it already";
}

}  // namespace
}  // namespace koravel::desktop
