/*
 * Drives windows of a running application and checks what events, page scripts and page messages
 * do to hooks, listeners, the error handler and the native half. The fixture starts the
 * application, records native calls and collects reported errors. A typical test opens a window,
 * sends the ready message, clears the recorded calls and then feeds in events or messages. Results
 * are read at once where the work ends before the call returns, and polled where a queue or
 * another thread lies between. To show that something does not happen, tests usually wait a quiet
 * period or push an empty task through the main thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/pkg/application/events/payload_store.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_testing.hpp"
#include "framework/pkg/application/window/webview_window.hpp"
#include "framework/pkg/conc/sync.hpp"
#include "framework/pkg/logging/sink.hpp"
#include "framework/pkg/logging/text_handler.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::application {
namespace {

using testing::named;

using namespace std::chrono_literals;
using testing::eventually;
using testing::recordingWebviewImpl;
using strings = std::vector<std::string>;

// Long enough for a wrongly started task to have shown itself.
constexpr auto kQuiet = 100ms;

using testing::seenList;

// A running application whose windows get recording native halves. Handlers hold their lists
// through shared pointers: the application outlives the test.
class windowApp {
 public:
  // Members are initialised in the order of their declaration, not of this list. The errors list
  // must exist before withErrors captures it, and r_ must exist before natives_ and app take the
  // application out of it. Moving the declarations around would break this.
  explicit windowApp(Options options = {})
      : errors(std::make_shared<seenList<std::string>>()),
        r_(withErrors(std::move(options), errors)),
        natives_(*r_.app),
        app(*r_.app) {
    // Starts last, when the recording native halves are already in place, so no window can run
    // before its calls are recorded.
    r_.start();
  }

  // Registered and running.
  std::shared_ptr<WebviewWindow> open(WebviewWindowOptions options) {
    auto window = NewWindow(std::move(options));
    // Registered before it runs, so that events sent by window ID can find the window as soon as
    // it is running.
    app.Window.Add(window);
    window->Run();
    return window;
  }
  // The page is ready and has heard of it, so nothing of the start reaches it later.
  std::shared_ptr<WebviewWindow> openReady(WebviewWindowOptions options) {
    auto window = open(std::move(options));
    // The ready message is what the page itself would send. It raises the runtime-ready event,
    // whose script is then awaited; without that wait the script could land after a test's
    // clearCalls and spoil its counts.
    window->HandleMessage("fenro:runtime:ready");
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(eventually([&] {
      for (auto& call : native(*window).callsStartingWith("execJS ")) {
        // The quotes are part of the search, so the name is matched as a complete JSON string and
        // not as part of a longer one.
        if (call.find("\"common:WindowRuntimeReady\"") != std::string::npos) return true;
      }
      return false;
    }));
    return window;
  }
  recordingWebviewImpl& native(const WebviewWindow& window) {
    recordingWebviewImpl* made = natives_.of(window);
    EXPECT_NE(made, nullptr);
    return *made;
  }
  // Returns once everything posted to the main thread before it has run.
  void settleMainThread() {
    // An empty task run synchronously acts as a barrier. As this is a helper, a failing ASSERT
    // leaves the helper, not the calling test.
    ASSERT_TRUE(InvokeSync(app, [] {}));
  }

  std::shared_ptr<seenList<std::string>> errors;

 private:
  static Options withErrors(Options options, std::shared_ptr<seenList<std::string>> errors) {
    // Replaces an ErrorHandler passed in by the test. The list is captured by value as a shared
    // pointer, so errors reported after the fixture is gone still have somewhere to go.
    options.ErrorHandler = [errors](const fenro::Error& err) { errors->add(err.Text()); };
    return options;
  }

  testing::runningApp r_;
  testing::recordingNativeWindows natives_;

 public:
  App& app;
};

// The scripts the page was given, in order.
strings scripts(const recordingWebviewImpl& native) {
  strings out;
  // The prefix "execJS " is 7 characters long, so "execJS A" becomes "A".
  for (auto& call : native.callsStartingWith("execJS ")) out.push_back(call.substr(7));
  return out;
}

std::size_t scriptsContaining(const recordingWebviewImpl& native, const std::string& part) {
  std::size_t n = 0;
  // Counts scripts, not occurrences: a script that holds the part twice, as the inline event
  // script does with its JSON, still adds 1.
  for (auto& s : scripts(native)) n += s.find(part) != std::string::npos ? 1 : 0;
  return n;
}

std::string inlineScript(const std::string& json) {
  // The exact text expected for an event carried inline. If the page has a promise chain in __eq,
  // the dispatch is appended to it and a failure is swallowed, so the chain stays usable for later
  // events; otherwise the event is dispatched directly. The JSON therefore stands in the script
  // twice, once for each branch.
  return "if(window._fenro&&window._fenro.dispatchFenroEvent){var "
         "w=window._fenro;if(w.__eq){w.__eq="
         "w.__eq.then(function(){w.dispatchFenroEvent(" +
         json + ");}).catch(function(){});}else{w.dispatchFenroEvent(" + json + ");}}";
}

// --- hooks, listeners and closing

TEST(WindowEvents, ACancellingHookKeepsTheWindowOpenAndTwoClosingEventsCloseOnce) {
  // Three hooks are registered with the canceller in the middle. A cancelled closing event must
  // stop there: the last hook, the listener, the page script and the close itself all stay away.
  // With the cancelling switched off, two closing events run the hooks and the listener twice but
  // close the native half once.
  windowApp f;
  auto w = f.openReady(named("closing"));
  auto& native = f.native(*w);
  auto hooks = std::make_shared<seenList<std::string>>();
  auto listened = std::make_shared<std::atomic<int>>(0);
  // Shared and atomic because the hook may read it on another thread while the test changes it.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  w->RegisterHook(events::Common::WindowClosing,
                  [hooks](const std::shared_ptr<WindowEvent>&) { hooks->add("first"); });
  w->RegisterHook(events::Common::WindowClosing,
                  [hooks, cancel](const std::shared_ptr<WindowEvent>& e) {
                    hooks->add("canceller");
                    if (cancel->load()) e->Cancel();
                  });
  w->RegisterHook(events::Common::WindowClosing,
                  [hooks](const std::shared_ptr<WindowEvent>&) { hooks->add("last"); });
  w->OnWindowEvent(events::Common::WindowClosing,
                   [listened](const std::shared_ptr<WindowEvent>&) { ++*listened; });
  native.clearCalls();

  // The close button's way: the platform event, mapped to the common one.
  const windowEvent closeButton{.WindowID = w->ID(), .EventID = events::Windows::WindowClosing};
  f.app.queues().windowEventQueue.Send(closeButton);
  ASSERT_TRUE(eventually([&] { return hooks->size() == 2; }));
  // Two hook entries are already there; the pause gives the third hook, the listener or a close
  // the time to show up if cancelling did not stop them.
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(hooks->get(), (strings{"first", "canceller"}));
  EXPECT_EQ(listened->load(), 0);
  EXPECT_EQ(scriptsContaining(native, "common:WindowClosing"), 0u);
  EXPECT_FALSE(w->isDestroyed());
  EXPECT_TRUE(native.callsStartingWith("close").empty());
  // The second half of the pair says whether the ID was found, so the window must still be
  // registered here.
  EXPECT_TRUE(f.app.Window.GetByID(w->ID()).second);

  // Two closing events, as the dispatcher hands them over (the first close may already have
  // taken the window out of the registry when the second arrives through the queue).
  cancel->store(false);
  hooks->clear();
  w->HandleWindowEvent(events::Common::WindowClosing);
  w->HandleWindowEvent(events::Common::WindowClosing);
  ASSERT_TRUE(eventually([&] {
    return listened->load() == 2 && w->isDestroyed() && !f.app.Window.GetByID(w->ID()).second;
  }));
  std::this_thread::sleep_for(kQuiet);
  // One native close for two events: the second one finds the window already closing or closed.
  EXPECT_EQ(native.callsStartingWith("close"), strings{"close"});
  EXPECT_TRUE(w->shouldUnconditionallyClose());
  // Three hooks for each of two events. The list was cleared before them, so the cancelled event
  // does not count.
  EXPECT_EQ(hooks->size(), 6u);
}

// Hooks run on the thread that hands the event over, in the order of registration. A dispatch
// works on the hooks as they stood when it began, so a hook may add and remove hooks, itself
// included, without disturbing the run in progress.
TEST(WindowEvents, HooksRunInOrderOnTheCallerAndChangesTakeEffectFromTheNextEvent) {
  windowApp f;
  auto w = f.openReady(named("hooks"));
  constexpr auto id = events::Common::WindowFocus;
  auto order = std::make_shared<seenList<std::string>>();
  const auto caller = std::this_thread::get_id();
  auto offCaller = std::make_shared<std::atomic<bool>>(false);
  auto note = [order, offCaller, caller](std::string tag) {
    return [order, offCaller, caller, tag](const std::shared_ptr<WindowEvent>& e) {
      if (std::this_thread::get_id() != caller) *offCaller = true;
      // A plain window event carries no context; the file drop test shows an event that does.
      EXPECT_EQ(e->Context(), nullptr);
      order->add(tag);
    };
  };
  // The first hook replaces itself by a new one during the first dispatch.
  auto removeFirst = std::make_shared<WindowRemover>();
  // A plain pointer for the hook to capture: a shared pointer to the window, held by the window's
  // own hook, would keep the window alive in a cycle.
  auto* window = w.get();
  *removeFirst = w->RegisterHook(id, [=](const std::shared_ptr<WindowEvent>& e) {
    note("first")(e);
    window->RegisterHook(id, note("added"));
    (*removeFirst)();
  });
  w->RegisterHook(id, note("second"));
  WindowRemover gone = w->RegisterHook(id, note("removed"));
  gone();
  // Calling a remover again must be harmless; "second" still has to run afterwards.
  gone();
  w->RegisterHook(events::Common::WindowHide, note("other event"));

  w->HandleWindowEvent(id);
  // "added" was registered during this dispatch and does not run in it, and the removal of "first"
  // does not make "second" get skipped.
  EXPECT_EQ(order->get(), (strings{"first", "second"}));
  w->HandleWindowEvent(id);
  // The list is not cleared in between: the first two entries belong to the first event, and the
  // second event adds "second" and then "added", which stands last as the newest hook.
  EXPECT_EQ(order->get(), (strings{"first", "second", "second", "added"}));
  EXPECT_FALSE(offCaller->load());
  // Hooks only: the native half hears of listeners alone.
  EXPECT_TRUE(f.native(*w).callsStartingWith("on ").empty());
}

// Listeners run one after another on the calling thread, so the counts can be read without waiting
// once HandleWindowEvent returns. The page's scripts go out separately and are polled for.
TEST(WindowEvents, ListenersRunInOrderOnTheEventsTaskAndEachRemoverTakesOnlyItsRecord) {
  auto panics = std::make_shared<seenList<std::string>>();
  Options options;
  // A panic inside a listener ends up in this handler instead of ending the test.
  options.PanicHandler = [panics](const PanicDetails& d) { panics->add(d.Error.Text()); };
  windowApp f(options);
  auto w = f.openReady(named("listeners"));
  auto& native = f.native(*w);
  constexpr auto id = events::Common::WindowFocus;
  native.clearCalls();

  auto count = std::make_shared<std::atomic<int>>(0);
  // One callback registered twice makes two records. A remover has to know its own record, since
  // comparing callbacks could not tell them apart.
  auto counter = [count](const std::shared_ptr<WindowEvent>&) { ++*count; };
  WindowRemover firstRecord = w->OnWindowEvent(id, counter);
  WindowRemover secondRecord = w->OnWindowEvent(id, counter);
  // The native half is told of each registration, even when the event already has a listener.
  EXPECT_EQ(native.callsStartingWith("on "), (strings{"on 1035", "on 1035"}));
  firstRecord();
  firstRecord();  // must not take the second record of the same callback

  // Every listener runs on the caller (the window's lane), one after another; a panicking one
  // is caught for itself, and those after it still run.
  const auto caller = std::this_thread::get_id();
  auto order = std::make_shared<seenList<std::string>>();
  w->OnWindowEvent(id, [order, caller](const std::shared_ptr<WindowEvent>&) {
    order->add(std::this_thread::get_id() == caller ? "before" : "before, elsewhere");
  });
  w->OnWindowEvent(id,
                   [](const std::shared_ptr<WindowEvent>&) { panics::Panic("listener failed"); });
  w->OnWindowEvent(id, [order](const std::shared_ptr<WindowEvent>&) { order->add("after"); });

  w->HandleWindowEvent(id);
  // Two records less the one removed leaves one call.
  EXPECT_EQ(count->load(), 1);
  EXPECT_EQ(order->get(), (strings{"before", "after"}));
  ASSERT_EQ(panics->size(), 1u);
  EXPECT_NE(panics->get()[0].find("listener failed"), std::string::npos);

  secondRecord();
  w->HandleWindowEvent(id);
  // The panicking listener is still registered and fails again on the second event, while the
  // counter's last record is gone and stays at 1.
  EXPECT_EQ(panics->size(), 2u);
  EXPECT_EQ(count->load(), 1);
  // The page hears of every event, with only its name; its scripts go out after the listeners.
  EXPECT_TRUE(eventually([&] {
    // The count of two also shows that a panicking listener does not keep the event from the page.
    return scriptsContaining(native,
                             inlineScript(R"({"name":"common:WindowFocus","data":null})")) == 2u;
  }));

  // A number without a name still reaches the page, nameless.
  w->HandleWindowEvent(5);
  ASSERT_TRUE(eventually(
      [&] { return scriptsContaining(native, inlineScript(R"({"name":"","data":null})")) == 1; }));
}

// Both windows get the same sequence through the shared queue, and each must hear it in exactly
// that order, although its listeners take uneven time and one of them panics on the way.
TEST(WindowEvents, EachWindowsListenersSeeItsEventsInTheOrderTheyHappened) {
  constexpr int kPerWindow = 300;
  constexpr int kPanicking = 150;
  const std::vector<events::WindowEventType> kinds = {
      events::Common::WindowMinimise, events::Common::WindowUnMinimise, events::Common::WindowHide,
      events::Common::WindowShow};
  auto panics = std::make_shared<std::atomic<int>>(0);
  Options options;
  options.PanicHandler = [panics](const PanicDetails&) { ++*panics; };
  windowApp f(options);
  struct seen {
    std::mutex mu;
    std::vector<events::WindowEventType> events;
  };
  std::vector<std::shared_ptr<WebviewWindow>> windows = {f.openReady(named("main")),
                                                         f.openReady(named("chat"))};
  std::vector<std::shared_ptr<seen>> heard;
  for (const auto& w : windows) {
    auto mine = std::make_shared<seen>();
    heard.push_back(mine);
    for (events::WindowEventType kind : kinds) {
      w->OnWindowEvent(kind, [mine, kind](const std::shared_ptr<WindowEvent>&) {
        // A listener that takes a little longer now and then: a later event handled beside an
        // earlier one would overtake it.
        thread_local std::minstd_rand jitter(
            std::hash<std::thread::id>{}(std::this_thread::get_id()));
        // Sleeps 0 to 299 microseconds. This comes before the lock, so that two events handled
        // side by side really could be recorded in the wrong order. The generator belongs to the
        // thread and needs no lock of its own.
        std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 300));
        std::lock_guard guard(mine->mu);
        mine->events.push_back(kind);
        // The event is recorded before the panic, so the list can still reach its full length. The
        // size equals 150 once for each window, which gives the two panics expected at the end.
        if (mine->events.size() == kPanicking) panics::Panic("listener blew up");
      });
    }
  }
  // Two windows at once, their events interleaved on the queue.
  std::vector<events::WindowEventType> sent;
  for (int n = 0; n < kPerWindow; ++n) {
    // The n / 4 term shifts the pattern by one after every four events, so it is no plain cycle.
    // For n from 0 to 7 the indexes are 0, 3, 2, 1, 1, 0, 3, 2, with the same kind twice in a row
    // at n = 3 and 4.
    const events::WindowEventType kind = kinds[(n * 7 + n / 4) % kinds.size()];
    sent.push_back(kind);
    for (const auto& w : windows) {
      f.app.queues().windowEventQueue.Send(
          windowEvent{.WindowID = w->ID(), .EventID = static_cast<unsigned>(kind)});
    }
  }
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& mine : heard) {
          // The listeners may still be appending, so the size is read under the same lock they
          // write under.
          std::lock_guard guard(mine->mu);
          if (mine->events.size() < sent.size()) return false;
        }
        return true;
      },
      60s));
  for (std::size_t i = 0; i < heard.size(); ++i) {
    std::lock_guard guard(heard[i]->mu);
    // Comparing the full lists catches lost and repeated events as well as swapped ones.
    EXPECT_EQ(heard[i]->events, sent) << windows[i]->Name();
  }
  // Each window's panic was caught for its own event; the events after it still came.
  EXPECT_EQ(panics->load(), 2);
}

// --- event scripts for the page

TEST(WindowEvents, EventDataUpToTheInlineLimitTravelsInTheScriptAndLongerIsParked) {
  // An event whose JSON is 8192 bytes long still travels inside its script. One byte more and the
  // JSON is parked in the payload store, and the script just fetches it by a token.
  windowApp f;
  auto w = f.openReady(named("payloads"));
  auto& native = f.native(*w);
  auto& store = *f.app.eventPayloads;
  // {"name":"n","data":"…"} has 22 bytes around the text.
  auto eventOfSize = [](std::size_t size) {
    // For a size of 8192 the text is 8170 characters long; the check on the next line guards the
    // 22 bytes assumed for the rest.
    auto e = std::make_shared<CustomEvent>("n", std::string(size - 22, 'x'));
    EXPECT_EQ(e->ToJSON().size(), size);
    return e;
  };
  auto atLimit = eventOfSize(8192);
  auto overLimit = eventOfSize(8193);
  native.clearCalls();

  w->DispatchFenroEvent(atLimit);
  w->DispatchFenroEvent(overLimit);
  ASSERT_TRUE(eventually([&] { return scripts(native).size() == 2; }));
  strings sent = scripts(native);
  EXPECT_EQ(sent[0], inlineScript(atLimit->ToJSON()));
  std::smatch found;
  // The captured group is the token, 32 lower-case hexadecimal digits, which the test then uses to
  // take the payload out of the store.
  const std::regex fetchPath(
      "fetch\\(\"/fenro/eventpayload/([0-9a-f]{32})\",\\{cache:'no-store'\\}\\)");
  ASSERT_TRUE(std::regex_search(sent[1], found, fetchPath)) << sent[1];
  // A run of 100 x would mean that the payload was sent along in the script as well as parked.
  EXPECT_EQ(sent[1].find(std::string(100, 'x')), std::string::npos);
  // One parked payload for two events: the event at the limit never entered the store.
  EXPECT_EQ(store.parkedCount(), 1u);
  // A payload is taken with both its token and the ID of the window it was parked for.
  EXPECT_EQ(store.take(found[1].str(), w->ID()), overLimit->ToJSON());

  // A store that refuses (here: closed) leaves the event inline.
  store.close();
  native.clearCalls();
  // The same oversized event is now sent inline, so a refusing store costs a long script but not
  // the event.
  w->DispatchFenroEvent(overLimit);
  ASSERT_TRUE(eventually([&] { return scripts(native).size() == 1; }));
  EXPECT_EQ(scripts(native)[0], inlineScript(overLimit->ToJSON()));
}

// Follows a window through its three stages: scripts given before Run are dropped, those given
// after it are held until the page is ready, and later ones run at once.
TEST(WindowEvents, ScriptsWaitForTheReadyPageAndRunInOrderAfterIt) {
  windowApp f;
  WebviewWindowOptions o = named("held");
  // Gives the ready message a visible native call, setResizable false, against which the order of
  // the held scripts can be checked.
  o.DisableResize = true;
  auto w = NewWindow(o);
  w->ExecJS("before run");
  f.app.Window.Add(w);
  w->Run();
  auto& native = f.native(*w);
  auto readyEvents = std::make_shared<std::atomic<int>>(0);
  w->OnWindowEvent(events::Common::WindowRuntimeReady,
                   [readyEvents](const std::shared_ptr<WindowEvent>&) { ++*readyEvents; });
  w->ExecJS("A");
  w->ExecJS("B");
  // Anything already posted to the main thread has run after this, so an empty list means that the
  // scripts are held and not merely late.
  f.settleMainThread();
  EXPECT_TRUE(scripts(native).empty());

  // Keeps just the calls whose order matters here. Event scripts such as the one for runtime-ready
  // arrive at their own time and would make the comparison unsteady.
  auto watched = [&] {
    strings out;
    for (auto& call : native.calls()) {
      if (call.starts_with("setResizable") || call == "execJS A" || call == "execJS B" ||
          call == "execJS C" || call == "execJS before run") {
        out.push_back(call);
      }
    }
    return out;
  };
  w->HandleMessage("fenro:runtime:ready");
  // Read without polling: the settings and the held scripts have gone out by the time
  // HandleMessage returns. "before run" is watched for too and must be missing.
  EXPECT_EQ(watched(), (strings{"setResizable false", "execJS A", "execJS B"}));
  ASSERT_TRUE(eventually([&] { return readyEvents->load() == 1; }));
  ASSERT_TRUE(eventually(
      [&] { return scriptsContaining(native, "\"name\":\"common:WindowRuntimeReady\"") == 1; }));

  // From now on scripts run at once; a further ready message flushes nothing again.
  w->ExecJS("C");
  EXPECT_EQ(watched(), (strings{"setResizable false", "execJS A", "execJS B", "execJS C"}));
  w->HandleMessage("fenro:runtime:ready");
  ASSERT_TRUE(eventually([&] { return readyEvents->load() == 2; }));
  // A second ready message applies the resize setting again, but A and B do not run twice.
  EXPECT_EQ(watched(), (strings{"setResizable false", "execJS A", "execJS B", "execJS C",
                                "setResizable false"}));
  for (auto& call : native.callsOffMainThread()) EXPECT_FALSE(call.starts_with("execJS")) << call;
  EXPECT_TRUE(f.errors->get().empty());
}

// While the main thread is held, the drain cannot run.
using testing::holdMainThread;

// Fills the event script queue while the main thread is held and cannot empty it. The producer
// gets 64 scripts in and must block on the 65th, until either a drain makes room, and the call
// succeeds, or the window is destroyed, and the call fails.
TEST(WindowEvents, AProducerOffTheMainThreadWaitsAtTheLimitUntilADrainOrTheClose) {
  for (bool closeWindow : {false, true}) {
    SCOPED_TRACE(closeWindow ? "released by the close" : "released by the drain");
    windowApp f;
    auto w = f.openReady(named("producer"));
    auto& native = f.native(*w);
    native.clearCalls();
    conc::Cell<void> release;
    // From here until release is set, the main thread runs nothing else.
    holdMainThread(f.app, release);

    std::atomic<int> queued{0};
    conc::Cell<bool> last;
    std::thread producer([&] {
      for (std::size_t i = 0; i < eventScriptQueueLimit; ++i) {
        if (w->enqueueEventJS(fmt::format("s{}", i))) ++queued;
      }
      // This is script s64, the 65th. Its result goes into a cell, so the test can see whether the
      // call has returned yet.
      last.Set(w->enqueueEventJS(fmt::format("s{}", eventScriptQueueLimit)));
    });
    ASSERT_TRUE(eventually([&] { return queued.load() == 64; }));
    std::this_thread::sleep_for(kQuiet);
    // The cell is still empty, so the call has not returned.
    EXPECT_EQ(last.TryGet(), nullptr) << "the 65th script did not wait";
    // The waiting script is not counted: the high mark stays at the limit.
    EXPECT_EQ(w->eventQueueHigh(), 64);

    if (closeWindow) {
      w->markAsDestroyed();
      // Joined while the main thread is still held, which shows that the close alone wakes the
      // producer.
      producer.join();
      EXPECT_FALSE(last.Wait());
      release.Set();
      f.settleMainThread();
      // The 64 scripts that were already queued are dropped too, not just the one that waited.
      EXPECT_TRUE(scripts(native).empty());
      EXPECT_FALSE(w->enqueueEventJS("after the close"));
    } else {
      release.Set();
      producer.join();
      EXPECT_TRUE(last.Wait());
      strings expected;
      // Runs up to and including the limit, for the 65 scripts s0 to s64.
      for (std::size_t i = 0; i <= eventScriptQueueLimit; ++i) {
        expected.push_back(fmt::format("s{}", i));
      }
      ASSERT_TRUE(eventually([&] { return scripts(native).size() == expected.size(); }));
      EXPECT_EQ(scripts(native), expected);
    }
  }
}

// Queues more scripts from the main thread than the limit of 64 allows. The main thread is the one
// that drains the queue, so waiting there for room would never end; the limit gives way instead.
TEST(WindowEvents, TheMainThreadNeverWaitsForRoomInTheQueue) {
  windowApp f;
  auto w = f.openReady(named("main producer"));
  auto& native = f.native(*w);
  native.clearCalls();
  conc::Cell<void> go;
  conc::Cell<void> holding;
  constexpr int onMain = 100;
  // The cells are captured by value, so this relies on copies of a cell sharing one state: setting
  // go outside must release the wait in here.
  InvokeAsync(f.app, [w, go, holding] {
    holding.Set();
    go.Wait();
    for (int i = 0; i < onMain; ++i) w->enqueueEventJS(fmt::format("m{}", i));
  });
  // Makes sure that the main thread is inside the closure before "first" is queued; otherwise the
  // drain could run ahead of it.
  holding.Wait();
  // Schedules the drain behind the closure above, so the main thread finds it pending.
  ASSERT_TRUE(w->enqueueEventJS("first"));
  go.Set();
  strings expected{"first"};
  for (int i = 0; i < onMain; ++i) expected.push_back(fmt::format("m{}", i));
  ASSERT_TRUE(eventually([&] { return scripts(native).size() == expected.size(); }));
  EXPECT_EQ(scripts(native), expected);
  // The one script queued from outside and the 100 from the main thread were in the queue
  // together, 101 in all, so nothing was drained in between.
  EXPECT_EQ(w->eventQueueHigh(), onMain + 1);
}

TEST(WindowEvents, ScriptsForAWindowThatIsNotLiveAreDropped) {
  windowApp f;
  auto unrun = NewWindow(named("never run"));
  // Nothing is asserted for this window directly: the calls just have to return although it was
  // never run.
  unrun->DispatchFenroEvent(std::make_shared<CustomEvent>("n"));
  unrun->ExecJS("x");
  auto w = f.openReady(named("destroyed"));
  auto& native = f.native(*w);
  native.clearCalls();
  w->markAsDestroyed();
  w->ExecJS("x");
  // At 9000 characters this event is over the inline limit and would be parked for a live window.
  // The parked count of 0 below shows that nothing is left in the store for a window that cannot
  // fetch it.
  w->DispatchFenroEvent(std::make_shared<CustomEvent>("n", std::string(9000, 'y')));
  f.settleMainThread();
  EXPECT_TRUE(scripts(native).empty());
  EXPECT_EQ(f.app.eventPayloads->parkedCount(), 0u);
}

// --- page messages

TEST(WindowEvents, DragAndResizeMessages) {
  // One row of the table: a message, the state of the native half, and the native calls and errors
  // expected. Lists left out are empty, so a row with just a message expects neither a call nor an
  // error.
  struct testCase {
    std::string message;
    bool fullscreen = false;
    std::optional<std::string> nativeError;
    strings calls;
    strings errors;
  };
  // A fullscreen window ignores drag and resize without an error, and a double click on the drag
  // area is accepted with no drag started. A failed drag is reported with an added prefix, a
  // failed resize with the bare native error. The message with a part too many and the one without
  // an edge are rejected with different texts.
  const std::vector<testCase> cases = {
      {.message = "fenro:drag", .calls = {"startDrag"}},
      {.message = "fenro:drag",
       .nativeError = "no button down",
       .calls = {"startDrag"},
       .errors = {"in window 'page': failed to start drag: no button down"}},
      {.message = "fenro:drag", .fullscreen = true},
      {.message = "fenro:drag:doubleclick"},
      {.message = "fenro:resize:top-left", .calls = {"startResize top-left"}},
      {.message = "fenro:resize:left",
       .nativeError = "no such edge",
       .calls = {"startResize left"},
       .errors = {"in window 'page': no such edge"}},
      {.message = "fenro:resize:left", .fullscreen = true},
      {.message = "fenro:resize:left:more",
       .errors = {"in window 'page': unknown message returned from dispatcher: "
                  "fenro:resize:left:more"}},
      {.message = "fenro:resize",
       .errors = {"in window 'page': unknown message sent via 'invoke' on frontend: "
                  "fenro:resize"}},
      {.message = "fenro:unknown",
       .errors = {"in window 'page': unknown message sent via 'invoke' on frontend: "
                  "fenro:unknown"}},
  };
  windowApp f;
  auto w = f.openReady(named("page"));
  auto& native = f.native(*w);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + (c.fullscreen ? " (fullscreen)" : ""));
    native.change([&](recordingWebviewImpl::state& s) {
      s.fullscreen = c.fullscreen;
      // The rows share one window, so errors set up for an earlier row must be taken back first.
      s.dragError.reset();
      s.resizeError.reset();
      if (c.nativeError) {
        // Both errors are set for simplicity; the message decides which operation is called and so
        // which one shows.
        s.dragError = fenro::Error(*c.nativeError);
        s.resizeError = fenro::Error(*c.nativeError);
      }
    });
    native.clearCalls();
    f.errors->clear();
    w->HandleMessage(c.message);
    strings made;
    for (auto& call : native.calls()) {
      if (call.starts_with("startDrag") || call.starts_with("startResize")) made.push_back(call);
    }
    EXPECT_EQ(made, c.calls);
    // Compared straight after the message: errors are reported before HandleMessage returns.
    EXPECT_EQ(f.errors->get(), c.errors);
    for (auto& call : native.callsOffMainThread()) EXPECT_FALSE(call.starts_with("start")) << call;
  }
}

TEST(WindowEvents, SimpleEventEmissionOnlyWhereTheWindowAllowsIt) {
  windowApp f;
  WebviewWindowOptions allowing = named("allowing");
  allowing.AllowSimpleEventEmit = true;
  auto open = f.openReady(allowing);
  auto closed = f.openReady(named("strict"));
  auto heard = std::make_shared<seenList<std::string>>();
  f.app.Event.On("hello", [heard](const std::shared_ptr<CustomEvent>& e) {
    // The emission carries no data, which dumps as null, so the expected entry is "allowing null".
    heard->add(e->Sender + " " + e->Data.dump());
  });

  struct testCase {
    std::shared_ptr<WebviewWindow> window;
    std::string message;
    std::string error;  // empty: the event is emitted
  };
  // The last row shows the order of the checks: in a window that does not allow emission, an empty
  // name is reported as not allowed and not as empty.
  const std::vector<testCase> cases = {
      {open, "fenro:event:emit:hello", ""},
      {open, "fenro:event:emit:", "in window 'allowing': empty event name in fenro:event:emit"},
      {closed, "fenro:event:emit:hello",
       "in window 'strict': fenro:event:emit received but AllowSimpleEventEmit is not set on this "
       "window: fenro:event:emit:hello"},
      {closed, "fenro:event:emit:",
       "in window 'strict': fenro:event:emit received but AllowSimpleEventEmit is not set on this "
       "window: fenro:event:emit:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window->Name() + " " + c.message);
    f.errors->clear();
    heard->clear();
    c.window->HandleMessage(c.message);
    if (c.error.empty()) {
      ASSERT_TRUE(eventually([&] { return heard->size() == 1; }));
      EXPECT_EQ(heard->get()[0], "allowing null");
      EXPECT_TRUE(f.errors->get().empty());
    } else {
      EXPECT_EQ(f.errors->get(), strings{c.error});
      // Gives a wrongly emitted event the time to reach the listener.
      std::this_thread::sleep_for(kQuiet);
      EXPECT_EQ(heard->size(), 0u);
    }
  }
  // The page's own emission comes back to the page with its sender.
  ASSERT_TRUE(eventually([&] {
    // One script, because a single row of the table leads to an emission.
    return scriptsContaining(f.native(*open),
                             R"({"name":"hello","data":null,"sender":"allowing"})") == 1;
  }));
}

// A faulty region is reported by its index and left out while the others still apply. A body that
// cannot be parsed is refused as a whole and leaves the regions untouched.
TEST(WindowEvents, NonClientRegionsAreCheckedOneByOneAndApplied) {
  windowApp f;
  auto w = f.openReady(named("frameless"));
  auto& native = f.native(*w);
  const std::string prefix = "fenro:non-client-region:";

  // Region 1 has left and right both at 5 and so no width, which makes it invalid. "MiniMize" is
  // accepted in mixed case and stored in lower case. The version field may be left out, as the
  // later messages do.
  w->HandleMessage(prefix + R"({"version":1,"regions":[
      {"kind":"caption","left":0,"top":0,"right":100,"bottom":30},
      {"kind":"close","left":5,"top":0,"right":5,"bottom":30},
      {"kind":"MiniMize","left":100,"top":0,"right":130,"bottom":30}]})");
  const std::vector<nonClientHitTestRegion> applied = {{"caption", 0, 0, 100, 30},
                                                       {"minimize", 100, 0, 130, 30}};
  EXPECT_EQ(native.regions(), applied);
  EXPECT_EQ(f.errors->get(), strings{"in window 'frameless': region 1: invalid rectangle"});
  // The number is how many regions were handed over: two of the three sent.
  EXPECT_EQ(native.callsStartingWith("setNonClientHitTestRegions"),
            strings{"setNonClientHitTestRegions 2"});
  for (auto& call : native.callsOffMainThread()) {
    EXPECT_FALSE(call.starts_with("setNonClient")) << call;
  }

  struct testCase {
    std::string body;
    strings errors;
    bool applies;  // the set of regions is replaced
  };
  // In the first two rows the list is well formed but no region in it is usable, so an empty set
  // is applied. In the others the text is no JSON, a coordinate is a string, or a container has
  // the wrong type, and nothing is applied.
  const std::vector<testCase> cases = {
      {R"({"regions":[{"kind":"title","left":0,"top":0,"right":1,"bottom":1},)"
       R"({"kind":"maximize","left":0,"top":5,"right":1,"bottom":5}]})",
       {"in window 'frameless': region 0: unknown region kind \"title\"",
        "in window 'frameless': region 1: invalid rectangle"},
       true},
      {R"({"regions":[{"left":0,"top":0,"right":1,"bottom":1}]})",
       {"in window 'frameless': region 0: unknown region kind \"\""},
       true},
      {"{not json", {}, false},
      {R"({"regions":[{"kind":"close","left":"0","top":0,"right":1,"bottom":1}]})", {}, false},
      {R"({"regions":{}})", {}, false},
      {R"([])", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    f.errors->clear();
    native.clearCalls();
    w->HandleMessage(prefix + c.body);
    if (c.applies) {
      EXPECT_EQ(f.errors->get(), c.errors);
      EXPECT_EQ(native.callsStartingWith("setNonClientHitTestRegions"),
                strings{"setNonClientHitTestRegions 0"});
      EXPECT_TRUE(native.regions().empty());
    } else {
      // Just the start of the error is compared, since the rest depends on the details of the
      // parse failure.
      ASSERT_EQ(f.errors->size(), 1u);
      EXPECT_TRUE(f.errors->get()[0].starts_with(
          "in window 'frameless': failed to parse non-client regions: "))
          << f.errors->get()[0];
      EXPECT_TRUE(native.callsStartingWith("setNonClientHitTestRegions").empty());
    }
  }
  // An empty list clears the set.
  w->HandleMessage(prefix +
                   R"({"regions":[{"kind":"close","left":0,"top":0,"right":9,"bottom":9}]})");
  // The set must hold something first, or the clearing below would prove nothing.
  ASSERT_EQ(native.regions().size(), 1u);
  w->HandleMessage(prefix + R"({"regions":[]})");
  EXPECT_TRUE(native.regions().empty());
}

// The native half follows the system theme through a listener of the window's; a window that has
// closed must leave none behind, or the next theme change would call into a window that is gone.
TEST(WindowEvents, AClosedWindowLeavesNoApplicationEventListenerBehind) {
  windowApp f;
  auto w = f.openReady(named("themed"));
  auto windowHeard = std::make_shared<std::atomic<int>>(0);
  auto othersHeard = std::make_shared<std::atomic<int>>(0);
  constexpr events::ApplicationEventType themeChanged = events::Windows::SystemThemeChanged;
  w->onApplicationEvent(themeChanged, [windowHeard](const auto&) { ++*windowHeard; });
  // A listener of the application itself serves as the control: it shows when the theme event has
  // been delivered, whether or not the window hears of it.
  f.app.Event.OnApplicationEvent(themeChanged, [othersHeard](const auto&) { ++*othersHeard; });
  f.app.Event.handleApplicationEvent(std::make_shared<ApplicationEvent>(themeChanged));
  ASSERT_TRUE(eventually([&] { return windowHeard->load() == 1 && othersHeard->load() == 1; }));

  w->HandleWindowEvent(events::Common::WindowClosing);
  ASSERT_TRUE(
      eventually([&] { return w->isDestroyed() && !f.app.Window.GetByID(w->ID()).second; }));
  f.app.Event.handleApplicationEvent(std::make_shared<ApplicationEvent>(themeChanged));
  // A count of 2 proves that the second theme event did go out, so the window's silence is due to
  // its closing.
  ASSERT_TRUE(eventually([&] { return othersHeard->load() == 2; }));
  // Listeners start on tasks of their own: give the window's, were it still there, time to run.
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(windowHeard->load(), 1);
  // The other road by which a window ends finds nothing left to remove.
  w->destroy();
  // The window was already closed, so this destroy must not reach the native half as a second
  // teardown.
  EXPECT_TRUE(f.native(*w).callsStartingWith("destroy").empty());
}

// --- drops and drags

TEST(WindowEvents, FileDropsReachTheListenersWithTheirContext) {
  windowApp f;
  auto w = f.openReady(named("drop"));
  auto& native = f.native(*w);
  // What a listener saw, copied out during the call so that it can be checked after the event is
  // gone.
  struct seen {
    std::string listener;
    strings files;
    std::optional<DropTargetDetails> details;
    bool onCaller;
  };
  auto seenDrops = std::make_shared<seenList<seen>>();
  const auto caller = std::this_thread::get_id();
  // Two listeners show that a drop reaches them in order, and that the first one's Cancel does not
  // keep it from the second.
  for (std::string tag : {"first", "second"}) {
    w->OnWindowEvent(
        events::Common::WindowFilesDropped, [=](const std::shared_ptr<WindowEvent>& e) {
          ASSERT_NE(e->Context(), nullptr);
          seenDrops->add({tag, e->Context()->DroppedFiles(), e->Context()->DropTargetDetails(),
                          std::this_thread::get_id() == caller});
          e->Cancel();  // not consulted for drops
        });
  }
  auto hooked = std::make_shared<std::atomic<int>>(0);
  w->RegisterHook(events::Common::WindowFilesDropped,
                  [hooked](const std::shared_ptr<WindowEvent>&) { ++*hooked; });
  native.clearCalls();

  const strings files{"C:\\docs\\a.txt", "b.png"};
  const DropTargetDetails details{.X = 12,
                                  .Y = 34,
                                  .ElementID = "zone",
                                  .ClassList = {"drop", "wide"},
                                  .Attributes = {{"data-kind", "files"}}};
  w->handleDragAndDropMessage(files, details);
  w->handleDragAndDropMessage(files, std::nullopt);
  // Read without waiting, as the listeners have run on this thread by the time the drop calls
  // return.
  auto drops = seenDrops->get();
  ASSERT_EQ(drops.size(), 4u);
  for (std::size_t i = 0; i < drops.size(); ++i) {
    SCOPED_TRACE(i);
    // Two drops with two listeners each give first, second, first, second. Even entries thus
    // belong to "first", and entries 0 and 1 to the drop that had target details.
    EXPECT_EQ(drops[i].listener, i % 2 == 0 ? "first" : "second");
    EXPECT_EQ(drops[i].files, files);
    EXPECT_TRUE(drops[i].onCaller);
    ASSERT_EQ(drops[i].details.has_value(), i < 2);
    if (drops[i].details) {
      EXPECT_EQ(drops[i].details->X, 12);
      EXPECT_EQ(drops[i].details->Y, 34);
      EXPECT_EQ(drops[i].details->ElementID, "zone");
      EXPECT_EQ(drops[i].details->ClassList, (strings{"drop", "wide"}));
      EXPECT_EQ(drops[i].details->Attributes.at("data-kind"), "files");
    }
  }
  // A drop bypasses the hooks, and the check after it shows that no event script goes to the page
  // either.
  EXPECT_EQ(hooked->load(), 0);
  f.settleMainThread();
  EXPECT_EQ(scriptsContaining(native, "WindowFilesDropped"), 0u);
}

TEST(WindowEvents, FilesDroppedOnThePageAreHandedToItsRuntime) {
  windowApp f;
  // Opened without the ready message, so that the script for the page is held back at first.
  auto w = f.open(named("page drop"));
  auto& native = f.native(*w);
  w->InitiateFrontendDropProcessing({"a.txt", "say \"hi\".txt"}, 10, -20);
  f.settleMainThread();
  EXPECT_TRUE(scripts(native).empty());  // held until the page is ready
  w->HandleMessage("fenro:runtime:ready");
  EXPECT_EQ(
      scriptsContaining(
          native, R"(window._fenro.handlePlatformFileDrop(["a.txt","say \"hi\".txt"], 10, -20);)"),
      1u);

  native.clearCalls();
  // The byte 0xff is not valid UTF-8 and cannot be written as JSON. One such name fails the whole
  // drop, so "ok" is not sent on its own.
  w->InitiateFrontendDropProcessing({"ok", "bad\xff"}, 1, 2);
  ASSERT_EQ(f.errors->size(), 1u);
  EXPECT_TRUE(f.errors->get()[0].starts_with(
      "in window 'page drop': Error marshalling filenames for drop processing: "))
      << f.errors->get()[0];
  EXPECT_EQ(scriptsContaining(native, "handlePlatformFileDrop"), 0u);
}

// A drag-over is sent when x or y has moved at least 5 from the last point sent, not from the last
// point seen. Entering starts again from 0, 0. Before the page is ready nothing is sent.
TEST(WindowEvents, DragScriptsGoThroughTheMainThreadThinnedToMovesOfFivePixels) {
  windowApp f;
  auto notReady = f.open(named("not ready"));
  notReady->HandleDragEnter();
  notReady->HandleDragOver(50, 50);
  notReady->HandleDragLeave();
  f.settleMainThread();
  EXPECT_TRUE(scripts(f.native(*notReady)).empty());

  auto w = f.openReady(named("drag target"));
  auto& native = f.native(*w);
  native.clearCalls();
  w->HandleDragEnter();
  w->HandleDragOver(100, 100);
  w->HandleDragOver(103, 104);  // under 5 on both axes: thinned
  w->HandleDragOver(105, 104);  // x moved 5 from the last point sent
  w->HandleDragOver(105, 109);
  // From 105, 109 this is 4 in x and 3 in y, so it is thinned.
  w->HandleDragOver(101, 106);
  w->HandleDragLeave();
  w->HandleDragEnter();  // back to 0, 0
  w->HandleDragOver(3, -4);
  // From 0, 0 the distance in x is 5, which is enough; the point 3, -4 before it was not. The sign
  // of a move does not matter.
  w->HandleDragOver(-5, 0);
  // The extreme coordinates must count as a long move and reach the script unchanged.
  w->HandleDragOver(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  const strings expected = {
      "window._fenro.handleDragEnter();",
      "window._fenro.handleDragOver(100,100)",
      "window._fenro.handleDragOver(105,104)",
      "window._fenro.handleDragOver(105,109)",
      "window._fenro.handleDragLeave();",
      "window._fenro.handleDragEnter();",
      "window._fenro.handleDragOver(-5,0)",
      fmt::format("window._fenro.handleDragOver({},{})", std::numeric_limits<int>::min(),
                  std::numeric_limits<int>::max()),
  };
  // Read without polling, so each drag call has run its script on the main thread before it
  // returns.
  EXPECT_EQ(scripts(native), expected);
  // Like every native operation, through the main thread.
  EXPECT_TRUE(native.callsOffMainThread().empty());
}

// --- reporting

TEST(WindowEvents, InfoLinesNameTheirWindowAsSender) {
  // Keeps the formatted log lines in memory, so that the test can search them.
  auto sink = std::make_shared<logging::MemorySink>();
  Options options;
  options.Logger = logging::Logger(std::make_shared<logging::TextHandler>(sink));
  windowApp f(options);
  // The window is neither registered nor run: logging and error reporting need just its name.
  auto w = NewWindow(named("talker"));
  w->Info("page said hello", {{"count", 3}});
  // Log lines are polled for, since they need not be in the sink when Info returns, while the
  // error further down is compared at once.
  ASSERT_TRUE(eventually([&] {
    for (auto& line : sink->Lines()) {
      if (line.find("msg=\"page said hello\" count=3 sender=talker") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
  w->Error("failed {} times", 2);
  EXPECT_EQ(f.errors->get(), strings{"in window 'talker': failed 2 times"});
}

}  // namespace
}  // namespace fenro::application
