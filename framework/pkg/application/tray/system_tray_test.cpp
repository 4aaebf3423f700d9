/*
 * Drives SystemTray through an app that starts and quits, while a fake platform half notes the
 * calls it gets in a list shared with the fixture. The fixture swaps the factory for platform
 * halves, so a tray works with a recordingTray instead of a real icon. What is set before the
 * start must arrive as one run entry; later changes must follow as entries of their own, made on
 * the main thread. Tests wait for the first entry when a tray existed before start(); after that
 * they read the list directly, because the tray's calls are expected to finish before they return.
 */
#include "framework/pkg/application/tray/system_tray.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using bytes = std::vector<std::uint8_t>;

// The defaulted comparison covers onMainThread as well, so each expected entry also asserts the
// thread, and a right call made on the wrong one fails the test.
struct trayCall {
  std::string op;
  std::string arg;
  bool onMainThread = false;
  bool operator==(const trayCall&) const = default;
};

// Lets a failed comparison print entries in readable form; the thread is mentioned only when it
// was not the main one.
std::ostream& operator<<(std::ostream& out, const trayCall& c) {
  return out << c.op << "(" << c.arg << ")" << (c.onMainThread ? "" : " off the main thread");
}

// Icons in these tests are short letter sequences, so their bytes can be compared as strings:
// {'l', 'i'} becomes "li".
std::string text(const bytes& b) {
  return {b.begin(), b.end()};
}

// The platform half as a recording: each call, its argument and whether it ran on the main
// thread; run() notes what the model held at that moment.
class recordingTray final : public systemTrayImpl {
 public:
  // The list is shared with the fixture, so entries stay readable after the tray has destroyed
  // this object.
  recordingTray(App& app, SystemTray& parent, std::shared_ptr<testing::seenList<trayCall>> seen)
      : app_(app), parent_(parent), seen_(std::move(seen)) {}

  void Hide() override { note("Hide"); }
  void Show() override { note("Show"); }
  Result<Rect> bounds() override { return Rect{1, 2, 3, 4}; }
  void destroy() override { note("destroy"); }
  // A success that holds a null screen, not an error.
  Result<std::shared_ptr<Screen>> getScreen() override { return nullptr; }
  void openMenu() override { note("openMenu"); }
  // Fails after noting the offset, so that tests can check both that the error comes back and that
  // a click shows the window in spite of it. The window itself is ignored and may be null.
  Result<> positionWindow(const std::shared_ptr<application::Window>&, int offset) override {
    note("positionWindow", std::to_string(offset));
    return std::unexpected(Error("no taskbar"));
  }
  // Joins the model's state with bars. "label|li|3|right" means the label, icon bytes "li",
  // position 3 and a right-click handler only; "||7|" means no text, no icon, the default position
  // 7 and no handler.
  void run() override {
    note("run", parent_.tooltipOrLabel() + "|" + text(parent_.icon()) + "|" +
                    std::to_string(parent_.iconPosition()) + "|" +
                    (parent_.rightClickHandler() ? "right" : "") +
                    (parent_.clickHandler() ? "left" : ""));
  }
  void setDarkModeIcon(const bytes& icon) override { note("setDarkModeIcon", text(icon)); }
  void setIcon(const bytes& icon) override { note("setIcon", text(icon)); }
  void setIconPosition(IconPosition position) override {
    note("setIconPosition", std::to_string(position));
  }
  void setLabel(const std::string& label) override { note("setLabel", label); }
  void setMenu(const std::shared_ptr<Menu>& menu) override {
    note("setMenu", menu ? "menu" : "none");
  }
  void setTemplateIcon(const bytes& icon) override { note("setTemplateIcon", text(icon)); }
  void setTooltip(const std::string& tooltip) override { note("setTooltip", tooltip); }

 private:
  // The thread is asked at the moment of the call. An app without a platform half counts as off
  // the main thread.
  void note(std::string op, std::string arg = {}) {
    platformApp* p = app_.impl();
    seen_->add({std::move(op), std::move(arg), p != nullptr && p->isOnMainThread()});
  }
  App& app_;
  SystemTray& parent_;
  std::shared_ptr<testing::seenList<trayCall>> seen_;
};

// The menu model is opaque to the tray; an address that is never followed stands in for one.
std::shared_ptr<Menu> someMenu() {
  // The aliasing constructor pairs an empty owner with a non-null address: the pointer tests true,
  // yet nothing is counted or deleted. Code that followed it, or locked a weak_ptr made from it,
  // would not find a menu.
  static int owner = 0;
  return {std::shared_ptr<int>(), reinterpret_cast<Menu*>(&owner)};
}

