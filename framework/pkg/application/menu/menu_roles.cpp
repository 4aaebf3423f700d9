/*
 * Makes the ready-made items and submenus behind the menu roles, and the default application menu.
 * NewRole picks the maker for a role; single items go through roleItem, which sets label,
 * accelerator, click action and role, while submenus go through standardSubmenu, which adds each
 * entry by its role to a new child menu. Only the model is built here, so the menu that takes the
 * items still needs its Update. Click actions look up the host in the process-wide slot when they
 * run, so items can be made before there is a host.
 */
#include "framework/pkg/application/menu/menu_roles.hpp"

#include <initializer_list>
#include <string>

#include "framework/pkg/application/host/menu_host.hpp"
#include "framework/pkg/application/window/window.hpp"

namespace fenro::application {

namespace {

using windowAction = void (*)(Window&);

// Empty without a host. The makers read it once, so a label keeps the name that held when the item
// was made.
std::string applicationName() {
  menuHost* host = processHost<menuHost>();
  return host != nullptr ? host->applicationName() : std::string();
}

// Runs on the click's task; without a current window it does nothing.
MenuItemCallback onCurrentWindow(windowAction action) {
  // Only the action is captured. Host and window are looked up at each click, so the item acts on
  // the window current then, not on one from the time it was built, and the shared pointer holds
  // that window until the action returns.
  return [action](const Context&) {
    menuHost* host = processHost<menuHost>();
    if (host == nullptr) return;
    if (std::shared_ptr<Window> window = host->currentWindow()) action(*window);
  };
}

// A null accelerator or action is skipped. An item made without an action has no callback, so its
// click does nothing more until the caller sets one with OnClick.
std::shared_ptr<MenuItem> roleItem(Role role, std::string label, const char* accel = nullptr,
                                   windowAction action = nullptr) {
  auto item = NewMenuItem(std::move(label));
  // A text that does not parse is reported by the setter and leaves the item without an
  // accelerator; the item is still returned.
  if (accel != nullptr) item->SetAccelerator(accel);
  if (action != nullptr) item->OnClick(onCurrentWindow(action));
  item->SetRole(role);
  return item;
}

// A submenu of role entries; NoRole stands for a separator.
std::shared_ptr<MenuItem> standardSubmenu(Role role, const std::string& title,
                                          std::initializer_list<Role> entries) {
  // The new item already has a child menu with this title; the one filled below takes its place in
  // setSubmenu.
  auto item = NewSubMenuItem(title);
  auto menu = std::make_shared<Menu>(title);
  for (Role entry : entries) {
    // Must be caught before AddRole: NewRole has no item for NoRole, so the separator would
    // otherwise be lost.
    if (entry == Role::NoRole) {
      menu->AddSeparator();
    } else {
      menu->AddRole(entry);
    }
  }
  item->setSubmenu(std::move(menu));
  // The role goes on the submenu item itself, so FindByRole on the parent menu finds the whole
  // submenu, for example by Role::EditMenu.
  item->SetRole(role);
  return item;
}

}  // namespace

std::shared_ptr<MenuItem> NewEditMenu() {
  // Nine entries give seven items and two separators. Paste and Match Style is not among them; it
  // has to be added by its own role.
  return standardSubmenu(Role::EditMenu, "Edit",
                         {Role::Undo, Role::Redo, Role::NoRole, Role::Cut, Role::Copy, Role::Paste,
                          Role::Delete, Role::NoRole, Role::SelectAll});
}

std::shared_ptr<MenuItem> NewViewMenu() {
  // Uses ToggleFullscreen, whose one item both enters and leaves full screen, rather than the
  // separate FullScreen role.
  return standardSubmenu(Role::ViewMenu, "View",
                         {Role::Reload, Role::ForceReload, Role::NoRole, Role::ResetZoom,
                          Role::ZoomIn, Role::ZoomOut, Role::NoRole, Role::ToggleFullscreen});
}

std::shared_ptr<MenuItem> NewWindowMenu() {
  return standardSubmenu(Role::WindowMenu, "Window", {Role::Minimise, Role::Zoom, Role::Close});
}

std::shared_ptr<MenuItem> NewHelpMenu() {
  // The empty list gives a child menu with no entries, filled by hand below.
  auto item = standardSubmenu(Role::HelpMenu, "Help", {});
  // A plain item without a role: it can be found by its label but not by FindByRole. Its click
  // changes the current window's URL, and does nothing when there is no such window.
  item->GetSubmenu()->Add("Learn More")->OnClick(onCurrentWindow([](Window& w) {
    w.SetURL(kFrameworkSite);
  }));
  return item;
}

std::shared_ptr<MenuItem> NewSpeechMenu() {
  // Both entries come without a click action; an application that shows them sets its own.
  return standardSubmenu(Role::SpeechMenu, "Speech", {Role::StartSpeaking, Role::StopSpeaking});
}

std::shared_ptr<MenuItem> NewFileMenu() {
  return standardSubmenu(Role::FileMenu, "File", {Role::Quit});
}

std::shared_ptr<MenuItem> NewHideMenuItem() {
  // The label carries the application's name, as in "Hide Ledger" for an application named Ledger.
  return roleItem(Role::Hide, "Hide " + applicationName(), "CmdOrCtrl+h");
}

std::shared_ptr<MenuItem> NewHideOthersMenuItem() {
  return roleItem(Role::HideOthers, "Hide Others", "CmdOrCtrl+OptionOrAlt+h");
}

std::shared_ptr<MenuItem> NewShowAllMenuItem() {
  return roleItem(Role::ShowAll, "Show All");
}

std::shared_ptr<MenuItem> NewBringAllToFrontMenuItem() {
  return roleItem(Role::BringAllToFront, "Bring All to Front");
}

std::shared_ptr<MenuItem> NewUnhideMenuItem() {
  // Has the same label as the ShowAll item, so only the role tells the two apart; FindByLabel
  // would return whichever comes first.
  return roleItem(Role::UnHide, "Show All");
}

std::shared_ptr<MenuItem> NewAboutMenuItem() {
  std::string name = applicationName();
  // The name is joined only when there is one: "About Ledger" with a name, plain "About" without.
  auto item = roleItem(Role::About, name.empty() ? "About" : "About " + name);
  // Goes to the host instead of through onCurrentWindow, so it works with no window open.
  item->OnClick([](const Context&) {
    if (menuHost* host = processHost<menuHost>()) host->showAbout();
  });
  return item;
}

std::shared_ptr<MenuItem> NewUndoMenuItem() {
  return roleItem(Role::Undo, "Undo", "CmdOrCtrl+z", [](Window& w) { w.undo(); });
}

std::shared_ptr<MenuItem> NewRedoMenuItem() {
  return roleItem(Role::Redo, "Redo", "CmdOrCtrl+Shift+z", [](Window& w) { w.redo(); });
}

std::shared_ptr<MenuItem> NewCutMenuItem() {
  return roleItem(Role::Cut, "Cut", "CmdOrCtrl+x", [](Window& w) { w.cut(); });
}

std::shared_ptr<MenuItem> NewCopyMenuItem() {
  return roleItem(Role::Copy, "Copy", "CmdOrCtrl+c", [](Window& w) { w.copy(); });
}

std::shared_ptr<MenuItem> NewPasteMenuItem() {
  return roleItem(Role::Paste, "Paste", "CmdOrCtrl+v", [](Window& w) { w.paste(); });
}

std::shared_ptr<MenuItem> NewPasteAndMatchStyleMenuItem() {
  // No action is passed, unlike for Paste, so the item has no callback of its own.
  return roleItem(Role::PasteAndMatchStyle, "Paste and Match Style",
                  "CmdOrCtrl+OptionOrAlt+Shift+v");
}

std::shared_ptr<MenuItem> NewSelectAllMenuItem() {
  return roleItem(Role::SelectAll, "Select All", "CmdOrCtrl+a", [](Window& w) { w.selectAll(); });
}

std::shared_ptr<MenuItem> NewDeleteMenuItem() {
  return roleItem(Role::Delete, "Delete", "backspace", [](Window& w) { w.delete_(); });
}

std::shared_ptr<MenuItem> NewQuitMenuItem() {
  // No window action is given, because the callback set below asks the host, not a window.
  auto item = roleItem(Role::Quit, "Quit", "CmdOrCtrl+q");
  // Quit waits for the quit sequence on the main thread, and does nothing before Run.
  item->OnClick([](const Context&) {
    if (menuHost* host = processHost<menuHost>()) host->quit();
  });
  return item;
}

std::shared_ptr<MenuItem> NewCloseMenuItem() {
  return roleItem(Role::Close, "Close", "CmdOrCtrl+w", [](Window& w) { w.Close(); });
}

std::shared_ptr<MenuItem> NewReloadMenuItem() {
  return roleItem(Role::Reload, "Reload", "CmdOrCtrl+r", [](Window& w) { w.Reload(); });
}

std::shared_ptr<MenuItem> NewForceReloadMenuItem() {
  return roleItem(Role::ForceReload, "Force Reload", "CmdOrCtrl+Shift+r",
                  [](Window& w) { w.ForceReload(); });
}

std::shared_ptr<MenuItem> NewZoomResetMenuItem() {
  return roleItem(Role::ResetZoom, "Actual Size", "CmdOrCtrl+0", [](Window& w) { w.ZoomReset(); });
}

std::shared_ptr<MenuItem> NewZoomInMenuItem() {
  return roleItem(Role::ZoomIn, "Zoom In", "CmdOrCtrl+plus", [](Window& w) { w.ZoomIn(); });
}

std::shared_ptr<MenuItem> NewZoomOutMenuItem() {
  return roleItem(Role::ZoomOut, "Zoom Out", "CmdOrCtrl+-", [](Window& w) { w.ZoomOut(); });
}

std::shared_ptr<MenuItem> NewToggleFullscreenMenuItem() {
  auto item = roleItem(Role::ToggleFullscreen, "Toggle Full Screen", "Ctrl+Command+F",
                       [](Window& w) { w.ToggleFullscreen(); });
  // An item holds a single accelerator, so F11 replaces the one given above and is the key the
  // item ends up with.
  item->SetAccelerator("F11");
  return item;
}

std::shared_ptr<MenuItem> NewMinimiseMenuItem() {
  return roleItem(Role::Minimise, "Minimize", "CmdOrCtrl+M", [](Window& w) { w.Minimise(); });
}

std::shared_ptr<MenuItem> NewZoomMenuItem() {
  // Calls the window's Zoom, which is separate from the ZoomIn, ZoomOut and ZoomReset calls behind
  // the View menu's entries. The null keeps the accelerator unset while still passing an action.
  return roleItem(Role::Zoom, "Zoom", nullptr, [](Window& w) { w.Zoom(); });
}

std::shared_ptr<MenuItem> NewFullScreenMenuItem() {
  return roleItem(Role::FullScreen, "Fullscreen", nullptr, [](Window& w) { w.Fullscreen(); });
}

std::shared_ptr<MenuItem> NewNewFileMenuItem() {
  // Like the document items that follow, it has label, key and role but no action, since what it
  // does depends on the application; set OnClick on the item returned.
  return roleItem(Role::NewFile, "New File", "CmdOrCtrl+n");
}

std::shared_ptr<MenuItem> NewOpenMenuItem() {
  return roleItem(Role::Open, "Open...", "CmdOrCtrl+o");
}

std::shared_ptr<MenuItem> NewSaveMenuItem() {
  return roleItem(Role::Save, "Save", "CmdOrCtrl+s");
}

std::shared_ptr<MenuItem> NewSaveAsMenuItem() {
  return roleItem(Role::SaveAs, "Save As...", "CmdOrCtrl+Shift+s");
}

std::shared_ptr<MenuItem> NewStartSpeakingMenuItem() {
  return roleItem(Role::StartSpeaking, "Start Speaking", "CmdOrCtrl+OptionOrAlt+Shift+.");
}

std::shared_ptr<MenuItem> NewStopSpeakingMenuItem() {
  return roleItem(Role::StopSpeaking, "Stop Speaking", "CmdOrCtrl+OptionOrAlt+Shift+,");
}

std::shared_ptr<MenuItem> NewRevertMenuItem() {
  return roleItem(Role::Revert, "Revert", "CmdOrCtrl+r");
}

std::shared_ptr<MenuItem> NewPrintMenuItem() {
  return roleItem(Role::Print, "Print", "CmdOrCtrl+p");
}

std::shared_ptr<MenuItem> NewPageLayoutMenuItem() {
  return roleItem(Role::PageLayout, "Page Setup...", "CmdOrCtrl+Shift+p");
}

std::shared_ptr<MenuItem> NewFindMenuItem() {
  return roleItem(Role::Find, "Find...", "CmdOrCtrl+f");
}

std::shared_ptr<MenuItem> NewFindAndReplaceMenuItem() {
  return roleItem(Role::FindAndReplace, "Find and Replace...", "CmdOrCtrl+Shift+f");
}

std::shared_ptr<MenuItem> NewFindNextMenuItem() {
  return roleItem(Role::FindNext, "Find Next", "CmdOrCtrl+g");
}

std::shared_ptr<MenuItem> NewFindPreviousMenuItem() {
  return roleItem(Role::FindPrevious, "Find Previous", "CmdOrCtrl+Shift+g");
}

std::shared_ptr<MenuItem> NewFrontMenuItem() {
  // Same label as the BringAllToFront item under another role; search by role when both may be
  // present.
  return roleItem(Role::Front, "Bring All to Front");
}

std::shared_ptr<MenuItem> NewHelpMenuItem() {
  // A single item, not to be confused with the HelpMenu role, which makes a submenu with the same
  // label.
  return roleItem(Role::Help, "Help", "CmdOrCtrl+?");
}

std::shared_ptr<MenuItem> NewRole(Role role) {
  // There is no default case: a role without a case leaves the switch and is sorted out by its
  // number below. A new role needs a case here, or it yields no item.
  switch (role) {
    case Role::EditMenu:
      return NewEditMenu();
    case Role::ViewMenu:
      return NewViewMenu();
    case Role::WindowMenu:
      return NewWindowMenu();
    case Role::ServicesMenu:
      // An empty submenu: it has a title and a role but no entries.
      return standardSubmenu(Role::ServicesMenu, "Services", {});
    case Role::HelpMenu:
      return NewHelpMenu();
    case Role::Hide:
      return NewHideMenuItem();
    case Role::HideOthers:
      return NewHideOthersMenuItem();
    case Role::ShowAll:
      return NewShowAllMenuItem();
    case Role::BringAllToFront:
      return NewBringAllToFrontMenuItem();
    case Role::UnHide:
      return NewUnhideMenuItem();
    case Role::About:
      return NewAboutMenuItem();
    case Role::Undo:
      return NewUndoMenuItem();
    case Role::Redo:
      return NewRedoMenuItem();
    case Role::Cut:
      return NewCutMenuItem();
    case Role::Copy:
      return NewCopyMenuItem();
    case Role::Paste:
      return NewPasteMenuItem();
    case Role::PasteAndMatchStyle:
      return NewPasteAndMatchStyleMenuItem();
    case Role::SelectAll:
      return NewSelectAllMenuItem();
    case Role::Delete:
      return NewDeleteMenuItem();
    case Role::SpeechMenu:
      return NewSpeechMenu();
    case Role::Quit:
      return NewQuitMenuItem();
    case Role::FileMenu:
      return NewFileMenu();
    case Role::Close:
      return NewCloseMenuItem();
    case Role::Reload:
      return NewReloadMenuItem();
    case Role::ForceReload:
      return NewForceReloadMenuItem();
    case Role::ResetZoom:
      return NewZoomResetMenuItem();
    case Role::ZoomIn:
      return NewZoomInMenuItem();
    case Role::ZoomOut:
      return NewZoomOutMenuItem();
    case Role::ToggleFullscreen:
      return NewToggleFullscreenMenuItem();
    case Role::Minimise:
      return NewMinimiseMenuItem();
    case Role::Zoom:
      return NewZoomMenuItem();
    case Role::FullScreen:
      return NewFullScreenMenuItem();
    case Role::NewFile:
      return NewNewFileMenuItem();
    case Role::Open:
      return NewOpenMenuItem();
    case Role::Save:
      return NewSaveMenuItem();
    case Role::SaveAs:
      return NewSaveAsMenuItem();
    case Role::StartSpeaking:
      return NewStartSpeakingMenuItem();
    case Role::StopSpeaking:
      return NewStopSpeakingMenuItem();
    case Role::Revert:
      return NewRevertMenuItem();
    case Role::Print:
      return NewPrintMenuItem();
    case Role::PageLayout:
      return NewPageLayoutMenuItem();
    case Role::Find:
      return NewFindMenuItem();
    case Role::FindAndReplace:
      return NewFindAndReplaceMenuItem();
    case Role::FindNext:
      return NewFindNextMenuItem();
    case Role::FindPrevious:
      return NewFindPreviousMenuItem();
    case Role::Front:
      return NewFrontMenuItem();
    case Role::Help:
      return NewHelpMenuItem();
    case Role::NoRole:
      // Returns at once, so that asking for no role is not reported as an error.
      return nullptr;
  }
  // 1 and 27 have no item here; 50 and above are unknown.
  auto number = static_cast<unsigned>(role);
  // Role 50 is reported as "no support for role: 50", while 27 is passed over silently. Without a
  // host nothing is reported, but the result is none all the same.
  if (number >= 50) {
    if (menuHost* host = processHost<menuHost>()) {
      host->reportError(errs::Errorf("no support for role: {}", number));
    }
  }
  // Callers must expect none and add nothing for it.
  return nullptr;
}

std::shared_ptr<Menu> DefaultApplicationMenu() {
  // Each call makes a new menu with new items and ids, so changing one default menu does not touch
  // another.
  auto menu = NewMenu();
  for (Role role :
       {Role::FileMenu, Role::EditMenu, Role::ViewMenu, Role::WindowMenu, Role::HelpMenu}) {
    // The order of the list is the order of the menu: File, Edit, View, Window, Help, each a
    // submenu item at the top level.
    menu->AddRole(role);
  }
  // Not yet built natively; MenuManager::Set calls Update on it when it stands in for a missing
  // menu.
  return menu;
}

}  // namespace fenro::application
