/*
 * Sends numbered window calls to an application, as a page would, and checks both the reply and
 * what the native window double was asked to do. A runtimeCallApp supplies the application and its
 * windows, callFrom() sends a method number with raw argument text, and shown() turns the reply
 * into one line that starts with json, text or error. Actions are judged by the recorded native
 * calls, queries by state planted in the native window, and file drops by the window event they
 * raise. One test uses an application that is not started, so that its drops stay queued.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/runtime_call_testing.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"

namespace fenro::application {
namespace {

using testing::runtimeCallApp;
using testing::shown;

// The object number sent with each call here; the method numbers in the tables below count within
// this object.
constexpr std::int64_t windowObject = 6;

TEST(WindowObject, EachActionReachesTheNativeWindowOnTheMainThread) {
  runtimeCallApp calls;
  // Method 52 looks its screen up by ID, so a screen "1" has to be laid out before the table runs.
  ASSERT_TRUE(calls.app().Screen.LayoutScreens({testing::testScreen("1", 0, 1920, true)}));
  struct actionCase {
    std::int64_t method;
    std::string args;
    std::string call;  // what the native window was asked
  };
  // Several rows pin down how numbers are converted. A colour part wraps to eight bits (300 - 256
  // = 44), sizes are cut towards zero (800.9 gives 800, -2.9 gives -2), 1e3 counts as the whole
  // number 1000, and a numeric title becomes its text. Method 28 has both values because the
  // native state is the reverse of the idea of enabled: false gives 1, true gives 0.
  const std::vector<actionCase> cases = {
      {1, "", "center"},
      {5, "", "focus"},
      {6, "", "forceReload"},
      {7, "", "fullscreen"},
      {11, "", "hide"},
      {16, "", "maximise"},
      {17, "", "minimise"},
      {19, "", "openDevTools"},
      {21, "", "reload"},
      {24, R"({"x":10,"y":20})", "setPosition 10 20"},
      {25, R"({"alwaysOnTop":true})", "setAlwaysOnTop true"},
      {26, R"({"r":300,"g":2,"b":3,"a":255})", "setBackgroundColour 44,2,3,255"},
      {27, R"({"frameless":true})", "setFrameless true"},
      {28, R"({"enabled":false})", "setFullscreenButtonState 1"},
      {28, R"({"enabled":true})", "setFullscreenButtonState 0"},
      {29, R"({"width":900,"height":700})", "setMaxSize 900 700"},
      {30, R"({"width":300,"height":200})", "setMinSize 300 200"},
      {31, R"({"x":5,"y":6})", "setRelativePosition 5 6"},
      {32, R"({"resizable":false})", "setResizable false"},
      {33, R"({"width":800.9,"height":600})", "setSize 800 600"},
      {33, R"({"width":-2.9,"height":1e3})", "setSize -2 1000"},
      {34, R"({"title":42})", "setTitle 42"},
      {34, R"({"title":"Reports"})", "setTitle Reports"},
      {35, R"({"zoom":1.5})", "setZoom 1.5"},
      {36, "", "show"},
      {38, "", "fullscreen"},
      {39, "", "maximise"},
      {40, "", "setFrameless true"},
      {45, "", "zoom"},
      {46, "", "zoomIn"},
      {47, "", "zoomOut"},
      {48, "", "zoomReset"},
      {49, "", "snapAssist"},
      {51, "", "print"},
      {52, R"({"screenID":1})", "centerOnScreen 1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new window for each case keeps state set by one action, such as fullscreen, from changing
    // what a later one does.
    auto window = calls.window("w" + std::to_string(n++));
    auto& native = calls.native(*window);
    // Calls recorded while the window was being set up would otherwise be searched along with
    // those of the action.
    native.clearCalls();
    EXPECT_EQ(shown(calls.callFrom(*window, windowObject, c.method, c.args)), "json {}")
        << c.method << " " << c.args;
    std::vector<std::string> made = native.calls();
    // Looks for the expected call among those made instead of comparing the whole list, so an
    // action may ask the native window for other things as well.
    EXPECT_NE(std::find(made.begin(), made.end(), c.call), made.end())
        << c.method << " " << c.args << " asked " << ::testing::PrintToString(made);
    EXPECT_TRUE(native.callsOffMainThread().empty()) << c.method;
  }
}

TEST(WindowObject, QueriesAnswerTheWindowsStateAsJSONAndItsNameAsText) {
  runtimeCallApp calls;
  auto window = calls.window("reports");
  auto screen = std::make_shared<Screen>(testing::testScreen("7", 0, 1920, true));
  // Plants the state in the native half, so a right answer has to come from there and not from the
  // options the window was made with.
  calls.native(*window).change([&](testing::recordingWebviewImpl::state& s) {
    s.x = 30;
    s.y = 40;
    s.width = 800;
    s.height = 600;
    s.zoom = 1.25;
    s.focused = true;
    s.maximised = true;
    s.screen = screen;
  });
  // The values are chosen to expose mix-ups: width and height differ, x and y differ, and method
  // 20 must answer 10 less on each axis than method 0. Object keys are expected in alphabetical
  // order, which is how nlohmann::json stores them by default, and only method 18 answers as text.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, R"(json {"x":30,"y":40})"},
      {20, R"(json {"x":20,"y":30})"},
      {37, R"(json {"height":600,"width":800})"},
      {10, "json 600"},
      {44, "json 800"},
      {9, "json 1.25"},
      {12, "json true"},
      {13, "json false"},
      {14, "json true"},
      {15, "json false"},
      {22, "json true"},
      {18, "text reports"},
      {8, R"(json {"Bounds":{"Height":1080,"Width":1920,"X":0,"Y":0},"ID":"7","IsPrimary":true,)"
          R"("Name":"DISPLAY","PhysicalBounds":{"Height":1080,"Width":1920,"X":0,"Y":0},)"
          R"("PhysicalWorkArea":{"Height":1080,"Width":1920,"X":0,"Y":0},"Rotation":0.0,)"
          R"("ScaleFactor":1.0,"Size":{"Height":1080,"Width":1920},)"
          R"("WorkArea":{"Height":1080,"Width":1920,"X":0,"Y":0},"X":0,"Y":0})"},
  };
  for (const auto& [method, want] : cases) {
    EXPECT_EQ(shown(calls.callFrom(*window, windowObject, method)), want) << method;
  }
}

TEST(WindowObject, TheFirstMissingOrInvalidArgumentFailsTheCallAndLeavesTheWindowAlone) {
  runtimeCallApp calls;
  auto window = calls.window("main");
  auto& native = calls.native(*window);
  struct argumentCase {
    std::int64_t method;
    std::string args;
    std::string key;
  };
  // Arguments are checked in a fixed order and the first bad one is named: [800,600] and "not
  // json" hold neither key, and both report width. Values are not coerced here, so "800" is no
  // number, 1 is no boolean, and null counts as invalid. 1e10 is refused because it is outside the
  // 32-bit range.
  const std::vector<argumentCase> cases = {
      {33, R"({"width":800})", "height"},
      {33, R"({"width":"800","height":600})", "width"},
      {33, R"([800,600])", "width"},
      {33, "not json", "width"},
      {24, R"({"x":1e10,"y":0})", "x"},
      {24, R"({"x":null,"y":0})", "x"},
      {26, R"({"r":1,"g":2,"b":3})", "a"},
      {26, R"({"r":true,"g":2,"b":3,"a":4})", "r"},
      {28, R"({"enabled":1})", "enabled"},
      {25, R"({"alwaysOnTop":"true"})", "alwaysOnTop"},
      {34, R"({})", "title"},
      {35, R"({"zoom":"2"})", "zoom"},
      {52, R"({})", "screenID"},
  };
  for (const auto& c : cases) {
    native.clearCalls();
    EXPECT_EQ(shown(calls.callFrom(*window, windowObject, c.method, c.args)),
              "error Invalid window call: missing or invalid argument '" + c.key + "'")
        << c.method << " " << c.args;
    // No native call at all may be made, even when an earlier argument was good, as with the valid
    // width beside a missing height.
    EXPECT_TRUE(native.calls().empty()) << c.method << " " << c.args;
  }
  EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 53)),
            "error Invalid window call: Unknown method 53");
  // A screen ID sent as text is accepted as an argument, just as the number 1 is in the actions
  // test; here it is the lookup that fails.
  EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 52, R"({"screenID":"9"})")),
            "error Invalid window call: screen not found: 9");
}

TEST(WindowObject, DroppedFilesReachTheWindowsFilesDroppedEvent) {
  runtimeCallApp calls;
  auto window = calls.window("main");
  testing::seenList<std::string> seen;
  // The handler flattens the event into one string, so a single comparison covers the files, the
  // position and the element details.
  window->OnWindowEvent(
      events::Common::WindowFilesDropped, [&](const std::shared_ptr<WindowEvent>& e) {
        std::string text;
        for (const auto& f : e->Context()->DroppedFiles()) text += f + ";";
        auto target = e->Context()->DropTargetDetails();
        // The target is tested before use because a drop can arrive without element details.
        if (target) {
          text += fmt::format("{},{} #{} .{} {}", target->X, target->Y, target->ElementID,
                              target->ClassList.at(1), target->Attributes.at("data-kind"));
        }
        seen.add(text);
      });
  EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 50,
                                 R"({"FileNames":["C:\\a.txt","C:\\b.txt"],"x":12,"y":34,)"
                                 R"("elementDetails":{"id":"drop","classList":["zone","wide"],)"
                                 R"("attributes":{"data-kind":"files"}}})")),
            "json {}");
  // The reply does not wait for the event, so the test has to. ASSERT stops it before get()[0]
  // would read an empty list.
  ASSERT_TRUE(seen.waitSize(1));
  EXPECT_EQ(seen.get()[0], "C:\\a.txt;C:\\b.txt;12,34 #drop .wide files");
  EXPECT_NE(calls.log().find("[DragDropDebug] processWindowMethod: Decoded payload from 'args'"),
            std::string::npos);

  // Each message gives the path to the bad value from the outside in, down to the element index
  // inside classList.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"filenames":"a.txt"})",
       "field \"filenames\": cannot read a JSON string as std::vector<string>"},
      {R"({"x":"12"})", "field \"x\": cannot read a JSON string as int32"},
      {R"([1])", "cannot read a JSON array as the record file drop"},
      {R"({"elementDetails":{"classList":[1]}})",
       "field \"elementDetails\": field \"classList\": element 0: cannot read 1 as string"},
  };
  for (const auto& [args, why] : bad) {
    EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 50, args)),
              "error Invalid window call: error decoding file drop payload: " + why)
        << args;
  }
}

TEST(WindowObject, ADropTheQueueCannotTakeFailsAtOnce) {
  // Not started: nothing reads the drop queue, which holds five.
  testing::runningApp r({});
  auto window = r.app->Window.NewWithOptions(testing::named("main"));
  // Calls the message processor directly, naming the window by both name and ID, since this test
  // has no runtimeCallApp to do it.
  auto drop = [&] {
    return shown(r.app->messageProcessor->HandleRuntimeCallWithIDs(
        conc::Background(), {.Object = windowObject,
                             .Method = 50,
                             .Args = Args(R"({"filenames":["C:\\a.txt"]})"),
                             .WebviewWindowName = "main",
                             .WebviewWindowID = window->ID()}));
  };
  const std::string refused =
      "error Invalid window call: file drop not taken: the drop queue is full or closed";
  // An answer of json {} means only that the drop was queued. Five fit; the sixth must be refused
  // at once, because waiting for room would hang with no reader.
  for (int n = 0; n < 5; ++n) EXPECT_EQ(drop(), "json {}") << n;
  EXPECT_EQ(drop(), refused) << "a full queue";
  r.app->queues().dragAndDropQueue.Close();
  EXPECT_EQ(drop(), refused) << "a closed queue";
}

// A window whose screen and printing fail.
class failingWindow final : public testing::inertWindow {
 public:
  std::string Name() const override { return "failing"; }
  unsigned ID() const override { return 9001; }
  Result<std::shared_ptr<Screen>> GetScreen() override {
    return std::unexpected(fenro::Error("screen not found for window"));
  }
  Result<> Print() override { return std::unexpected(fenro::Error("no printer")); }
};

TEST(WindowObject, ScreenAndPrintFailuresAreAnsweredWithTheirCause) {
  runtimeCallApp calls;
  auto window = std::make_shared<failingWindow>();
  // This window was not made by the window manager, so it is added by hand for the call to find
  // it.
  calls.app().Window.Add(window);
  EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 8)),
            "error Window.GetScreen failed: screen not found for window");
  EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 51)),
            "error Window.Print failed: no printer");
  // A file drop needs a real WebviewWindow, so another kind of window is refused even with a
  // decodable payload.
  EXPECT_EQ(shown(calls.callFrom(*window, windowObject, 50, "{}")),
            "error Invalid window call: target window is not a WebviewWindow");
}

}  // namespace
}  // namespace fenro::application
