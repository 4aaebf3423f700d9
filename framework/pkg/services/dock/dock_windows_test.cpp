#include "framework/pkg/services/dock/dock_windows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::services::dock {
namespace {

// What the taskbar was handed: the window and, for an overlay, the icon's size and two of its
// pixels (blue, green, red, alpha), read while the icon still exists.
struct overlayCall {
  HWND window = nullptr;
  bool cleared = false;
  int width = 0;
  int height = 0;
  std::array<std::uint8_t, 4> centre{};
  std::array<std::uint8_t, 4> nearTop{};
};

struct overlayLog {
  std::mutex mu;
  std::vector<overlayCall> calls;
  std::vector<overlayCall> snapshot() {
    std::lock_guard guard(mu);
    return calls;
  }
};

overlayCall describe(HWND window, HICON icon) {
  overlayCall call{.window = window, .cleared = icon == nullptr};
  if (icon == nullptr) return call;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return call;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  call.width = bitmap.bmWidth;
  call.height = bitmap.bmHeight;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * bitmap.bmWidth + x) * 4;
    return std::array<std::uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  };
  call.centre = at(bitmap.bmWidth / 2, bitmap.bmHeight / 2);
  // Inside the disc, well outside the dot.
  call.nearTop = at(bitmap.bmWidth / 2, bitmap.bmHeight / 8);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return call;
}

class recordingTaskbar final : public taskbarOverlay {
 public:
  explicit recordingTaskbar(std::shared_ptr<overlayLog> log) : log_(std::move(log)) {}
  Result<> SetOverlayIcon(HWND window, HICON icon) override {
    overlayCall call = describe(window, icon);
    std::lock_guard guard(log_->mu);
    log_->calls.push_back(call);
    return {};
  }

 private:
  std::shared_ptr<overlayLog> log_;
};

const BadgeOptions clientBadge{
    .TextColour = {255, 255, 255, 255},
    .BackgroundColour = {210, 48, 62, 255},
    .FontName = "segoeuib.ttf",
    .FontSize = 18,
    .SmallFontSize = 11,
};

// Blue, green, red, alpha as the icon holds them.
constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kDisc{62, 48, 210, 255};

class WindowsDock : public ::testing::Test {
 protected:
  WindowsDock() : natives_(*running_.app) {
    running_.start();
    dock = std::make_shared<DockService>(newWindowsDock(clientBadge, [log = log] {
      return Result<std::unique_ptr<taskbarOverlay>>(std::make_unique<recordingTaskbar>(log));
    }));
  }

  // A window that runs and is the application's current one; its native handle.
  HWND currentWindow() {
    window_ = application::NewWindow(application::WebviewWindowOptions{});
    window_->Run();
    running_.app->Window.Add(window_);
    running_.platform->currentWindowID = window_->ID();
    return static_cast<HWND>(window_->NativeWindow());
  }

  std::shared_ptr<overlayLog> log = std::make_shared<overlayLog>();
  std::shared_ptr<DockService> dock;

 private:
  application::testing::runningApp running_{application::Options{}};
  application::testing::recordingNativeWindows natives_;
  std::shared_ptr<application::WebviewWindow> window_;
};

TEST_F(WindowsDock, PutsTheBadgeOnTheCurrentWindowsButtonAndTakesItOff) {
  ASSERT_TRUE(dock->ServiceStartup(conc::Background(), {}));
  HWND window = currentWindow();
  ASSERT_NE(window, nullptr);

  ASSERT_TRUE(dock->SetBadge("3"));
  ASSERT_TRUE(dock->SetBadge(""));
  EXPECT_EQ(dock->GetBadge(), "");
  ASSERT_TRUE(dock->RemoveBadge());
  EXPECT_EQ(dock->GetBadge(), std::nullopt);

  const std::vector<overlayCall> calls = log->snapshot();
  ASSERT_EQ(calls.size(), 3u);
  // The 32 by 32 picture, made into an icon of the system's small size as the taskbar shows it.
  const int small = GetSystemMetrics(SM_CXSMICON);
  for (const overlayCall& call : {calls[0], calls[1]}) {
    EXPECT_EQ(call.window, window);
    EXPECT_FALSE(call.cleared);
    EXPECT_EQ(call.width, small);
    EXPECT_EQ(call.height, GetSystemMetrics(SM_CYSMICON));
    EXPECT_EQ(call.nearTop, kDisc);
  }
  // The empty text is the dot in the text's colour.
  EXPECT_EQ(calls[1].centre, kWhite);
  EXPECT_EQ(calls[2].window, window);
  EXPECT_TRUE(calls[2].cleared);
}

TEST_F(WindowsDock, WithoutATaskbarOrACurrentWindowThereIsNothingToBadge) {
  // Before Startup there is no taskbar.
  ASSERT_TRUE(dock->SetBadge("1"));
  ASSERT_TRUE(dock->ServiceStartup(conc::Background(), {}));
  // No window is current yet.
  ASSERT_TRUE(dock->SetBadge("2"));
  ASSERT_TRUE(dock->RemoveBadge());
  EXPECT_TRUE(log->snapshot().empty());
  EXPECT_EQ(dock->GetBadge(), std::nullopt);

  (void)currentWindow();
  ASSERT_TRUE(dock->SetCustomBadge("99+", clientBadge));
  EXPECT_EQ(log->snapshot().size(), 1u);
  // After Shutdown the taskbar is gone; the last text stays.
  ASSERT_TRUE(dock->ServiceShutdown());
  ASSERT_TRUE(dock->SetBadge("4"));
  EXPECT_EQ(log->snapshot().size(), 1u);
  EXPECT_EQ(dock->GetBadge(), "99+");
}

TEST(WindowsDockStartup, ATaskbarThatCannotBeMadeIsTheStartupsError) {
  auto dock = std::make_shared<DockService>(newWindowsDock(clientBadge, [] {
    return Result<std::unique_ptr<taskbarOverlay>>(std::unexpected(Error("no taskbar list")));
  }));
  Result<> started = dock->ServiceStartup(conc::Background(), {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Text(), "no taskbar list");
}

}  // namespace
}  // namespace fenro::services::dock
