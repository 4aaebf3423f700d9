// The DevTools protocol channel against the stand-in runtime under Wine: calls reach the runtime as
// made and complete exactly once, refused calls never complete, events reach their handler with
// their session, and every reference the runtime took of the channel's objects is given back.

#include "framework/internal/webview2/pkg/edge/devtools_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/handlers.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::internal::webview2::edge {
namespace {

namespace fs = std::filesystem;
namespace standin = ::harness::webview2;
using standin::callKind;
using standin::environmentWaiter;
using standin::pumpUntil;

// An error that carries no system error yields a marker that none of the codes compared here
// equals, so the expectation fails instead of matching by chance.
std::uint32_t codeOf(const Error& err) {
  const auto* sys = w32::AsSystemError(err);
  return sys != nullptr ? sys->Code() : 0xDEADBEEF;
}

// What a completion was called with.
struct completed {
  std::string result;
  // Empty after a call that succeeded. A failed call sets it and leaves the result empty.
  std::optional<Error> err;
};

// The stand-in runtime with one webview, embedded by each test after it has chosen what the
// runtime offers.
class DevTools : public ::testing::Test {
 protected:
  // A failed ASSERT ends SetUp early. GoogleTest then skips the test body but still runs TearDown,
  // which is why TearDown checks the controller and the window before it uses them.
  void SetUp() override {
    control = standin::controlOf(standin::standInDll());
    control->reset();
    // The loader shares ownership of the waiter, and its completion arrives through the message
    // loop, so the thread has to pump messages until the waiter reports that it is done.
    auto waiter = std::make_shared<environmentWaiter>();
    auto started = webviewloader::createWebViewEnvironmentWithClientDll(
        w32::WideToUtf8(standin::standInDll().wstring()), true,
        w32::WideToUtf8(data.path().wstring()), {}, waiter);
    ASSERT_TRUE(started) << started.error().Text();
    ASSERT_TRUE(pumpUntil([&] { return waiter->done; }));
    ASSERT_EQ(waiter->code, S_OK);
    // Moving the reference out of the waiter leaves the fixture as its holder, so that TearDown
    // can release it before the live objects are counted.
    environment = std::move(waiter->environment);
    // STATIC is a system window class, so nothing has to be registered. Without WS_VISIBLE the
    // window stays hidden and only serves as the parent of the webview.
    window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }

  void embed() {
    bool arrived = false;
    // The callback writes to locals of this function. The handler's owner is a local too, and its
    // destructor disarms the callback, so a completion that came after a failed wait could not
    // reach them.
    auto created = newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
        [&](HRESULT, ICoreWebView2Controller* made) {
          arrived = true;
          // The controller is lent for the length of the call, so a reference is taken to keep it
          // beyond the callback.
          controller = retain(made);
        });
    ASSERT_TRUE(environment->CreateCoreWebView2Controller(window, created.Ref()));
    ASSERT_TRUE(pumpUntil([&] { return arrived; }));
    ASSERT_TRUE(controller);
    auto got = controller->GetCoreWebView2();
    ASSERT_TRUE(got) << got.error().Text();
    webview = std::move(*got);
  }

  // A completion that records each call into `calls`.
  DevToolsCompletion recordInto(std::vector<completed>& calls) {
    // The vector is captured by reference and must outlive the completion. The tests therefore
    // pump until no completion is pending before their vector goes out of scope.
    return [&calls](std::string result, std::optional<Error> err) {
      calls.push_back({std::move(result), std::move(err)});
    };
  }

  // Gives the positions in the runtime's call log, in ascending order: the size is the number of
  // such calls and the last entry is the latest one.
  std::vector<std::int32_t> callsOf(callKind kind) const {
    std::vector<std::int32_t> found;
    for (std::int32_t i = 0; i < control->callCount(); ++i) {
      if (control->callKindAt(i) == static_cast<std::int32_t>(kind)) found.push_back(i);
    }
    return found;
  }

  // For a DevTools method call, `which` selects the text: 0 is the method, 1 the parameters and 2
  // the session id.
  std::wstring callText(std::int32_t index, std::int32_t which) const {
    return standin::readText(
        [&](wchar_t* b, std::int32_t c) { return control->callText(index, which, b, c); });
  }

  void TearDown() override {
    // The fixture gives up its own references first, from the webview up to the environment,
    // because the counts checked below are zero only when nothing here holds a runtime object any
    // more.
    webview.reset();
    if (controller) {
      EXPECT_TRUE(controller->Close());
      controller.reset();
    }
    environment.reset();
    if (window != nullptr) DestroyWindow(window);
    if (control == nullptr) return;
    // A completion still under way may hold a handler object, so the queue is drained before the
    // references are counted.
    EXPECT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
    EXPECT_EQ(control->outstandingReferences(), 0) << "the runtime still holds a program object";
    EXPECT_EQ(control->liveObjects(), 0) << "the program still holds a runtime object";
    EXPECT_EQ(control->beyondVersionCalls(), 0) << "a slot past the object's version was called";
    control->reset();
  }

