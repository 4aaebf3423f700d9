/*
 * Tests context menus from registration to the click callback, against a running application whose
 * window records its native calls. The tests register menus by name, open them through the window
 * and compare the recorded call text. Clicks are simulated with handleClick, whose callbacks run
 * on other tasks, so results are awaited before they are read.
 */
#include "framework/pkg/application/menu/context_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using testing::errorLog;
using testing::reportingTo;
using testing::seenList;

// A running application with one window whose native half records.
class ContextMenus : public ::testing::Test {
 protected:
  // The initializers rely on the order of the fields: app_ reports into errors_, and natives_ is
  // given the application that app_ holds.
  ContextMenus() : app_(reportingTo(errors_)), natives_(*app_.app) {
    app_.start();
    // Made after start, so the window gets a native half; the idle window of a later test shows
    // the other case.
    window_ = app_.app->Window.NewWithOptions(testing::named("main"));
  }

  // Fails the test with a message when the window has no native half; the dereference after it
  // needs one.
  testing::recordingWebviewImpl& native() {
    testing::recordingWebviewImpl* made = natives_.of(*window_);
    EXPECT_NE(made, nullptr);
    return *made;
  }

  // A callback that notes the context data it was given.
  MenuItemCallback notingData() {
    // Captures the shared list by value, so a callback still running on its own task keeps the
    // list alive.
    return [seen = seen_](const Context& ctx) {
      seen->add(ctx.ClickedMenuItem()->Label() + "=" + ctx.ContextMenuData());
    };
  }

  std::shared_ptr<errorLog> errors_ = std::make_shared<errorLog>();
  std::shared_ptr<seenList<std::string>> seen_ = std::make_shared<seenList<std::string>>();
  testing::savedFactories saved_;
  testing::runningApp app_;
  testing::recordingNativeWindows natives_;
  std::shared_ptr<WebviewWindow> window_;
};

TEST_F(ContextMenus, TheRegistryAddsReplacesAndForgetsByName) {
  ContextMenuManager& manager = app_.app->ContextMenu;
  auto fresh = manager.New();
  EXPECT_EQ(fresh->Name(), "");
  EXPECT_TRUE(fresh->Items().empty());
  // New does not register the menu, not even under its empty name.
  EXPECT_FALSE(manager.Get("").second);

  auto first = manager.New();
  auto kept = first->Add("Kept");
  auto second = manager.New();
  manager.Add("tabs", first);
  manager.Add("tabs", second);
  auto [found, ok] = manager.Get("tabs");
  ASSERT_TRUE(ok);
  EXPECT_EQ(found, second);
  // The replaced menu is left as it was.
  EXPECT_EQ(first->Items(), std::vector<std::shared_ptr<MenuItem>>{kept});
  // Replacing a menu in the registry of names does not touch the separate registry of items by id.
  EXPECT_EQ(getMenuItemByID(kept->ID()), kept);

  manager.Add("app", first);
  auto all = manager.GetAll();
  // GetAll walks an unordered map, so both lists are sorted by pointer before they are compared.
  std::sort(all.begin(), all.end());
  std::vector<std::shared_ptr<ContextMenu>> want = {first, second};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(all, want);

  // Removing an unknown name must leave both entries, "tabs" and "app", in place.
  manager.Remove("missing");
  EXPECT_EQ(manager.GetAll().size(), 2u);
  manager.Remove("tabs");
  EXPECT_FALSE(manager.Get("tabs").second);
  EXPECT_TRUE(manager.Get("app").second);
}

TEST_F(ContextMenus, AMenuRegistersItselfUnderItsNameAndDestroyOnlyUnregisters) {
  auto menu = std::make_shared<ContextMenu>("koravel-tabs-1");
  auto item = menu->Add("Close tab");
  // No native menus in this platform: the menu registers all the same.
  Result<> updated = menu->Update();
  ASSERT_FALSE(updated);
  EXPECT_TRUE(errs::Is(updated.error(), ErrNotSupported()));
  // Registration does not depend on the native update having worked.
  EXPECT_EQ(app_.app->ContextMenu.Get("koravel-tabs-1").first, menu);

  menu->Destroy();
  EXPECT_FALSE(app_.app->ContextMenu.Get("koravel-tabs-1").second);
  // Unregistering leaves the item in the menu and still findable by its id.
  EXPECT_EQ(menu->Items().size(), 1u);
  EXPECT_EQ(getMenuItemByID(item->ID()), item);
}

