/*
 * Drives webview windows against a recording native half and checks which native calls they make,
 * in which order and on which thread. The tests follow a window through three stages: before Run,
 * where setters change stored options; live, where they reach the native half; and after
 * markAsDestroyed, where many calls stop. Larger tests loop over a table of cases, each naming a
 * lambda to apply and the options or calls expected afterwards. The fixture supplies a started
 * application, an error log and the map from windows to their recorders. A recorder can only be
 * looked up once its window has run, and its call list is cleared between steps so that an
 * expectation covers just the step before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/pkg/application/menu/menu.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/testing/window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"

namespace fenro::application {
namespace {

using calls = std::vector<std::string>;

// A window of another kind: modal attachment only takes webview windows.
class otherWindow final : public testing::inertWindow {};

using testing::errorLog;
using testing::reportingTo;

// The calls whose operation is one of `names`.
calls callsNamed(const testing::recordingWebviewImpl& native,
                 std::initializer_list<std::string_view> names) {
  // Recorded order and repeats are kept, since several tests compare the exact sequence.
  calls found;
  for (const std::string& call : native.calls()) {
    // A call is recorded as its operation, then a space and its arguments, so "setSize 1000 700"
    // gives "setSize". Without a space, find returns npos and substr keeps the whole string, so
    // "maximise" matches too. Names are compared whole: asking for "maximise" does not bring in
    // "unmaximise".
    std::string_view name = std::string_view(call).substr(0, call.find(' '));
    if (std::find(names.begin(), names.end(), name) != names.end()) found.push_back(call);
  }
  return found;
}

// Leaves out unrelated native calls, so the size tests can pin the order of resizing and limiting
// without depending on anything else the window does.
calls sizeCalls(const testing::recordingWebviewImpl& native) {
  return callsNamed(native, {"setSize", "setMinSize", "setMaxSize"});
}

// A side of 0 carries no limit, so a default-constructed value means an unlimited window. The
// defaulted comparison lets a test check the four numbers in one expectation.
struct limits {
  int minWidth = 0;
  int minHeight = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  friend bool operator==(const limits&, const limits&) = default;
};

// Reads the stored options, not the native half, so it also works on a window that has not run.
limits limitsOf(const WebviewWindow& window) {
  auto o = window.options();
  return {o.MinWidth, o.MinHeight, o.MaxWidth, o.MaxHeight};
}

// Found by googletest through the namespace of the type, so a failed comparison prints readable
// limits instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const limits& l) {
  return out << "min " << l.minWidth << "x" << l.minHeight << " max " << l.maxWidth << "x"
             << l.maxHeight;
}

// Every test gets its own application, error log and recorders, so calls and errors cannot leak
// from one test into the next.
class WebviewWindowOperations : public ::testing::Test {
 protected:
  // The recorders are attached to the application before it starts, so windows run by a test find
  // them in place.
  WebviewWindowOperations() : app_(reportingTo(errors_)), natives_(*app_.app) { app_.start(); }

  // A window that has run; its native half reports the window's option size.
  std::shared_ptr<WebviewWindow> running(WebviewWindowOptions options = {}) {
    // The options are moved into the window, so from here on they must be read back through
    // window->options().
    auto window = NewWindow(std::move(options));
    window->Run();
    // The recorder is given its size by hand because the size setters compare against it. With
    // options of 400x300, SetMinSize(500, 0) is expected to grow the window to 500x300, which
    // needs a native width of 400 to start from.
    auto size = std::pair(window->options().Width, window->options().Height);
    native(*window).change([&](testing::recordingWebviewImpl::state& s) {
      s.width = size.first;
      s.height = size.second;
    });
    // Drops the "run" call, so a test sees just the calls it causes itself.
    native(*window).clearCalls();
    return window;
  }

  // Throws for a window that has not run, which fails the test with a reason instead of
  // dereferencing null. Tests that expect no native half ask natives_.of directly.
  testing::recordingWebviewImpl& native(const WebviewWindow& window) {
    testing::recordingWebviewImpl* made = natives_.of(window);
    if (made == nullptr) throw std::logic_error("the window has no native half");
    return *made;
  }

  // Members are built in declaration order: the log must exist before the application that reports
  // to it, and the application before the recorders that attach to it. Destruction runs the other
  // way round. Keep this order when adding members.
  std::shared_ptr<errorLog> errors_ = std::make_shared<errorLog>();
  testing::runningApp app_;
  testing::recordingNativeWindows natives_;
};

// Each case passes through the three stages with the same lambda. Before Run the option changes,
// while live both the option and the native half change, and after destruction the call is
// forwarded or dropped according to liveOnly.
TEST_F(WebviewWindowOperations, SettersStoreBeforeRunAndApplyOnceTheNativeHalfExists) {
  auto screen = std::make_shared<Screen>();
  screen->ID = "s1";
  auto menu = std::make_shared<Menu>("File");
  struct setterCase {
    const char* name;
    std::function<void(WebviewWindow&)> apply;
    // Looks at the stored options alone, so the same check serves before Run and while live.
    std::function<bool(const WebviewWindowOptions&)> stored;
    // The exact text the recorder writes, with values as the native half receives them.
    // SetURL("/settings") is expected as the full address, and button states appear as numbers,
    // such as 1 for ButtonDisabled.
    std::string call;
    bool liveOnly;  // else it reaches the native half after the window was destroyed too
  };
  const std::vector<setterCase> cases = {
      {"SetTitle", [](WebviewWindow& w) { w.SetTitle("Reports"); },
       [](const WebviewWindowOptions& o) { return o.Title == "Reports"; }, "setTitle Reports",
       false},
      {"SetAlwaysOnTop", [](WebviewWindow& w) { w.SetAlwaysOnTop(true); },
       [](const WebviewWindowOptions& o) { return o.AlwaysOnTop; }, "setAlwaysOnTop true", false},
      {"SetResizable", [](WebviewWindow& w) { w.SetResizable(false); },
       [](const WebviewWindowOptions& o) { return o.DisableResize; }, "setResizable false", false},
      {"SetFrameless", [](WebviewWindow& w) { w.SetFrameless(true); },
       [](const WebviewWindowOptions& o) { return o.Frameless; }, "setFrameless true", false},
      {"SetBackgroundColour",
       [](WebviewWindow& w) {
         w.SetBackgroundColour({10, 20, 30, 255});
       },
       [](const WebviewWindowOptions& o) {
         return o.BackgroundColour == RGBA{10, 20, 30, 255};
       },
       "setBackgroundColour 10,20,30,255", false},
      {"SetZoom", [](WebviewWindow& w) { w.SetZoom(1.5); },
       [](const WebviewWindowOptions& o) { return o.Zoom == 1.5; }, "setZoom 1.5", false},
      {"SetHTML", [](WebviewWindow& w) { w.SetHTML("<p>hi</p>"); },
       [](const WebviewWindowOptions& o) { return o.HTML == "<p>hi</p>"; }, "setHTML <p>hi</p>",
       false},
      {"SetURL", [](WebviewWindow& w) { w.SetURL("/settings"); },
       [](const WebviewWindowOptions& o) { return o.URL == "http://fenro.localhost/settings"; },
       "setURL http://fenro.localhost/settings", false},
      {"SetMinimiseButtonState", [](WebviewWindow& w) { w.SetMinimiseButtonState(ButtonDisabled); },
       [](const WebviewWindowOptions& o) { return o.MinimiseButtonState == ButtonDisabled; },
       "setMinimiseButtonState 1", false},
      {"SetMaximiseButtonState", [](WebviewWindow& w) { w.SetMaximiseButtonState(ButtonHidden); },
       [](const WebviewWindowOptions& o) { return o.MaximiseButtonState == ButtonHidden; },
       "setMaximiseButtonState 2", false},
      {"SetCloseButtonState", [](WebviewWindow& w) { w.SetCloseButtonState(ButtonDisabled); },
       [](const WebviewWindowOptions& o) { return o.CloseButtonState == ButtonDisabled; },
       "setCloseButtonState 1", false},
      {"SetMenu", [menu](WebviewWindow& w) { w.SetMenu(menu); },
       [menu](const WebviewWindowOptions& o) { return o.Windows.Menu == menu; }, "setMenu File",
       false},
      {"SetFullscreenButtonState",
       [](WebviewWindow& w) { w.SetFullscreenButtonState(ButtonHidden); },
       [](const WebviewWindowOptions& o) { return o.FullscreenButtonState == ButtonHidden; },
       "setFullscreenButtonState 2", false},
      {"SetRelativePosition", [](WebviewWindow& w) { w.SetRelativePosition(30, 40); },
       [](const WebviewWindowOptions& o) { return o.X == 30 && o.Y == 40; },
       "setRelativePosition 30 40", false},
      {"SetContentProtection", [](WebviewWindow& w) { w.SetContentProtection(true); },
       [](const WebviewWindowOptions& o) { return o.ContentProtectionEnabled; },
       "setContentProtection true", false},
      {"Hide", [](WebviewWindow& w) { w.Hide(); },
       [](const WebviewWindowOptions& o) { return o.Hidden; }, "hide", false},
      {"SetIgnoreMouseEvents", [](WebviewWindow& w) { w.SetIgnoreMouseEvents(true); },
       [](const WebviewWindowOptions& o) { return o.IgnoreMouseEvents; },
       "setIgnoreMouseEvents true", true},
      {"SetScreen", [screen](WebviewWindow& w) { w.SetScreen(screen); },
       [screen](const WebviewWindowOptions& o) { return o.Screen == screen; }, "centerOnScreen s1",
       true},
  };
  // New windows are made for each case, so an option set by one setter cannot satisfy the check of
  // another.
  for (const setterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Before the window runs only the option changes; the native half reads it when it runs.
    auto early = NewWindow({});
    // Guards the case itself: if the default already satisfied the check, the later expectation
    // would pass even with a setter that does nothing.
    ASSERT_FALSE(c.stored(early->options())) << "the default already matches";
    c.apply(*early);
    EXPECT_TRUE(c.stored(early->options()));
    early->Run();
    // "run" must stand alone. A setter call next to it would mean the early change was queued and
    // replayed on top of being read from the options.
    EXPECT_EQ(native(*early).calls(), calls{"run"});

    auto live = running();
    c.apply(*live);
    EXPECT_TRUE(c.stored(live->options()));
    EXPECT_EQ(native(*live).calls(), calls{c.call});

    // Without this the call made while live would still be in the list and hide whether the
    // destroyed window made one.
    native(*live).clearCalls();
    // The recorder stays reachable after the window is marked destroyed, which is what lets the
    // next lines inspect late calls.
    live->markAsDestroyed();
    c.apply(*live);
    EXPECT_EQ(native(*live).calls(), c.liveOnly ? calls{} : calls{c.call});
    EXPECT_EQ(native(*live).callsOffMainThread(), calls{});
  }
}

// These commands have two meanings. Before Run they pick a start option and make no native call;
// on a live window they act at once and leave the start options alone.
TEST_F(WebviewWindowOperations, StateCommandsChooseTheStartBeforeRunAndActOnceLive) {
  struct stateCase {
    const char* name;
    std::function<void(WebviewWindow&)> apply;
    std::function<bool(const WebviewWindowOptions&)> chosen;
    // Minimise, Maximise and Fullscreen appear once, because the second command finds the window
    // already in that state. Center is an action, not a state, so it is repeated.
    calls twiceLive;  // the native calls of applying it twice to a live window
  };
  const std::vector<stateCase> cases = {
      {"Minimise",
       [](WebviewWindow& w) { w.Minimise(); },
       [](const WebviewWindowOptions& o) { return o.StartState == WindowStates::Minimised; },
       {"minimise"}},
      {"Maximise",
       [](WebviewWindow& w) { w.Maximise(); },
       [](const WebviewWindowOptions& o) { return o.StartState == WindowStates::Maximised; },
       {"maximise"}},
      {"Fullscreen",
       [](WebviewWindow& w) { w.Fullscreen(); },
       [](const WebviewWindowOptions& o) { return o.StartState == WindowStates::Fullscreen; },
       {"fullscreen"}},
      {"Center",
       [](WebviewWindow& w) { w.Center(); },
       [](const WebviewWindowOptions& o) { return o.InitialPosition == WindowCentered; },
       {"center", "center"}},
  };
  // The position is set explicitly so that the Center case starts from something other than
  // WindowCentered and its change can be seen.
  const WebviewWindowOptions placed{.InitialPosition = WindowXY, .X = 5, .Y = 6};
  for (const stateCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto early = NewWindow(placed);
    ASSERT_FALSE(c.chosen(early->options()));
    c.apply(*early);
    EXPECT_TRUE(c.chosen(early->options()));
    early->Run();
    EXPECT_EQ(native(*early).calls(), calls{"run"}) << "left to the native half's start";

    // Starts again from the same placement, because the early window's options were changed by the
    // command.
    auto live = running(placed);
    c.apply(*live);
    c.apply(*live);
    EXPECT_EQ(native(*live).calls(), c.twiceLive);
    EXPECT_FALSE(c.chosen(live->options())) << "a live window keeps its start options";
  }
}

// The stored size, the stored limits and the native half must agree after each setter, and the
// native calls must come in an order where the size and the limits do not contradict each other.
TEST_F(WebviewWindowOperations, SizeAndLimitsStayConsistent) {
  struct sizeCase {
    const char* name;
    bool live;
    // Written straight into the recorder's state, and just for live cases, since a window that has
    // not run has no recorder.
    bool fullscreen;
    WebviewWindowOptions options;
    std::function<void(WebviewWindow&)> apply;
    std::pair<int, int> size;  // the stored Width and Height afterwards
    limits after;
    // Holds setSize, setMinSize and setMaxSize calls in order. For a window that has not run it
    // stays empty, and the test checks instead that no native half exists.
    calls native;
  };
  // SetSize moves limits first: going to 1000x700 with a maximum width of 900 gives "setMaxSize
  // 1000 0", then "setSize 1000 700", and the unlimited height stays 0. SetMinSize and SetMaxSize
  // resize first: a 400x300 window given the maximum 0x250 gets "setSize 400 250", then
  // "setMaxSize 0 250", its width untouched because 0 does not limit it. Before Run, a minimum of
  // 1000x700 leaves a stored size of 800x600 as it is.
  const std::vector<sizeCase> cases = {
      {"SetSize before run keeps the limits",
       false,
       false,
       {.Width = 800, .Height = 600, .MinWidth = 400, .MinHeight = 300},
       [](WebviewWindow& w) { w.SetSize(1000, 800); },
       {1000, 800},
       {400, 300, 0, 0},
       {}},
      {"SetMinSize before run stores only the limits",
       false,
       false,
       {.Width = 800, .Height = 600},
       [](WebviewWindow& w) { w.SetMinSize(1000, 700); },
       {800, 600},
       {1000, 700, 0, 0},
       {}},
      {"SetSize raises a smaller maximum before resizing",
       true,
       false,
       {.Width = 800, .Height = 600, .MaxWidth = 900},
       [](WebviewWindow& w) { w.SetSize(1000, 700); },
       {1000, 700},
       {0, 0, 1000, 0},
       {"setMaxSize 1000 0", "setSize 1000 700"}},
      {"SetSize lowers a larger minimum before resizing",
       true,
       false,
       {.Width = 800, .Height = 600, .MinWidth = 600, .MinHeight = 500},
       [](WebviewWindow& w) { w.SetSize(400, 300); },
       {400, 300},
       {400, 300, 0, 0},
       {"setMinSize 400 300", "setSize 400 300"}},
      {"SetSize within the limits applies them again",
       true,
       false,
       {.Width = 800,
        .Height = 600,
        .MinWidth = 300,
        .MinHeight = 200,
        .MaxWidth = 1200,
        .MaxHeight = 900},
       [](WebviewWindow& w) { w.SetSize(1000, 700); },
       {1000, 700},
       {300, 200, 1200, 900},
       {"setMaxSize 1200 900", "setMinSize 300 200", "setSize 1000 700"}},
      {"SetSize while fullscreen changes nothing",
       true,
       true,
       {.Width = 800, .Height = 600},
       [](WebviewWindow& w) { w.SetSize(1000, 700); },
       {800, 600},
       {},
       {}},
      {"SetMinSize grows a live window on the side it limits",
       true,
       false,
       {.Width = 400, .Height = 300},
       [](WebviewWindow& w) { w.SetMinSize(500, 0); },
       {500, 300},
       {500, 0, 0, 0},
       {"setSize 500 300", "setMinSize 500 0"}},
      {"SetMinSize the window already meets only sets the limit",
       true,
       false,
       {.Width = 800, .Height = 600},
       [](WebviewWindow& w) { w.SetMinSize(500, 400); },
       {800, 600},
       {500, 400, 0, 0},
       {"setMinSize 500 400"}},
      {"SetMaxSize shrinks a live window on the side it limits",
       true,
       false,
       {.Width = 400, .Height = 300},
       [](WebviewWindow& w) { w.SetMaxSize(0, 250); },
       {400, 250},
       {0, 0, 0, 250},
       {"setSize 400 250", "setMaxSize 0 250"}},
  };
  for (const sizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<WebviewWindow> window;
    if (c.live) {
      window = running(c.options);
      // Changing the state directly puts the window in fullscreen without going through
      // Fullscreen, which would lift limits and record calls of its own.
      native(*window).change(
          [&](testing::recordingWebviewImpl::state& s) { s.fullscreen = c.fullscreen; });
    } else {
      window = NewWindow(c.options);
    }
    c.apply(*window);
    auto o = window->options();
    EXPECT_EQ(std::pair(o.Width, o.Height), c.size);
    EXPECT_EQ(limitsOf(*window), c.after);
    if (c.live) {
      EXPECT_EQ(sizeCalls(native(*window)), c.native);
      EXPECT_EQ(native(*window).callsOffMainThread(), calls{});
      if (!c.native.empty()) {
        // Size() asks the native half, so this compares it with the stored size checked above.
        // Cases that expect no size call skip it.
        EXPECT_EQ(window->Size(), c.size) << "the native size follows";
      }
    } else {
      // Setting sizes early must not create the native half; that is left to Run.
      EXPECT_EQ(natives_.of(*window), nullptr);
    }
  }
}

// Walks one window through maximising, a restore made behind its back, unmaximising and
// fullscreen. The rule throughout is that the limits are saved at the first lift and that a later
// lift, which reads zeros, does not overwrite them.
TEST_F(WebviewWindowOperations, MaximiseLiftsTheLimitsAndUnMaximiseRestoresThem) {
  auto window =
      running({.Width = 600, .Height = 400, .MinWidth = 300, .MinHeight = 200, .MaxWidth = 800});
  auto& n = native(*window);
  // Keeps the list as it is, so the test has to clear the calls itself before each step it wants
  // to see alone.
  auto steps = [&] {
    return callsNamed(n, {"setSize", "setMinSize", "setMaxSize", "maximise", "unmaximise"});
  };

  // The limits are lifted before the window is maximised, so the maximum width of 800 is no longer
  // in force when it grows.
  window->Maximise();
  EXPECT_EQ(steps(), (calls{"setMinSize 0 0", "setMaxSize 0 0", "maximise"}));
  EXPECT_EQ(limitsOf(*window), limits{}) << "the native half stores the lifted limits";

  // The user restores the window from its caption, then it is maximised again: the limits read 0
  // now and must not replace the saved ones.
  n.change([](testing::recordingWebviewImpl::state& s) { s.maximised = false; });
  n.clearCalls();
  // The limits are already 0, so there is nothing to lift and "maximise" is the single call
  // expected.
  window->Maximise();
  EXPECT_EQ(steps(), calls{"maximise"});

  n.clearCalls();
  window->UnMaximise();
  // The saved limits go back before the window shrinks. The maximum height was never set, so it
  // returns as 0.
  EXPECT_EQ(steps(), (calls{"setMinSize 300 200", "setMaxSize 800 0", "unmaximise"}));
  EXPECT_EQ(limitsOf(*window), (limits{300, 200, 800, 0}));

  n.clearCalls();
  // A second UnMaximise must do nothing at all, not even set the limits again.
  window->UnMaximise();
  EXPECT_EQ(steps(), calls{}) << "not maximised any more";

  // Fullscreen over a maximised window keeps the limits saved by the first lift.
  window->Maximise();
  // This is a second lift on top of the first. Had it saved what it read, UnFullscreen would bring
  // back 0x0 instead of the minimum 300x200 and the maximum 800x0.
  window->Fullscreen();
  EXPECT_EQ(limitsOf(*window), limits{});
  n.clearCalls();
  window->UnFullscreen();
  EXPECT_EQ(limitsOf(*window), (limits{300, 200, 800, 0}));
  EXPECT_EQ(callsNamed(n, {"setMinSize", "setMaxSize", "unfullscreen"}),
            (calls{"setMinSize 300 200", "setMaxSize 800 0", "unfullscreen"}));
  EXPECT_EQ(n.callsOffMainThread(), calls{});
}

// Restore takes off the outermost state and stops. Being minimised comes first, so a minimised
// fullscreen window needs a further Restore to leave fullscreen.
TEST_F(WebviewWindowOperations, RestoreUndoesOneStateAtATime) {
  struct restoreCase {
    const char* name;
    bool minimised, maximised, fullscreen;
    calls native;
  };
  const std::vector<restoreCase> cases = {
      {"minimised fullscreen comes back fullscreen", true, false, true, {"unminimise"}},
      {"minimised maximised comes back maximised", true, true, false, {"unminimise"}},
      {"fullscreen", false, false, true, {"unfullscreen"}},
      {"maximised", false, true, false, {"unmaximise"}},
      {"normal", false, false, false, {}},
  };
  for (const restoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = running();
    auto& n = native(*window);
    // The states are set on the recorder directly, so combinations such as minimised and maximised
    // can be built without the calls that would lead there.
    n.change([&](testing::recordingWebviewImpl::state& s) {
      s.minimised = c.minimised;
      s.maximised = c.maximised;
      s.fullscreen = c.fullscreen;
    });
    window->Restore();
    EXPECT_EQ(callsNamed(n, {"unminimise", "unmaximise", "unfullscreen"}), c.native);
    // Fullscreen survives just where minimising covered it: true for the first case, false for the
    // plain fullscreen case, which Restore has ended, and false for the rest, which never had it.
    EXPECT_EQ(n.current().fullscreen, c.fullscreen && c.minimised);
    EXPECT_EQ(n.callsOffMainThread(), calls{});
  }
}

// Each toggle has to take the same route as the matching pair of commands, including lifting and
// restoring the limits.
TEST_F(WebviewWindowOperations, TogglesSwitchBetweenTheTwoStates) {
  // A single limit is enough to show the lift: it reads "setMaxSize 0 0" on the way in and
  // "setMaxSize 900 0" on the way out.
  auto window = running({.MaxWidth = 900});
  auto& n = native(*window);
  // Unlike a plain filter, this also clears the recorder, so every expectation below covers
  // exactly one toggle. Calling it twice in a row would return an empty list the second time.
  auto steps = [&] {
    auto found = callsNamed(
        n, {"setMaxSize", "maximise", "unmaximise", "fullscreen", "unfullscreen", "setFrameless"});
    n.clearCalls();
    return found;
  };
  window->ToggleMaximise();
  EXPECT_EQ(steps(), (calls{"setMaxSize 0 0", "maximise"}));
  window->ToggleMaximise();
  EXPECT_EQ(steps(), (calls{"setMaxSize 900 0", "unmaximise"}));
  window->ToggleFullscreen();
  EXPECT_EQ(steps(), (calls{"setMaxSize 0 0", "fullscreen"}));
  window->ToggleFullscreen();
  EXPECT_EQ(steps(), (calls{"setMaxSize 900 0", "unfullscreen"}));
  window->ToggleFrameless();
  EXPECT_EQ(steps(), calls{"setFrameless true"});
  window->ToggleFrameless();
  EXPECT_EQ(steps(), calls{"setFrameless false"});
  EXPECT_FALSE(window->options().Frameless);

  // Before the window runs the toggles choose how it starts.
  auto early = NewWindow({});
  early->ToggleFrameless();
  early->ToggleMaximise();
  EXPECT_TRUE(early->options().Frameless);
  EXPECT_EQ(early->options().StartState, WindowStates::Maximised);
}

// Reads each getter through one table at all three stages. GetZoom departs from the zero rule by
// answering 1 before Run, and together with GetBorderSizes it keeps its live answer after
// destruction.
TEST_F(WebviewWindowOperations, GettersAnswerZeroUnlessLive) {
  auto screen = std::make_shared<Screen>();
  screen->ID = "s1";
  // Results are turned into text so that getters with different return types fit in one table.
  auto pair = [](std::pair<int, int> p) { return fmt::format("{},{}", p.first, p.second); };
  auto rect = [](Rect r) { return fmt::format("{},{},{},{}", r.X, r.Y, r.Width, r.Height); };
  struct getterCase {
    const char* name;
    std::function<std::string(WebviewWindow&)> read;
    // Expected text for the same getter at the three stages, in the order the window goes through
    // them.
    std::string notRun, live, destroyed;
  };
  const std::vector<getterCase> cases = {
      {"Bounds", [&](WebviewWindow& w) { return rect(w.Bounds()); }, "0,0,0,0", "40,50,300,200",
       "0,0,0,0"},
      {"PhysicalBounds", [&](WebviewWindow& w) { return rect(w.PhysicalBounds()); }, "0,0,0,0",
       "80,100,600,400", "0,0,0,0"},
      {"Position", [&](WebviewWindow& w) { return pair(w.Position()); }, "0,0", "40,50", "0,0"},
      {"RelativePosition", [&](WebviewWindow& w) { return pair(w.RelativePosition()); }, "0,0",
       "30,40", "0,0"},
      {"Size", [&](WebviewWindow& w) { return pair(w.Size()); }, "0,0", "300,200", "0,0"},
      {"Width", [](WebviewWindow& w) { return fmt::format("{}", w.Width()); }, "0", "300", "0"},
      {"Height", [](WebviewWindow& w) { return fmt::format("{}", w.Height()); }, "0", "200", "0"},
      {"IsMinimised", [](WebviewWindow& w) { return fmt::format("{}", w.IsMinimised()); }, "false",
       "true", "false"},
      {"IsMaximised", [](WebviewWindow& w) { return fmt::format("{}", w.IsMaximised()); }, "false",
       "true", "false"},
      {"IsFullscreen", [](WebviewWindow& w) { return fmt::format("{}", w.IsFullscreen()); },
       "false", "true", "false"},
      {"IsVisible", [](WebviewWindow& w) { return fmt::format("{}", w.IsVisible()); }, "false",
       "true", "false"},
      {"IsFocused", [](WebviewWindow& w) { return fmt::format("{}", w.IsFocused()); }, "false",
       "true", "false"},
      {"IsIgnoreMouseEvents",
       [](WebviewWindow& w) { return fmt::format("{}", w.IsIgnoreMouseEvents()); }, "false", "true",
       "false"},
      {"IsDisabled", [](WebviewWindow& w) { return fmt::format("{}", w.IsDisabled()); }, "false",
       "true", "false"},
      {"IsAlwaysOnTop", [](WebviewWindow& w) { return fmt::format("{}", w.IsAlwaysOnTop()); },
       "false", "true", "false"},
      {"GetScreen",
       [](WebviewWindow& w) -> std::string {
         // An error becomes text that no case expects, so it fails the comparison and shows its
         // message. A successful answer without a screen reads "none".
         auto found = w.GetScreen();
         if (!found) return "error " + found.error().Text();
         return *found ? (*found)->ID : "none";
       },
       "none", "s1", "none"},
      {"NativeWindow",
       [](WebviewWindow& w) -> std::string { return w.NativeWindow() ? "handle" : "null"; }, "null",
       "handle", "null"},
      // These two only need the native half.
      {"GetZoom", [](WebviewWindow& w) { return fmt::format("{}", w.GetZoom()); }, "1", "1.25",
       "1.25"},
      {"GetBorderSizes",
       [](WebviewWindow& w) {
         // The state assigned further down does not mention borders, so 1,2,3,4 are values the
         // recorder supplies itself.
         LRTB b = w.GetBorderSizes();
         return fmt::format("{},{},{},{}", b.Left, b.Right, b.Top, b.Bottom);
       },
       "0,0,0,0", "1,2,3,4", "1,2,3,4"},
  };

  auto window = NewWindow({});
  for (const getterCase& c : cases) EXPECT_EQ(c.read(*window), c.notRun) << c.name;

  window->Run();
  native(*window).change([&](testing::recordingWebviewImpl::state& s) {
    // Replaces the whole state, so fields not named here fall back to their defaults. The recorder
    // reports physical bounds at twice these numbers: 40,50,300,200 is expected as 80,100,600,400.
    s = {.minimised = true,
         .maximised = true,
         .fullscreen = true,
         .visible = true,
         .focused = true,
         .ignoreMouseEvents = true,
         .disabled = true,
         .alwaysOnTop = true,
         .width = 300,
         .height = 200,
         .x = 40,
         .y = 50,
         .zoom = 1.25,
         .screen = screen};
  });
  for (const getterCase& c : cases) EXPECT_EQ(c.read(*window), c.live) << c.name;

  window->markAsDestroyed();
  for (const getterCase& c : cases) EXPECT_EQ(c.read(*window), c.destroyed) << c.name;
  // The handle is read on the calling thread while the other getters go through the main thread.
  // It appears once, for the live pass: before Run there was no native half, and after destruction
  // the window answers null without asking it.
  EXPECT_EQ(native(*window).callsOffMainThread(), calls{"nativeWindow"});
}

// Commands differ from setters in that they store nothing, so one given too early is lost. The
// edit commands also differ in where they run, going straight to the native half on the caller's
// thread.
TEST_F(WebviewWindowOperations, CommandsRunOnTheMainThreadExceptTheEditCommands) {
  struct commandCase {
    const char* name;
    std::function<void(WebviewWindow&)> apply;
    std::string call;
    // Cases leave this out unless the command still reaches the native half after destruction,
    // which here is true for ZoomReset.
    bool liveOnly = true;
  };
  const std::vector<commandCase> cases = {
      {"SetPosition", [](WebviewWindow& w) { w.SetPosition(1, 2); }, "setPosition 1 2"},
      {"SetBounds",
       [](WebviewWindow& w) {
         w.SetBounds({1, 2, 3, 4});
       },
       "setBounds 1 2 3 4"},
      {"SetPhysicalBounds",
       [](WebviewWindow& w) {
         w.SetPhysicalBounds({5, 6, 7, 8});
       },
       "setPhysicalBounds 5 6 7 8"},
      {"Focus", [](WebviewWindow& w) { w.Focus(); }, "focus"},
      {"Flash", [](WebviewWindow& w) { w.Flash(true); }, "flash true"},
      {"SetEnabled", [](WebviewWindow& w) { w.SetEnabled(false); }, "setEnabled false"},
      {"Reload", [](WebviewWindow& w) { w.Reload(); }, "reload"},
      {"ForceReload", [](WebviewWindow& w) { w.ForceReload(); }, "forceReload"},
      {"Zoom", [](WebviewWindow& w) { w.Zoom(); }, "zoom"},
      {"ZoomIn", [](WebviewWindow& w) { w.ZoomIn(); }, "zoomIn"},
      {"ZoomOut", [](WebviewWindow& w) { w.ZoomOut(); }, "zoomOut"},
      {"ZoomReset", [](WebviewWindow& w) { w.ZoomReset(); }, "zoomReset", false},
      {"OpenDevTools", [](WebviewWindow& w) { w.OpenDevTools(); }, "openDevTools"},
      {"Print", [](WebviewWindow& w) { EXPECT_TRUE(w.Print().has_value()); }, "print"},
      {"SnapAssist", [](WebviewWindow& w) { w.SnapAssist(); }, "snapAssist"},
      {"ShowMenuBar", [](WebviewWindow& w) { w.ShowMenuBar(); }, "showMenuBar"},
      {"HideMenuBar", [](WebviewWindow& w) { w.HideMenuBar(); }, "hideMenuBar"},
      {"ToggleMenuBar", [](WebviewWindow& w) { w.ToggleMenuBar(); }, "toggleMenuBar"},
      {"HandleKeyEvent", [](WebviewWindow& w) { w.HandleKeyEvent("Ctrl+A"); },
       "handleKeyEvent Ctrl+A"},
      {"cut", [](WebviewWindow& w) { w.cut(); }, "cut"},
      {"copy", [](WebviewWindow& w) { w.copy(); }, "copy"},
      {"paste", [](WebviewWindow& w) { w.paste(); }, "paste"},
      {"selectAll", [](WebviewWindow& w) { w.selectAll(); }, "selectAll"},
      {"undo", [](WebviewWindow& w) { w.undo(); }, "undo"},
      {"delete", [](WebviewWindow& w) { w.delete_(); }, "delete"},
      {"redo", [](WebviewWindow& w) { w.redo(); }, "redo"},
  };

  // Before the window runs there is nothing to act on, and nothing is kept for later.
  auto early = NewWindow({});
  // The check inside the Print case runs here too, so Print has to report success even with
  // nothing to print.
  for (const commandCase& c : cases) c.apply(*early);
  early->Run();
  EXPECT_EQ(native(*early).calls(), calls{"run"});

  auto window = running();
  auto& n = native(*window);
  for (const commandCase& c : cases) {
    n.clearCalls();
    c.apply(*window);
    // Compares the full list, so a command that made an additional native call would fail as well.
    EXPECT_EQ(n.calls(), calls{c.call}) << c.name;
  }
  n.clearCalls();
  // Issues the whole table in one go, so the off-thread list comes out in table order and contains
  // the edit commands alone.
  for (const commandCase& c : cases) c.apply(*window);
  EXPECT_EQ(n.callsOffMainThread(),
            (calls{"cut", "copy", "paste", "selectAll", "undo", "delete", "redo"}));

  window->markAsDestroyed();
  for (const commandCase& c : cases) {
    n.clearCalls();
    c.apply(*window);
    // The edit commands skip the main thread but not the liveness check, so they fall silent here
    // with the others.
    EXPECT_EQ(n.calls(), c.liveOnly ? calls{} : calls{c.call}) << c.name << " after destroy";
  }
}

TEST_F(WebviewWindowOperations, AttachModalTakesOnlyWebviewWindows) {
  auto window = running();
  auto modal = running();
  // Both a window of another kind and a null one are ignored without a native call. They are tried
  // before the valid modal so that the empty list covers them together.
  window->AttachModal(std::make_shared<otherWindow>());
  window->AttachModal(nullptr);
  EXPECT_EQ(native(*window).calls(), calls{});
  window->AttachModal(modal);
  // The modal is passed on by its ID, which is built into the expected text because it is assigned
  // at run time.
  EXPECT_EQ(native(*window).calls(), calls{fmt::format("attachModal {}", modal->ID())});
  EXPECT_EQ(native(*window).callsOffMainThread(), calls{});
}

TEST_F(WebviewWindowOperations, SetScreenWithoutAScreenChangesNothing) {
  auto screen = std::make_shared<Screen>();
  screen->ID = "s1";
  auto window = running();
  // A screen is set first, so a null that overwrote the option could be told apart from one that
  // was ignored.
  window->SetScreen(screen);
  native(*window).clearCalls();
  window->SetScreen(nullptr);
  EXPECT_EQ(window->options().Screen, screen);
  EXPECT_EQ(native(*window).calls(), calls{});
}

TEST_F(WebviewWindowOperations, SetURLThatDoesNotParseReportsAndStaysWhereItIs) {
  auto window = running({.URL = "http://fenro.localhost/start"});
  // The space makes the address unparsable. The old URL has to stay in the options and the native
  // half must not be told to navigate.
  window->SetURL("/a b");
  EXPECT_EQ(window->options().URL, "http://fenro.localhost/start");
  EXPECT_EQ(native(*window).calls(), calls{});
  // Must hold before the entry is indexed below; an ASSERT leaves the test at once when the log is
  // empty.
  ASSERT_EQ(errors_->get().size(), 1u);
  // Searches within the message, so the text in front of the colon is left open.
  EXPECT_NE(errors_->get()[0].find(": error parsing URL: parse \"/a b\""), std::string::npos)
      << errors_->get()[0];
}

// Show has three outcomes depending on the stage: it runs a window that has not run, reveals a
// live one and ignores a destroyed one.
TEST_F(WebviewWindowOperations, ShowRunsAWindowOrRevealsALiveOne) {
  // Not run yet: Show runs it; the native half reveals it once its page is there.
  auto fresh = NewWindow({});
  fresh->Show();
  ASSERT_TRUE(fresh->isLive());
  EXPECT_EQ(native(*fresh).calls(), calls{"run"});
  EXPECT_EQ(native(*fresh).callsOffMainThread(), calls{});

  auto hidden = running({.Hidden = true});
  hidden->Show();
  // Showing also clears the stored option, so the options agree with what is on screen.
  EXPECT_FALSE(hidden->options().Hidden);
  EXPECT_EQ(native(*hidden).calls(), calls{"show"});
  EXPECT_TRUE(hidden->IsVisible());

  // A destroyed window is not brought back, whether it ran or not.
  hidden->markAsDestroyed();
  native(*hidden).clearCalls();
  hidden->Show();
  EXPECT_EQ(native(*hidden).calls(), calls{});
  auto neverRan = NewWindow({});
  // Destroyed before it ever ran, so Show must not take the path for fresh windows and create a
  // native half.
  neverRan->markAsDestroyed();
  neverRan->Show();
  EXPECT_EQ(natives_.of(*neverRan), nullptr);
}

// Does without the fixture, whose constructor already starts the application.
TEST(WebviewWindowOperationsWithoutLoop, ShowWaitsForThePlatformApplication) {
  testing::runningApp r(Options{});
  testing::recordingNativeWindows natives(*r.app);
  auto window = NewWindow({});
  // The application exists but has not started, so this Show must neither create a native half nor
  // fail.
  window->Show();
  EXPECT_EQ(natives.of(*window), nullptr) << "ran before the application did";
  r.start();
  window->Show();
  ASSERT_NE(natives.of(*window), nullptr);
  // A single "run" shows that the second Show did the work. Had the first been kept and carried
  // out at start, the second would have found a live window and asked for "show".
  EXPECT_EQ(natives.of(*window)->calls(), calls{"run"});
}

TEST_F(WebviewWindowOperations, CloseGoesThroughTheCloseProtocol) {
  auto window = running();
  // running() does not register the window, so it is added here to let the test see it leave the
  // manager.
  app_.app->Window.Add(window);
  window->Close();
  // Close is not required to have finished when it returns, so each effect is polled for instead
  // of being checked once.
  EXPECT_TRUE(testing::eventually([&] { return window->isDestroyed(); }));
  EXPECT_TRUE(
      testing::eventually([&] { return !native(*window).callsStartingWith("close").empty(); }));
  EXPECT_TRUE(testing::eventually([&] { return !app_.app->Window.GetByID(window->ID()).second; }));
}

TEST_F(WebviewWindowOperations, KeyBindingsRunOnATaskOfTheirOwn) {
  auto window = running();
  // The handlers run on another thread, so whatever they touch is atomic.
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  std::atomic<unsigned> sawWindow{0};
  std::atomic<bool> offCaller{false};
  const auto caller = std::this_thread::get_id();
  window->RegisterKeyBinding("ctrl+k", [&](const std::shared_ptr<Window>&) { ++first; });
  // Spelled in another case to show that "ctrl+k" and "CTRL+K" are one binding, and that
  // registering it again replaces the handler instead of adding one.
  WebviewWindow& chained =
      window->RegisterKeyBinding("CTRL+K", [&](const std::shared_ptr<Window>& w) {
        sawWindow = w ? w->ID() : 0;
        offCaller = std::this_thread::get_id() != caller;
        // Counted last, so once the test sees 1 here, the window ID and the thread result are
        // already written.
        ++second;
      });
  EXPECT_EQ(&chained, window.get());
  std::atomic<int> application{0};
  // Competes for the same keys at application level, where it should be reached only if the window
  // has no binding of its own.
  app_.app->KeyBinding.Add("Ctrl+K", [&](const std::shared_ptr<Window>&) { ++application; });

  // True means that a binding was found. Its handler may still be waiting to run, hence the wait
  // on the next line.
  EXPECT_TRUE(window->processKeyBinding("Ctrl+K"));
  ASSERT_TRUE(testing::eventually([&] { return second.load() == 1; }));
  EXPECT_EQ(first.load(), 0) << "the second binding replaces the first";
  EXPECT_EQ(application.load(), 0) << "the window's binding wins";
  EXPECT_EQ(sawWindow.load(), window->ID());
  EXPECT_TRUE(offCaller.load());

  // An unknown key is reported and the call returns normally. Comparing the whole log afterwards
  // also shows that the earlier registrations reported nothing.
  window->RegisterKeyBinding("ctrl+nokey", [&](const std::shared_ptr<Window>&) { ++first; });
  EXPECT_EQ(errors_->get(), calls{"invalid keybinding: 'nokey' is not a valid key"});
  // Bound neither in the window nor in the application, so the keys are left unhandled.
  EXPECT_FALSE(window->processKeyBinding("Ctrl+Q"));
}

TEST_F(WebviewWindowOperations, UnboundKeysGoToTheApplicationBindings) {
  auto window = running();
  // A plain pointer is enough here: the application's handler has finished on this thread by the
  // time processKeyBinding returns.
  std::shared_ptr<Window> got;
  app_.app->KeyBinding.Add("Ctrl+J", [&](const std::shared_ptr<Window>& w) { got = w; });
  EXPECT_TRUE(window->processKeyBinding("Ctrl+J"));
  EXPECT_EQ(got, window) << "the application's binding runs on the caller's task";

  // An application binding may bind keys of the window it was pressed in. The state is shared
  // with the pressing thread, which outlives the test when it hangs.
  auto bound = std::make_shared<std::atomic<int>>(0);
  // The handler registers a binding on the window while processKeyBinding is still running for it.
  // That works only if the window has let go of its bindings before calling out; otherwise the
  // registration would wait forever.
  app_.app->KeyBinding.Add("Ctrl+L", [bound](const std::shared_ptr<Window>& w) {
    std::dynamic_pointer_cast<WebviewWindow>(w)->RegisterKeyBinding(
        "ctrl+m", [bound](const std::shared_ptr<Window>&) { ++*bound; });
  });
  // -1 stands for no answer yet, then 0 or 1 for the returned bool.
  auto answer = std::make_shared<std::atomic<int>>(-1);
  // Pressed on a separate thread so that a deadlock ends in a failed expectation instead of a test
  // run that hangs. The window and the answer are captured by value to stay valid if the thread is
  // left behind.
  std::thread press([window, answer] { *answer = window->processKeyBinding("Ctrl+L") ? 1 : 0; });
  if (!testing::eventually([&] { return answer->load() != -1; }, std::chrono::seconds(5))) {
    // Joining a stuck thread would hang the test, and destroying one that is still joinable ends
    // the process, so it is detached before FAIL returns.
    press.detach();
    FAIL() << "processKeyBinding held the window's bindings while the application's ran";
  }
  press.join();
  EXPECT_EQ(answer->load(), 1);
  // Proves that the binding made from inside the handler took effect. It belongs to the window, so
  // it runs on its own task and the counter has to be polled.
  EXPECT_TRUE(window->processKeyBinding("Ctrl+M"));
  EXPECT_TRUE(testing::eventually([&] { return bound->load() == 1; }));
}

}  // namespace
}  // namespace fenro::application
