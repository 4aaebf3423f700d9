// Dragging and resizing a frameless window under Wine by real mouse input: the page of the asset
// host imports "/fenro/runtime.js", sees the press and the first move over its marked element or
// its edge, and the native side hands the rest of the gesture to the system's move/size loop.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/pkg/application/testing/asset_page_windows_testing.hpp"

namespace fenro::application {
namespace {

// Every message the runtime sends to its window is echoed as {"sent": message}, every cursor the
// runtime puts on the body as {"cursor": value}, and every press that reaches the document past
// the runtime as {"pressed": button}, so that the test sees the page's side of a gesture. The bar
// is the window's title bar.
constexpr std::string_view kGesturePage = R"(<!doctype html><title>gestures</title>
<style>
html, body { margin: 0; height: 100%; overflow: hidden; }
#bar { position: absolute; left: 40px; top: 30px; width: 200px; height: 40px;
       --fenro-draggable: drag; }
</style>
<div id="bar"></div>
<script src="/reporting.js"></script>
<script>
document.addEventListener('mousedown', (e) => report({pressed: e.button}));
new MutationObserver(() => report({cursor: document.body.style.cursor}))
    .observe(document.body, {attributes: true, attributeFilter: ['style']});
</script>
<script type="module">
import '/fenro/runtime.js';
</script>)";

// The move after a press that the page hands on; the system's loop may count the window's travel
// from the press or from the end of this move, whichever the cursor was at when the loop began.
constexpr LONG kFirstMove = 2;

// Where the frameless window opens, in screen pixels.
constexpr RECT kPlaced{200, 150, 200 + 320, 150 + 240};

// A rectangle as left, top, right and bottom, which GoogleTest compares and prints.
std::array<LONG, 4> sides(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

class DragAndResizeUnderWine : public assetPageWindows {
 protected:
  DragAndResizeUnderWine() : assetPageWindows(kGesturePage) {}

  void TearDown() override {
    // A failed gesture must not leave the button held for the run's other tests.
    if (GetAsyncKeyState(VK_LBUTTON) < 0) button(MOUSEEVENTF_LEFTUP);
    assetPageWindows::TearDown();
  }

  // A shown frameless window at kPlaced on the gesture page, in front and once its runtime knows
  // that the window is resizable.
  void openGesturePage() {
    WebviewWindowOptions options = testing::named("gestures");
    options.URL = "/";
    options.Frameless = true;
    options.InitialPosition = WindowXY;
    options.X = kPlaced.left;
    options.Y = kPlaced.top;
    options.Width = kPlaced.right - kPlaced.left;
    options.Height = kPlaced.bottom - kPlaced.top;
    window_ = keep(options);
    ASSERT_TRUE(heard(R"({"sent":"fenro:runtime:ready"})")) << "the runtime never reported ready";
    // The window tells a ready page that it is resizable before it reads the next message; a
    // script run after that runs after the page was told.
    window_->ExecJS("report({settled: true})");
    ASSERT_TRUE(heard(R"({"settled":true})"));
    ASSERT_EQ(sides(rect()), sides(kPlaced));
    const HWND host = hwndOf(window_);
    ASSERT_TRUE(onMain([host] { return SetForegroundWindow(host) != FALSE; }));
    ASSERT_TRUE(testing::eventually([host] { return GetForegroundWindow() == host; }));
  }

  RECT rect() const {
    RECT r{};
    EXPECT_TRUE(GetWindowRect(hwndOf(window_), &r));
    return r;
  }

  // The mouse as a user moves it: absolute moves of the primary screen's pixels. Wine's virtual
  // desktop now and then puts the pointer back where it was just after a move, so a move that the
  // pointer does not show is sent again.
  static void moveTo(POINT to) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(to.x, 65536, width) + 1;
    input.mi.dy = MulDiv(to.y, 65536, height) + 1;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    const auto there = [&] {
      POINT at{};
      return GetCursorPos(&at) && at.x == to.x && at.y == to.y;
    };
    bool reached = false;
    for (int sent = 0; sent < 40 && !reached; ++sent) {
      ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u);
      reached = testing::eventually(there, std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(reached) << "the cursor never reached " << to.x << "," << to.y;
  }

  // Moves in steps of a few pixels, as a hand does, so that every part of the road sees them, and
  // rests at the end: Wine's virtual desktop now and then replays the pointer's previous place
  // just after a move, which the last move, sent again, corrects.
  static void glide(POINT from, POINT to) {
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i) {
      ASSERT_NO_FATAL_FAILURE(
          moveTo({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps}));
      Sleep(10);
    }
    Sleep(30);
    moveTo(to);
  }

  static void button(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u);
  }

  // Whether the window's thread is in the system's move/size loop.
  bool inMoveSizeLoop() const {
    const DWORD thread = GetWindowThreadProcessId(hwndOf(window_), nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMOVESIZE) != 0;
  }

  // A press at `grab` and a move of two pixels down, which the page hands to the native side with
  // `message`; then the system's loop carries the window along by `by` until the button is up.
  // The first move stays on the page (a move off it, while the button is held, never reaches the
  // page under the stand-in runtime) and runs along a right edge, which the width does not follow.
  void gesture(POINT grab, const std::string& message, POINT by) {
    ASSERT_NO_FATAL_FAILURE(moveTo(grab));
    ASSERT_NO_FATAL_FAILURE(button(MOUSEEVENTF_LEFTDOWN));
    const POINT first{grab.x, grab.y + kFirstMove};
    ASSERT_NO_FATAL_FAILURE(moveTo(first));
    ASSERT_TRUE(heard(R"({"sent":")" + message + R"("})")) << "the page never sent " << message;
    ASSERT_TRUE(testing::eventually([&] { return inMoveSizeLoop(); }))
        << "the system's loop never took " << message;
    ASSERT_NO_FATAL_FAILURE(glide(first, {first.x + by.x, first.y + by.y}));
    ASSERT_NO_FATAL_FAILURE(button(MOUSEEVENTF_LEFTUP));
    ASSERT_TRUE(testing::eventually([&] { return !inMoveSizeLoop(); }));
  }

  // A press and release of the middle button at `at`, which the page's document has to see.
  void middleClick(POINT at) {
    ASSERT_NO_FATAL_FAILURE(glide({at.x - 20, at.y}, at));
    const auto before = std::ranges::count(messages_->get(), std::string(R"({"pressed":1})"));
    ASSERT_NO_FATAL_FAILURE(button(MOUSEEVENTF_MIDDLEDOWN));
    ASSERT_NO_FATAL_FAILURE(button(MOUSEEVENTF_MIDDLEUP));
    EXPECT_TRUE(testing::eventually([&] {
      return std::ranges::count(messages_->get(), std::string(R"({"pressed":1})")) > before;
    })) << "the page never saw the middle button's press";
  }

  // The pointer at the right edge, half way down, once the runtime shows the edge's cursor.
  POINT atRightEdge() {
    const RECT r = rect();
    const POINT edge{r.right - 2, (r.top + r.bottom) / 2};
    glide({edge.x - 40, edge.y}, edge);
    EXPECT_TRUE(heard(R"({"cursor":"ew-resize"})")) << "the page never saw the pointer at its edge";
    return edge;
  }

  std::shared_ptr<WebviewWindow> window_;
};

