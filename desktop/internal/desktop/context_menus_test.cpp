/*
 * Drives the per-window tab and application menus from opening to choice, over native windows that
 * record what they are told. A test opens a menu directly or by a packet sent as the page, lets
 * the main thread settle, and reads the opening back from the window's record. A choice is a click
 * on the registered menu, whose command is then taken from the app's queue and run on the test's
 * own thread. Its effects appear in the room calls, in scripts run by the window or in the app's
 * fields. The steps share one app, one set of menus and two windows, so the records are cleared
 * before a step is measured.
 */
#include "desktop/internal/desktop/context_menus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace koravel::desktop {
namespace {

namespace fa = fenro::application;
using fenro::internal::testsupport::eventually;
using testing::clientFixture;
using testing::kNonce;
using calls = std::vector<std::string>;
using namespace std::chrono_literals;

// The client's context menus in the windows of a running test application, whose native halves
// record the openings.
class ContextMenus : public ::testing::Test, public clientFixture {
 protected:
  // The application starts before the windows are made, because newWindow waits for a script that
  // only a running window carries out. The session "s" and the chat path are the values the later
  // openings and choices are held against.
  ContextMenus() {
    running.start();
    app.app = running.app;
    app.menus = &menus;
    app.session = "s";
    app.chatPath = "/acme/chat";
    mainView = newWindow("main");
    chatView = newWindow("chat");
    app.main = mainView;
    app.chat = chatView;
  }
  // The streamed message is evaluated only when the expectation fails, so front() is not reached
  // on an empty list.
  ~ContextMenus() override { EXPECT_TRUE(errors->get().empty()) << errors->get().front(); }

  // A running window whose page has reported ready, so that scripts run in it at once, and has
  // heard of it: that script, which the window runs on a task of its own, is not the test's.
  std::shared_ptr<fa::WebviewWindow> newWindow(std::string name) {
    auto window = running.app->Window.NewWithOptions(fa::testing::named(std::move(name)));
    window->HandleMessage("fenro:runtime:ready");
    EXPECT_TRUE(eventually([&] {
      // The native half may not exist on the first polls, so null means "try again" here and not a
      // failure.
      fa::testing::recordingWebviewImpl* made = natives.of(*window);
      if (made == nullptr) return false;
      for (const auto& call : made->callsStartingWith("execJS ")) {
        if (call.find("\"common:WindowRuntimeReady\"") != std::string::npos) return true;
      }
      return false;
    }));
    return window;
  }
  // Meant for windows from newWindow, which has already waited for the native half, so there is a
  // record to refer to.
  fa::testing::recordingWebviewImpl& native(const std::shared_ptr<fa::WebviewWindow>& window) {
    fa::testing::recordingWebviewImpl* made = natives.of(*window);
    EXPECT_NE(made, nullptr);
    return *made;
  }
  // What the loop handed to the main thread has run.
  void settle() {
    // The empty call returns once the main thread has got to it, behind the work queued earlier,
    // so a native record read afterwards is complete. A failed ASSERT leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(fa::InvokeSync(*running.app, [] {}));
  }

