// Webview windows under Wine: real Win32 windows of the platform application hosting the stand-in
// webview runtime, read back through Win32 and the stand-in's recordings.

#include "framework/pkg/application/window/webview_window_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "framework/pkg/application/core/queues.hpp"
#include "framework/pkg/application/core/windows_app_windows.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_windows_testing.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/dcomp/testing.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::named;
namespace fs = std::filesystem;
namespace standin = ::harness::webview2;
using standin::callKind;
using standin::viewField;

// Wine's DirectComposition makes no device: the stand-in's serves, from before the first use.
const bool servedDirectComposition = harness::dcomp::serveDirectComposition();

using testing::callsOf;
using testing::control;
using testing::readCallText;

// Reading a window long sends no message, so the tests may call this from their own thread while
// the main thread owns the window.
LONG_PTR style(HWND h) {
  return GetWindowLongPtrW(h, GWL_STYLE);
}
LONG_PTR exStyle(HWND h) {
  return GetWindowLongPtrW(h, GWL_EXSTYLE);
}
::RECT rectOf(HWND h) {
  ::RECT r{};
  // The rectangle is in screen coordinates with right and bottom exclusive, so right - left is the
  // outer width, frame included.
  GetWindowRect(h, &r);
  return r;
}

// A mouse message to a composition-hosted window and the one input it sends the runtime.
struct mouseRow {
  const char* name;
  // For client messages the runtime gets the same number back as the kind; for non-client ones it
  // is translated, so WM_NCLBUTTONDOWN over the close button is expected as WM_LBUTTONDOWN.
  UINT message;
  WPARAM wParam;
  // Holds client coordinates for the client mouse messages, but screen coordinates for the wheel
  // and the non-client messages, as Win32 defines them.
  LPARAM lParam;
  double sent[5];  // kind, virtual keys, mouse data, x, y
};

// The calls of `kind` as their first text, in order.
std::vector<std::wstring> textsOf(callKind kind) {
  // Text 0 is the URL for a navigation and the method or event name for a DevTools call, so one
  // helper serves both kinds.
  std::vector<std::wstring> out;
  for (const std::int32_t i : callsOf(kind)) out.push_back(readCallText(i, 0));
  return out;
}

// An asset server that serves nothing: what request cancellation needs is that there is one.
class idleAssetServer final : public AssetServer {
 public:
  void ServeHTTP(internal::httpmodel::ResponseWriter&,
                 const internal::httpmodel::Request&) override {}
  // The request is dropped unanswered; the tests that install this server look only at the calls
  // made to the runtime.
  void ServeWebViewRequest(const std::shared_ptr<webViewAssetRequest>&) override {}
  void AttachServiceHandler(const std::string&, internal::httpmodel::Handler) override {}
};

// An application on the Windows platform with the stand-in runtime, its main thread a thread of
// its own; windows made through the framework's own road.
class Windows : public testing::standInWindows {
 protected:
  // Sends each message on the main thread and reads what reached the runtime around it, so that
  // no other input slips in between.
  template <std::size_t N>
  void expectMouseInputs(HWND h, const mouseRow (&rows)[N]) {
    // An ASSERT that fails in here leaves this function alone: the remaining rows are skipped, but
    // the calling test goes on.
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      const std::vector<std::int32_t> calls = onMain([&] {
        // The count before the send marks where this message's calls begin. SendMessageW to a
        // window of the same thread returns only after its procedure has run, so the calls up to
        // the new count are the ones made meanwhile.
        const std::int32_t before = control().callCount();
        SendMessageW(h, row.message, row.wParam, row.lParam);
        std::vector<std::int32_t> made;
        for (std::int32_t i = before; i < control().callCount(); ++i) {
          // Calls of other kinds that the message causes are passed over; only mouse input counts
          // towards the single call expected.
          if (control().callKindAt(i) == static_cast<std::int32_t>(callKind::mouseInputSent)) {
            made.push_back(i);
          }
        }
        return made;
      });
      ASSERT_EQ(calls.size(), 1u);
      for (std::int32_t i = 0; i < 5; ++i) {
        // The numbers are small integers held as doubles, so the exact comparison is sound: one
        // wheel notch down is -120 on both sides.
        EXPECT_EQ(control().callNumber(calls[0], i), row.sent[i]) << "number " << i;
      }
    }
  }
};