class SystemTrayTest : public ::testing::Test {
 protected:
  SystemTrayTest() {
    // Runs after all members are built. The lambda reads r and seen through this only when a tray
    // asks for its platform half.
    testing::parts().newSystemTrayImpl = [this](SystemTray& parent) {
      return std::make_unique<recordingTray>(*r.app, parent, seen);
    };
  }

  // Declared first, so it exists before the constructor replaces the factory and is destroyed
  // last, after the app that could still use it.
  testing::savedFactories restore;
  std::shared_ptr<testing::seenList<trayCall>> seen =
      std::make_shared<testing::seenList<trayCall>>();
  std::shared_ptr<testing::errorLog> errors = std::make_shared<testing::errorLog>();
  // Declared after errors, which its initializer reads.
  testing::runningApp r{testing::reportingTo(errors)};
};

// Follows one tray through its life: values stored before the start, changes while running, and
// the clean-up at quit.
TEST_F(SystemTrayTest, ValuesSetBeforeRunReachThePlatformWhenItStartsAndLaterChangesFollow) {
  SystemTrayManager& trays = r.app->SystemTray;
  std::shared_ptr<SystemTray> first = trays.New();
  std::shared_ptr<SystemTray> second = trays.New();
  EXPECT_EQ(first->ID(), 1u);
  EXPECT_EQ(second->ID(), 2u);
  // Destroyed before the start, so neither a run nor a destroy entry may appear for it; the total
  // of 12 at the end relies on that.
  second->Destroy();

  first->SetLabel("label");
  first->SetIcon(bytes{'l', 'i'}).SetIconPosition(3).SetMenu(someMenu());
  first->Show();
  first->OpenMenu();
  EXPECT_TRUE(seen->get().empty()) << "nothing reaches a platform before the tray runs";

  r.start();
  ASSERT_TRUE(seen->waitSize(1));
  EXPECT_EQ(seen->get()[0], (trayCall{"run", "label|li|3|right", true}))
      << "run sees the stored values and the menu's right-click default";

  first->SetTooltip("Koravel");
  first->SetIcon(bytes{'n', 'e', 'w'});
  first->SetDarkModeIcon(bytes{'d'});
  first->SetTemplateIcon(bytes{'t'});
  first->SetIconPosition(1);
  // The tray must now ignore OpenMenu, so no openMenu entry stands between Show and the next
  // setMenu.
  first->SetMenu(nullptr);
  first->Hide();
  first->Show();
  first->OpenMenu();  // the menu was just removed
  first->SetMenu(someMenu());
  // The default handler was put in place before the start and survives the removal of the menu.
  first->rightClickHandler()();  // the default opens the menu
  EXPECT_EQ(seen->get(), (std::vector<trayCall>{
                             {"run", "label|li|3|right", true},
                             {"setTooltip", "Koravel", true},
                             {"setIcon", "new", true},
                             {"setDarkModeIcon", "d", true},
                             {"setTemplateIcon", "t", true},
                             {"setIconPosition", "1", true},
                             {"setMenu", "none", true},
                             {"Hide", "", true},
                             {"Show", "", true},
                             {"setMenu", "menu", true},
                             {"openMenu", "", true},
                         }));
  // The icon setters on a running tray reach the platform but leave the model as it was, while
  // SetTooltip changes both.
  EXPECT_EQ(text(first->icon()), "li") << "a running tray keeps the icon it was given before";
  EXPECT_EQ(first->iconPosition(), 3);
  EXPECT_FALSE(first->isTemplateIcon());
  EXPECT_EQ(first->tooltipOrLabel(), "Koravel");

  r.app->Quit();
  ASSERT_TRUE(r.wait().has_value());
  EXPECT_EQ(seen->get().back(), (trayCall{"destroy", "", true})) << "the clean-up destroys it";
  // One run, ten changes and one destroy make 12.
  EXPECT_EQ(seen->size(), 12u) << "the destroyed second tray never ran";
  EXPECT_TRUE(r.app->systemTrays.empty());
  EXPECT_TRUE(errors->get().empty());
}

// New on a running app returns after the platform half has run, so the list is read without
// waiting.
TEST_F(SystemTrayTest, ATrayMadeWhileRunningStartsAtOnce) {
  r.start();
  std::shared_ptr<SystemTray> tray = r.app->SystemTray.New();
  ASSERT_EQ(seen->size(), 1u) << "New runs the tray on the caller's task";
  EXPECT_EQ(seen->get()[0], (trayCall{"run", "||7|", true})) << "no menu, no window: no defaults";
  tray->Run();
  EXPECT_EQ(seen->size(), 1u) << "a tray runs once";
}