  static std::string menuName(std::string_view prefix,
                              const std::shared_ptr<fa::WebviewWindow>& w) {
    // Menus are registered per window, so the window's ID ends the name: the tab menu of a window
    // with ID 4 is "koravel-tabs-4".
    return std::string(prefix) + "-" + std::to_string(w->ID());
  }
  // The window's last opening as "<menu> <x> <y> <visible items>"; empty for none.
  std::string lastOpening(const std::shared_ptr<fa::WebviewWindow>& window) {
    const calls made = native(window).callsStartingWith("openContextMenu ");
    if (made.empty()) return {};
    // "openContextMenu <menu> <x> <y> <data> <items>"; the data is JSON without blanks.
    const std::string& call = made.back();
    std::size_t at = 0;
    std::vector<std::size_t> blanks;
    // The search stops at the fifth blank because the item labels contain blanks of their own, as
    // in "Open in new tab".
    while (blanks.size() < 5 && (at = call.find(' ', at)) != std::string::npos)
      blanks.push_back(at++);
    EXPECT_EQ(blanks.size(), 5u) << call;
    // The first part runs from after the first blank through the fourth, blank included, and the
    // second starts after the fifth, which leaves out the data. "openContextMenu koravel-tabs-1 11
    // 22 {} Close tab" thus becomes "koravel-tabs-1 11 22 Close tab".
    return call.substr(blanks[0] + 1, blanks[3] - blanks[0]) + call.substr(blanks[4] + 1);
  }
  std::shared_ptr<fa::ContextMenu> registered(const std::string& name) {
    auto [menu, found] = running.app->ContextMenu.Get(name);
    return found ? menu : nullptr;
  }
  // The data the menu's last opening attached to its items.
  packet openingData(const std::string& name) {
    // Only the first item is asked. A menu that is not registered, or whose first item has no data
    // yet, gives an empty packet instead of failing the test.
    auto menu = registered(name);
    if (!menu || !menu->ItemAt(0)->contextMenuData()) return {};
    auto decoded = decodePacket(menu->ItemAt(0)->contextMenuData()->Data);
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(packet{});
  }
  // A user's choice of the item: its click's command, carried out as the loop would.
  void choose(const std::string& name, std::string_view label) {
    auto menu = registered(name);
    ASSERT_NE(menu, nullptr) << name;
    auto item = menu->FindByLabel(label);
    ASSERT_NE(item, nullptr) << label;
    // The click only queues a command; receiving and running it here means that its room calls are
    // recorded by the time choose returns. A script still needs settle before it is looked for. A
    // click that queues nothing fails the test after the 20 seconds.
    item->handleClick();
    fenro::conc::Received<command> got = app.commands.ReceiveFor(20s);
    ASSERT_EQ(got.status, fenro::conc::RecvStatus::Item) << label;
    app.run(*got.value);
  }
  // Covers the room calls and the fixture's two windows; a window that a test makes for itself
  // keeps its record.
  void clearAll() {
    clearCalls();
    native(mainView).clearCalls();
    native(chatView).clearCalls();
  }

  // The order of these members matters. The log exists before the application that reports to it,
  // and the application before the native windows that take it; destruction runs the other way,
  // with restore last.
  fa::testing::savedFactories restore;
  std::shared_ptr<fa::testing::errorLog> errors = std::make_shared<fa::testing::errorLog>();
  fa::testing::runningApp running{fa::testing::reportingTo(errors)};
  fa::testing::recordingNativeWindows natives{*running.app};
  pageContextMenus menus;
  std::shared_ptr<fa::WebviewWindow> mainView;
  std::shared_ptr<fa::WebviewWindow> chatView;
};

// The table fixes when an item is offered. "Close tab" needs a tab number above zero and a tab
// that is not pinned, so 3 has it while 0, -7 and the pinned 4 do not. "Open in new window"
// appears for the chat page, but not inside the chat window. The number itself is passed on
// unchanged, even -7.
TEST_F(ContextMenus, ATabsMenuShowsWhatFitsTheTabAtThePagesPoint) {
  struct {
    std::string_view name;
    bool inChat;
    std::string_view path;
    std::int64_t tabID;
    bool pinned;
    // When false, the app's chat path is emptied, and the same "/acme/chat" that opens a menu in
    // an earlier case then opens none.
    bool chatKnown;
    std::string_view items;  // empty: nothing opens
    std::string_view address;
  } const cases[] = {
      {"a tab", false, "/acme/page", 3, false, true, "Open in new tab,Close tab",
       "https://koravel.example/acme/page"},
      {"the page itself", false, "/acme/page", 0, false, true, "Open in new tab",
       "https://koravel.example/acme/page"},
      {"a pinned tab", false, "/acme/page", 4, true, true, "Open in new tab",
       "https://koravel.example/acme/page"},
      {"a tab number below zero", false, "/acme/page", -7, false, true, "Open in new tab",
       "https://koravel.example/acme/page"},
      {"the chat page", false, "/acme/chat", 2, false, true,
       "Open in new tab,Open in new window,Close tab", "https://koravel.example/acme/chat"},
      {"the chat page in the chat window", true, "/acme/chat/", 2, false, true,
       "Open in new tab,Close tab", "https://koravel.example/acme/chat/"},
      {"an address on the server", false, "https://koravel.example/acme/page", 1, false, true,
       "Open in new tab,Close tab", "https://koravel.example/acme/page"},
      {"the chat page while no chat is known", false, "/acme/chat", 2, false, false, "", ""},
      {"another site", false, "https://evil.example/acme/page", 1, false, true, "", ""},
      {"a script address", false, "javascript:alert(1)", 1, false, true, "", ""},
      {"a path with a line feed", false, "/acme/\npage", 1, false, true, "", ""},
  };
  // Keeps the main window's menu from the first case that opens one. Later cases show other items
  // and must still find this same object, so an opening changes the menu in place.
  std::shared_ptr<fa::ContextMenu> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that must open nothing would still find the opening of a case before
    // it.
    clearAll();
    const auto& window = c.inChat ? chatView : mainView;
    app.chatPath = c.chatKnown ? "/acme/chat" : "";
    menus.showTabMenu(app, window, 11, 22, c.path, c.tabID, c.pinned);
    settle();
    const std::string name = menuName("koravel-tabs", window);
    if (c.items.empty()) {
      EXPECT_EQ(lastOpening(window), "");
      continue;
    }
    EXPECT_EQ(lastOpening(window), name + " 11 22 " + std::string(c.items));
    const packet data = openingData(name);
    EXPECT_EQ(data.Path, c.address);
    EXPECT_EQ(data.Session, "s");
    EXPECT_EQ(data.TabID, c.tabID);
    EXPECT_EQ(data.Pinned, c.pinned);
    if (!c.inChat) {
      // Built once per window, then kept.
      if (!first) first = registered(name);
      EXPECT_EQ(registered(name), first);
    }
  }
  EXPECT_EQ(rooms.calls(), calls{});
}

