// Native menus under Wine: menus built from the model and read back through Win32, item changes
// reaching the built menu, commands arriving as WM_COMMAND, context menus driven with keys as a
// user would, and a window's menu bar with its accelerators.

#include "framework/pkg/application/menu/menu_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/popup_windows_testing.hpp"
#include "framework/pkg/application/testing/standin_app_windows_testing.hpp"
#include "framework/pkg/application/window/webview_window_windows.hpp"
#include "framework/pkg/w32/image_testing.hpp"
#include "framework/pkg/w32/menubar_windows.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::pressInPopup;
using testing::shownPopup;
namespace fs = std::filesystem;
namespace standin = ::harness::webview2;

// One entry of a native menu as Win32 gives it back.
struct nativeEntry {
  UINT id = 0;
  UINT type = 0;
  UINT state = 0;
  HMENU submenu = nullptr;
  HBITMAP unchecked = nullptr;
  std::wstring text;
};

nativeEntry entryAt(HMENU menu, UINT position) {
  nativeEntry e;
  wchar_t text[256]{};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_CHECKMARKS;
  info.dwTypeData = text;
  info.cch = 255;
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
  e.id = info.wID;
  e.type = info.fType;
  e.state = info.fState;
  e.submenu = info.hSubMenu;
  e.unchecked = info.hbmpUnchecked;
  e.text = text;
  return e;
}

// Menus of windows made on the Windows platform with the stand-in runtime.
class WindowsMenus : public testing::standInApplication {
 protected:
  // A callback counting its calls and keeping the last context data.
  struct clickCounter {
    std::atomic<int> calls{0};
    testing::seenList<std::string> data;
    MenuItemCallback callback() {
      return [this](const Context& context) {
        data.add(context.ContextMenuData());
        ++calls;
      };
    }
  };

  // Round trips through the main thread: a second command, had one been queued, would have run.
  void settle() {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(InvokeSync(*app, [] {}));
  }
};

TEST_F(WindowsMenus, ABuiltMenuReadsBackThroughWin32) {
  auto model = NewMenu();
  auto open = model->Add("Open");
  open->SetAccelerator("CmdOrCtrl+o");
  model->AddSeparator();
  model->AddCheckbox("Wrap", true);
  model->AddRadio("Left", false);
  model->AddRadio("Right", true);
  model->Add("Gone")->SetEnabled(false);
  auto more = model->AddSubmenu("More");
  more->Add("Inner");
  model->Add("Secret")->SetHidden(true);
  model->Add("Pictured")->SetBitmap(w32::testing::solidPNG(16, 16, {255, 0, 0, 255}));

  std::shared_ptr<Win32Menu> built = onMain([&] {
    auto menu = Win32Menu::New({.isPopup = true, .menuData = model});
    menu->Update();
    return menu;
  });
  const HMENU h = built->handle();
  ASSERT_NE(h, nullptr);
  // The hidden item takes an id but no place.
  ASSERT_EQ(GetMenuItemCount(h), 8);
  struct row {
    UINT id;
    std::wstring text;
    UINT typeBits;
    UINT stateBits;  // of MFS_CHECKED and MF_GRAYED
  };
  // The radio mark is the checked member's; a separator's state is the system's own.
  const row rows[] = {
      {0x8401, L"Open\tCtrl+O", 0, 0},
      {0x8402, L"", MFT_SEPARATOR, 0},
      {0x8403, L"Wrap", 0, MFS_CHECKED},
      {0x8404, L"Left", 0, 0},
      {0x8405, L"Right", MFT_RADIOCHECK, MFS_CHECKED},
      {0x8406, L"Gone", 0, MF_GRAYED},
      {0x8407, L"More", 0, 0},
      // 0x8408 is Inner, inside More; 0x8409 the hidden Secret.
      {0x840A, L"Pictured", 0, 0},
  };
  for (UINT i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const nativeEntry e = entryAt(h, i);
    EXPECT_EQ(e.id, rows[i].id);
    EXPECT_EQ(e.text, rows[i].text);
    EXPECT_EQ(e.type & rows[i].typeBits, rows[i].typeBits);
    if (rows[i].typeBits != MFT_SEPARATOR) {
      EXPECT_EQ(e.state & (MFS_CHECKED | MF_GRAYED), rows[i].stateBits);
    }
  }
  const nativeEntry submenu = entryAt(h, 6);
  ASSERT_NE(submenu.submenu, nullptr);
  ASSERT_EQ(GetMenuItemCount(submenu.submenu), 1);
  EXPECT_EQ(entryAt(submenu.submenu, 0).text, L"Inner");
  EXPECT_EQ(entryAt(submenu.submenu, 0).id, 0x8408u);
  EXPECT_NE(entryAt(h, 7).unchecked, nullptr);

  // A rebuild of the same model gives the same ids again.
  onMain([&] { return built->Update(), 0; });
  EXPECT_EQ(entryAt(built->handle(), 0).id, 0x8401u);
  EXPECT_EQ(entryAt(built->handle(), 7).id, 0x840Au);
  onMain([&] { return built->Destroy(), 0; });
}