  const standin::standInControl* control = nullptr;
  standin::scratchFolder data;
  HWND window = nullptr;
  w32::ComPtr<ICoreWebView2Environment> environment;
  w32::ComPtr<ICoreWebView2Controller> controller;
  w32::ComPtr<ICoreWebView2> webview;
};

TEST_F(DevTools, ACallCompletesOnceLaterWithItsResult) {
  embed();
  struct Case {
    const char* what;
    std::string session;
  };
  const Case cases[] = {{"the page's own target", ""}, {"an attached session", "S1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control->setDevToolsResult(0, L"{\"ok\":true}");
    std::vector<completed> calls;
    // The log is not cleared between the cases, so each one compares with the count before it: the
    // first goes from 0 to 1, the second from 1 to 2.
    const auto before = callsOf(callKind::devToolsMethodCalled).size();
    const auto referencesBefore = control->outstandingReferences();
    // Both ways of calling must behave alike. They differ only in the session text that the
    // runtime records.
    auto made =
        c.session.empty()
            ? CallDevTools(*webview.get(), "Fetch.enable", "{\"patterns\":[]}", recordInto(calls))
            : CallDevToolsForSession(*webview.get(), c.session, "Fetch.enable", "{\"patterns\":[]}",
                                     recordInto(calls));
    ASSERT_TRUE(made) << made.error().Text();
    EXPECT_TRUE(calls.empty()) << "the result arrives through the message loop";
    ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
    // This one is an ASSERT because the next lines index the first entry.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, "{\"ok\":true}");
    EXPECT_FALSE(calls[0].err.has_value());
    EXPECT_EQ(control->outstandingReferences(), referencesBefore)
        << "the completion object outlived its call";

    const auto recorded = callsOf(callKind::devToolsMethodCalled);
    ASSERT_EQ(recorded.size(), before + 1);
    EXPECT_EQ(callText(recorded.back(), 0), L"Fetch.enable");
    EXPECT_EQ(callText(recorded.back(), 1), L"{\"patterns\":[]}");
    // A call to the page's own target is recorded with an empty session text.
    EXPECT_EQ(callText(recorded.back(), 2), w32::MustStringToUTF16(c.session));
  }
}

TEST_F(DevTools, AMethodTheRuntimeRejectsCompletesOnceWithAnEmptyResultAndItsError) {
  embed();
  // The runtime's text that comes with a failure is not the result.
  control->setDevToolsResult(static_cast<std::int32_t>(0x80070057), L"{\"code\":-32601}");
  std::vector<completed> calls;
  // The call itself is accepted, and the failure comes only through the completion. A call that is
  // refused at once behaves the other way round.
  ASSERT_TRUE(CallDevTools(*webview.get(), "No.such", "{}", recordInto(calls)));
  ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, "");
  ASSERT_TRUE(calls[0].err.has_value());
  // 0x80070057 is E_INVALIDARG. It is handed to the runtime as a signed number and compared here
  // as an unsigned one with the same bits.
  EXPECT_EQ(codeOf(*calls[0].err), 0x80070057u);
}

