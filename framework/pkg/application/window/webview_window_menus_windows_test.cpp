// A window's menu bar replaced under Wine: the new bar is attached and the old one destroyed, and
// a bar that cannot be built or attached leaves the shown one working.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_windows_testing.hpp"
#include "framework/pkg/logging/logger.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"

namespace fenro::application {
namespace {

using testing::eventually;

// The text of a native menu's entry at a position.
std::wstring entryText(HMENU menu, UINT position) {
  wchar_t text[64]{};
  GetMenuStringW(menu, position, text, 64, MF_BYPOSITION);
  return text;
}

// Windows whose application logs at debug level into memory.
class WindowMenuBars : public testing::standInWindows {
 protected:
  void adjust(Options& options) override {
    options.Logger = logging::Logger(std::make_shared<logging::TextHandler>(
        log, logging::HandlerOptions{.level = logging::Level::Debug}));
    options.LogLevel = logging::Level::Debug;
  }
  bool logged(const std::string& part) {
    return eventually([&] {
      for (const std::string& line : log->Lines()) {
        if (line.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }
  HMENU shownMenu(HWND h) {
    return onMain([&] { return GetMenu(h); });
  }

  std::shared_ptr<logging::MemorySink> log = std::make_shared<logging::MemorySink>();
};

TEST_F(WindowMenuBars, SetMenuAttachesANewBarAndDestroysTheOld) {
  auto first = NewMenu();
  first->Add("Old");
  WebviewWindowOptions options = testing::named("replaced");
  options.Windows.Menu = first;
  auto window = open(options);
  HWND h = hwndOf(window);
  const HMENU old = shownMenu(h);
  ASSERT_NE(old, nullptr);

  auto second = NewMenu();
  std::atomic<int> clicks{0};
  second->Add("Alpha")->OnClick([&](const Context&) { ++clicks; });
  second->Add("Beta");
  window->SetMenu(second);
  EXPECT_EQ(window->options().Windows.Menu, second);
  const HMENU shown = shownMenu(h);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, old);
  EXPECT_EQ(onMain([&] { return IsMenu(old); }), FALSE) << "the old bar was kept";
  EXPECT_EQ(onMain([&] { return GetMenuItemCount(shown); }), 2);
  EXPECT_EQ(onMain([&] { return entryText(shown, 0); }), L"Alpha");
  // Wine has no menu-bar theming.
  EXPECT_TRUE(logged("No menubar theme to apply in setMenu"));

  // Its commands reach the new model's items.
  const UINT alpha = onMain([&] { return GetMenuItemID(shown, 0); });
  ASSERT_TRUE(PostMessageW(h, WM_COMMAND, MAKEWPARAM(alpha, 0), 0));
  EXPECT_TRUE(eventually([&] { return clicks.load() == 1; }));

  // No menu leaves the bar as it is.
  window->SetMenu(nullptr);
  EXPECT_EQ(shownMenu(h), shown);
  window->destroy();
}

TEST_F(WindowMenuBars, AWindowWithoutMenusGetsNoBar) {
  WebviewWindowOptions options = testing::named("no menus");
  options.Windows.DisableMenu = true;
  auto window = open(options);
  auto menu = NewMenu();
  menu->Add("Never");
  window->SetMenu(menu);
  EXPECT_EQ(shownMenu(hwndOf(window)), nullptr);
  window->destroy();
}

// The model is set again after a change; the new bar fails, so the bar shown stays, and its items
// still reach it.
TEST_F(WindowMenuBars, ABarThatFailsLeavesTheShownBarWorking) {
  struct failureCase {
    const char* name;
    std::function<void(Menu&)> change;
    bool detachable;  // the window refuses a menu while it is styled as a child
    std::size_t errors;
  };
  const failureCase cases[] = {
      {"attaching fails", [](Menu& m) { m.Add("Added"); }, true, 0},
      // The image does not decode: the build of the menu's own form and of the bar fail.
      {"building fails",
       [](Menu& m) {
         m.Add("Broken")->SetBitmap({1, 2, 3});
       },
       false, 2},
  };
  for (const failureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = NewMenu();
    auto item = model->Add("Kept");
    WebviewWindowOptions options = testing::named(c.name);
    options.Windows.Menu = model;
    auto window = open(options);
    HWND h = hwndOf(window);
    const HMENU old = shownMenu(h);
    ASSERT_NE(old, nullptr);

    c.change(*model);
    const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    if (c.detachable) {
      onMain([&] { return SetWindowLongPtrW(h, GWL_STYLE, (style & ~WS_POPUP) | WS_CHILD); });
    }
    window->SetMenu(model);
    if (c.detachable) onMain([&] { return SetWindowLongPtrW(h, GWL_STYLE, style); });

    EXPECT_EQ(shownMenu(h), old);
    EXPECT_EQ(onMain([&] { return GetMenuItemCount(old); }), 1);
    item->SetLabel("Renamed");
    EXPECT_EQ(onMain([&] { return entryText(old, 0); }), L"Renamed")
        << "the item no longer reaches the bar shown";
    EXPECT_EQ(errors().get().size(), c.errors);
    errors().clear();
    window->destroy();
  }
}

}  // namespace
}  // namespace fenro::application
