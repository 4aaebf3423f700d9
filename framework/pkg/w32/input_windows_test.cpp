/*
 * Runs the input wrappers against real windows on the test's own thread, so it needs a desktop
 * where windows can be shown and the pointer moved. The fixture registers one window class for the
 * whole suite, and each test creates its windows from it and owns them through UniqueWindow.
 * Mouse-leave messages reach the test through the window procedure, which counts them in a shared
 * counter while the test pumps the queue.
 */
#include "framework/pkg/w32/input_windows.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {
namespace {

// Shared by all windows of the class; a test that reads it must reset it first.
std::atomic<int> mouseLeaves{0};

LRESULT CALLBACK inputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSELEAVE) ++mouseLeaves;
  return w32::DefWindowProc(window, message, wParam, lParam);
}

class Input : public ::testing::Test {
 protected:
  // Runs once before the first test, since CreateWindowEx finds the class by this name. The class
  // must outlive the windows, which are gone by the time the suite is torn down.
  static void SetUpTestSuite() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = inputProc;
    windowClass.hInstance = GetApplicationHandle();
    windowClass.lpszClassName = L"FenroW32InputTestWindow";
    auto atom = w32::RegisterClassEx(windowClass);
    ASSERT_TRUE(atom) << atom.error().Text();
  }
  static void TearDownTestSuite() {
    UnregisterClassW(L"FenroW32InputTestWindow", GetApplicationHandle());
  }

  // A shown top-level window at (x, y), 200 x 150.
  static UniqueWindow shown(int x, int y) {
    auto window =
        w32::CreateWindowEx(0, "FenroW32InputTestWindow", "input", WS_OVERLAPPEDWINDOW, x, y, 200,
                            150, nullptr, nullptr, GetApplicationHandle(), nullptr);
    // ASSERT_TRUE works only in functions returning void, so a failure is recorded here and an
    // empty window returned; the caller's own ASSERT_TRUE then ends the test.
    EXPECT_TRUE(window) << window.error().Text();
    if (!window) return UniqueWindow();
    w32::ShowWindow(window->get(), SW_SHOW);
    (void)w32::UpdateWindow(window->get());
    return std::move(*window);
  }
};

TEST_F(Input, CaptureIsTakenReportedAndReleased) {
  UniqueWindow first = shown(20, 20);
  UniqueWindow second = shown(300, 20);
  ASSERT_TRUE(first && second);
  // No window of this thread holds the capture yet, hence the null answer.
  EXPECT_EQ(w32::SetCapture(first.get()), nullptr);
  EXPECT_EQ(w32::GetCapture(), first.get());
  // Taking it over answers who had it.
  EXPECT_EQ(w32::SetCapture(second.get()), first.get());
  EXPECT_EQ(w32::GetCapture(), second.get());
  ASSERT_TRUE(w32::ReleaseCapture());
  EXPECT_EQ(w32::GetCapture(), nullptr);
}

TEST_F(Input, FocusMovesWithinTheWindowAndRefusesMissingOnes) {
  UniqueWindow host = shown(20, 20);
  ASSERT_TRUE(host);
  auto child = w32::CreateWindowEx(0, "FenroW32InputTestWindow", "child", WS_CHILD | WS_VISIBLE, 0,
                                   0, 50, 50, host.get(), nullptr, GetApplicationHandle(), nullptr);
  ASSERT_TRUE(child) << child.error().Text();
  (void)w32::SetForegroundWindow(host.get());
  // Which window had the focus before depends on what showing and activating the host did, so only
  // success is checked. From here on the previous window is known.
  ASSERT_TRUE(w32::SetFocus(host.get()));
  EXPECT_EQ(w32::GetFocus(), host.get());
  auto previous = w32::SetFocus(child->get());
  ASSERT_TRUE(previous) << previous.error().Text();
  EXPECT_EQ(*previous, host.get());
  EXPECT_EQ(w32::GetFocus(), child->get());
  EXPECT_EQ(w32::SetFocus(host.get()).value(), child->get());

  // The raw handle is kept because reset destroys the window and the owner no longer has it. The
  // focus was moved back to the host first, so the refused call can be shown to leave it there.
  const HWND gone = child->get();
  child->reset();
  auto refused = w32::SetFocus(gone);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(errs::Is(refused.error(), NewSystemError(ERROR_INVALID_WINDOW_HANDLE)))
      << refused.error().Text();
  EXPECT_EQ(w32::GetFocus(), host.get());
}