// Each row opens its own window, checks whether it is visible before the page completes, completes
// the navigation and only then runs its check on the main thread.
TEST_F(Windows, CreationFromOptionsGivesTheRealStylesRectangleAndState) {
  struct row {
    const char* name;
    // Applied after the name and title are set, so a row states only what differs from the plain
    // window.
    std::function<void(WebviewWindowOptions&)> set;
    std::function<void(HWND)> check;
  };
  const row rows[] = {
      {"plain", [](WebviewWindowOptions&) {},
       [](HWND h) {
         // The plain row is the baseline for the others: it has the frame, caption and taskbar
         // bits that later rows expect to be gone.
         EXPECT_NE(style(h) & WS_THICKFRAME, 0);
         EXPECT_NE(style(h) & WS_CAPTION, 0);
         EXPECT_NE(exStyle(h) & WS_EX_APPWINDOW, 0);
         EXPECT_EQ(exStyle(h) & WS_EX_TOPMOST, 0);
         EXPECT_TRUE(IsWindowVisible(h));
       }},
      {"always on top", [](WebviewWindowOptions& o) { o.AlwaysOnTop = true; },
       [](HWND h) { EXPECT_NE(exStyle(h) & WS_EX_TOPMOST, 0); }},
      {"disabled resize", [](WebviewWindowOptions& o) { o.DisableResize = true; },
       [](HWND h) { EXPECT_EQ(style(h) & WS_THICKFRAME, 0); }},
      {"hidden on taskbar", [](WebviewWindowOptions& o) { o.Windows.HiddenOnTaskbar = true; },
       [](HWND h) {
         // WS_EX_TOOLWINDOW keeps a window off the taskbar while WS_EX_APPWINDOW forces it on, so
         // the one must replace the other rather than join it.
         EXPECT_NE(exStyle(h) & WS_EX_TOOLWINDOW, 0);
         EXPECT_EQ(exStyle(h) & WS_EX_APPWINDOW, 0);
       }},
      {"hidden", [](WebviewWindowOptions& o) { o.Hidden = true; },
       [](HWND h) { EXPECT_FALSE(IsWindowVisible(h)); }},
      // Placed without activation: Wine restores a minimised window that activation reaches.
      {"minimised",
       [](WebviewWindowOptions& o) {
         o.StartState = WindowStates::Minimised;
         o.InitialPosition = WindowXY;
         o.X = 10;
         o.Y = 10;
       },
       [](HWND h) { EXPECT_TRUE(IsIconic(h)); }},
      {"maximised", [](WebviewWindowOptions& o) { o.StartState = WindowStates::Maximised; },
       [](HWND h) { EXPECT_TRUE(IsZoomed(h)); }},
      {"maximised without resizing",
       [](WebviewWindowOptions& o) {
         o.StartState = WindowStates::Maximised;
         o.DisableResize = true;
       },
       [](HWND h) { EXPECT_FALSE(IsZoomed(h)); }},
      {"fullscreen", [](WebviewWindowOptions& o) { o.StartState = WindowStates::Fullscreen; },
       [](HWND h) {
         EXPECT_NE(style(h) & WS_POPUP, 0);
         // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so zero here means that neither bit
         // is left.
         EXPECT_EQ(style(h) & WS_CAPTION, 0);
         // GetMonitorInfoW fails unless cbSize is filled in first, which the initialiser does.
         MONITORINFO info{sizeof(info)};
         GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY), &info);
         const ::RECT r = rectOf(h);
         // The comparison is with rcMonitor and not rcWork: fullscreen covers the taskbar's strip
         // as well.
         EXPECT_EQ(r.left, info.rcMonitor.left);
         EXPECT_EQ(r.right, info.rcMonitor.right);
         EXPECT_EQ(r.bottom, info.rcMonitor.bottom);
       }},
      {"frameless", [](WebviewWindowOptions& o) { o.Frameless = true; },
       [](HWND h) {
         // The client area covers the whole window, one pixel more at the bottom.
         ::RECT window{}, client{};
         GetWindowRect(h, &window);
         GetClientRect(h, &client);
         // A client rectangle starts at 0, 0, so its right and bottom are already the width and
         // height. For a window 300 high the bottom expected below is 301.
         EXPECT_EQ(client.right, window.right - window.left);
         EXPECT_EQ(client.bottom, window.bottom - window.top + 1);
       }},
      {"placed",
       [](WebviewWindowOptions& o) {
         o.InitialPosition = WindowXY;
         o.X = 40;
         o.Y = 30;
         o.Width = 500;
         o.Height = 300;
       },
       [](HWND h) {
         const ::RECT r = rectOf(h);
         EXPECT_EQ(r.left, 40);
         EXPECT_EQ(r.top, 30);
         // Width and Height are outer sizes: the frame lies within the 500 by 300 and is not added
         // to it.
         EXPECT_EQ(r.right - r.left, 500);
         EXPECT_EQ(r.bottom - r.top, 300);
       }},
      {"size limits",
       [](WebviewWindowOptions& o) {
         // Only one minimum and one maximum are given, so the check can tell a limit that is
         // applied from one that is left alone.
         o.MinWidth = 300;
         o.MaxHeight = 500;
       },
       [](HWND h) {
         MINMAXINFO info{};
         // Recognisable starting values: an axis without a limit must come back as it went in,
         // here 2 for the minimum height and 3000 for the maximum width.
         info.ptMinTrackSize = {1, 2};
         info.ptMaxTrackSize = {3000, 3000};
         EXPECT_EQ(SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
         EXPECT_EQ(info.ptMinTrackSize.x, 300);  // 96 DPI under Wine
         EXPECT_EQ(info.ptMinTrackSize.y, 2);
         EXPECT_EQ(info.ptMaxTrackSize.x, 3000);
         EXPECT_EQ(info.ptMaxTrackSize.y, 500);
       }},
  };
  // The runtime numbers its views in order of creation and does not reuse the number of a
  // destroyed one, so the index runs on over the rows.
  int view = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    WebviewWindowOptions options = testing::named(r.name);
    options.Title = r.name;
    r.set(options);
    auto window = open(options);
    HWND h = hwndOf(window);
    ASSERT_NE(h, nullptr);
    // Created invisible: shown by the first completed navigation.
    const bool shownByState =
        options.StartState == WindowStates::Minimised ||
        options.StartState == WindowStates::Fullscreen ||
        (options.StartState == WindowStates::Maximised && !options.DisableResize);
    // Minimised, fullscreen and maximised windows are made visible by entering their state.
    // Maximised with DisableResize never enters it, so that row still waits for its page like the
    // plain one.
    EXPECT_EQ(IsWindowVisible(h) != FALSE, shownByState);
    if (options.StartState == WindowStates::Minimised) {
      // A minimised window must be iconic before its page completes; the row's own check then
      // shows that the completion did not restore it.
      EXPECT_TRUE(IsIconic(h));
    }
    completeNavigation(view++);
    // The check returns void, so the comma gives the lambda an int to hand back through onMain.
    onMain([&] { return r.check(h), 0; });
    window->destroy();
  }
}

TEST_F(Windows, FirstNavigationGoesToTheURLAndItsCompletionShowsTheWindow) {
  WebviewWindowOptions options = testing::named("nav");
  options.URL = "https://example.test/start";
  // Turned on so that the flags script has a line with a known value to look for.
  options.EnableFileDrop = true;
  auto window = open(options);
  // The recorder is in place before the completion is fired below, so the event cannot be missed.
  auto seen = recordEvents(window, {events::Windows::WebViewNavigationCompleted});
  HWND h = hwndOf(window);
  ASSERT_TRUE(eventually([&] { return navigated(); }));
  const auto navigations = callsOf(callKind::navigate);
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(readCallText(navigations[0], 0), L"https://example.test/start");
  // The navigation has been asked for but not completed, and until it is the window must not
  // appear.
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(onMain([&] { return nativeOf(window).navigationHasCompleted(); }));

  completeNavigation();
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(control().viewValue(0, viewField::isVisible), 1);
  // The event arrives on its own task after completeNavigation returns, hence the wait.
  ASSERT_TRUE(seen->waitSize(1));
  // The flags script follows every completed navigation.
  ASSERT_TRUE(eventually([&] { return !callsOf(callKind::scriptExecuted).empty(); }));
  // The newest executed script is read, as the flags script is the one that follows the
  // completion.
  const std::wstring flags = readCallText(callsOf(callKind::scriptExecuted).back(), 0);
  EXPECT_NE(flags.find(L"window._fenro.flags.enableFileDrop = true;"), std::wstring::npos);
  // The webview is a child of the window and fills its client area.
  EXPECT_EQ(control().viewValue(0, viewField::parentWindow),
            static_cast<double>(reinterpret_cast<std::uintptr_t>(h)));
  ::RECT client{};
  GetClientRect(h, &client);
  // Bounds and client rectangle both start at 0, 0, so equal right and bottom edges mean that the
  // webview fills the client area.
  EXPECT_EQ(control().viewValue(0, viewField::boundsRight), client.right);
  EXPECT_EQ(control().viewValue(0, viewField::boundsBottom), client.bottom);
}