// One opening serves several choices in the first half. In the second half the app's state changes
// between the opening and the choice, and the choice must then have no effect.
TEST_F(ContextMenus, TabMenuChoicesActOnTheLoopOnlyWhileTheirOpeningStillHolds) {
  const std::string name = menuName("koravel-tabs", mainView);
  // Through the packet road of the page.
  send(mainView, "tab-menu", R"("x":5,"y":6,"path":"/acme/chat","tabId":2)");
  settle();
  ASSERT_EQ(lastOpening(mainView), name + " 5 6 Open in new tab,Open in new window,Close tab");

  clearAll();
  choose(name, "Open in new tab");
  // The page sent "/acme/chat"; the choice uses the full address that the opening attached.
  EXPECT_EQ(rooms.calls(), calls{"openPageTab https://koravel.example/acme/chat duplicate"});
  clearAll();
  choose(name, "Close tab");
  settle();
  // Closing is left to the page: the window runs a script built from the page's nonce and tab
  // number 2 of the opening.
  EXPECT_EQ(native(mainView).callsStartingWith("execJS"),
            calls{"execJS " + closeTabCall(kNonce, 2)});
  clearAll();
  // Set to a value first, so that the choice can be seen to clear it.
  app.startupMode = "tray";
  choose(name, "Open in new window");
  EXPECT_EQ(rooms.calls(), calls{"openChatWindow"});
  EXPECT_EQ(app.startupMode, "");
  app.chat = chatView;

  // Opened before the login changed, in a window the client has let go of, or chosen once the exit
  // began: nothing.
  struct {
    std::string_view name;
    std::string session;
    bool stillMain;
    bool quitting;
  } const stale[] = {{"another login", "t", true, false},
                     {"signed out", "", true, false},
                     {"window gone", "s", false, false},
                     {"quitting", "s", true, true}};
  // The menu is opened while login, window and running state are all valid, and only after settle
  // is one of them changed. The opening therefore succeeds, and the refusal comes from the check
  // made when the command runs. Each click still queues its command, which choose insists on.
  for (const auto& c : stale) {
    SCOPED_TRACE(c.name);
    app.session = "s";
    app.main = mainView;
    app.quitting = false;
    menus.showTabMenu(app, mainView, 5, 6, "/acme/chat", 2, false);
    settle();
    app.session = c.session;
    app.quitting = c.quitting;
    // Only the app lets go of the window; the fixture's own pointer keeps it alive, so its record
    // can still be read.
    if (!c.stillMain) app.main = nullptr;
    clearAll();
    for (const std::string_view label : {"Open in new tab", "Open in new window", "Close tab"}) {
      choose(name, label);
    }
    settle();
    EXPECT_EQ(rooms.calls(), calls{});
    EXPECT_EQ(native(mainView).callsStartingWith("execJS"), calls{});
  }
}