TEST_F(Input, SystemCursorsLoadByNumberAndTheCursorPositionReadsBack) {
  auto arrow = w32::LoadCursorWithResourceID(nullptr, 32512);  // IDC_ARROW
  ASSERT_TRUE(arrow) << arrow.error().Text();
  EXPECT_EQ(*arrow, LoadCursorW(nullptr, IDC_ARROW));
  auto hand = w32::LoadCursorWithResourceID(nullptr, 32649);  // IDC_HAND
  ASSERT_TRUE(hand);
  EXPECT_NE(*hand, *arrow);
  EXPECT_FALSE(w32::LoadCursorWithResourceID(nullptr, 1));

  // The first call only puts a known cursor in place; the second must then report it as the
  // previous one.
  w32::SetCursor(*hand);
  EXPECT_EQ(w32::SetCursor(*arrow), *hand);

  ASSERT_TRUE(SetCursorPos(123, 45));
  auto at = w32::GetCursorPos();
  ASSERT_TRUE(at) << at.error().Text();
  EXPECT_EQ(*at, (POINT{123, 45}));
  // No button is held in a test run.
  EXPECT_EQ(w32::GetKeyState(VK_LBUTTON) & 0x8000, 0);
}

TEST_F(Input, LeaveTrackingReportsTheMouseOutsideTheWindow) {
  UniqueWindow window = shown(20, 20);
  ASSERT_TRUE(window);
  // Over the window, then away from it.
  const RECT client = w32::GetClientRect(window.get()).value();
  // A client rectangle starts at 0, 0, so half of Right and Bottom is its centre. SetCursorPos
  // takes screen coordinates, hence the conversion.
  const POINT inside =
      w32::ClientToScreen(window.get(), POINT{client.Right / 2, client.Bottom / 2});
  ASSERT_TRUE(SetCursorPos(inside.X, inside.Y));
  // Reset once the pointer is inside and before tracking is asked for, so that only the leave
  // requested below is counted.
  mouseLeaves = 0;
  TRACKMOUSEEVENT request{};
  request.dwFlags = TME_LEAVE;
  request.hwndTrack = window.get();
  Result<> tracked = w32::TrackMouseEvent(request);
  ASSERT_TRUE(tracked) << tracked.error().Text();
  // The query record starts without a size or window: the wrapper supplies the first, the system
  // fills in the second.
  TRACKMOUSEEVENT query{};
  query.dwFlags = TME_QUERY;
  ASSERT_TRUE(w32::TrackMouseEvent(query));
  EXPECT_EQ(query.cbSize, sizeof(query));
  EXPECT_EQ(query.hwndTrack, window.get());
  EXPECT_EQ(query.dwFlags & TME_LEAVE, static_cast<DWORD>(TME_LEAVE));

  // The window spans 20 to 220 across and 20 to 170 down, so this point is well outside it.
  ASSERT_TRUE(SetCursorPos(700, 500));
  EXPECT_TRUE(internal::testsupport::eventually([] {
    // The leave message is posted to this thread's queue, so the counter can rise only while
    // messages are dispatched here. Each attempt empties the queue and then looks.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return mouseLeaves > 0;
  }));
  // One request yields one message; the system drops the tracking once it is delivered.
  EXPECT_EQ(mouseLeaves, 1);

  TRACKMOUSEEVENT bad{};
  bad.dwFlags = TME_LEAVE;
  // A value that is meant to name no window, so the request must fail.
  bad.hwndTrack = reinterpret_cast<HWND>(0x4321);
  EXPECT_FALSE(w32::TrackMouseEvent(bad));
}

}  // namespace
}  // namespace fenro::w32