TEST_F(Windows, WithoutAStartUpScriptRequestCancellationIsSetUpBeforeTheFirstNavigation) {
  onMain([&] {
    // The server has to be in place before the window opens, because the set-up happens on the way
    // to the first navigation. It is set on the main thread, where the window code runs.
    app->assets = std::make_shared<idleAssetServer>();
    return true;
  });
  // The capability is unknown until a runtime has been created; opening the window below is what
  // turns it to true.
  EXPECT_FALSE(app->Capabilities().HasNativeDrag);
  WebviewWindowOptions options = testing::named("cancellable");
  // A path without a host is resolved against the application's own origin, which gives the full
  // localhost URL expected below.
  options.URL = "/settings.html";
  auto window = open(options);
  ASSERT_TRUE(eventually([&] { return !callsOf(callKind::navigate).empty(); }));
  EXPECT_EQ(textsOf(callKind::navigate),
            std::vector<std::wstring>{L"http://fenro.localhost/settings.html"});
  EXPECT_TRUE(app->Capabilities().HasNativeDrag) << "the runtime's capabilities are kept";

  EXPECT_EQ(textsOf(callKind::devToolsEventSubscribed),
            (std::vector<std::wstring>{L"Network.requestWillBeSent", L"Runtime.bindingCalled",
                                       L"Runtime.executionContextDestroyed",
                                       L"Runtime.executionContextsCleared", L"Fetch.requestPaused",
                                       L"Network.loadingFailed", L"Network.loadingFinished",
                                       L"Target.attachedToTarget", L"Target.detachedFromTarget"}));
  // The whole sequence is compared, order included: an enable or binding call that is added,
  // dropped or moved in the set-up has to be changed here too.
  const std::vector<std::int32_t> setUp = callsOf(callKind::devToolsMethodCalled);
  std::vector<std::wstring> methods;
  for (const std::int32_t i : setUp) methods.push_back(readCallText(i, 0));
  EXPECT_EQ(methods,
            (std::vector<std::wstring>{L"Network.enable", L"Runtime.enable", L"Runtime.addBinding",
                                       L"Page.enable", L"Page.addScriptToEvaluateOnNewDocument",
                                       L"Fetch.enable", L"Target.setAutoAttach"}));
  ASSERT_FALSE(setUp.empty());
  // Calls of all kinds share one running index, so a larger index means a later call even between
  // different kinds. Interception must be complete before the page can send its first request.
  EXPECT_GT(callsOf(callKind::navigate)[0], setUp.back()) << "navigated before the set-up ended";

  // A paused asset request is continued with its tracking header.
  EXPECT_EQ(
      onMain([] {
        return control().fireDevToolsEvent(
            0, L"Fetch.requestPaused", L"",
            LR"({"requestId":"f-1","networkId":"n-1","request":{"headers":{"Accept":"*/*"}}})");
      }),
      1);
  // The set-up made seven method calls, so the eighth is the answer to the paused request.
  ASSERT_TRUE(eventually([&] { return callsOf(callKind::devToolsMethodCalled).size() == 8; }));
  const std::int32_t resumed = callsOf(callKind::devToolsMethodCalled).back();
  EXPECT_EQ(readCallText(resumed, 0), L"Fetch.continueRequest");
  // Text 0 of a DevTools call is the method's name and text 1 its parameters as JSON.
  EXPECT_NE(readCallText(resumed, 1).find(L"\"X-Fenro-Request-Id\""), std::wstring::npos)
      << readCallText(resumed, 1);

  // Destroying the window takes interception back and ends the subscriptions.
  window->destroy();
  // The recording outlives the window. Only calls with an index above the continued request belong
  // to the tear-down, which leaves out the set-up's own Target.setAutoAttach.
  std::vector<std::wstring> after;
  for (const std::int32_t i : callsOf(callKind::devToolsMethodCalled)) {
    if (i > resumed) after.push_back(readCallText(i, 0));
  }
  EXPECT_EQ(after, (std::vector<std::wstring>{L"Runtime.removeBinding", L"Target.setAutoAttach",
                                              L"Fetch.disable"}));
}

TEST_F(Windows, AStartUpScriptIsRegisteredBeforeTheFirstNavigationAndGetsNoCancellation) {
  onMain([&] {
    // The asset server is present here too, so a missing server cannot be the reason why no
    // cancellation is set up.
    app->assets = std::make_shared<idleAssetServer>();
    return true;
  });
  WebviewWindowOptions options = testing::named("scripted");
  options.URL = "https://example.test/chat";
  options.JS = "window.koravel = 1;";
  auto window = open(options);
  ASSERT_TRUE(eventually([&] { return !callsOf(callKind::navigate).empty(); }));
  EXPECT_EQ(textsOf(callKind::navigate), std::vector<std::wstring>{L"https://example.test/chat"});
  std::vector<std::int32_t> registered;
  for (const std::int32_t i : callsOf(callKind::scriptAdded)) {
    // Scripts are matched on their whole text, so others registered on the same webview do not
    // count.
    if (readCallText(i, 0) == L"window.koravel = 1;") registered.push_back(i);
  }
  ASSERT_EQ(registered.size(), 1u);
  // The smaller index is the earlier call: a script registered after the navigation could miss the
  // first document.
  EXPECT_LT(registered[0], callsOf(callKind::navigate)[0]);
  EXPECT_TRUE(callsOf(callKind::devToolsEventSubscribed).empty());
  EXPECT_TRUE(callsOf(callKind::devToolsMethodCalled).empty());
}

TEST_F(Windows, HTMLIsShownWithTheDocumentScript) {
  WebviewWindowOptions options = testing::named("html");
  options.HTML = "<p>hi</p>";
  // The quotes are there on purpose: the CSS ends up inside a JavaScript string literal and would
  // end it early if they were not escaped.
  options.CSS = "p{color:\"red\"}";
  auto window = open(options);
  ASSERT_TRUE(eventually([&] { return navigated(); }));
  const auto shown = callsOf(callKind::navigateToString);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(readCallText(shown[0], 0).find(L"<p>hi</p>"), std::wstring::npos);
  int documentScripts = 0;
  for (const std::int32_t i : callsOf(callKind::scriptAdded)) {
    const std::wstring script = readCallText(i, 0);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix and
    // skips the other registered scripts.
    if (script.rfind(L"; addEventListener(", 0) != 0) continue;
    ++documentScripts;
    // With the C++ escapes removed, the text looked for is innerHTML="p{color:\"red\"}", the CSS
    // quotes having gained a backslash each.
    EXPECT_NE(script.find(L"innerHTML=\"p{color:\\\"red\\\"}\""), std::wstring::npos) << script;
  }
  EXPECT_EQ(documentScripts, 1);
  // A window given HTML hands it over as a string and makes no URL navigation beside it.
  EXPECT_TRUE(callsOf(callKind::navigate).empty());
}

TEST_F(Windows, HTMLWithAStartUpScriptRegistersTheScriptOnce) {
  WebviewWindowOptions options = testing::named("html-scripted");
  options.HTML = "<p>hi</p>";
  // A script with a visible effect when it is run twice: a second registration would leave the
  // counter at 2 instead of 1.
  options.JS = "window.koravel = (window.koravel || 0) + 1;";
  auto window = open(options);
  ASSERT_TRUE(eventually([&] { return !callsOf(callKind::navigateToString).empty(); }));
  int registered = 0;
  for (const std::int32_t i : callsOf(callKind::scriptAdded)) {
    // Searched for anywhere in the text, so a copy embedded in a larger registered script is
    // counted as well.
    if (readCallText(i, 0).find(L"window.koravel") != std::wstring::npos) ++registered;
  }
  EXPECT_EQ(registered, 1);
}

TEST_F(Windows, AWindowShownBeforeItsPageCompletesRevealsTheWebviewAfterAWhile) {
  auto window = open(testing::named("slow"));
  HWND h = hwndOf(window);
  // Hiding first makes the Show below a real change of state, while no navigation has completed.
  window->Hide();
  ASSERT_EQ(control().viewValue(0, viewField::isVisible), 0);
  // Taken before Show, so the measured time can only be longer than the real delay and the lower
  // bound below stays valid.
  const auto started = std::chrono::steady_clock::now();
  window->Show();
  EXPECT_TRUE(IsWindowVisible(h));
  // The window itself appears at once; only the webview is held back, as its page has not
  // completed.
  EXPECT_EQ(control().viewValue(0, viewField::isVisible), 0);
  ASSERT_TRUE(eventually([&] { return control().viewValue(0, viewField::isVisible) == 1; }, 10s));
  // The reveal must come from the timed fallback: an immediate one would fail here, and one that
  // takes longer than 10 seconds has already failed the wait above.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
  // The page completing later shows what is already shown.
  completeNavigation();
  EXPECT_EQ(control().viewValue(0, viewField::isVisible), 1);
}

TEST_F(Windows, ProcedurePostsTheWindowsEvents) {
  using namespace events::Windows;
  WebviewWindowOptions options = testing::named("events");
  // A short quiet period keeps the test quick while still joining the burst of posted moves into
  // one event.
  options.Windows.WindowDidMoveDebounceMS = 30;
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);
  auto seen = recordEvents(window, {WindowDidMove, WindowMinimise, WindowUnMinimise, WindowRestore,
                                    WindowMaximise, WindowActive, WindowDPIChanged});

  // Works on a snapshot of the recorder and looks at one event id, so unrelated events that arrive
  // in between do not disturb the result.
  auto count = [&](unsigned id) {
    const auto got = seen->get();
    return std::count(got.begin(), got.end(), id);
  };
  // A burst of moves is one event after the quiet period. (Another program's window on the shared
  // desktop may activate this one meanwhile: its activation is not what is counted here.)
  for (int i = 0; i < 5; ++i) PostMessageW(h, WM_MOVE, 0, MAKELPARAM(10 + i, 10));
  ASSERT_TRUE(eventually([&] { return count(WindowDidMove) >= 1; }));
  EXPECT_EQ(count(WindowDidMove), 1);
  // Cleared between the sections so that every count below starts from nothing.
  seen->clear();

  // The messages are sent by hand instead of resizing the window, which fixes the order of states:
  // minimised, restored, minimised, maximised.
  onMain([&] { return SendMessageW(h, WM_SIZE, SIZE_MINIMIZED, 0); });
  onMain([&] { return SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300)); });
  onMain([&] { return SendMessageW(h, WM_SIZE, SIZE_MINIMIZED, 0); });
  // Leaving the minimised state counts as un-minimising whatever comes next. The restore gives the
  // first WindowUnMinimise and this maximise the second, hence the 2 expected below.
  onMain([&] { return SendMessageW(h, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(800, 600)); });
  // Each event is dispatched on a task of its own: wait for all that the four sizes make.
  ASSERT_TRUE(eventually([&] {
    return count(WindowMaximise) == 1 && count(WindowUnMinimise) == 2 &&
           count(WindowMinimise) == 2 && count(WindowRestore) >= 1;
  }));
  std::vector<unsigned> sizes = seen->get();
  // Each event is dispatched on its own; the pairs keep their order per posting.
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), WindowMinimise), 2);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), WindowUnMinimise), 2);
  EXPECT_GE(std::count(sizes.begin(), sizes.end(), WindowRestore), 1);
  EXPECT_EQ(std::count(sizes.begin(), sizes.end(), WindowMaximise), 1);
  // The webview follows the new client size.
  EXPECT_EQ(control().viewValue(0, viewField::boundsRight), 800);
  // 800 by 600 is the size that the last WM_SIZE carried in its lParam.
  EXPECT_EQ(control().viewValue(0, viewField::boundsBottom), 600);
  seen->clear();

  onMain([&] { return SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0); });
  ASSERT_TRUE(seen->waitSize(1));
  // The activation also records the window as the application's current one.
  EXPECT_EQ(dynamic_cast<windowsApp*>(app->impl())->currentWindowID.load(), window->ID());
  seen->clear();

  // A DPI change moves the window to the suggested rectangle.
  ::RECT suggested{60, 70, 60 + 640, 70 + 480};
  // The message carries a pointer to the test's own rectangle, so it is sent and not posted: the
  // rectangle stays valid until the send returns. Both DPI values are 96, which leaves the move as
  // the only visible change.
  onMain([&] {
    return SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  });
  // The move also posts its size events; the order of dispatch between events is not fixed.
  ASSERT_TRUE(eventually([&] {
    const auto got = seen->get();
    return std::find(got.begin(), got.end(), WindowDPIChanged) != got.end();
  }));
  const ::RECT r = rectOf(h);
  EXPECT_EQ(r.left, 60);
  EXPECT_EQ(r.top, 70);
  // The suggested rectangle is given by its edges: 60 to 700 across makes the width 640.
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 480);
}

TEST_F(Windows, CloseIsVetoedByAHookAndOtherwiseDestroysTheWindow) {
  auto window = open(testing::named("close"));
  completeNavigation();
  HWND h = hwndOf(window);
  // Atomic because the test changes it on its own thread while the hook reads it on another.
  std::atomic<bool> veto{true};
  // Gets one entry for each run of the hook, so the test can wait until the vetoed close has
  // actually been asked about.
  testing::seenList<int> closing;
  window->RegisterHook(events::Common::WindowClosing, [&](const std::shared_ptr<WindowEvent>& e) {
    closing.add(1);
    if (veto.load()) e->Cancel();
  });
  // Released with the window's application-event listeners.
  auto token = std::make_shared<int>(1);
  // The only strong reference moves into the listener below, so this expires exactly when the
  // listener is destroyed.
  std::weak_ptr<int> held = token;
  window->onApplicationEvent(
      events::Windows::APMSuspend,
      [token = std::move(token)](const std::shared_ptr<ApplicationEvent>&) {});

  // Posted, so that the close comes through the message loop as a click on the close button would.
  PostMessageW(h, WM_CLOSE, 0, 0);
  ASSERT_TRUE(closing.waitSize(1));
  // The close went no further than the hook.
  EXPECT_TRUE(onMain([&] { return IsWindow(h) != FALSE; }));
  EXPECT_FALSE(window->isDestroyed());

  veto.store(false);
  PostMessageW(h, WM_CLOSE, 0, 0);
  // The second close is not vetoed and runs on the main thread some time after the post, so the
  // handle is polled there.
  ASSERT_TRUE(eventually([&] { return onMain([&] { return IsWindow(h) == FALSE; }); }));
  EXPECT_TRUE(window->isDestroyed());
  // Letting go of the listeners may come after the handle has gone, hence a wait of its own.
  EXPECT_TRUE(eventually([&] { return held.expired(); }));
}

TEST_F(Windows, AWindowTheSystemDestroysGoesTheDestroyRoad) {
  auto window = open(testing::named("gone"));
  completeNavigation();
  HWND h = hwndOf(window);
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> held = token;
  window->onApplicationEvent(
      events::Windows::APMSuspend,
      [token = std::move(token)](const std::shared_ptr<ApplicationEvent>&) {});
  // Only the thread that created a window may destroy it, so the call goes through onMain. It goes
  // past the framework's own destroy and close, as the system would.
  onMain([&] { return DestroyWindow(h); });
  // Needs no wait: Windows delivers the destruction messages inside DestroyWindow, so the window
  // is marked before onMain returns.
  EXPECT_TRUE(window->isDestroyed());
  EXPECT_TRUE(eventually([&] { return held.expired(); }));
  // Operations find no window any more.
  EXPECT_EQ(window->NativeWindow(), nullptr);
}

TEST_F(Windows, AModalWindowDisablesItsOwnerUntilItCloses) {
  auto owner = open(testing::named("owner"));
  // Views are numbered in the order of opening: 0 is the owner's and 1 the modal's.
  completeNavigation(0);
  auto modal = open(testing::named("modal"));
  completeNavigation(1);
  HWND ownerH = hwndOf(owner);
  HWND modalH = hwndOf(modal);

  owner->AttachModal(modal);
  // GW_OWNER reads the native owner relation, which AttachModal has to set on a window that
  // already exists.
  EXPECT_EQ(onMain([&] { return GetWindow(modalH, GW_OWNER); }), ownerH);
  EXPECT_FALSE(IsWindowEnabled(ownerH));
  EXPECT_TRUE(IsWindowVisible(modalH));

  PostMessageW(modalH, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return onMain([&] { return IsWindow(modalH) == FALSE; }); }));
  // Read without a wait: the owner has to be enabled again by the time the modal's handle is gone,
  // or it would be left unable to take input.
  EXPECT_TRUE(IsWindowEnabled(ownerH));
  EXPECT_FALSE(owner->isDestroyed());

  // A window that is gone changes nothing.
  owner->AttachModal(modal);
  // The modal object is still held here, but its native window is gone; attaching it must not
  // disable the owner, as nothing would be left to enable it again.
  EXPECT_TRUE(IsWindowEnabled(ownerH));
}

TEST_F(Windows, AWindowDroppedWithoutDestroyTakesItsNativeWindowAlong) {
  auto window = NewWindow(*app, testing::named("dropped"));
  window->Run();
  // The handle is taken while the window can still be asked for it; after the reset it is the only
  // way to see what became of the native window.
  HWND h = hwndOf(window);
  ASSERT_NE(h, nullptr);
  window.reset();
  // Dropping the last pointer only starts the clean-up; the native window goes later on the main
  // thread, so it is polled.
  ASSERT_TRUE(eventually([&] { return onMain([&] { return IsWindow(h) == FALSE; }); }));
  // The application's loop still runs.
  EXPECT_TRUE(InvokeSync(*app, [] {}));
}

// Dropped off the main thread, the record goes at once; its window and webview, which the
// main thread cleans up later, must not reach it in between.
TEST_F(Windows, AWindowDroppedOffTheMainThreadIsNotReachedBeforeItsCleanUp) {
  WebviewWindowOptions options = testing::named("dropped off main");
  // With a minimum width, WM_GETMINMAXINFO shows whether the procedure reached the record: it
  // answers 300 if so and leaves the 1 that was sent in if not.
  options.MinWidth = 300;
  // The binding does the same for the webview's key callback: F7 is taken only while the record
  // can be asked for its bindings.
  options.KeyBindings["F7"] = [](const std::shared_ptr<Window>&) {};
  auto window = NewWindow(*app, options);
  window->Run();
  completeNavigation();
  HWND h = hwndOf(window);
  ASSERT_NE(h, nullptr);
  auto* platform = dynamic_cast<windowsApp*>(app->impl());
  ASSERT_NE(platform, nullptr);
  // On the main thread: what the window procedure and the webview's key callback answer.
  struct answers {
    bool windowThere = false;
    // 300 while the record is reached, 1 when the message passes it by.
    LONG minTrackWidth = 0;
    // The window's id when the activation was attributed to it, 0 when it was not.
    unsigned currentWindow = 0;
    // Starts at -1 so that a callback that never wrote its answer differs from 0, not handled, and
    // 1, handled.
    std::int32_t keyHandled = -1;
  };
  // Captures the handle and the platform by value but not the window: holding the window would
  // keep alive the very record whose absence is probed.
  const auto probe = [h, platform] {
    answers a;
    a.windowThere = IsWindow(h) != FALSE;
    MINMAXINFO info{};
    info.ptMinTrackSize = {1, 2};
    SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    a.minTrackWidth = info.ptMinTrackSize.x;
    // Cleared first, so that an id read afterwards can come only from the activation sent on the
    // next line.
    platform->currentWindowID.store(0);
    SendMessageW(h, WM_ACTIVATE, WA_ACTIVE, 0);
    a.currentWindow = platform->currentWindowID.load();
    standin::acceleratorKeyEvent f7{0, VK_F7, 0, 1, 65, 0, 0, 0, 0};
    control().fireAcceleratorKeyPressed(0, &f7, &a.keyHandled);
    return a;
  };
  // Kept for the comparison below.
  const unsigned id = window->ID();
  // A first run with the record alive shows that the probe can tell the difference; without it the
  // negative answers later on would prove nothing.
  const answers live = onMain(probe);
  EXPECT_EQ(live.minTrackWidth, 300);
  EXPECT_EQ(live.currentWindow, id);
  EXPECT_EQ(live.keyHandled, 1);

  // The record goes with its last holder: the window's lane holds it too while it hands out the
  // events the probe raised.
  ASSERT_TRUE(eventually([&] { return window.use_count() == 1; }));
  // Copies of a Cell share one state, so the copy captured by the held task delivers its value to
  // the Wait below.
  conc::Cell<answers> seen;
  conc::Cell<void> dropped;
  // The order matters here. The main thread is held first, then the window is dropped, then the
  // thread is let go and probes. The clean-up that the drop leaves to the main thread therefore
  // cannot run before the probe.
  testing::holdMainThread(*app, dropped, [seen, probe] { seen.Set(probe()); });
  window.reset();
  dropped.Set();
  // Blocks until the probe has run on the main thread, so the checks below see a complete answer.
  const answers gone = seen.Wait();
  EXPECT_TRUE(gone.windowThere) << "the clean-up ran before the main thread was let go";
  EXPECT_EQ(gone.minTrackWidth, 1) << "the window procedure reached the dropped record";
  EXPECT_EQ(gone.currentWindow, 0u) << "the window procedure reached the dropped record";
  EXPECT_EQ(gone.keyHandled, 0) << "the webview's callback reached the dropped record";
  ASSERT_TRUE(eventually([&] { return onMain([&] { return IsWindow(h) == FALSE; }); }));
  // The webview goes with the native window: its controller must end up closed and not merely let
  // go.
  EXPECT_TRUE(eventually([&] { return control().viewValue(0, viewField::closed) == 1; }));
}

TEST_F(Windows, FocusHandedOutByThePageComesBackWithTab) {
  auto window = open(testing::named("tab"));
  completeNavigation();
  HWND h = hwndOf(window);
  // Creation and the first navigation may already have moved focus, so the checks count from here
  // instead of from zero.
  const std::size_t movesBefore = callsOf(callKind::focusMoved).size();
  std::int32_t handled = 0;
  // Reason 1 is the runtime's "next": the user tabbed past the page's last element.
  onMain([&] { return control().fireMoveFocusRequested(0, 1, &handled); });
  EXPECT_EQ(handled, 1);
  // Tab on the host moves focus back into the page's first element.
  EXPECT_EQ(onMain([&] { return SendMessageW(h, WM_KEYDOWN, VK_TAB, 0); }), 0);
  const auto moves = callsOf(callKind::focusMoved);
  ASSERT_EQ(moves.size(), movesBefore + 1);
  // The same reason goes back in, so focus enters at the page's start.
  EXPECT_EQ(control().callNumber(moves.back(), 0), 1);
  // Only once: the next Tab is the page's own key.
  onMain([&] { return SendMessageW(h, WM_KEYDOWN, VK_TAB, 0); });
  // The first Tab used up the pending hand-out, so the count must not have grown again.
  EXPECT_EQ(callsOf(callKind::focusMoved).size(), movesBefore + 1);
  // A programmatic move is not the page tabbing out.
  onMain([&] { return control().fireMoveFocusRequested(0, 0, &handled); });
  // The variable still held 1 from the first request, so 0 shows that this one was answered and
  // declined.
  EXPECT_EQ(handled, 0);
}

TEST_F(Windows, BackgroundEraseIsAnsweredForEveryBackgroundType) {
  WebviewWindowOptions options = testing::named("transparent");
  options.BackgroundType = 1;
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);
  // The device context is taken, used and released on one thread, as ReleaseDC must be called on
  // the thread that called GetDC.
  const LRESULT erased = onMain([&] {
    HDC dc = GetDC(h);
    const LRESULT r = SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(h, dc);
    return r;
  });
  // A non-zero answer tells Windows that the background is dealt with, so it does not paint the
  // class brush over a transparent window.
  EXPECT_EQ(erased, 1);
  EXPECT_NE(exStyle(h) & WS_EX_NOREDIRECTIONBITMAP, 0);
  // The webview's own background is clear.
  EXPECT_EQ(control().viewValue(0, viewField::defaultBackgroundColor), 0);
}

TEST_F(Windows, KeyBindingsTakeKeysAndAnUnboundAltF4Closes) {
  WebviewWindowOptions options = testing::named("keys");
  // Declared before the window and therefore destroyed after it, since the binding refers to it.
  std::atomic<int> pressed{0};
  options.KeyBindings["F5"] = [&](const std::shared_ptr<Window>&) { ++pressed; };
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);
  onMain([&] { return SendMessageW(h, WM_KEYDOWN, VK_F5, 0); });
  // The binding does not run inside the message but on a task of its own, so its effect is waited
  // for.
  EXPECT_TRUE(eventually([&] { return pressed.load() == 1; }));
  // A key inside the webview reaches the same bindings.
  EXPECT_TRUE(onMain([&] { return nativeOf(window).processKeyBinding(VK_F5); }));
  // The result tells the caller whether the key was taken; F6 has no binding and stays with the
  // page.
  EXPECT_FALSE(onMain([&] { return nativeOf(window).processKeyBinding(VK_F6); }));
  EXPECT_TRUE(eventually([&] { return pressed.load() == 2; }));

  // Alt+F4 without a binding asks the window to close, through the close protocol.
  onMain([&] {
    // Keyboard state belongs to a thread, so it is changed in the same main-thread call that sends
    // the key.
    BYTE state[256]{};
    GetKeyboardState(state);
    // The high bit of an entry means that the key is down.
    state[VK_MENU] = 0x80;
    SetKeyboardState(state);
    // Sent and not posted: a posted key would be handled after Alt has been released again below.
    const LRESULT r = SendMessageW(h, WM_SYSKEYDOWN, VK_F4, 0);
    // Put back so that later messages on this thread do not see Alt held.
    state[VK_MENU] = 0;
    SetKeyboardState(state);
    return r;
  });
  ASSERT_TRUE(eventually([&] { return onMain([&] { return IsWindow(h) == FALSE; }); }));
  EXPECT_TRUE(window->isDestroyed());
}

TEST_F(Windows, OperationsReachWin32) {
  WebviewWindowOptions options = testing::named("ops");
  options.InitialPosition = WindowXY;
  options.X = 20;
  options.Y = 20;
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);

  // The two non-ASCII letters show that the UTF-8 title is converted to UTF-16 and not copied byte
  // by byte.
  window->SetTitle("Grüße");
  wchar_t title[32]{};
  GetWindowTextW(h, title, 32);
  EXPECT_EQ(std::wstring(title), L"Grüße");

  window->SetSize(420, 310);
  window->SetPosition(33, 44);
  // Read back through the framework first and through Win32 below, so a mistake shared by setter
  // and getter would still show.
  EXPECT_EQ(window->Size(), (std::pair{420, 310}));
  EXPECT_EQ(window->Position(), (std::pair{33, 44}));
  const ::RECT r = rectOf(h);
  EXPECT_EQ(r.left, 33);
  EXPECT_EQ(r.right - r.left, 420);

  window->SetAlwaysOnTop(true);
  EXPECT_NE(exStyle(h) & WS_EX_TOPMOST, 0);
  EXPECT_TRUE(window->IsAlwaysOnTop());
  window->SetAlwaysOnTop(false);
  EXPECT_EQ(exStyle(h) & WS_EX_TOPMOST, 0);
  EXPECT_FALSE(window->IsAlwaysOnTop());

  window->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(window->IsDisabled());
  window->SetEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(h));
  EXPECT_FALSE(window->IsDisabled());

  window->SetResizable(false);
  EXPECT_EQ(style(h) & WS_THICKFRAME, 0);
  window->SetResizable(true);
  EXPECT_NE(style(h) & WS_THICKFRAME, 0);

  window->SetIgnoreMouseEvents(true);
  EXPECT_TRUE(window->IsIgnoreMouseEvents());
  // Both bits are compared at once, as letting the mouse through takes the two styles together.
  EXPECT_EQ(exStyle(h) & (WS_EX_LAYERED | WS_EX_TRANSPARENT), WS_EX_LAYERED | WS_EX_TRANSPARENT);
  window->SetIgnoreMouseEvents(false);
  EXPECT_FALSE(window->IsIgnoreMouseEvents());

  window->SetMaximiseButtonState(ButtonDisabled);
  EXPECT_EQ(style(h) & WS_MAXIMIZEBOX, 0);
  window->SetMaximiseButtonState(ButtonEnabled);
  EXPECT_NE(style(h) & WS_MAXIMIZEBOX, 0);
  window->SetCloseButtonState(ButtonHidden);
  // Hiding the close button removes WS_SYSMENU, since Win32 ties the button to the system menu.
  EXPECT_EQ(style(h) & WS_SYSMENU, 0);
  window->SetCloseButtonState(ButtonEnabled);
  EXPECT_NE(style(h) & WS_SYSMENU, 0);

  window->Minimise();
  EXPECT_TRUE(window->IsMinimised());
  // Each state is left again before the next is entered, so every check starts from the normal
  // window.
  window->UnMinimise();
  EXPECT_FALSE(window->IsMinimised());
  window->Maximise();
  EXPECT_TRUE(window->IsMaximised());
  EXPECT_TRUE(IsZoomed(h));
  window->UnMaximise();
  EXPECT_FALSE(IsZoomed(h));

  window->Fullscreen();
  EXPECT_TRUE(window->IsFullscreen());
  EXPECT_NE(style(h) & WS_POPUP, 0);
  window->UnFullscreen();
  EXPECT_FALSE(window->IsFullscreen());
  EXPECT_NE(style(h) & WS_CAPTION, 0);
  // The size from before fullscreen must come back: the 420 by 310 set above has survived
  // minimising, maximising and fullscreen.
  EXPECT_EQ(window->Size(), (std::pair{420, 310}));

  window->Hide();
  EXPECT_FALSE(IsWindowVisible(h));
  // Hiding the window also hides the webview. Its page has completed by now, so the Show below
  // reveals both at once.
  EXPECT_EQ(control().viewValue(0, viewField::isVisible), 0);
  window->Show();
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(control().viewValue(0, viewField::isVisible), 1);

  window->SetZoom(0.5);
  // A zoom below 1.0 is raised to 1.0, so 0.5 reads back as 1.0 and the ZoomIn that follows starts
  // from there and gives 1.05.
  EXPECT_DOUBLE_EQ(window->GetZoom(), 1.0);
  window->ZoomIn();
  EXPECT_DOUBLE_EQ(window->GetZoom(), 1.05);
  window->ZoomReset();
  EXPECT_DOUBLE_EQ(window->GetZoom(), 1.0);

  window->SetURL("https://example.test/next");
  const auto navigations = callsOf(callKind::navigate);
  ASSERT_FALSE(navigations.empty());
  EXPECT_EQ(readCallText(navigations.back(), 0), L"https://example.test/next");
}

TEST_F(Windows, PageDeclaredRegionsAreHitTestedAtPoints) {
  // Checked first: composition hosting needs a working device, and a failure to load it would
  // otherwise show up only as a puzzling fallback.
  ASSERT_TRUE(servedDirectComposition) << "the stand-in DirectComposition could not be loaded";
  WebviewWindowOptions options = testing::named("regions");
  options.Frameless = true;
  options.Windows.WebView2CompositionHosting = true;
  options.InitialPosition = WindowXY;
  options.X = 100;
  options.Y = 100;
  options.Width = 400;
  options.Height = 300;
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);
  // Checked before the regions are set, so that a hosting failure is not mistaken for a hit-test
  // failure.
  ASSERT_TRUE(onMain([&] { return nativeOf(window).chromium()->CompositionControllerReady(); }))
      << "the window fell back to window hosting";
  onMain([&] {
    // A region is a name and its left, top, right and bottom edges in client pixels. The two
    // overlap from 360 to 400, so the point 380, 20 lies in both and must be answered as close and
    // not as caption.
    nativeOf(window).setNonClientHitTestRegions(
        {{"caption", 0, 0, 400, 40}, {"close", 360, 0, 400, 40}});
    return 0;
  });
  auto hitAt = [&](int clientX, int clientY) {
    // WM_NCHITTEST carries screen coordinates, so the client point is converted before it is
    // packed.
    POINT p{clientX, clientY};
    ClientToScreen(h, &p);
    return onMain([&] { return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)); });
  };
  EXPECT_EQ(hitAt(100, 20), HTCAPTION);
  EXPECT_EQ(hitAt(380, 20), HTCLOSE);
  // The regions end at 40, so a point at 200 down belongs to the page.
  EXPECT_EQ(hitAt(200, 200), HTCLIENT);
  // A navigation clears the page's regions.
  onMain([&] {
    std::int32_t cancel = 0;
    // Raised as the runtime would at the start of a navigation; the regions belonged to the old
    // document.
    return control().fireNavigationStarting(0, L"https://example.test/", 0, &cancel);
  });
  EXPECT_EQ(hitAt(100, 20), HTCLIENT);
}

TEST_F(Windows, CompositionHostingSendsTheWindowsMouseToTheRuntime) {
  ASSERT_TRUE(servedDirectComposition) << "the stand-in DirectComposition could not be loaded";
  WebviewWindowOptions options = testing::named("composed mouse");
  options.Windows.WebView2CompositionHosting = true;
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);
  ASSERT_TRUE(onMain([&] { return nativeOf(window).chromium()->CompositionControllerReady(); }));
  EXPECT_EQ(control().viewValue(0, viewField::isComposition), 1);
  // A root visual target must have been handed over, or the composed page would have nowhere to be
  // drawn.
  EXPECT_NE(control().viewValue(0, viewField::rootVisualTarget), 0);

  POINT screen{30, 40};
  // Turns client point 30, 40 into screen coordinates for the wheel row, whose expected input
  // holds 30 and 40 again.
  ASSERT_TRUE(ClientToScreen(h, &screen));
  const mouseRow rows[] = {
      {"move", WM_MOUSEMOVE, MK_SHIFT, MAKELPARAM(12, 34), {WM_MOUSEMOVE, MK_SHIFT, 0, 12, 34}},
      {"left down",
       WM_LBUTTONDOWN,
       MK_LBUTTON,
       MAKELPARAM(5, 6),
       {WM_LBUTTONDOWN, MK_LBUTTON, 0, 5, 6}},
      {"left up", WM_LBUTTONUP, 0, MAKELPARAM(5, 6), {WM_LBUTTONUP, 0, 0, 5, 6}},
      // The wheel's point comes in screen coordinates and reaches the page in client ones.
      {"wheel",
       WM_MOUSEWHEEL,
       MAKEWPARAM(MK_CONTROL, -WHEEL_DELTA),
       MAKELPARAM(screen.x, screen.y),
       {WM_MOUSEWHEEL, MK_CONTROL, -WHEEL_DELTA, 30, 40}},
      {"x down",
       WM_XBUTTONDOWN,
       MAKEWPARAM(MK_XBUTTON2, XBUTTON2),
       MAKELPARAM(7, 8),
       {WM_XBUTTONDOWN, MK_XBUTTON2, XBUTTON2, 7, 8}},
      {"x up",
       WM_XBUTTONUP,
       MAKEWPARAM(0, XBUTTON2),
       MAKELPARAM(7, 8),
       {WM_XBUTTONUP, 0, XBUTTON2, 7, 8}},
      {"leave", WM_MOUSELEAVE, 0, 0, {WM_MOUSELEAVE, 0, 0, 0, 0}},
  };
  // The rows run in order, so each button release follows its press and the capture can be checked
  // as free afterwards.
  expectMouseInputs(h, rows);
  EXPECT_EQ(onMain([] { return GetCapture(); }), nullptr) << "the buttons' capture was let go";
}

TEST_F(Windows, PageCaptionButtonsUnderCompositionHostingAreClickedInThePage) {
  ASSERT_TRUE(servedDirectComposition) << "the stand-in DirectComposition could not be loaded";
  WebviewWindowOptions options = testing::named("composed caption");
  options.Frameless = true;
  options.Windows.WebView2CompositionHosting = true;
  options.Width = 400;
  options.Height = 300;
  auto window = open(options);
  completeNavigation();
  HWND h = hwndOf(window);
  ASSERT_TRUE(onMain([&] { return nativeOf(window).chromium()->CompositionControllerReady(); }));
  onMain([&] {
    // Covers the last 40 pixels of the 400 wide window, where a page would draw its own close
    // button.
    nativeOf(window).setNonClientHitTestRegions({{"close", 360, 0, 400, 40}});
    return 0;
  });
  // The middle of the close region, in client coordinates until the next call converts it.
  POINT screen{380, 20};
  ASSERT_TRUE(ClientToScreen(h, &screen));
  const LPARAM at = MAKELPARAM(screen.x, screen.y);
  // The page draws the button: it gets the press and the release at the client point, while the
  // window holds the capture in between.
  const mouseRow rows[] = {
      {"hover", WM_NCMOUSEMOVE, HTCLOSE, at, {WM_MOUSEMOVE, 0, 0, 380, 20}},
      {"press", WM_NCLBUTTONDOWN, HTCLOSE, at, {WM_LBUTTONDOWN, MK_LBUTTON, 0, 380, 20}},
  };
  // In these messages wParam holds the hit-test code and not key flags, so the MK_LBUTTON of the
  // press has to be supplied during the translation.
  expectMouseInputs(h, rows);
  // Checked between the two sets of rows: the press has been sent and the release has not, so the
  // window must hold the mouse.
  EXPECT_EQ(onMain([] { return GetCapture(); }), h);
  const mouseRow release[] = {
      {"release", WM_NCLBUTTONUP, HTCLOSE, at, {WM_LBUTTONUP, 0, 0, 380, 20}},
      {"leave", WM_NCMOUSELEAVE, 0, 0, {WM_MOUSELEAVE, 0, 0, 0, 0}},
  };
  expectMouseInputs(h, release);
  // The release gives the capture back; were it kept, the window would go on receiving all mouse
  // input.
  EXPECT_EQ(onMain([] { return GetCapture(); }), nullptr);
}

TEST_F(Windows, AFailedCompositionStepFallsBackToAWindowHostedWebviewThatNavigates) {
  ASSERT_TRUE(servedDirectComposition) << "the stand-in DirectComposition could not be loaded";
  // Set before the window opens, as the failing step is part of creating the webview.
  control().setCompositionFailure(standin::compositionStep::rootVisualTarget, E_INVALIDARG);
  WebviewWindowOptions options = testing::named("fallen back");
  options.Windows.WebView2CompositionHosting = true;
  auto window = open(options);
  // The composition controller that came first was closed; the window-hosted one serves.
  ASSERT_EQ(onMain([] { return control().viewCount(); }), 2);
  // The fallback is view 1, so the completion goes to that one and not to the closed first view.
  completeNavigation(1);
  EXPECT_FALSE(onMain([&] { return nativeOf(window).chromium()->CompositionControllerReady(); }));
  EXPECT_EQ(control().viewValue(0, viewField::isComposition), 1);
  // The abandoned controller must be closed, or a second webview would stay behind in the same
  // window.
  EXPECT_EQ(control().viewValue(0, viewField::closed), 1);
  EXPECT_EQ(control().viewValue(1, viewField::isComposition), 0);

  window->SetURL("https://example.test/after-fallback");
  const auto navigations = callsOf(callKind::navigate);
  ASSERT_FALSE(navigations.empty());
  // The navigation has to go to the view that serves now, not to the one left behind by the
  // fallback.
  EXPECT_EQ(control().callViewAt(navigations.back()), 1);
  EXPECT_EQ(readCallText(navigations.back(), 0), L"https://example.test/after-fallback");
}

// Permission answers: from the window's table when it has one, else every request allowed.
TEST_F(Windows, PermissionRequestsAreAnsweredFromTheWindowsTableOrAllowed) {
  WebviewWindowOptions restricted;
  // Microphone and camera allowed, notifications denied.
  restricted.Permissions = {{0, 1}, {1, 1}, {3, 2}};
  auto tabled = open(restricted);
  // Opened second and therefore view 1; it has no table, so its requests take the other path.
  auto allowing = open({});
  const auto answer = [&](int view, std::uint32_t kind) {
    return onMain([&] {
      std::int32_t request = -1;
      // Fills in the number of the request, by which the answer is read back. Raising and reading
      // share one main-thread call, so nothing else runs between them.
      control().firePermissionRequested(view, L"https://app.test/", kind, 1, &request);
      return control().permissionState(request);
    });
  };
  // Microphone, camera, geolocation, notifications, clipboard read, an unknown kind: the answer
  // with the table, and without one.
  const std::pair<std::uint32_t, std::pair<int, int>> rows[] = {
      {1, {1, 1}}, {2, {1, 1}}, {3, {0, 1}}, {4, {2, 1}}, {6, {0, 1}}, {0, {0, 1}}};
  for (const auto& [kind, expected] : rows) {
    // Kinds missing from the table get 0, which leaves the decision to the runtime: geolocation,
    // kind 3, gives 0 here and 1 in the window without a table.
    EXPECT_EQ(answer(0, kind), expected.first) << "with a table, kind " << kind;
    EXPECT_EQ(answer(1, kind), expected.second) << "without one, kind " << kind;
  }
}

}  // namespace
}  // namespace fenro::application