TEST_F(WindowsMenus, ChangesAfterTheBuildReachTheNativeItem) {
  auto model = NewMenu();
  auto first = model->Add("First");
  auto middle = model->AddCheckbox("Middle", false);
  auto last = model->Add("Last");
  std::shared_ptr<Win32Menu> built = onMain([&] {
    auto menu = Win32Menu::New({.isPopup = true, .menuData = model});
    menu->Update();
    return menu;
  });
  const HMENU h = built->handle();

  // From a task of the caller's own, as the client changes its tray lines.
  std::thread([&] {
    first->SetLabel("Renamed");
    first->SetEnabled(false);
    middle->SetChecked(true);
    last->SetAccelerator("F5");
    last->SetLabel("Last");
  }).join();
  EXPECT_EQ(entryAt(h, 0).text, L"Renamed");
  EXPECT_NE(entryAt(h, 0).state & MFS_GRAYED, 0u);
  EXPECT_NE(entryAt(h, 1).state & MFS_CHECKED, 0u);
  EXPECT_EQ(entryAt(h, 2).text, L"Last\tF5");

  middle->SetHidden(true);
  ASSERT_EQ(GetMenuItemCount(h), 2);
  EXPECT_EQ(entryAt(h, 1).text, L"Last\tF5");
  // Shown again at the place the visible items before it give.
  middle->SetHidden(false);
  ASSERT_EQ(GetMenuItemCount(h), 3);
  EXPECT_EQ(entryAt(h, 1).text, L"Middle");
  EXPECT_EQ(entryAt(h, 1).id, 0x8402u);

  last->SetBitmap(w32::testing::solidPNG(8, 8, {0, 0, 255, 255}));
  EXPECT_NE(entryAt(h, 2).unchecked, nullptr);
  // Empty bytes leave the image as it is.
  last->SetBitmap({});
  EXPECT_NE(entryAt(h, 2).unchecked, nullptr);

  // Once released, the menu is let go by the items too: later changes touch nothing native.
  onMain([&] { return built->Destroy(), 0; });
  first->SetLabel("After");
  middle->SetHidden(true);
  EXPECT_EQ(first->Label(), "After");
}

TEST_F(WindowsMenus, ADestroyedItemsSubmenuGoesWithTheBuildItWasIn) {
  const char* const ways[] = {"rebuilt", "destroyed"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    auto model = NewMenu();
    model->Add("Before");
    model->AddSubmenu("More")->Add("Inner");
    std::shared_ptr<MenuItem> more = model->ItemAt(1);
    std::shared_ptr<Win32Menu> built = onMain([&] {
      auto menu = Win32Menu::New({.isPopup = true, .menuData = model});
      menu->Update();
      return menu;
    });
    const HMENU submenu = entryAt(built->handle(), 1).submenu;
    ASSERT_TRUE(IsMenu(submenu));

    more->Destroy();
    EXPECT_EQ(GetMenuItemCount(built->handle()), 1);
    onMain([&] {
      if (std::string_view(way) == "rebuilt") built->Update();
      built->Destroy();
      return 0;
    });
    EXPECT_FALSE(IsMenu(submenu));
  }
}

