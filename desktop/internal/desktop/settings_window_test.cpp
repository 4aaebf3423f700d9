// The settings window: its page, its window and the form's road into the settings, the
// start-with-Windows entry and a change of server.

#include "desktop/internal/desktop/settings_window.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "desktop/internal/desktop/bridge.hpp"
#include "desktop/internal/desktop/room_testing.hpp"
#include "desktop/internal/desktop/settings_setup_script.hpp"

namespace koravel::desktop {
namespace {

using fenro::application::Rect;
using fenro::application::Screen;
using fenro::application::WebviewWindowOptions;
namespace app_testing = fenro::application::testing;

using testing::kNonce;
using testing::kServer;
namespace common = fenro::events::Common;

using testing::occurrences;

// The values contain the placeholders' own names and a closing script tag. A filler that went over
// its own output again would put the setup script inside the theme.
TEST(SettingsPage, ItsTwoPlaceholdersAreFilledOnceWithValuesThatStayValues) {
  const nlohmann::json hostile = {{"theme", "__SETUP_JS__</script><script>alert(1)//"},
                                  {"server", "https://x\"};alert(2);//"},
                                  {"message", "__CONFIG__"}};
  const std::string page = settingsPage(hostile);
  // The one match is the page's own closing tag; a second would mean that a value had ended the
  // script early.
  EXPECT_EQ(occurrences(page, "</script"), 1u);
  EXPECT_EQ(occurrences(page, kSettingsSetupScript), 1u);
  EXPECT_NE(page.find("window.__koravelSettings=" + jsonValue(hostile) + ";"), std::string::npos);
  // The escaping must not alter the data: parsed again, it gives the same object.
  EXPECT_EQ(nlohmann::json::parse(jsonValue(hostile)), hostile);
  // The server field suggests the build's default server.
  EXPECT_NE(page.find("placeholder=\"" + std::string(defaultServer()) + "/\""), std::string::npos);
}

class SettingsWindow : public testing::roomFixture {
 protected:
  // Shows the window and lets its page report ready, so that scripts reach it.
  void showReady() {
    settings.showSettings(app);
    // Shared with the listener, because the listener stays on the window after this function has
    // returned.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    app.setup->OnWindowEvent(common::WindowRuntimeReady, [ready](const auto&) { *ready = true; });
    // Stands for the page having loaded, which leads to the runtime-ready event; until then
    // scripts would be held back and not show among the native calls.
    app.setup->HandleWindowEvent(fenro::events::Windows::WebViewNavigationCompleted);
    ASSERT_TRUE(app_testing::eventually([&] { return ready->load(); }));
    native(app.setup).clearCalls();
    // Showing the window has already asked IsEnabled once. Clearing it lets a test compare the
    // calls of configure alone.
    startup.calls.clear();
  }
  std::vector<std::string> results() {
    std::vector<std::string> out;
    // Seven characters are the length of "execJS ", so what remains compares directly with
    // showResultCall().
    for (const auto& c : native(app.setup).callsStartingWith("execJS window.showResult("))
      out.push_back(c.substr(7));
    return out;
  }
  // A form that passes each check if the server does. Notifications, StartWithWindows and
  // AlwaysShowScrollbars keep the packet's defaults, and a test sets what it needs.
  packet form(std::string server) {
    packet p;
    p.Server = std::move(server);
    p.CloseToTray = true;
    p.ShowUnreadBadge = true;
    p.StartupMode = "tray";
    return p;
  }
  // Reads the file back from disk, so a test sees what was written and not merely what app.cfg
  // holds.
  config::Config saved() {
    auto [cfg, err] = config::Load(folder / "settings.json");
    EXPECT_FALSE(err);
    return cfg;
  }
};

TEST_F(SettingsWindow, ShowsTheBuiltInPageFilledWithTheSettings) {
  // With no server configured, the form must offer the fallback address handed to the settings
  // room.
  app.cfg.Server.clear();
  app.theme = "dark";
  // One recorded entry makes IsEnabled answer true, so "startWithWindows" below comes from the
  // entry and not from app.cfg.
  startup.enabled.push_back({});
  settings.showSettings(app);
  ASSERT_TRUE(app.setup);
  const auto o = optionsOf(app.setup);
  EXPECT_EQ(o.Name, "settings");
  EXPECT_EQ(o.Title, "Koravel settings");
  EXPECT_EQ(std::pair(o.Width, o.Height), std::pair(650, 700));
  EXPECT_TRUE(o.Windows.DisableMenu);
  // The settings travel inside the HTML, so no script has to run at start.
  EXPECT_TRUE(o.JS.empty());
  const nlohmann::json want = {{"nonce", kNonce},
                               {"server", "https://default.koravel.example"},
                               {"notifications", false},
                               {"showUnreadBadge", true},
                               {"closeToTray", true},
                               {"theme", "dark"},
                               {"alwaysShowScrollbars", false},
                               {"startWithWindows", true},
                               {"startupMode", "tray"},
                               {"startupSupported", true},
                               {"message", ""}};
  EXPECT_EQ(settings.settingsJSON(app), want);
  EXPECT_EQ(o.HTML, settingsPage(want));
  EXPECT_TRUE(native(app.setup).current().visible);
}

// Covers both branches: first no window exists and none may be made, then a hidden one exists and
// must stay untouched.
TEST_F(SettingsWindow, WhileQuittingItIsNeitherMadeNorShown) {
  app.quitting = true;
  settings.showSettings(app);
  EXPECT_FALSE(app.setup);

  app.quitting = false;
  showReady();
  const windowRef setup = app.setup;
  setup->Hide();
  native(setup).clearCalls();
  app.quitting = true;
  app.startupMode = "tray";
  settings.showSettings(app);
  EXPECT_EQ(native(setup).calls(), std::vector<std::string>{});
  EXPECT_FALSE(native(setup).current().visible);
  // Shows that the check for quitting comes before showSettings clears the start-up mode.
  EXPECT_EQ(app.startupMode, "tray");
}

TEST_F(SettingsWindow, ShownAgainItGetsFreshSettingsAndClosingOnlyHidesIt) {
  showReady();
  const windowRef setup = app.setup;
  app.cfg.Notifications = true;
  settings.showSettings(app);
  EXPECT_EQ(app.setup, setup);
  // The existing page gets one update script with the current settings; it is not loaded again,
  // and the window stays the same object.
  EXPECT_EQ(native(setup).callsStartingWith("execJS window.__koravel"),
            std::vector<std::string>{"execJS " + updateSettingsCall(settings.settingsJSON(app))});
  // The closing event is cancelled and turned into a "close" command, so the window is hidden once
  // runQueued has run that command.
  setup->HandleWindowEvent(common::WindowClosing);
  runQueued();
  EXPECT_FALSE(native(setup).current().visible);
  EXPECT_EQ(app.setup, setup);
}

TEST_F(SettingsWindow, AFormThatIsRefusedChangesNothing) {
  showReady();
  struct row {
    const char* name;
    packet form;
    std::string message;
  };
  // Its server is valid on purpose: the server is checked first, and a bad one would hide the
  // message about the mode.
  packet badMode;
  badMode.Server = std::string(kServer);
  badMode.StartupMode = "sometimes";
  const row rows[] = {
      {"a server with a path", form("https://koravel.example/acme"),
       std::string(config::kAddressMessage)},
      {"a server with a user", form("https://me@koravel.example"),
       std::string(config::kAddressMessage)},
      {"plain HTTP", form("http://koravel.example"), std::string(config::kHTTPSMessage)},
      {"a start-up mode of a crafted packet", badMode, std::string(kStartupModeMessage)},
  };
  const config::Config before = app.cfg;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    native(app.setup).clearCalls();
    settings.configure(app, r.form);
    EXPECT_EQ(results(), std::vector<std::string>{showResultCall(r.message)});
    EXPECT_EQ(app.cfg, before);
    // Nothing in this test saved before, so a file here could only come from a refused form.
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
    // Not even IsEnabled is asked, as both checks come before the start-up entry is read.
    EXPECT_TRUE(startup.calls.empty());
  }
}

TEST_F(SettingsWindow, AFailedSaveOrStartUpUpdateKeepsThePreviousSettings) {
  showReady();
  // Puts the old settings on disk first, so that the restore after the failure has something to be
  // compared with.
  ASSERT_TRUE(config::Save(app.settings, app.cfg));
  const config::Config before = app.cfg;
  packet wanted = form(std::string(kServer));
  wanted.StartWithWindows = true;

  // The save succeeds and then the start-up entry fails, which is the case in which the file has
  // to be rolled back.
  startup.enableError = fenro::Error("registry refused");
  settings.configure(app, wanted);
  EXPECT_EQ(results(), std::vector<std::string>{
                           showResultCall("Could not update Windows startup: registry refused")});
  EXPECT_EQ(app.cfg, before);
  EXPECT_EQ(saved(), before) << "the previous file is written back";

  // The save itself fails: the start-up entry is not touched.
  native(app.setup).clearCalls();
  startup.calls.clear();
  // A plain file where the folder should be makes the save fail.
  config::testing::writeAll(folder / "blocked", "a file, not a folder");
  app.settings = config::pathText(folder / "blocked" / "settings.json");
  settings.configure(app, wanted);
  ASSERT_EQ(results().size(), 1u);
  // The wording comes from the failed write, so the test asks just that some text is shown.
  EXPECT_NE(results()[0], showResultCall(""));
  EXPECT_EQ(app.cfg, before);
  // The entry is read before the save; nothing after that means the failed save stopped configure
  // before it changed the entry.
  EXPECT_EQ(startup.calls, std::vector<std::string>{"IsEnabled"});
}

TEST_F(SettingsWindow, AServerGivenForTheRunStaysOutOfTheFileUntilTheUserSavesOne) {
  showReady();
  // The client runs with kServer while its file names another server, as when an address was given
  // for one run.
  app.storedServer = "https://stored.koravel.example";
  ASSERT_TRUE(config::Save(app.settings, app.storable(app.cfg)));
  packet wanted = form(std::string(kServer));
  wanted.StartWithWindows = true;

  // The previous settings written back keep the file's server.
  startup.enableError = fenro::Error("registry refused");
  // Three servers' worth of state must hold: the rollback writes the stored address, app.cfg keeps
  // the one in use, and storedServer still remembers the difference.
  settings.configure(app, wanted);
  EXPECT_EQ(saved().Server, "https://stored.koravel.example");
  EXPECT_EQ(app.cfg.Server, kServer);
  EXPECT_EQ(app.storedServer, "https://stored.koravel.example");

  // A server the user saves is the file's from then on.
  startup.enableError.reset();
  // After a successful save the separate stored address is gone, so storable() gives the running
  // server from now on.
  settings.configure(app, form("https://other.koravel.example"));
  EXPECT_EQ(saved().Server, "https://other.koravel.example");
  EXPECT_FALSE(app.storedServer);
  EXPECT_EQ(app.storable(app.cfg).Server, "https://other.koravel.example");
}

// The four rows walk through the condition in configure: wanted, or present, or on before. In the
// third row the entry is already missing, yet Disable is called because the old setting was on.
TEST_F(SettingsWindow, TheStartUpEntryIsTouchedOnlyWhenItIsOrWasOn) {
  struct row {
    const char* name;
    bool entry;  // the registry holds one
    bool wasOn;  // the stored setting
    bool wanted;
    std::vector<std::string> calls;
  };
  const row rows[] = {
      {"off, none, was off", false, false, false, {"IsEnabled"}},
      {"off while an entry exists", true, false, false, {"IsEnabled", "Disable"}},
      {"off after on", false, true, false, {"IsEnabled", "Disable"}},
      {"on", false, false, true, {"IsEnabled", "EnableWithOptions"}},
  };
  showReady();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    startup.calls.clear();
    // The recorded entries stand for the registry: an empty list means none, one element means
    // that start-up is on.
    startup.enabled.clear();
    if (r.entry) startup.enabled.push_back({});
    app.cfg.StartWithWindows = r.wasOn;
    packet p = form(std::string(kServer));
    p.StartWithWindows = r.wanted;
    // An empty mode is accepted and must be stored as "tray", which is checked for each row.
    p.StartupMode = "";
    settings.configure(app, p);
    EXPECT_EQ(startup.calls, r.calls);
    EXPECT_EQ(app.cfg.StartWithWindows, r.wanted);
    EXPECT_EQ(app.cfg.StartupMode, "tray") << "an empty mode is the tray";
    EXPECT_TRUE(app.cfg.NotificationChoiceMade);
    const config::Config file = saved();
    EXPECT_EQ(file.StartWithWindows, r.wanted);
    EXPECT_TRUE(file.NotificationChoiceMade);
  }
}

