// The main and chat windows against recording native halves: the template, the closing hook, the
// ready report and the injection after it, opening, tabs and titles.

#include "desktop/internal/desktop/windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/chat_page.hpp"
#include "desktop/internal/desktop/loading_page.hpp"
#include "desktop/internal/desktop/room_testing.hpp"

namespace koravel::desktop {
namespace {

using fenro::application::Rect;
using fenro::application::Screen;
using fenro::application::WebviewWindowOptions;
namespace app_testing = fenro::application::testing;

using testing::guarded;
using testing::kNonce;
using testing::kServer;
using testing::kTestScripts;
namespace common = fenro::events::Common;

// The fixture's `rooms` record the calls made to the client's other parts, and native(w) those
// made to a window, so the tests can compare both lists exactly.
class ClientWindows : public testing::roomFixture {
 protected:
  // The list is copied once, so that the search and the end it is compared with belong to the same
  // vector.
  [[nodiscard]] bool called(std::string_view call) const {
    const auto made = rooms.calls();
    return std::ranges::find(made, call) != made.end();
  }
  // A recorded call reads "execJS " followed by the script. Cutting those 7 characters leaves text
  // that can be compared with bridgeInjection or guardScript.
  std::vector<std::string> scripts(const windowRef& w) {
    std::vector<std::string> out;
    // The client's own, not the framework's page events.
    for (const auto& c : native(w).callsStartingWith("execJS if(location.origin"))
      out.push_back(c.substr(7));
    return out;
  }
  // The page of `w` completes a navigation; true once the ready step's command has run.
  bool completeNavigation(const windowRef& w) {
    // The Windows event serves on every platform, because remotePageReady registers all three. It
    // leads to the ready message and from there to one queued command, which the next line runs.
    w->HandleWindowEvent(fenro::events::Windows::WebViewNavigationCompleted);
    return runWhenQueued(1);
  }
};

TEST_F(ClientWindows, EachRoleIsMadeFromTheTemplateBehindTheLoadingPage) {
  app.companyName = "Acme";
  // Switched on so that the start script differs from the one made with the setting off.
  app.cfg.AlwaysShowScrollbars = true;
  app.chatPath = "/acme/chat";
  // `window` is a function because the slot is still null when the table is built; it is read
  // after `open` has run.
  struct row {
    std::string role;
    std::function<void()> open;
    std::function<windowRef()> window;
    std::string title;
    std::string address;
    std::pair<int, int> size;
  };
  // Each role gets its own size, so a mix-up of the two settings would show.
  app.cfg.MainWidth = 1100;
  app.cfg.MainHeight = 800;
  app.cfg.ChatWidth = 900;
  app.cfg.ChatHeight = 700;
  const row rows[] = {
      {"main",
       [&] { windows.openMain(app, ""); },
       [&] { return app.main; },
       "Acme - Koravel",
       std::string(kServer),
       {1100, 800}},
      {"chat",
       [&] { windows.openChatWindow(app, false); },
       [&] { return app.chat; },
       "Chat - Acme - Koravel",
       std::string(kServer) + "/acme/chat",
       {900, 700}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.role);
    r.open();
    const windowRef w = r.window();
    ASSERT_TRUE(w);
    const auto o = optionsOf(w);
    EXPECT_EQ(o.Name, r.role);
    EXPECT_EQ(o.Title, r.title);
    EXPECT_EQ(std::pair(o.Width, o.Height), r.size);
    EXPECT_EQ(std::pair(o.MinWidth, o.MinHeight), std::pair(500, 500));
    EXPECT_EQ(o.BackgroundColour, (fenro::application::RGBA{245, 246, 248, 255}));
    // The loading page must carry the full address, also for the chat, whose path was given as
    // "/acme/chat".
    EXPECT_EQ(o.HTML, loadingPage(r.address));
    EXPECT_EQ(o.JS, documentStartText(kServer, kNonce, true, kTestScripts.documentStart));
    EXPECT_EQ(o.Permissions,
              (std::map<fenro::application::PermissionType, fenro::application::Permission>{
                  {0, 1}, {1, 1}, {3, 2}}));
    EXPECT_TRUE(o.Windows.DisableMenu);
    EXPECT_TRUE(native(w).current().visible) << "opened by the user, so shown";
  }
}

TEST_F(ClientWindows, ClosingIsTheLoopsToDecide) {
  windows.openMain(app, "");
  // Stands for the user's click on the close button: one command must be waiting, and no native
  // close may have happened.
  app.main->HandleWindowEvent(common::WindowClosing);
  ASSERT_EQ(app.commands.Size(), 1u);
  const auto cmd = app.commands.TryReceive();
  EXPECT_EQ(cmd->action, "close");
  EXPECT_EQ(cmd->window, app.main);
  EXPECT_TRUE(native(app.main).callsStartingWith("close").empty());
}

TEST_F(ClientWindows, EveryCompletedNavigationReportsTheRunTimeReadyAndInjectsTheBridge) {
  app.cfg.Notifications = true;
  windows.openMain(app, "");
  const windowRef main = app.main;
  // Makes the first attempt at the link menu fail, to show that the rest of the ready step still
  // runs.
  rooms.linkTabsError = fenro::Error("webview not ready");
  ASSERT_TRUE(completeNavigation(main));
  // `chatVisible` keeps its default, as no chat window is open.
  const bridgeConfig config{.origin = std::string(kServer),
                            .nonce = std::string(kNonce),
                            .role = "main",
                            .notifications = true};
  // Exactly two scripts in this order: the bridge, then the desktop state that inject publishes
  // after it.
  EXPECT_EQ(scripts(main),
            (std::vector<std::string>{bridgeInjection(kServer, kNonce, config, kTestScripts.bridge),
                                      guardScript(kServer, desktopStateCall(kNonce, {}))}));
  EXPECT_EQ(log->count("Native link menu unavailable"), 1u);
  auto ready = rooms.calls();
  // The first call comes from openMain, the other four from pageReady; the failed link menu does
  // not cut the list short.
  EXPECT_EQ(ready, (std::vector<std::string>{"maybeAskForNotifications", "enableLinkTabs main",
                                             "watchSessionResponses main", "updateBadges",
                                             "scheduleSessionSave"}));

  // The next page gets the bridge again; the link menu is retried until it is on, then left.
  rooms.linkTabsError.reset();
  // On page 0 the retry succeeds and sets the window's flag, so page 1 makes no further attempt.
  // Both pages get their two scripts.
  for (int page = 0; page < 2; ++page) {
    rooms.clear();
    native(main).clearCalls();
    ASSERT_TRUE(completeNavigation(main));
    EXPECT_EQ(called("enableLinkTabs main"), page == 0);
    EXPECT_EQ(scripts(main).size(), 2u);
  }
  // Still the one warning from the first page, since neither later page failed.
  EXPECT_EQ(log->count("Native link menu unavailable"), 1u);
}

TEST_F(ClientWindows, AReadyPageOfAWindowLetGoOfOrWhileQuittingGetsNothing) {
  windows.openMain(app, "");
  // The local reference keeps the window alive after `app.main` is reset, so its event can still
  // be raised.
  const windowRef main = app.main;
  rooms.clear();
  // The two reasons to do nothing are tried apart: first quitting with the window still in its
  // slot, then an empty slot without quitting. The command is queued both times, and pageReady
  // turns back.
  app.quitting = true;
  ASSERT_TRUE(completeNavigation(main));
  app.quitting = false;
  app.main.reset();
  ASSERT_TRUE(completeNavigation(main));
  EXPECT_TRUE(rooms.calls().empty());
  EXPECT_TRUE(scripts(main).empty());
}

TEST_F(ClientWindows, WhileQuittingTheMainWindowIsNeitherMadeNorShown) {
  app.quitting = true;
  windows.openMain(app, "");
  EXPECT_FALSE(app.main);

  app.quitting = false;
  windows.openMain(app, "");
  const windowRef main = app.main;
  ASSERT_TRUE(main);
  // The second half starts from an existing but hidden window, which a request during the exit
  // must not bring back.
  main->Hide();
  native(main).clearCalls();
  rooms.clear();
  app.quitting = true;
  // Given a path, so that a navigation would be noticed as well as a show.
  windows.openMain(app, "/acme");
  EXPECT_EQ(native(main).calls(), std::vector<std::string>{});
  EXPECT_FALSE(native(main).current().visible);
  EXPECT_TRUE(rooms.calls().empty());
}

TEST_F(ClientWindows, WithoutAServerEveryRouteToTheMainWindowShowsTheSettings) {
  app.cfg.Server.clear();
  app.settingsPage = &rooms;
  windows.openMain(app, "/acme");
  // The chat tab leads to the settings too, which makes two calls in all.
  windows.openChatTab(app);
  EXPECT_FALSE(app.main);
  EXPECT_EQ(std::ranges::count(rooms.calls(), std::string("showSettings")), 2);
}

TEST_F(ClientWindows, OnlyPathsOnTheServerReachTheMainWindow) {
  windows.openMain(app, "");
  struct row {
    const char* path;
    std::string navigated;  // empty: ignored
  };
  // The first two rows show that a path and a full address on the server both work. The others
  // differ in host or scheme, or hold a backslash or a line break, and must cause no navigation.
  const row rows[] = {
      {"/acme/tasks?x=1", std::string(kServer) + "/acme/tasks?x=1"},
      {"https://koravel.example/acme", std::string(kServer) + "/acme"},
      {"https://elsewhere.example/acme", ""},
      {"//elsewhere.example/x", ""},
      {"http://koravel.example/acme", ""},
      {"javascript:alert(1)", ""},
      {"/acme\\..\\x", ""},
      {"/acme\r\nX: y", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // Cleared for each row, or a navigation from an earlier row would be counted again.
    native(app.main).clearCalls();
    windows.openMain(app, r.path);
    const auto navigations = native(app.main).callsStartingWith("setURL ");
    if (r.navigated.empty()) {
      EXPECT_TRUE(navigations.empty());
    } else {
      EXPECT_EQ(navigations, std::vector<std::string>{"setURL " + r.navigated});
    }
  }
}

TEST_F(ClientWindows, TitlesFollowTheCompanyNameVerbatim) {
  app.chatPath = "/acme/chat";
  windows.openChatWindow(app, false);
  windows.openMain(app, "");
  // Set after both windows are open, so the new titles can come only from updateWindowTitles.
  // Quotes and markup must arrive unescaped.
  app.companyName = "\"Acme\" <b>&</b>";
  windows.updateWindowTitles(app);
  EXPECT_EQ(native(app.main).callsStartingWith("setTitle").back(),
            "setTitle \"Acme\" <b>&</b> - Koravel");
  EXPECT_EQ(native(app.chat).callsStartingWith("setTitle").back(),
            "setTitle Chat - \"Acme\" <b>&</b> - Koravel");
}

TEST_F(ClientWindows, ClosingTheChatWindowLetsGoOfItWhole) {
  app.chatPath = "/acme/chat";
  windows.openChatWindow(app, false);
  // Held here because closeChatWindow empties `app.chat`, while the checks below still need the
  // window.
  const windowRef chat = app.chat;
  EXPECT_TRUE(app.cfg.ChatInWindow);
  windows.closeChatWindow(app);
  EXPECT_FALSE(app.chat);
  EXPECT_FALSE(app.chatHookCancel);
  EXPECT_TRUE(called("removeTabMenu chat"));
  // Its hook is gone, so its closing event now closes it.
  ASSERT_TRUE(
      app_testing::eventually([&] { return !native(chat).callsStartingWith("close").empty(); }));
  // With the hook removed, the close has queued no "close" command.
  EXPECT_EQ(app.commands.Size(), 0u);
  // No longer tracked: its moves are not captured.
  const auto before = app.cfg.ChatWindow;
  chat->HandleWindowEvent(common::WindowDidMove);
  // The move still queues one command; running it must leave the remembered placement unchanged.
  ASSERT_TRUE(runWhenQueued(1));
  EXPECT_EQ(app.cfg.ChatWindow, before);
}

TEST_F(ClientWindows, AnAutomaticChatOpenLeavesTheWindowAsItsPlacementMadeIt) {
  app.chatPath = "/acme/chat";
  // Set directly and followed by openChatWindow, since openMain would clear the mode before the
  // chat is made.
  app.startupMode = "tray";
  windows.openChatWindow(app, true);
  ASSERT_TRUE(app.chat);
  EXPECT_EQ(optionsOf(app.chat).StartState, fenro::application::WindowStates::Minimised);
  // Minimised comes from the options the window was made with; no show call may follow.
  EXPECT_TRUE(native(app.chat).callsStartingWith("show").empty());
}

TEST_F(ClientWindows, ChatURLIsTwoSegmentsEndingInChat) {
  // A trailing slash is accepted. A third segment, a missing company and the longer word "chats"
  // are not.
  const std::pair<const char*, bool> rows[] = {
      {"https://koravel.example/acme/chat", true},     {"https://koravel.example/acme/chat/", true},
      {"https://koravel.example/acme/chat/42", false}, {"https://koravel.example/chat", false},
      {"https://koravel.example/acme/chats", false},   {"https://koravel.example/", false},
  };
  for (const auto& [address, want] : rows) EXPECT_EQ(chatURL(address), want) << address;
}

TEST_F(ClientWindows, PageTabsOpenInTheMainWindowOnly) {
  struct row {
    const char* name;
    std::string chatPath;
    bool chatWindow;
    std::string path;
    std::string script;  // in the main window; empty: none
  };
  // The rows cover a page on the server, one off it, the chat address with no chat known, and the
  // chat address while the chat has its own window.
  const row rows[] = {
      {"a page", "/acme/chat", false, "/acme/tasks",
       openTabCall(kNonce, std::string(kServer) + "/acme/tasks", true)},
      {"a foreign page", "/acme/chat", false, "https://elsewhere.example/x", ""},
      {"the chat without chat", "", false, "/acme/chat", ""},
      {"the chat while its window is open", "/acme/chat", true, "/acme/chat",
       openChatTabCall(kNonce)},
  };
  // The main page is ready, so its scripts run at once.
  windows.openMain(app, "");
  // Runs the ready step once before the table, so its scripts are not mistaken for those of a row.
  ASSERT_TRUE(completeNavigation(app.main));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    app.chatPath = r.chatPath;
    if (r.chatWindow) windows.openChatWindow(app, false);
    native(app.main).clearCalls();
    // The `true` for `duplicate` returns as the last argument of the expected openTabCall.
    windows.openPageTab(app, r.path, true);
    std::vector<std::string> tabs;
    for (const auto& script : scripts(app.main)) {
      // Other scripts may run too, so only tab calls are kept. Both names are searched, as
      // "OpenChatTab" does not contain "OpenTab".
      if (script.find("OpenTab") != std::string::npos ||
          script.find("OpenChatTab") != std::string::npos)
        tabs.push_back(script);
    }
    if (r.script.empty()) {
      EXPECT_TRUE(tabs.empty());
    } else {
      EXPECT_EQ(tabs, std::vector<std::string>{guardScript(kServer, r.script)});
    }
    // Holds for every row; in the last one the window was open, so the tab has taken its place and
    // the preference has gone back to tabs.
    EXPECT_FALSE(app.chat);
    if (r.chatWindow) {
      EXPECT_FALSE(app.cfg.ChatInWindow);
    }
  }
}

TEST_F(ClientWindows, TheChatTabAskedForBeforeASessionWaitsForOne) {
  windows.openChatTab(app);
  // There is no session yet, so the request is kept for later.
  EXPECT_TRUE(app.pendingChatTab);
  app.pendingChatTab = false;
  // With a session but an empty `chatPath`, there is nothing to wait for.
  app.session = "user:company";
  windows.openChatTab(app);
  EXPECT_FALSE(app.pendingChatTab) << "signed in without a chat: nothing is remembered";
}

}  // namespace
}  // namespace koravel::desktop
