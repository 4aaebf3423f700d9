/*
 * These tests drive a DockService whose Windows dock gets its taskbar from the maker the fixture
 * passes in. That maker returns a recorder, so each SetOverlayIcon call ends up as an entry in a
 * log shared with the test, with the icon already reduced to a size and two pixels. The test
 * thread plays the application's main thread, and work queued by another thread waits until the
 * test runs the host's pending calls. Startup comes before badges can reach the log, and Shutdown
 * ends that again while the log itself lives on.
 */
#include "framework/pkg/services/dock/dock_windows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/testing/host_testing.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"
#include "framework/pkg/w32/handles_windows.hpp"

namespace fenro::services::dock {
namespace {

using application::testing::recordingHost;
using internal::testsupport::eventually;

// What the taskbar was handed: the window and, for an overlay, the icon's size and two of its
// pixels (blue, green, red, alpha), read while the icon still exists; and whether it came as
// main-thread work.
struct overlayCall {
  HWND window = nullptr;
  bool onMainThread = false;
  // True for a null icon; the size and pixels below then keep their zeros.
  bool cleared = false;
  // Stays 0 as well when the icon's bitmaps could not be obtained, so the size expectations fail
  // rather than pass unnoticed.
  int width = 0;
  int height = 0;
  std::array<std::uint8_t, 4> centre{};
  std::array<std::uint8_t, 4> nearTop{};
};

// The recorder appends under the mutex, and snapshot returns a copy, so a test can walk the
// entries without holding the lock.
struct overlayLog {
  std::mutex mu;
  std::vector<overlayCall> calls;
  std::vector<overlayCall> snapshot() {
    std::lock_guard guard(mu);
    return calls;
  }
};

// Copies what the tests compare out of the icon at once, because the caller keeps the icon and may
// destroy it after the call.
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
  // A negative height asks for rows from the top down, so y = 0 in the buffer is the top edge; a
  // positive one would make nearTop read near the bottom.
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  // Four bytes a pixel leave no padding at the row ends: a 16 by 16 icon takes 16 * 16 * 4 = 1024
  // bytes.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // In a 16 by 16 icon the centre (8, 8) starts at byte (8 * 16 + 8) * 4 = 544, and nearTop (8, 2)
  // at (2 * 16 + 8) * 4 = 160.
  auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * bitmap.bmWidth + x) * 4;
    return std::array<std::uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  };
  call.centre = at(bitmap.bmWidth / 2, bitmap.bmHeight / 2);
  // Inside the disc, well outside the dot.
  call.nearTop = at(bitmap.bmWidth / 2, bitmap.bmHeight / 8);
  // GetIconInfo creates both bitmaps for its caller, so they are deleted here; the icon is not
  // affected.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return call;
}

class recordingTaskbar final : public taskbarOverlay {
 public:
  recordingTaskbar(std::shared_ptr<overlayLog> log, std::shared_ptr<recordingHost> host)
      : log_(std::move(log)), host_(std::move(host)) {}
  // The icon is read before the lock is taken, so the mutex covers just the append. It reports
  // success throughout, which leaves any error a test sees to the dock.
  Result<> SetOverlayIcon(HWND window, HICON icon) override {
    overlayCall call = describe(window, icon);
    call.onMainThread = host_->insideMainThreadCall();
    std::lock_guard guard(log_->mu);
    log_->calls.push_back(call);
    return {};
  }

 private:
  std::shared_ptr<overlayLog> log_;
  std::shared_ptr<recordingHost> host_;
};

// A window that only has a native handle, as the dock asks of it.
class nativeWindow final : public application::testing::inertWindow {
 public:
  explicit nativeWindow(HWND handle) : handle_(handle) {}
  void* NativeWindow() override { return handle_; }

 private:
  HWND handle_;
};

// A solid background and a white text colour that differ in the blue and green bytes, so a pixel
// tells clearly which of the two was drawn.
const BadgeOptions clientBadge{
    .TextColour = {255, 255, 255, 255},
    .BackgroundColour = {210, 48, 62, 255},
    .FontName = "segoeuib.ttf",
    .FontSize = 18,
    .SmallFontSize = 11,
};