TEST_F(SettingsWindow, ANewServerDropsTheWindowsTheInboxAndTheLoginOfTheOldOne) {
  app.chatPath = "/acme/chat";
  app.session = "u:c";
  app.companyName = "Acme";
  app.companyPath = "/acme";
  // Gives the inbox a login and one unread notification, so that the zero counts further down
  // prove it was emptied.
  ASSERT_TRUE(app.state.Session("u:c"));
  ASSERT_TRUE(app.state.Accept({.ID = "1", .Kind = "notification"}));
  windows.openChatWindow(app, false);
  windows.openMain(app, "");
  const windowRef oldMain = app.main;
  showReady();
  // Drops the calls made while the windows were opened, so that `made` holds those of the server
  // change alone.
  rooms.clear();

  settings.configure(app, form("https://other.koravel.example"));
  EXPECT_EQ(app.cfg.Server, "https://other.koravel.example");
  // Leaving the settings opens a main window at once, so app.main is set again, but to a new
  // object.
  EXPECT_NE(app.main, oldMain);
  ASSERT_TRUE(app.main) << "left for a new main window on the new server";
  EXPECT_EQ(optionsOf(app.main).HTML, loadingPage("https://other.koravel.example"));
  EXPECT_FALSE(app.chat);
  EXPECT_TRUE(app.session.empty());
  EXPECT_TRUE(app.chatPath.empty());
  EXPECT_TRUE(app.companyName.empty());
  EXPECT_TRUE(app.companyPath.empty());
  EXPECT_EQ(app.state.Counts(), inbox::Unread{});
  const auto made = rooms.calls();
  for (const char* call : {"removeTabMenu main", "removeTabMenu chat", "showChatMenuItems false",
                           "updateTray Connecting…"}) {
    // Looks for each call somewhere in the list; their order is not part of this test.
    EXPECT_NE(std::ranges::find(made, call), made.end()) << call;
  }
  EXPECT_FALSE(native(app.setup).current().visible);
  // The native close may arrive later than configure returns, so the test waits for it.
  ASSERT_TRUE(
      app_testing::eventually([&] { return !native(oldMain).callsStartingWith("close").empty(); }));
}