TEST_F(WindowsMenus, TheMenusOwnFormTakesAHiddenItemsBindingAwayOnlyWhenTheItemHasOne) {
  struct row {
    const char* name;
    bool menuCounterpart;
    bool applicationsBindingStays;
  };
  // A hidden item without a callback was never bound; its menu's own form leaves the text alone,
  // while a menu that is shown takes any binding of it away.
  const row rows[] = {
      {"the menu's own form", true, true},
      {"a popup", false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::atomic<int> applicationCalls{0};
    app->KeyBinding.Add("Ctrl+H", [&](const std::shared_ptr<Window>&) { ++applicationCalls; });
    auto model = NewMenu();
    // As the Hide role makes it: an accelerator and no action.
    auto hide = model->Add("Hide");
    hide->SetAccelerator("CmdOrCtrl+h");
    hide->SetHidden(true);
    clickCounter find;
    auto findItem = model->Add("Find");
    findItem->SetAccelerator("CmdOrCtrl+j");
    findItem->OnClick(find.callback());
    findItem->SetHidden(true);
    onMain([&] {
      if (r.menuCounterpart) {
        EXPECT_TRUE(model->Update());
      } else {
        auto popup = Win32Menu::New({.isPopup = true, .menuData = model});
        popup->Update();
        popup->Destroy();
      }
      return 0;
    });
    EXPECT_EQ(app->KeyBinding.Process("Ctrl+H", nullptr), r.applicationsBindingStays);
    EXPECT_EQ(applicationCalls.load(), r.applicationsBindingStays ? 1 : 0);
    // A hidden item with a callback is bound either way.
    EXPECT_TRUE(app->KeyBinding.Process("Ctrl+J", nullptr));
    ASSERT_TRUE(eventually([&] { return find.calls.load() == 1; }));
    app->KeyBinding.Remove("Ctrl+J");
  }
}

TEST_F(WindowsMenus, ARadioCommandSettlesItsGroupAndACheckedOneRunsNothing) {
  auto model = NewMenu();
  clickCounter a, b;
  auto left = model->AddRadio("Left", true);
  left->OnClick(a.callback());
  auto right = model->AddRadio("Right", false);
  right->OnClick(b.callback());
  std::shared_ptr<Win32Menu> built = onMain([&] {
    (void)model->Update();
    auto menu = Win32Menu::New({.isPopup = true, .menuData = model});
    menu->Update();
    return menu;
  });
  EXPECT_TRUE(onMain([&] { return built->ProcessCommand(0x8402); }));
  ASSERT_TRUE(eventually([&] { return b.calls.load() == 1; }));
  EXPECT_TRUE(right->Checked());
  EXPECT_FALSE(left->Checked());
  EXPECT_NE(entryAt(built->handle(), 1).state & MFS_CHECKED, 0u);
  EXPECT_EQ(entryAt(built->handle(), 0).state & MFS_CHECKED, 0u);
  // The checked one again: true, and no callback.
  EXPECT_TRUE(onMain([&] { return built->ProcessCommand(0x8402); }));
  EXPECT_FALSE(onMain([&] { return built->ProcessCommand(0x9000); }));
  settle();
  EXPECT_EQ(b.calls.load(), 1);
  EXPECT_EQ(a.calls.load(), 0);
  onMain([&] { return built->Destroy(), 0; });
}

TEST_F(WindowsMenus, TheWindowsMenuBarTakesCommandsAndAccelerators) {
  auto bar = NewMenu();
  auto file = bar->AddSubmenu("File");
  clickCounter reload, quit;
  auto reloadItem = file->Add("Reload");
  reloadItem->SetAccelerator("CmdOrCtrl+r");
  reloadItem->OnClick(reload.callback());
  file->Add("Quit")->OnClick(quit.callback());
  WebviewWindowOptions options = testing::named("bar");
  options.Windows.Menu = bar;
  auto window = open(options);
  HWND h = hwndOf(window);

  const HMENU shown = onMain([&] { return GetMenu(h); });
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(GetMenuItemCount(shown), 1);
  const nativeEntry fileEntry = entryAt(shown, 0);
  EXPECT_EQ(fileEntry.text, L"File");
  ASSERT_NE(fileEntry.submenu, nullptr);
  EXPECT_EQ(entryAt(fileEntry.submenu, 0).text, L"Reload\tCtrl+R");
  const UINT quitID = entryAt(fileEntry.submenu, 1).id;

  // A chosen command arrives as WM_COMMAND and reaches its callback once.
  ASSERT_TRUE(PostMessageW(h, WM_COMMAND, MAKEWPARAM(quitID, 0), 0));
  ASSERT_TRUE(eventually([&] { return quit.calls.load() == 1; }));
  settle();
  EXPECT_EQ(quit.calls.load(), 1);
  EXPECT_EQ(reload.calls.load(), 0);

  // Ctrl+R on the window clicks the item it is shown on.
  onMain([&] {
    BYTE state[256]{};
    GetKeyboardState(state);
    state[VK_CONTROL] = 0x80;
    SetKeyboardState(state);
    const LRESULT r = SendMessageW(h, WM_KEYDOWN, 'R', 0);
    state[VK_CONTROL] = 0;
    SetKeyboardState(state);
    return r;
  });
  ASSERT_TRUE(eventually([&] { return reload.calls.load() == 1; }));

  // Hidden, shown, toggled: the window shows the bar while it is attached.
  window->HideMenuBar();
  EXPECT_EQ(onMain([&] { return GetMenu(h); }), nullptr);
  window->ShowMenuBar();
  EXPECT_EQ(onMain([&] { return GetMenu(h); }), shown);
  window->ToggleMenuBar();
  EXPECT_EQ(onMain([&] { return GetMenu(h); }), nullptr);
  window->ToggleMenuBar();
  EXPECT_EQ(onMain([&] { return GetMenu(h); }), shown);
  window->destroy();
}

TEST_F(WindowsMenus, WindowsWithoutABarAndTheApplicationMenu) {
  auto appMenu = NewMenu();
  appMenu->Add("Everywhere");
  app->Menu.Set(appMenu);
  struct row {
    const char* name;
    bool useApplicationMenu;
    bool disableMenu;
    bool frameless;
    bool hasBar;
  };
  const row rows[] = {
      {"plain", false, false, false, false},
      {"application menu", true, false, false, true},
      {"disabled", true, true, false, false},
      {"frameless", true, false, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    WebviewWindowOptions options = testing::named(r.name);
    options.UseApplicationMenu = r.useApplicationMenu;
    options.Windows.DisableMenu = r.disableMenu;
    options.Frameless = r.frameless;
    auto window = open(options);
    HWND h = hwndOf(window);
    const HMENU shown = onMain([&] { return GetMenu(h); });
    EXPECT_EQ(shown != nullptr, r.hasBar);
    if (shown != nullptr) {
      EXPECT_EQ(entryAt(shown, 0).text, L"Everywhere");
    }
    // Without a bar, showing one changes nothing.
    window->ShowMenuBar();
    EXPECT_EQ(onMain([&] { return GetMenu(h) != nullptr; }), r.hasBar);
    window->destroy();
  }
}

TEST_F(WindowsMenus, AContextMenuOpensAtThePagesPointAndHandsItsDataToTheChosenItem) {
  clickCounter copy, paste, barItem;
  auto context = app->ContextMenu.New();
  context->Add("Copy")->OnClick(copy.callback());
  auto more = context->AddSubmenu("More");
  more->Add("Paste")->OnClick(paste.callback());
  app->ContextMenu.Add("tabs", context);

  auto bar = NewMenu();
  bar->Add("Bar item")->OnClick(barItem.callback());
  WebviewWindowOptions options = testing::named("ctx");
  options.Windows.Menu = bar;
  auto window = open(options);
  window->Show();
  HWND h = hwndOf(window);

  // Down to the first item, choose it.
  std::thread driver([&] { pressInPopup(h, {VK_DOWN, VK_RETURN}); });
  window->OpenContextMenu({.Id = "tabs", .X = 10, .Y = 10, .Data = "tab-7"});
  driver.join();
  ASSERT_TRUE(eventually([&] { return copy.calls.load() == 1; }));
  EXPECT_EQ(copy.data.get(), std::vector<std::string>{"tab-7"});

  // Into the submenu: its items get the same data.
  std::thread intoSubmenu([&] { pressInPopup(h, {VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}); });
  window->OpenContextMenu({.Id = "tabs", .X = 20, .Y = 20, .Data = "tab-8"});
  intoSubmenu.join();
  ASSERT_TRUE(eventually([&] { return paste.calls.load() == 1; }));
  EXPECT_EQ(paste.data.get(), std::vector<std::string>{"tab-8"});

  // Closed without a choice: the bar's command with the same number reaches the bar.
  std::thread dismiss([&] { pressInPopup(h, {VK_ESCAPE}); });
  window->OpenContextMenu({.Id = "tabs", .X = 30, .Y = 30, .Data = "tab-9"});
  dismiss.join();
  settle();
  ASSERT_TRUE(PostMessageW(h, WM_COMMAND, MAKEWPARAM(0x8401, 0), 0));
  ASSERT_TRUE(eventually([&] { return barItem.calls.load() == 1; }));
  settle();
  EXPECT_EQ(copy.calls.load(), 1);
  EXPECT_EQ(paste.calls.load(), 1);
  window->destroy();
}

TEST_F(WindowsMenus, ARebuildAskedForWhileThePopupShowsWaitsUntilItCloses) {
  auto model = NewMenu();
  model->Add("Only");
  auto window = open(testing::named("owner"));
  window->Show();
  HWND h = hwndOf(window);
  std::shared_ptr<Win32Menu> popup = onMain([&] {
    auto menu = Win32Menu::New({.isPopup = true, .parent = h, .menuData = model});
    menu->Update();
    return menu;
  });
  const HMENU before = popup->handle();
  HMENU during = nullptr;
  bool shownTwice = true;
  std::thread driver([&] {
    ASSERT_TRUE(eventually([] { return shownPopup() != nullptr; }));
    // Closures keep running inside the popup's loop; what they ask of the menu waits.
    ASSERT_TRUE(InvokeSync(*app, [&] {
      popup->requestUpdate();
      popup->requestUpdate();
      during = popup->handle();
      // A second showing of the same menu returns at once.
      popup->ShowAt(10, 10);
      shownTwice = false;
    }));
    pressInPopup(h, {VK_ESCAPE});
  });
  onMain([&] { return popup->ShowAt(100, 100), 0; });
  driver.join();
  EXPECT_EQ(during, before);
  EXPECT_FALSE(shownTwice);
  EXPECT_TRUE(eventually([&] { return onMain([&] { return popup->handle(); }) != before; }));
  onMain([&] { return popup->Destroy(), 0; });
  window->destroy();
}

TEST_F(WindowsMenus, AnItemHiddenBetweenOpeningsIsAbsentFromTheNextPopup) {
  auto context = app->ContextMenu.New();
  auto first = context->Add("First");
  clickCounter second;
  context->Add("Second")->OnClick(second.callback());
  app->ContextMenu.Add("hiding", context);
  auto window = open(testing::named("hiding"));
  window->Show();
  HWND h = hwndOf(window);

  first->SetHidden(true);
  std::atomic<int> shownItems{-1};
  std::thread driver([&] {
    ASSERT_TRUE(eventually([] { return shownPopup() != nullptr; }));
    // The popup's menu is the one the window built for this opening.
    const auto shown = reinterpret_cast<HMENU>(SendMessageW(shownPopup(), MN_GETHMENU, 0, 0));
    shownItems = shown != nullptr ? GetMenuItemCount(shown) : -1;
    pressInPopup(h, {VK_DOWN, VK_RETURN});
  });
  window->OpenContextMenu({.Id = "hiding", .X = 5, .Y = 5, .Data = "d"});
  driver.join();
  ASSERT_TRUE(eventually([&] { return second.calls.load() == 1; }));
  EXPECT_EQ(shownItems.load(), 1);
  window->destroy();
}

TEST_F(WindowsMenus, WhereTheThemeEntryPointsAreMissingTheSystemPaintsTheBar) {
  auto bar = NewMenu();
  bar->Add("Only");
  WebviewWindowOptions options = testing::named("dark");
  options.Windows.Menu = bar;
  options.Windows.Theme = 1;
  auto window = open(options);
  HWND h = hwndOf(window);
  if (w32::MenuBarThemingAvailable()) GTEST_SKIP() << "this system themes menu bars";
  // The bar's drawing message goes to the system, which answers 0 for it.
  struct {
    HMENU menu;
    HDC dc;
    DWORD flags;
  } record{GetMenu(h), reinterpret_cast<HDC>(0x1234), 0};
  EXPECT_EQ(onMain([&] {
              return SendMessageW(h, w32::kMessageDrawMenuBar, 0,
                                  reinterpret_cast<LPARAM>(&record));
            }),
            0);

  // The painting itself, asked for directly: the bar is filled with the theme's background.
  const COLORREF painted = onMain([&] {
    w32::MenuBarColours colours;
    colours.MenuBarBackground = RGB(10, 200, 30);
    w32::MenuBarTheme theme(colours);
    theme.Init();
    HDC window = GetWindowDC(h);
    HDC memory = CreateCompatibleDC(window);
    ::RECT frame{};
    GetWindowRect(h, &frame);
    HBITMAP bitmap =
        CreateCompatibleBitmap(window, frame.right - frame.left, frame.bottom - frame.top);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    record.dc = memory;
    const auto [handled, result] = w32::MenuBarWndProc(h, w32::kMessageDrawMenuBar, 0,
                                                       reinterpret_cast<LPARAM>(&record), &theme);
    EXPECT_TRUE(handled);
    EXPECT_EQ(result, reinterpret_cast<LRESULT>(memory));
    MENUBARINFO info{};
    info.cbSize = sizeof(info);
    GetMenuBarInfo(h, OBJID_MENU, 0, &info);
    const COLORREF colour =
        GetPixel(memory, info.rcBar.left - frame.left + 2, info.rcBar.top - frame.top + 2);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(h, window);
    return colour;
  });
  EXPECT_EQ(painted, RGB(10, 200, 30));
  // Without a theme nothing is handled.
  EXPECT_FALSE(w32::MenuBarWndProc(h, WM_NCPAINT, 0, 0, nullptr).first);
  window->destroy();
}

}  // namespace
}  // namespace fenro::application
