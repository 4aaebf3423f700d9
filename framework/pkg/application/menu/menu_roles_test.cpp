/*
 * Builds role items through NewRole inside a running application and checks both their stored
 * state and what a click does. The fixture makes one window and names it as the platform's current
 * one, so role actions that look for the current window end up in its recording native half.
 * Effects are then read from that recorder, from the platform's about boxes, from a closing hook
 * or from the end of the run. Callbacks do their work after handleClick has returned, so the tests
 * wait or poll for an effect instead of reading it at once.
 */
#include "framework/pkg/application/menu/menu_roles.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using testing::errorLog;
using testing::eventually;
using testing::reportingTo;

// The entries of a menu as texts: labels, "-" for separators.
std::vector<std::string> entryLabels(const Menu& menu) {
  // Stays on one level: a submenu contributes its own title and not its entries.
  std::vector<std::string> labels;
  for (const auto& item : menu.Items()) labels.push_back(item->IsSeparator() ? "-" : item->Label());
  return labels;
}

// A running application whose current window has a recording native half.
class MenuRoles : public ::testing::Test {
 protected:
  // natives_ is set up before the window is created, so that the window's native half is one that
  // native() can look up. The platform's current window must be set from the new window's ID; role
  // actions find their target through it.
  MenuRoles() : app_(options()), natives_(*app_.app) {
    app_.start();
    window_ = app_.app->Window.NewWithOptions(testing::named("editor"));
    app_.platform->currentWindowID = window_->ID();
  }

  // Runs inside the initializer of app_, so it may only use members declared before app_, here
  // errors_. The name reappears in "Hide Ledger" and "About Ledger", and with no icon set the
  // about box ends in 0.
  Options options() {
    Options o = reportingTo(errors_);
    o.Name = "Ledger";
    o.Description = "Books in order";
    return o;
  }

  // Needs window_ to exist and to have its native half already.
  testing::recordingWebviewImpl& native() {
    testing::recordingWebviewImpl* made = natives_.of(*window_);
    EXPECT_NE(made, nullptr);
    return *made;
  }

  // Whether the native half was called with exactly this call (name and arguments).
  bool called(const std::string& call) {
    // Compares whole texts, because some calls are prefixes of others: "zoom" must not be
    // satisfied by "zoomIn" or "zoomReset".
    for (const auto& made : native().calls()) {
      if (made == call) return true;
    }
    return false;
  }

  // The declaration order matters: errors_ must precede app_, whose options use it, and saved_ is
  // destroyed only after the application and the native recorder are gone.
  std::shared_ptr<errorLog> errors_ = std::make_shared<errorLog>();
  testing::savedFactories saved_;
  testing::runningApp app_;
  testing::recordingNativeWindows natives_;
  std::shared_ptr<WebviewWindow> window_;
};