TEST_F(DragAndResizeUnderWine, TheMarkedElementDragsTheWindowAndItsEdgeResizesIt) {
  openGesturePage();
  // Over the bar, in its middle.
  ASSERT_NO_FATAL_FAILURE(gesture({kPlaced.left + 140, kPlaced.top + 50}, "fenro:drag", {60, 40}));
  const RECT dragged = rect();
  EXPECT_EQ(dragged.left, kPlaced.left + 60);
  EXPECT_GE(dragged.top, kPlaced.top + 40);
  EXPECT_LE(dragged.top, kPlaced.top + 40 + kFirstMove);
  EXPECT_EQ(dragged.right - dragged.left, kPlaced.right - kPlaced.left);
  EXPECT_EQ(dragged.bottom - dragged.top, kPlaced.bottom - kPlaced.top);

  // The next gesture, after the system's loop kept the drag's release from the page.
  const POINT edge = atRightEdge();
  ASSERT_NO_FATAL_FAILURE(gesture(edge, "fenro:resize:e-resize", {50, 30}));
  EXPECT_EQ(sides(rect()), sides({dragged.left, dragged.top, dragged.right + 50, dragged.bottom}));
}

TEST_F(DragAndResizeUnderWine, AfterTheSystemsLoopEndsAGestureThePageGetsItsNextPress) {
  openGesturePage();
  ASSERT_NO_FATAL_FAILURE(gesture({kPlaced.left + 140, kPlaced.top + 50}, "fenro:drag", {30, 20}));
  const RECT dragged = rect();
  ASSERT_NO_FATAL_FAILURE(middleClick({dragged.left + 160, dragged.top + 150}));

  ASSERT_NO_FATAL_FAILURE(gesture(atRightEdge(), "fenro:resize:e-resize", {30, 0}));
  const RECT resized = rect();
  ASSERT_NO_FATAL_FAILURE(middleClick({resized.left + 160, resized.top + 150}));
}

}  // namespace
}  // namespace fenro::application