TEST_F(ContextMenus, EachOpeningShowsTheMenuAsItIsNowWithThePagesData) {
  auto menu = app_.app->ContextMenu.New();
  menu->Add("Open")->OnClick(notingData());
  menu->AddSeparator();
  menu->AddSubmenu("Move")->Add("Left")->OnClick(notingData());
  auto close = menu->Add("Close");
  app_.app->ContextMenu.Add("tabs", menu);

  // The fields are the menu's name, the x and y of the point, and the data for the callbacks.
  window_->OpenContextMenu({"tabs", 100, 40, "tab-7"});
  // The recorder writes a separator as "-" and a submenu as its label with the items in brackets,
  // so the text shows the menu's whole shape.
  EXPECT_EQ(native().callsStartingWith("openContextMenu"),
            std::vector<std::string>{"openContextMenu tabs 100 40 tab-7 Open,-,Move[Left],Close"});
  EXPECT_TRUE(native().callsOffMainThread().empty());

  // The native popup hands the choice back as a click; the data reaches items in submenus too.
  menu->FindByLabel("Left")->handleClick();
  menu->FindByLabel("Open")->handleClick();
  // Each click spawns its own task, so the test waits for both notes, and sorts them because
  // either may finish first.
  ASSERT_TRUE(seen_->waitSize(2));
  std::vector<std::string> got = seen_->get();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Left=tab-7", "Open=tab-7"}));

  // Changed between two openings: the next popup is built from the new state and data.
  native().clearCalls();
  seen_->clear();
  // "Close" vanishes from the next recorded popup, while the separator before it stays.
  close->SetHidden(true);
  menu->FindByLabel("Open")->SetLabel("Open here");
  window_->OpenContextMenu({"tabs", 5, 6, "tab-8"});
  EXPECT_EQ(native().callsStartingWith("openContextMenu"),
            std::vector<std::string>{"openContextMenu tabs 5 6 tab-8 Open here,-,Move[Left]"});
  menu->FindByLabel("Left")->handleClick();
  ASSERT_TRUE(seen_->waitSize(1));
  // The same item now carries "tab-8": the second opening overwrote the data of the first, inside
  // the submenu too.
  EXPECT_EQ(seen_->get()[0], "Left=tab-8");
  EXPECT_TRUE(errors_->get().empty());
}

TEST_F(ContextMenus, AnUnknownNameIsReportedAndOpensNothing) {
  auto menu = app_.app->ContextMenu.New();
  auto item = menu->Add("Open");
  app_.app->ContextMenu.Add("tabs", menu);
  window_->OpenContextMenu({"nope", 1, 2, "x"});
  EXPECT_EQ(errors_->get(),
            std::vector<std::string>{"in window 'main': no context menu found for id: nope"});
  EXPECT_TRUE(native().callsStartingWith("openContextMenu").empty());
  // The failed lookup attached "x" to nothing, so the item of the registered menu has no data.
  EXPECT_FALSE(item->contextMenuData());
}

TEST_F(ContextMenus, AWindowWithoutANativeHalfKeepsTheDataAndShowsNothing) {
  auto menu = app_.app->ContextMenu.New();
  auto item = menu->Add("Open");
  app_.app->ContextMenu.Add("tabs", menu);
  // Made, never run: no native half.
  auto idle = NewWindow(*app_.app, testing::named("idle"));
  idle->OpenContextMenu({"tabs", 3, 4, "later"});
  // The data is attached even though no popup can be shown; the assertion also guards the
  // dereference below.
  ASSERT_TRUE(item->contextMenuData());
  EXPECT_EQ(item->contextMenuData()->Data, "later");
  EXPECT_EQ(natives_.of(*idle), nullptr);
  EXPECT_TRUE(errors_->get().empty());
}

// CONCURRENT: openings from several tasks while the registry changes under them.
TEST_F(ContextMenus, OpeningsAndRegistrationsFromSeveralTasksAtOnce) {
  constexpr int kTasks = 4;
  constexpr int kRounds = 25;
  std::vector<std::shared_ptr<ContextMenu>> menus;
  // One menu for each task, so no two tasks open or register the same one.
  for (int t = 0; t < kTasks; ++t) {
    auto menu = app_.app->ContextMenu.New();
    menu->Add("Item " + std::to_string(t));
    menus.push_back(menu);
  }
  std::vector<std::thread> tasks;
  for (int t = 0; t < kTasks; ++t) {
    tasks.emplace_back([&, t] {
      std::string name = "menu-" + std::to_string(t);
      for (int round = 0; round < kRounds; ++round) {
        app_.app->ContextMenu.Add(name, menus[static_cast<std::size_t>(t)]);
        // The task has just registered this name and nobody removes it, so each opening must find
        // its menu.
        window_->OpenContextMenu({name, t, round, name});
        (void)app_.app->ContextMenu.GetAll();
        // These names end in "-gone" and are never registered: task 3 asks for "menu-0-gone". The
        // call competes for the lock without taking a menu away from another task.
        app_.app->ContextMenu.Remove("menu-" + std::to_string((t + 1) % kTasks) + "-gone");
      }
    });
  }
  for (auto& task : tasks) task.join();
  // 4 tasks with 25 rounds each make 100 popups; a smaller count would mean a lost opening.
  EXPECT_EQ(native().callsStartingWith("openContextMenu").size(),
            static_cast<std::size_t>(kTasks * kRounds));
  // The openings came from other threads, yet every native call must have been moved to the main
  // thread.
  EXPECT_TRUE(native().callsOffMainThread().empty());
  EXPECT_TRUE(errors_->get().empty());
}

}  // namespace
}  // namespace fenro::application