// Blue, green, red, alpha as the icon holds them.
constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};
// The background colour 210, 48, 62 with red and blue exchanged for the icon's byte order.
constexpr std::array<std::uint8_t, 4> kDisc{62, 48, 210, 255};

class WindowsDock : public ::testing::Test {
 protected:
  // The member initialisers have run by now, so log and host exist when the maker captures them.
  // It holds its own references, and a recorder made by any start writes to the same log.
  WindowsDock() {
    dock = std::make_shared<DockService>(newWindowsDock(clientBadge, [log = log, host = host] {
      return Result<std::unique_ptr<taskbarOverlay>>(std::make_unique<recordingTaskbar>(log, host));
    }));
  }

  // A window that is the application's current one; its native handle.
  HWND currentWindow() {
    // The window is created without WS_VISIBLE, so nothing appears on the screen; the recorder
    // needs its handle alone.
    native_.reset(CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr));
    host->setCurrentWindow(std::make_shared<nativeWindow>(native_.get()));
    return native_.get();
  }

  // Runs on the test's thread and hands over the host, without which the start is refused.
  Result<> start() { return dock->ServiceStartup(conc::Background(), {.Host = host}); }

  // This thread is the application's main thread.
  std::shared_ptr<recordingHost> host = std::make_shared<recordingHost>();
  std::shared_ptr<overlayLog> log = std::make_shared<overlayLog>();
  std::shared_ptr<DockService> dock;

 private:
  w32::UniqueWindow native_;
};

TEST_F(WindowsDock, PutsTheBadgeOnTheCurrentWindowsButtonAndTakesItOff) {
  ASSERT_TRUE(start());
  HWND window = currentWindow();
  ASSERT_NE(window, nullptr);

  ASSERT_TRUE(dock->SetBadge("3"));
  // The empty text is still a badge: it is drawn, and GetBadge returns "" where a removed badge
  // gives nullopt.
  ASSERT_TRUE(dock->SetBadge(""));
  EXPECT_EQ(dock->GetBadge(), "");
  ASSERT_TRUE(dock->RemoveBadge());
  EXPECT_EQ(dock->GetBadge(), std::nullopt);

  const std::vector<overlayCall> calls = log->snapshot();
  // Stops the test here on a wrong count, since the entries are indexed below.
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
  for (const overlayCall& call : calls) EXPECT_TRUE(call.onMainThread);
}

TEST_F(WindowsDock, WithoutATaskbarOrACurrentWindowThereIsNothingToBadge) {
  // Before Startup there is no taskbar.
  ASSERT_TRUE(dock->SetBadge("1"));
  ASSERT_TRUE(start());
  // No window is current yet.
  ASSERT_TRUE(dock->SetBadge("2"));
  // Removing succeeds without a window too, and nothing is recorded for it.
  ASSERT_TRUE(dock->RemoveBadge());
  EXPECT_TRUE(log->snapshot().empty());
  EXPECT_EQ(dock->GetBadge(), std::nullopt);

  (void)currentWindow();
  ASSERT_TRUE(dock->SetCustomBadge("99+", clientBadge));
  EXPECT_EQ(log->snapshot().size(), 1u);
  // After Shutdown the taskbar is gone; the last text stays.
  ASSERT_TRUE(dock->ServiceShutdown());
  // Reports success although no overlay is set, and "4" does not replace the text kept from
  // before.
  ASSERT_TRUE(dock->SetBadge("4"));
  EXPECT_EQ(log->snapshot().size(), 1u);
  EXPECT_EQ(dock->GetBadge(), "99+");
}

TEST_F(WindowsDock, TheBadgeIsReadOnTheMainThreadWhereItIsWritten) {
  ASSERT_TRUE(start());
  (void)currentWindow();
  ASSERT_TRUE(dock->SetBadge("3"));
  std::optional<std::string> read;
  // GetBadge blocks on this second thread until the main thread has done the read.
  std::thread reader([&] { read = dock->GetBadge(); });
  EXPECT_TRUE(eventually([&] { return host->pendingCalls() == 1; }))
      << "the badge was read off the main thread";
  // Has to come before the join: the reader waits for this call, so joining first would hang.
  // After the join, read can be looked at without a lock.
  host->runPending();
  reader.join();
  EXPECT_EQ(read, "3");
}