TEST_F(MenuRoles, EachRoleHasItsLabelAcceleratorAndAction) {
  // An empty action also states that the item has no callback, so a row for a role that gains one
  // must name its native call.
  struct roleCase {
    Role role;
    std::string label;
    std::string shown;   // the accelerator's canonical text
    std::string action;  // the native call on the current window; empty: no callback
  };
  // Labels and accelerators are not unique here: ShowAll and UnHide both read "Show All", and
  // Reload and Revert both show Ctrl+R. Only the role tells such items apart.
  const std::vector<roleCase> cases = {
      {Role::Hide, "Hide Ledger", "Ctrl+H", ""},
      {Role::HideOthers, "Hide Others", "Alt+Ctrl+H", ""},
      {Role::ShowAll, "Show All", "", ""},
      {Role::BringAllToFront, "Bring All to Front", "", ""},
      {Role::UnHide, "Show All", "", ""},
      {Role::Undo, "Undo", "Ctrl+Z", "undo"},
      {Role::Redo, "Redo", "Ctrl+Shift+Z", "redo"},
      {Role::Cut, "Cut", "Ctrl+X", "cut"},
      {Role::Copy, "Copy", "Ctrl+C", "copy"},
      {Role::Paste, "Paste", "Ctrl+V", "paste"},
      {Role::PasteAndMatchStyle, "Paste and Match Style", "Alt+Ctrl+Shift+V", ""},
      {Role::SelectAll, "Select All", "Ctrl+A", "selectAll"},
      {Role::Delete, "Delete", "BACKSPACE", "delete"},
      {Role::Reload, "Reload", "Ctrl+R", "reload"},
      {Role::ForceReload, "Force Reload", "Ctrl+Shift+R", "forceReload"},
      {Role::ResetZoom, "Actual Size", "Ctrl+0", "zoomReset"},
      {Role::ZoomIn, "Zoom In", "Ctrl++", "zoomIn"},
      {Role::ZoomOut, "Zoom Out", "Ctrl+-", "zoomOut"},
      {Role::ToggleFullscreen, "Toggle Full Screen", "F11", "fullscreen"},
      {Role::Minimise, "Minimize", "Ctrl+M", "minimise"},
      {Role::Zoom, "Zoom", "", "zoom"},
      {Role::FullScreen, "Fullscreen", "", "fullscreen"},
      {Role::NewFile, "New File", "Ctrl+N", ""},
      {Role::Open, "Open...", "Ctrl+O", ""},
      {Role::Save, "Save", "Ctrl+S", ""},
      {Role::SaveAs, "Save As...", "Ctrl+Shift+S", ""},
      {Role::StartSpeaking, "Start Speaking", "Alt+Ctrl+Shift+.", ""},
      {Role::StopSpeaking, "Stop Speaking", "Alt+Ctrl+Shift+,", ""},
      {Role::Revert, "Revert", "Ctrl+R", ""},
      {Role::Print, "Print", "Ctrl+P", ""},
      {Role::PageLayout, "Page Setup...", "Ctrl+Shift+P", ""},
      {Role::Find, "Find...", "Ctrl+F", ""},
      {Role::FindAndReplace, "Find and Replace...", "Ctrl+Shift+F", ""},
      {Role::FindNext, "Find Next", "Ctrl+G", ""},
      {Role::FindPrevious, "Find Previous", "Ctrl+Shift+G", ""},
      {Role::Front, "Bring All to Front", "", ""},
      {Role::Help, "Help", "Ctrl+?", ""},
      // These act on the application or the window's closing; their actions are tested below.
      {Role::About, "About Ledger", "", ""},
      {Role::Quit, "Quit", "Ctrl+Q", ""},
      {Role::Close, "Close", "Ctrl+W", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto item = NewRole(c.role);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Label(), c.label);
    EXPECT_EQ(item->GetAccelerator(), c.shown);
    EXPECT_EQ(item->GetRole(), c.role);
    EXPECT_FALSE(item->IsSubmenu());
    // The registry must lead from the ID to this very item, since clicks arriving by ID are
    // resolved there.
    EXPECT_EQ(getMenuItemByID(item->ID()), item);
    // Only the presence of a callback is checked for these three. Clicking Quit here would end the
    // run under the remaining test.
    if (c.role == Role::About || c.role == Role::Quit || c.role == Role::Close) {
      EXPECT_TRUE(item->HasCallback());
      continue;
    }
    EXPECT_EQ(item->HasCallback(), !c.action.empty());
    if (c.action.empty()) continue;
    // Forgets earlier rows: ToggleFullscreen and FullScreen both expect "fullscreen", and a
    // leftover call would let the second pass without acting.
    native().clearCalls();
    // Full screen roles need a window that is not full screen yet.
    native().change([](testing::recordingWebviewImpl::state& s) { s.fullscreen = false; });
    item->handleClick();
    EXPECT_TRUE(eventually([&] { return called(c.action); })) << c.action;
  }
  EXPECT_TRUE(errors_->get().empty());
}

TEST_F(MenuRoles, LearnMoreTakesTheCurrentWindowToTheFrameworksSite) {
  auto help = NewRole(Role::HelpMenu);
  ASSERT_TRUE(help);
  // The entry carries no role, so it can be found by its label only.
  auto learn = help->GetSubmenu()->FindByLabel("Learn More");
  ASSERT_TRUE(learn);
  learn->handleClick();
  EXPECT_TRUE(eventually([&] { return called(std::string("setURL ") + kFrameworkSite); }));
}

TEST_F(MenuRoles, CloseAsksTheCurrentWindowToClose) {
  // Shared with the hook by value, because the hook stays registered on window_, which outlives
  // this test's locals.
  auto closing = std::make_shared<testing::seenList<bool>>();
  window_->RegisterHook(events::Common::WindowClosing,
                        [closing](const std::shared_ptr<WindowEvent>& event) {
                          // Cancelled so that the test covers just the request to close and does
                          // not depend on the window going away.
                          event->Cancel();
                          closing->add(true);
                        });
  NewRole(Role::Close)->handleClick();
  EXPECT_TRUE(closing->waitSize(1));
}