TEST_F(ContextMenus, AnOpeningWithDataOfThePagesOwnIsCheckedAgainOnTheLoop) {
  // The framework's runtime calls let a page open a registered menu with data it made.
  const std::string name = menuName("koravel-tabs", mainView);
  // This opening is there to register the menu, so that the openings below find one under its
  // name.
  menus.showTabMenu(app, mainView, 1, 1, "/acme/page", 1, false);
  settle();
  struct {
    std::string_view name;
    std::string_view label;
    std::string data;
    // The room calls the choice must cause; none where the data has to be refused.
    calls rooms;
  } const cases[] = {
      {"another site",
       "Open in new tab",
       R"({"session":"s","path":"https://evil.example/acme/chat","tabId":1})",
       {}},
      {"a user name",
       "Open in new tab",
       R"({"session":"s","path":"https://me@koravel.example/x"})",
       {}},
      {"the chat page of another site",
       "Open in new window",
       R"({"session":"s","path":"https://evil.example/acme/chat"})",
       {}},
      {"a path of the server",
       "Open in new tab",
       R"({"session":"s","path":"/acme/x"})",
       {"openPageTab https://koravel.example/acme/x duplicate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the menu this way goes past showTabMenu, so its checks do not apply to the data.
    // "Open in new window" was not offered for "/acme/page", yet the menu holds the item and it
    // can be chosen, so the command must judge the data itself.
    mainView->OpenContextMenu({.Id = name, .X = 1, .Y = 1, .Data = c.data});
    clearAll();
    choose(name, c.label);
    EXPECT_EQ(rooms.calls(), c.rooms);
  }
}

// The theme travels with the opening: a known one is remembered in the app and attached to the
// menu, and choosing the settings brings it back from there.
TEST_F(ContextMenus, TheAppMenuShowsTheSettingsWithTheThemeOfItsOpeningOrExits) {
  const std::string name = menuName("koravel-app", mainView);
  send(mainView, "app-menu", R"("x":7,"y":8,"theme":"dark")");
  settle();
  EXPECT_EQ(lastOpening(mainView), name + " 7 8 App Settings,-,Exit");
  EXPECT_EQ(app.theme, "dark");
  // A theme the page cannot have leaves the remembered one.
  send(mainView, "app-menu", R"("x":7,"y":8,"theme":"neon")");
  settle();
  EXPECT_EQ(app.theme, "dark");
  EXPECT_EQ(openingData(name).Theme, "dark");

  // Changed after the opening, so "dark" after the choice can only come from the menu's data.
  app.theme = "light";
  clearAll();
  choose(name, "App Settings");
  EXPECT_EQ(rooms.calls(), calls{"showSettings"});
  EXPECT_EQ(app.theme, "dark") << "the theme of the opening the user chose from";

  // An unknown theme in the data is passed over, but the settings still open.
  mainView->OpenContextMenu({.Id = name, .X = 1, .Y = 1, .Data = R"({"theme":"neon"})"});
  clearAll();
  choose(name, "App Settings");
  EXPECT_EQ(rooms.calls(), calls{"showSettings"});
  EXPECT_EQ(app.theme, "dark");

  // Once the app has let go of the window, the settings choice does nothing, while Exit still
  // quits.
  app.main = nullptr;
  clearAll();
  choose(name, "App Settings");
  EXPECT_EQ(rooms.calls(), calls{});
  choose(name, "Exit");
  EXPECT_EQ(rooms.calls(), calls{"quit tab bar menu"});
}

TEST_F(ContextMenus, AWindowsMenusGoWithItAndANewWindowGetsItsOwn) {
  menus.showTabMenu(app, chatView, 3, 4, "/acme/chat", 1, false);
  menus.showAppMenu(app, chatView, 3, 4);
  settle();
  const std::string tabs = menuName("koravel-tabs", chatView);
  const std::string appMenu = menuName("koravel-app", chatView);
  std::vector<std::uint64_t> ids;
  for (const auto& name : {tabs, appMenu}) {
    ASSERT_NE(registered(name), nullptr) << name;
    // The IDs are noted now, because the menus can no longer be asked for their items after the
    // removal.
    for (const auto& item : registered(name)->Items()) ids.push_back(item->ID());
  }

  // Despite its name, this one call takes away both menus of the window, the tab menu and the
  // application menu.
  menus.removeTabMenu(app, chatView);
  menus.removeTabMenu(app, mainView);  // it has none
  settle();
  EXPECT_EQ(registered(tabs), nullptr);
  EXPECT_EQ(registered(appMenu), nullptr);
  // Unregistering the menus is not enough; their items must also be gone from the framework's
  // lookup by ID.
  for (const std::uint64_t id : ids) EXPECT_EQ(fa::getMenuItemByID(id), nullptr) << id;

  const auto next = newWindow("chat");
  // The app must know the new window as its chat window, which is why "Open in new window" is
  // missing from the items below. The menu's name follows the window's ID, not the repeated name
  // "chat".
  app.chat = next;
  menus.showTabMenu(app, next, 3, 4, "/acme/chat", 1, false);
  settle();
  EXPECT_EQ(lastOpening(next), menuName("koravel-tabs", next) + " 3 4 Open in new tab,Close tab");
}

}  // namespace
}  // namespace koravel::desktop