TEST_F(WindowsDock, SetsAndClearsTheBadgeOfOneWindowOnTheMainThread) {
  // Another window is current: the operation badges the window it is given.
  (void)currentWindow();
  w32::UniqueWindow other(CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                          nullptr, nullptr, nullptr));
  ASSERT_NE(other.get(), nullptr);
  const auto window = std::make_shared<nativeWindow>(other.get());
  ASSERT_TRUE(start());

  Result<> set;
  // The window is passed from a second thread, so the whole update must travel to the main thread
  // and its result back.
  std::thread loop([&] { set = dock->KoravelSetWindowBadge(window, "99+"); });
  EXPECT_TRUE(eventually([&] { return host->pendingCalls() == 1; }))
      << "the badge was not set on the main thread";
  host->runPending();
  loop.join();
  ASSERT_TRUE(set) << set.error().Text();
  EXPECT_EQ(dock->GetBadge(), "99+");
  // Called on the main thread itself, this finishes without runPending.
  ASSERT_TRUE(dock->KoravelSetWindowBadge(window, std::nullopt));
  EXPECT_EQ(dock->GetBadge(), std::nullopt);

  const std::vector<overlayCall> calls = log->snapshot();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].window, other.get());
  EXPECT_FALSE(calls[0].cleared);
  EXPECT_EQ(calls[0].nearTop, kDisc);
  EXPECT_EQ(calls[0].width, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(calls[1].window, other.get());
  EXPECT_TRUE(calls[1].cleared);
  for (const overlayCall& call : calls) EXPECT_TRUE(call.onMainThread);
}

TEST_F(WindowsDock, OneWindowsBadgeNeedsTheTaskbarAndTheWindowsHandle) {
  // This window is also the current one, so if a refused call fell back to the current window, the
  // log would show it at the end.
  const auto made = std::make_shared<nativeWindow>(currentWindow());
  const auto unmade = std::make_shared<nativeWindow>(nullptr);
  EXPECT_EQ(dock->KoravelSetWindowBadge(made, "1").error().Text(), "taskbar unavailable")
      << "before the start";
  ASSERT_TRUE(start());
  const struct {
    const char* name;
    std::shared_ptr<application::Window> window;
    std::optional<std::string> text;
  } refused[] = {
      {"no window", nullptr, "1"},
      {"no handle yet", unmade, "1"},
      {"no handle yet, cleared", unmade, std::nullopt},
  };
  // Clearing is refused like setting when there is no handle, and a null window gives the same
  // error as one without a handle.
  for (const auto& c : refused) {
    Result<> r = dock->KoravelSetWindowBadge(c.window, c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text(), "window not ready") << c.name;
  }
  // The taskbar is released at the shut-down; a late update finds it gone.
  ASSERT_TRUE(dock->ServiceShutdown());
  // Setting and clearing both fail here, unlike SetBadge, which succeeds without a taskbar.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>("2"), std::optional<std::string>()}) {
    Result<> r = dock->KoravelSetWindowBadge(made, text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), "taskbar unavailable");
  }
  EXPECT_TRUE(log->snapshot().empty());
}

// The maker's error comes back from the start unchanged. The second start has no host and reports
// that instead of the maker's error, so the host is checked before the taskbar is made.
TEST(WindowsDockStartup, ATaskbarThatCannotBeMadeIsTheStartupsError) {
  auto dock = std::make_shared<DockService>(newWindowsDock(clientBadge, [] {
    return Result<std::unique_ptr<taskbarOverlay>>(std::unexpected(Error("no taskbar list")));
  }));
  Result<> started =
      dock->ServiceStartup(conc::Background(), {.Host = std::make_shared<recordingHost>()});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Text(), "no taskbar list");
  Result<> hostless = dock->ServiceStartup(conc::Background(), {});
  ASSERT_FALSE(hostless);
  EXPECT_EQ(hostless.error().Text(), "badges: no application host");
}

}  // namespace
}  // namespace fenro::services::dock