TEST_F(MenuRoles, AboutShowsTheApplicationsBoxAndQuitEndsTheRun) {
  NewRole(Role::About)->handleClick();
  EXPECT_TRUE(eventually([&] { return !app_.platform->aboutBoxes().empty(); }));
  // The box text is name, description and number of icon bytes; this fixture sets no icon, hence
  // 0.
  EXPECT_EQ(app_.platform->aboutBoxes(), std::vector<std::string>{"Ledger|Books in order|0"});

  // Quit comes last, since nothing can be shown by the application once its run has ended.
  NewRole(Role::Quit)->handleClick();
  EXPECT_TRUE(app_.wait());
}

TEST_F(MenuRoles, UnknownAndReservedRolesMakeNoItem) {
  // These numbers yield no item and leave the error log empty; 50 and above yield none either but
  // are reported.
  for (unsigned silent : {0u, 1u, 27u}) {
    EXPECT_EQ(NewRole(static_cast<Role>(silent)), nullptr) << silent;
  }
  EXPECT_TRUE(errors_->get().empty());
  EXPECT_EQ(NewRole(static_cast<Role>(50)), nullptr);
  Menu menu;
  // AddRole adds nothing when the role has no item and still chains. Of the two calls only 51 is
  // reported, so the log ends up with 50 and 51.
  menu.AddRole(static_cast<Role>(51)).AddRole(static_cast<Role>(27));
  EXPECT_TRUE(menu.Items().empty());
  EXPECT_EQ(errors_->get(),
            (std::vector<std::string>{"no support for role: 50", "no support for role: 51"}));
}

TEST_F(MenuRoles, StandardSubmenusHoldTheirRolesInOrder) {
  struct submenuCase {
    Role role;
    std::string title;
    std::vector<std::string> entries;
    std::vector<Role> roles;  // NoRole for separators and for entries without a role
  };
  // Also used for "Learn More", an ordinary entry without a role.
  const Role sep = Role::NoRole;
  const std::vector<submenuCase> cases = {
      {Role::EditMenu,
       "Edit",
       {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "-", "Select All"},
       {Role::Undo, Role::Redo, sep, Role::Cut, Role::Copy, Role::Paste, Role::Delete, sep,
        Role::SelectAll}},
      {Role::ViewMenu,
       "View",
       {"Reload", "Force Reload", "-", "Actual Size", "Zoom In", "Zoom Out", "-",
        "Toggle Full Screen"},
       {Role::Reload, Role::ForceReload, sep, Role::ResetZoom, Role::ZoomIn, Role::ZoomOut, sep,
        Role::ToggleFullscreen}},
      {Role::WindowMenu,
       "Window",
       {"Minimize", "Zoom", "Close"},
       {Role::Minimise, Role::Zoom, Role::Close}},
      {Role::ServicesMenu, "Services", {}, {}},
      {Role::HelpMenu, "Help", {"Learn More"}, {sep}},
      {Role::SpeechMenu,
       "Speech",
       {"Start Speaking", "Stop Speaking"},
       {Role::StartSpeaking, Role::StopSpeaking}},
      {Role::FileMenu, "File", {"Quit"}, {Role::Quit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto item = NewRole(c.role);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->IsSubmenu());
    EXPECT_EQ(item->Label(), c.title);
    EXPECT_EQ(item->GetRole(), c.role);
    EXPECT_EQ(getMenuItemByID(item->ID()), item);
    // Required even for Services, whose submenu has no entries but must still exist.
    ASSERT_TRUE(item->GetSubmenu());
    const Menu& submenu = *item->GetSubmenu();
    EXPECT_EQ(entryLabels(submenu), c.entries);
    // Separators contribute NoRole, which keeps this list aligned with the labels: Edit gives nine
    // of each.
    std::vector<Role> roles;
    for (const auto& entry : submenu.Items()) roles.push_back(entry->GetRole());
    EXPECT_EQ(roles, c.roles);
  }
}

TEST_F(MenuRoles, TheDefaultApplicationMenuIsFileEditViewWindowHelp) {
  auto menu = DefaultApplicationMenu();
  EXPECT_EQ(entryLabels(*menu),
            (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  for (const auto& item : menu->Items()) EXPECT_TRUE(item->IsSubmenu()) << item->Label();
  EXPECT_EQ(entryLabels(*menu->ItemAt(0)->GetSubmenu()), std::vector<std::string>{"Quit"});
  // The lookup has to descend, as Select All sits inside the Edit submenu and not at the top
  // level.
  EXPECT_EQ(menu->FindByRole(Role::SelectAll)->Label(), "Select All");
}

}  // namespace
}  // namespace fenro::application