TEST_F(SystemTrayTest, ARightClickHandlerOfTheCallerIsKept) {
  int rightClicks = 0;
  std::shared_ptr<SystemTray> tray = r.app->SystemTray.New();
  // Both a menu and a handler are set before the start; the menu's default must not replace the
  // handler.
  tray->SetMenu(someMenu()).OnRightClick([&rightClicks] { ++rightClicks; });
  r.start();
  ASSERT_TRUE(seen->waitSize(1));
  tray->rightClickHandler()();
  EXPECT_EQ(rightClicks, 1);
  EXPECT_EQ(seen->size(), 1u) << "the caller's handler opens no menu";
}

// The first click places, shows and focuses the window; the second hides it.
TEST_F(SystemTrayTest, AClickTogglesAnAttachedWindowWhenNoHandlerIsSet) {
  testing::recordingNativeWindows natives(*r.app);
  r.start();
  std::shared_ptr<WebviewWindow> window = r.app->Window.NewWithOptions(testing::named("panel"));
  // Made outside the manager, so that the window is attached before it runs.
  std::shared_ptr<SystemTray> attached = std::make_shared<SystemTray>(r.app->SystemTray.host(), 99);
  attached->AttachWindow(window).WindowOffset(4);
  attached->Run();
  SystemTray::Handler click = attached->clickHandler();
  ASSERT_TRUE(click) << "the default toggles the window";

  // InvokeSync returns once the click has been handled, so the records below are complete.
  ASSERT_TRUE(InvokeSync(*r.app, click).has_value());  // clicks arrive on the main thread
  EXPECT_EQ(seen->get().back(), (trayCall{"positionWindow", "4", true}))
      << "placed next to the icon first";
  testing::recordingWebviewImpl* native = natives.of(*window);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->callsStartingWith("show"), std::vector<std::string>{"show"})
      << "shown even though the platform could not place it";
  EXPECT_EQ(native->callsStartingWith("focus"), std::vector<std::string>{"focus"});

  ASSERT_TRUE(InvokeSync(*r.app, click).has_value());
  EXPECT_EQ(native->callsStartingWith("hide"), std::vector<std::string>{"hide"});
  EXPECT_EQ(native->callsStartingWith("show").size(), 1u) << "a visible window is only hidden";
  // The manager did not make this tray, so the test tears it down itself.
  attached->destroy();
}

TEST_F(SystemTrayTest, WithoutPlatformHalfActionsDoNothingAndPlacingFails) {
  std::shared_ptr<SystemTray> tray = r.app->SystemTray.New();
  // The missing platform half is reported even though the window is null too.
  Result<> placed = tray->PositionWindow(nullptr, 0);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error().Text(), "system tray not running");
  // No window is attached either; the calls must simply return.
  tray->ShowWindow();
  tray->ToggleWindow();
  tray->Destroy();
  EXPECT_TRUE(r.app->systemTrays.empty());

  r.start();
  std::shared_ptr<SystemTray> running = r.app->SystemTray.New();
  running->OpenMenu();
  EXPECT_EQ(seen->size(), 1u) << "a tray without a menu opens none";
  placed = running->PositionWindow(nullptr, 5);
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error().Text(), "no taskbar") << "the platform's error comes back";
  EXPECT_EQ(seen->get().back(), (trayCall{"positionWindow", "5", true}));

  // Here Destroy is called on the main thread itself. If it queued its work and waited for that
  // same thread, this would never return.
  ASSERT_TRUE(InvokeSync(*r.app, [&] { running->Destroy(); }).has_value());
  EXPECT_EQ(seen->get().back(), (trayCall{"destroy", "", true}));
  EXPECT_TRUE(r.app->systemTrays.empty());
}

// The counterpart to destroying on the main thread: the call comes from another thread, and the
// destroy entry must be there when it returns.
TEST_F(SystemTrayTest, DestroyFromAnyTaskTearsDownOnTheMainThread) {
  r.start();
  std::shared_ptr<SystemTray> tray = r.app->SystemTray.New();
  ASSERT_EQ(seen->size(), 1u);
  tray->Destroy();  // from the test's own thread
  EXPECT_EQ(seen->get().back(), (trayCall{"destroy", "", true}));
  EXPECT_TRUE(r.app->systemTrays.empty());
}

TEST_F(SystemTrayTest, APlatformWithoutTraysIsReported) {
  // Replaces the factory the fixture installed, before any tray is made.
  testing::parts().newSystemTrayImpl = nullptr;
  r.start();
  std::shared_ptr<SystemTray> tray = r.app->SystemTray.New();
  ASSERT_EQ(errors->size(), 1u);
  EXPECT_EQ(errors->get()[0], "system tray 1: system tray: not supported on this platform");
  // Without a platform half the tray still stores values, and its actions have no effect.
  tray->SetTooltip("still a model");
  tray->Show();
  EXPECT_EQ(tray->tooltipOrLabel(), "still a model");
}

}  // namespace
}  // namespace fenro::application
