#include "framework/pkg/application/window/window_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/window/notch_window.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using testing::eventually;

// Registers `window` on a thread of its own and says whether that returned in time; a registration
// that deadlocks leaves its thread behind instead of hanging the test.
bool registersInTime(const std::function<void()>& add) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([add, done] {
    add();
    done->store(true);
  });
  if (!eventually([&] { return done->load(); }, std::chrono::seconds(5))) {
    worker.detach();
    return false;
  }
  worker.join();
  return true;
}

// A created-callback may use the registry it is called from: it runs outside the lock.
TEST(WindowManager, CreatedCallbacksMayUseTheManager) {
  struct callbackCase {
    const char* name;
    bool viaAddAndRun;
  };
  const callbackCase cases[] = {{"Add", false}, {"addAndRun", true}};
  for (const callbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    App* app = newApplication({}, frameworkQueues{});
    WindowManager& windows = app->Window;
    std::atomic<int> seenInAll{0};
    std::atomic<bool> foundByID{false};
    std::atomic<int> laterCallbacks{0};
    windows.OnCreate([&](const std::shared_ptr<Window>& window) {
      seenInAll = static_cast<int>(windows.GetAll().size());
      foundByID = windows.GetByID(window->ID()).second;
      // Registering from a callback takes the lock too.
      windows.OnCreate([&](const std::shared_ptr<Window>&) { ++laterCallbacks; });
    });
    auto window = NewWindow(*app, testing::named("first"));
    ASSERT_TRUE(registersInTime([&] {
      if (c.viaAddAndRun) {
        windows.addAndRun(window);
      } else {
        windows.Add(window);
      }
    })) << "a created-callback that uses the manager deadlocked";
    EXPECT_EQ(seenInAll.load(), 1);
    EXPECT_TRUE(foundByID.load());
    // Added during the first window's callbacks, it runs from the next window on.
    EXPECT_EQ(laterCallbacks.load(), 0);
    ASSERT_TRUE(registersInTime([&] { windows.Add(NewWindow(*app, testing::named("second"))); }));
    EXPECT_EQ(laterCallbacks.load(), 1);
    EXPECT_EQ(windows.GetAll().size(), 2u);
    EXPECT_EQ(window->host(), &app->Window.host());
  }
}

// Windows has no notch: the handle makes no window, and what it is asked changes nothing.
TEST(WindowManager, ANotchWindowIsAHandleWithoutAWindow) {
  App* app = newApplication({}, frameworkQueues{});
  WindowManager& windows = app->Window;
  NotchWindowOptions options{.Width = 200, .Height = 32, .Animated = true};
  options.WindowOptions = testing::named("notch");
  std::shared_ptr<NotchWindow> notch = windows.NewNotchWindow(options);
  ASSERT_NE(notch, nullptr);
  EXPECT_EQ(&notch->Show(), notch.get());
  EXPECT_FALSE(notch->Visibility());
  EXPECT_EQ(&notch->Hide(), notch.get());
  notch->Close();
  EXPECT_TRUE(windows.GetAll().empty());
  EXPECT_FALSE(windows.GetByName("notch").second);
}

}  // namespace
}  // namespace fenro::application