// Covers two kinds of immediate refusal: calls stopped before the runtime records a method call,
// and a call that the runtime turns down because its webview is closed. In both, the returned
// error is the only answer.
TEST_F(DevTools, ACallThatFailsAtOnceNeverCompletes) {
  // A runtime whose webview lacks the eleventh version.
  control->setOfferedInterfaces(control->offeredInterfaces() & ~standin::offersWebView2_11);
  embed();
  // The length is given because the constructor would otherwise stop at the NUL and leave the
  // valid text "Fetch.". Six characters, the NUL and six more make 13.
  const std::string nul("Fetch.\0enable", 13);
  struct Case {
    const char* what;
    std::string session, method, parameters;
    std::function<bool(const Error&)> expected;
  };
  const auto invalidText = [](const Error& err) {
    return errs::Is(err, w32::ErrInvalidArgument());
  };
  const Case cases[] = {
      {"a NUL in the method", "", nul, "{}", invalidText},
      {"a NUL in the parameters", "", "Fetch.enable", std::string("{\0}", 3), invalidText},
      {"a NUL in the session id", std::string("S\0", 2), "Fetch.enable", "{}", invalidText},
      // The text is judged before the runtime is asked for the session interface.
      {"a NUL in the method with a session", "S1", nul, "{}", invalidText},
      {"a session without the eleventh version", "S1", "Fetch.enable", "{}",
       [](const Error& err) { return codeOf(err) == static_cast<std::uint32_t>(E_NOINTERFACE); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<completed> calls;
    // The cases with an empty session take this function as well, so the text checks are exercised
    // with and without a session.
    auto made = CallDevToolsForSession(*webview.get(), c.session, c.method, c.parameters,
                                       recordInto(calls));
    ASSERT_FALSE(made);
    EXPECT_TRUE(c.expected(made.error())) << made.error().Text();
    // Once nothing is pending, no completion can still arrive, which makes the empty list below
    // final.
    ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_TRUE(callsOf(callKind::devToolsMethodCalled).empty());

  // The runtime refusing the call itself: a closed webview.
  ASSERT_TRUE(controller->Close());
  // Taken after the close, so that references given back by closing do not blur the comparison.
  const auto referencesBefore = control->outstandingReferences();
  std::vector<completed> calls;
  ASSERT_FALSE(CallDevTools(*webview.get(), "Fetch.enable", "{}", recordInto(calls)));
  ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(control->outstandingReferences(), referencesBefore)
      << "the runtime kept a refused completion object";
  // The controller is already closed. Dropping it here keeps TearDown from closing it a second
  // time.
  controller.reset();
}

struct received {
  // Empty when the event belongs to the page's own target, or when the runtime cannot tell the
  // session.
  std::string session;
  std::string json;
  std::optional<Error> err;
};

TEST_F(DevTools, EventsReachTheirHandlerWithTheirSessionUntilUnsubscribed) {
  embed();
  // Both baselines are taken before subscribing, since the subscription holds a runtime object and
  // the runtime in turn holds the event object. Unsubscribing must bring both counts back to these
  // values.
  const auto objectsBefore = control->liveObjects();
  const auto referencesBefore = control->outstandingReferences();
  std::vector<received> events;
  auto unsubscribe =
      OnDevTools(*webview.get(), "Fetch.requestPaused",
                 [&](std::string session, std::string json, std::optional<Error> err) {
                   events.push_back({std::move(session), std::move(json), err});
                 });
  ASSERT_TRUE(unsubscribe) << unsubscribe.error().Text();
  ASSERT_EQ(callsOf(callKind::devToolsEventSubscribed).size(), 1u);
  EXPECT_EQ(control->outstandingReferences(), referencesBefore + 1)
      << "while subscribed the runtime holds the event object";

  // The returned number is how many handlers the event reached: 1 for the subscribed name, 0 for
  // another name or after unsubscribing.
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Fetch.requestPaused", L"S1", L"{\"requestId\":\"7\"}"),
            1);
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Fetch.requestPaused", L"", L"{\"requestId\":\"8\"}"),
            1);
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Network.other", L"S1", L"{}"), 0);
  // A runtime without the second arguments interface has only the page's own target.
  control->setOfferedInterfaces(control->offeredInterfaces() & ~standin::offersDevToolsEventArgs2);
  // The event is fired for S9, but the handler cannot read the session without that interface and
  // reports an empty one, as the third expected entry shows.
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Fetch.requestPaused", L"S9", L"{\"requestId\":\"9\"}"),
            1);
  // Four events were fired and three arrived, because the one with the other name was not
  // delivered.
  ASSERT_EQ(events.size(), 3u);
  const std::pair<const char*, const char*> want[] = {{"S1", "{\"requestId\":\"7\"}"},
                                                      {"", "{\"requestId\":\"8\"}"},
                                                      {"", "{\"requestId\":\"9\"}"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].session, want[i].first);
    EXPECT_EQ(events[i].json, want[i].second);
    EXPECT_FALSE(events[i].err.has_value()) << events[i].err->Text();
  }

  // A copy shares the subscription: whichever runs second touches nothing.
  DevToolsUnsubscribe copy = *unsubscribe;
  EXPECT_TRUE((*unsubscribe)());
  EXPECT_EQ(control->outstandingReferences(), referencesBefore)
      << "the runtime still holds the event object";
  EXPECT_EQ(control->liveObjects(), objectsBefore) << "the receiver was not released";
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Fetch.requestPaused", L"", L"{}"), 0);
  // Counting the calls is stricter than comparing the outstanding references: an AddRef followed
  // by a Release would leave those unchanged but would still show up here.
  const auto addRefs = control->addRefCalls();
  const auto releases = control->releaseCalls();
  EXPECT_TRUE(copy());
  EXPECT_TRUE((*unsubscribe)());
  EXPECT_EQ(control->addRefCalls(), addRefs);
  EXPECT_EQ(control->releaseCalls(), releases);
  EXPECT_EQ(events.size(), 3u);
}

// The empty name is turned down with E_INVALIDARG, while a NUL in the name gives the
// invalid-argument error of the text conversion. Neither attempt may leave a subscription in the
// log.
TEST_F(DevTools, ASubscriptionTheRuntimeRefusesIsAnError) {
  embed();
  auto unnamed = OnDevTools(*webview.get(), "", [](std::string, std::string, std::optional<Error>) {
    ADD_FAILURE() << "no event was subscribed to";
  });
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(codeOf(unnamed.error()), static_cast<std::uint32_t>(E_INVALIDARG));
  // Six characters, the NUL and one more make 8. Without the length the name would end before the
  // NUL and be accepted as text.
  auto nul = OnDevTools(*webview.get(), std::string("Fetch.\0x", 8),
                        [](std::string, std::string, std::optional<Error>) {});
  ASSERT_FALSE(nul);
  EXPECT_TRUE(errs::Is(nul.error(), w32::ErrInvalidArgument()));
  EXPECT_TRUE(callsOf(callKind::devToolsEventSubscribed).empty());
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