// With the server unchanged, the windows are not dropped. The open main window gets the new
// preferences as a script.
TEST_F(SettingsWindow, TheSameServerKeepsItsWindowsAndSendsThePreferences) {
  windows.openMain(app, "");
  const windowRef main = app.main;
  showReady();
  packet p = form(std::string(kServer));
  p.AlwaysShowScrollbars = true;
  settings.configure(app, p);
  EXPECT_EQ(app.main, main);
  EXPECT_TRUE(app.cfg.AlwaysShowScrollbars);
  EXPECT_FALSE(native(app.setup).current().visible);
  // Held until the main page reports ready.
  main->HandleMessage("fenro:runtime:ready");
  // The script is wrapped in a guard for the server, so it is compared with the same wrapping:
  // scrollbars on, notifications off.
  const std::string sent = "execJS " + guardScript(kServer, preferencesCall(kNonce, true, false));
  const auto calls = native(main).calls();
  EXPECT_NE(std::ranges::find(calls, sent), calls.end());
  // The ready page's own step follows on the loop.
  EXPECT_TRUE(runWhenQueued(1));
}

// The permission's answer is kept by the fixture and called by hand, so the test chooses what the
// settings are when it arrives.
TEST_F(SettingsWindow, WithNotificationsOnItLeavesOnlyOncePermissionIsGranted) {
  showReady();
  packet p = form(std::string(kServer));
  p.Notifications = true;
  // An old error must not outlive a form that was accepted.
  app.notificationError = "earlier failure";
  settings.configure(app, p);
  EXPECT_TRUE(app.notificationError.empty());
  // The form is saved, but the settings window stays and no main window opens until permission is
  // answered.
  EXPECT_TRUE(native(app.setup).current().visible);
  EXPECT_FALSE(app.main);
  ASSERT_TRUE(rooms.authorized);
  // Turned off again meanwhile: the window stays.
  app.cfg.Notifications = false;
  // The callback reads the setting when it runs, not when it was made, so this answer has no
  // effect and the next one does.
  rooms.authorized(app);
  EXPECT_FALSE(app.main);
  app.cfg.Notifications = true;
  rooms.authorized(app);
  EXPECT_TRUE(app.main);
  EXPECT_FALSE(native(app.setup).current().visible);
}

}  // namespace
}  // namespace koravel::desktop
