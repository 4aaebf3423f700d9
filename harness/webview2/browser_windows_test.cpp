// The stand-in runtime's browser backend under Wine, against the headless browser the harness
// started for the run and pages served by the test itself: navigation and its events, scripts at
// document start and on demand, web messages both ways, and the page painted into and driven
// through the view's own window, through the runtime's real interfaces.

#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/handlers.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/browser_pages_testing.hpp"
#include "harness/webview2/page_server.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::internal::webview2::edge {
namespace {

using standin::closedPort;
using standin::pageServer;

// COREWEBVIEW2_WEB_ERROR_STATUS values.
constexpr std::uint32_t cannotConnect = 12;
constexpr std::uint32_t operationCanceled = 14;

// The colour the window shows at a point of its client area.
COLORREF pixelAt(HWND window, int x, int y) {
  // The device context is borrowed and must be given back on each call, since the tests poll this
  // repeatedly. A point that cannot be read gives CLR_INVALID, which equals no RGB() colour, so a
  // poll simply goes on.
  HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

// A key pressed and let go in the window, with the character it types (none when 0).
void pressKey(HWND window, UINT key, wchar_t typed = 0) {
  // The scan code belongs in bits 16 to 23 of the message's LPARAM, and the low word is the repeat
  // count, here 1. On a US keyboard 'O' has scan code 0x18, which makes 0x180001.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  SendMessageW(window, WM_KEYDOWN, key, scan | 1);
  // SendMessageW goes straight to the window procedure, past the message loop whose
  // TranslateMessage would make the character, so WM_CHAR is sent by hand between down and up.
  if (typed != 0) SendMessageW(window, WM_CHAR, typed, scan | 1);
  // Bits 30 and 31 say that the key was down before and is now being released.
  SendMessageW(window, WM_KEYUP, key, scan | 1 | (LPARAM{3} << 30));
}

// HistoryChanged's handler, which the framework binds none of either.
struct historyChangedHandler {
  struct table {
    FENRO_COM_IUNKNOWN_SLOTS(historyChangedHandler)
    com::ComProc<HRESULT, historyChangedHandler*, com::ICoreWebView2*, com::IUnknown*> Invoke;
  };
  // The table pointer has to stay the first member: callers take the object's address for a COM
  // interface pointer and read the table from there.
  const table* vtbl = &slots;
  int calls = 0;
  // The entries follow COM's slot order: QueryInterface, AddRef, Release, then Invoke. The object
  // lives on a test's stack, so both counts are a constant 1 and releasing it frees nothing.
  static inline const table slots{
      [](historyChangedHandler* self, const GUID*, void** out) -> HRESULT {
        *out = self;
        return S_OK;
      },
      [](historyChangedHandler*) -> ULONG { return 1; },
      [](historyChangedHandler*) -> ULONG { return 1; },
      [](historyChangedHandler* self, com::ICoreWebView2*, com::IUnknown*) -> HRESULT {
        ++self->calls;
        return S_OK;
      },
  };
};

// One webview goes through a plain load, a reload, a string, a cancelled load and a refused one.
// The id given at the start has to come back at completion, and for the plain load with
// ContentLoading too.
TEST_F(BrowserPages, NavigationsReportStartContentAndOutcomeUnderOneId) {
  pageServer server({{"/plain", "<title>Plain</title><p id=p>served</p>"}});

  const navigation plain = go(server.url("/plain"));
  EXPECT_EQ(plain.uri, server.url("/plain"));
  EXPECT_TRUE(plain.success);
  EXPECT_EQ(plain.status, 0u);
  EXPECT_EQ(plain.completedId, plain.startId);
  ASSERT_FALSE(loading.ids.empty());
  EXPECT_EQ(loading.ids.back(), plain.startId) << "ContentLoading belongs to the navigation";
  EXPECT_EQ(webview->GetSource().value_or(""), server.url("/plain"));
  EXPECT_EQ(run("document.getElementById('p').textContent"), "\"served\"");

  // Reload is a navigation of its own, to a fresh document.
  run("window.marker = 1");
  // The navigation is started inside the callback, so that await() can tie the events that follow
  // to it. Its id must be greater than that of the first load.
  const navigation reloaded = await([&] { ASSERT_EQ(raw()->vtbl->Reload(raw()), S_OK); });
  EXPECT_TRUE(reloaded.success);
  EXPECT_GT(reloaded.startId, plain.startId);
  // The marker was set on the old document's window; in a fresh document it is undefined, which a
  // script result reports as null.
  EXPECT_EQ(run("window.marker"), "null");

  const navigation fromString =
      await([&] { ASSERT_TRUE(webview->NavigateToString("<p id=s>from a string</p>")); });
  EXPECT_TRUE(fromString.success);
  EXPECT_EQ(run("document.getElementById('s').textContent"), "\"from a string\"");

  // A cancelled navigation completes as cancelled and leaves the page where it was.
  cancelWhen = "/cancelled";
  // The page shown now came from a string, so /plain is loaded again first: the cancelled
  // navigation then has a known path to leave in place.
  go(server.url("/plain"));
  const navigation cancelled = go(server.url("/cancelled"));
  EXPECT_FALSE(cancelled.success);
  EXPECT_EQ(cancelled.status, operationCanceled);
  EXPECT_EQ(cancelled.completedId, cancelled.startId);
  EXPECT_EQ(run("location.pathname"), "\"/plain\"");

  // Nothing listens on this port, so the connection is refused, and the failure has a status
  // different from the cancelled one.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  const navigation refused = go(nowhere);
  EXPECT_FALSE(refused.success) << "a refused connection is no success";
  EXPECT_EQ(refused.status, cannotConnect);
}

// The injected script assigns window.order and the page's own appends to it. With both, the page's
// entry comes last; once the script is removed, the page starts from an empty array and leaves
// just its own entry.
TEST_F(BrowserPages, ADocumentStartScriptRunsBeforeThePagesOwnUntilRemoved) {
  pageServer server(
      {{"/order", "<script>window.order = (window.order || []).concat(['page']);</script>"}});
  std::vector<std::wstring> ids;
  auto added = newICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(
      [&](HRESULT code, LPCWSTR id) {
        EXPECT_EQ(code, S_OK);
        // The id is copied because the removal further down needs it long after this callback has
        // returned.
        ids.emplace_back(id);
      });
  ASSERT_TRUE(webview->AddScriptToExecuteOnDocumentCreated(
      "window.order = ['document start', typeof chrome.webview.postMessage];", added.Ref()));
  // Registration completes asynchronously. Navigating before the id has arrived could load the
  // page without the script, and there would be no id to remove it by.
  ASSERT_TRUE(pumpUntil([&] { return ids.size() == 1; }));

  ASSERT_TRUE(go(server.url("/order")).success);
  EXPECT_EQ(run("window.order"), R"(["document start","function","page"])");

  ASSERT_EQ(raw()->vtbl->RemoveScriptToExecuteOnDocumentCreated(raw(), ids[0].c_str()), S_OK);
  ASSERT_TRUE(go(server.url("/order")).success);
  EXPECT_EQ(run("window.order"), R"(["page"])");
}

// The page's 'ready' makes the host send a string and then an object. The echo listener was added
// before the one-time listener, so the string gives an echo and then 'once', and the object gives
// an echo alone: four messages in a fixed order.
TEST_F(BrowserPages, WebMessagesGoBothWaysWithTheSendingDocumentAsSource) {
  // The page echoes every message; a second listener answers once and removes itself.
  pageServer server({{"/messages", R"(<script>
    chrome.webview.addEventListener('message', (e) => chrome.webview.postMessage({echo: e.data}));
    const once = () => {
      chrome.webview.removeEventListener('message', once);
      chrome.webview.postMessage('once');
    };
    chrome.webview.addEventListener('message', once);
    chrome.webview.postMessage('ready');
  </script>)"}});
  struct received {
    std::string source;
    std::string json;
    std::string text;
  };
  std::vector<received> messages;
  auto message = newICoreWebView2WebMessageReceivedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto* typed = reinterpret_cast<com::ICoreWebView2WebMessageReceivedEventArgs*>(args);
        // The JSON form exists for any message, with a string in quotes. The string form fails for
        // an object, which is recorded as a marker text so that the table below can expect it.
        LPWSTR json = nullptr;
        typed->vtbl->GetWebMessageAsJSON(typed, &json);
        auto text = args->TryGetWebMessageAsString();
        messages.push_back({args->GetSource().value_or("<error>"), takeText(json),
                            text ? *text : "<not a string>"});
        // Replies go out for the first message alone. Answering the echoes too would produce new
        // echoes without end.
        if (messages.size() == 1) {
          EXPECT_TRUE(webview->PostWebMessageAsString("from the host"));
          // The accented letter is one UTF-16 unit here and comes back from takeText() as the two
          // UTF-8 bytes C3 A9, which the expected text spells out.
          EXPECT_EQ(raw()->vtbl->PostWebMessageAsJSON(raw(), L"{\"n\":[1,2],\"a\":\"\u00e9\"}"),
                    S_OK);
        }
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddWebMessageReceived(message.Ref(), &token));

  ASSERT_TRUE(go(server.url("/messages")).success);
  ASSERT_TRUE(pumpUntil([&] { return messages.size() >= 4; })) << messages.size() << " messages";
  // Whatever the page might still send has arrived once a script's answer has.
  run("0");
  // Had the one-time listener stayed registered, the second host message would have brought
  // another 'once' and made five.
  ASSERT_EQ(messages.size(), 4u);
  const std::string source = server.url("/messages");
  const std::vector<std::vector<std::string>> expected{
      {source, "\"ready\"", "ready"},
      {source, R"({"echo":"from the host"})", "<not a string>"},
      {source, "\"once\"", "once"},
      {source, "{\"echo\":{\"n\":[1,2],\"a\":\"\xc3\xa9\"}}", "<not a string>"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(messages[i].source, expected[i][0]) << i;
    EXPECT_EQ(messages[i].json, expected[i][1]) << i;
    EXPECT_EQ(messages[i].text, expected[i][2]) << i;
  }
  // The handler writes to a vector of this test, so it is taken off the event while that vector
  // still exists.
  webview->vtbl->RemoveWebMessageReceived(raw(), token);
}

// The iframe's load event fires after the frame's script has run, so the top document posts last.
// If the frame's messages reached this event, they would be in the list beside the expected one or
// ahead of it.
TEST_F(BrowserPages, AFramesMessagesNeverReachTheWebviewsEvent) {
  // The frame posts first; the top-level document posts once the frame has loaded.
  pageServer server({
      {"/top",
       R"html(<iframe src="/frame" onload="chrome.webview.postMessage('fenro:top')"></iframe>)html"},
      {"/frame", R"(<script>
        parent.framePosted = typeof chrome.webview.postMessage;
        chrome.webview.postMessage('fenro:frame');
        chrome.webview.postMessage({frame: true});
      </script>)"},
  });
  std::vector<std::pair<std::string, std::string>> messages;  // text, source
  auto message = newICoreWebView2WebMessageReceivedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        auto text = args->TryGetWebMessageAsString();
        // The source is kept with the text so that a failure can show which document a stray
        // message came from.
        messages.emplace_back(text ? *text : "<not a string>", args->GetSource().value_or(""));
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddWebMessageReceived(message.Ref(), &token));

  ASSERT_TRUE(go(server.url("/top")).success);
  ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }));
  // The frame did post, before the top-level document did.
  EXPECT_EQ(run("window.framePosted"), "\"function\"");
  // One more round trip to the page gives a straggling frame message time to arrive before the
  // count is checked.
  run("0");
  ASSERT_EQ(messages.size(), 1u) << messages.back().first << " from " << messages.back().second;
  EXPECT_EQ(messages[0].first, "fenro:top");
  EXPECT_EQ(messages[0].second, server.url("/top"));
  webview->vtbl->RemoveWebMessageReceived(raw(), token);
}

// Results are compared as JSON text, so quoting, spacing and key order count. With answer = 42,
// answer / 8 gives 5.25; a string holding quotes comes back escaped; z stays ahead of a as
// written; undefined and null both give null.
TEST_F(BrowserPages, ExecuteScriptGivesThePagesValueAsJson) {
  pageServer server({{"/values", "<title>Values</title><script>var answer = 42;</script>"}});
  ASSERT_TRUE(go(server.url("/values")).success);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"answer", "42"},
      {"answer / 8", "5.25"},
      {"'a' + \"\\\"b\\\"\"", R"("a\"b\"")"},
      {"document.title", "\"Values\""},
      {"({z: 1, a: [true, null, 'x']})", R"({"z":1,"a":[true,null,"x"]})"},
      {"'\u00e9'", "\"\xc3\xa9\""},
      {"undefined", "null"},
      {"null", "null"},
  };
  for (const auto& [script, json] : cases) EXPECT_EQ(run(script), json) << script;
}

// The page fetches one path that matches the filter and one that does not. The server has content
// for both, so a filtered request that slipped through to the network would show up by its body.
TEST_F(BrowserPages, FilteredRequestsAreAnsweredByTheProgramAndTheRestGoToTheNetwork) {
  pageServer server({{"/fetcher", "<p>fetcher</p>"},
                     {"/data/unfiltered", "from the network"},
                     {"/data/filtered", "the network must not answer this"}});
  ASSERT_TRUE(go(server.url("/fetcher")).success);
  // The trailing star lets the pattern match "/data/filtered?later" as well, which the deferred
  // case below depends on.
  ASSERT_TRUE(webview->AddWebResourceRequestedFilter("*/data/filtered*", 0));

  std::vector<std::string> seen;
  // These two outlive the handler's call: the deferral keeps the request open, and the retained
  // arguments are where the late response is put.
  w32::ComPtr<ICoreWebView2Deferral> deferral;
  w32::ComPtr<ICoreWebView2WebResourceRequestedEventArgs> later;
  // Used from inside the handler and again after it, so both kinds of answer are built alike. A
  // failed ASSERT in here leaves the lambda, not the test.
  auto answer = [&](ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& body) {
    auto response = environment->CreateWebResourceResponse(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), 201,
        "Made Here", "Content-Type: text/plain\r\nX-Made: program");
    ASSERT_TRUE(response) << response.error().Text();
    EXPECT_TRUE(args->PutResponse(response->get()));
  };
  auto handler = newICoreWebView2WebResourceRequestedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto request = args->GetRequest();
        ASSERT_TRUE(request);
        const std::string uri = (*request)->GetUri().value_or("");
        seen.push_back((*request)->GetMethod().value_or("") + " " + uri);
        if (uri.ends_with("?later")) {
          // The handler returns without a response. Taking the deferral first is what makes the
          // page's request wait instead of going on unanswered.
          deferral = std::move(*args->GetDeferral());
          later = retain(args);
          return;
        }
        answer(args, "from the program \xc3\xa9");
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddWebResourceRequested(handler.Ref(), &token));

  // The page reads status, header and body of each answer.
  const std::string read =
      "window.read = (path) => fetch(path).then(async (r) => "
      "[r.status, r.statusText, r.headers.get('X-Made'), await r.text()]);";
  // The helper is stored on window so that the later scripts, each run separately, can call it.
  run(read);
  EXPECT_EQ(settle("read('/data/filtered')"),
            "[201,\"Made Here\",\"program\",\"from the program \xc3\xa9\"]");
  EXPECT_EQ(settle("read('/data/unfiltered')"), "[200,\"OK\",null,\"from the network\"]");
  EXPECT_EQ(seen, std::vector<std::string>{"GET " + server.url("/data/filtered")})
      << "only the filtered request reaches the program";

  // A deferred answer holds the page's request until the program completes it.
  run("window.later = null; read('/data/filtered?later').then((v) => { window.later = v; })");
  // The fetch reaches the handler asynchronously, so the deferral is awaited before the test looks
  // at the page or answers.
  ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(deferral); }));
  EXPECT_EQ(run("window.later"), "null");
  // The response has to be in place before Complete(), which lets the request go on with whatever
  // has been put by then.
  answer(later.get(), "at last");
  EXPECT_TRUE(deferral->Complete());
  std::string got;
  // Completing the deferral does not finish the page's promise at once, so window.later is read
  // again until it holds the result.
  EXPECT_TRUE(pumpUntil([&] {
    got = run("window.later");
    return got != "null";
  }));
  EXPECT_EQ(got, "[201,\"Made Here\",\"program\",\"at last\"]");
  later.reset();
  deferral.reset();

  // Without the filter the network answers again.
  ASSERT_EQ(raw()->vtbl->RemoveWebResourceRequestedFilter(raw(), L"*/data/filtered*", 0), S_OK);
  EXPECT_EQ(settle("read('/data/filtered')"),
            "[200,\"OK\",null,\"the network must not answer this\"]");
  // Still the plain and the "?later" request: the fetch made after the filter was removed did not
  // reach the handler.
  EXPECT_EQ(seen.size(), 2u);
  webview->vtbl->RemoveWebResourceRequested(raw(), token);
}

using cookiesCompletedObject =
    handlerObject<com::ICoreWebView2GetCookiesCompletedHandler, HRESULT,
                  com::ICoreWebView2CookieList*, HRESULT, ICoreWebView2CookieList*>;

// Cookies cross in both directions: one made by the page is listed by the manager, and one added
// through the manager is read by the page. Deleting is checked from both sides as well.
TEST_F(BrowserPages, CookiesOfThePageAndOfTheProgramMeetInTheProfile) {
  pageServer server({{"/cookies", "<script>document.cookie = 'made=in-page; path=/';</script>"}});
  ASSERT_TRUE(go(server.url("/cookies")).success);
  auto second = webview->QueryInterface2();
  ASSERT_TRUE(second);
  auto manager = (*second)->GetCookieManager();
  ASSERT_TRUE(manager);

  // name=value@domain of each cookie the manager lists for `uri`.
  auto list = [&](const std::string& uri) {
    std::vector<std::string> seen;
    bool done = false;
    Handler<cookiesCompletedObject> listed(
        new cookiesCompletedObject([&](HRESULT code, ICoreWebView2CookieList* cookies) {
          // Set before the checks, because a failed ASSERT leaves the lambda early and the wait
          // outside would otherwise run until it gives up.
          done = true;
          EXPECT_EQ(code, S_OK);
          const std::uint32_t count = cookies->GetCount().value_or(0);
          for (std::uint32_t i = 0; i < count; ++i) {
            auto cookie = cookies->GetItem(i);
            ASSERT_TRUE(cookie);
            seen.push_back((*cookie)->GetName().value_or("") + "=" +
                           (*cookie)->GetValue().value_or("") + "@" +
                           (*cookie)->GetDomain().value_or(""));
          }
        }));
    EXPECT_TRUE((*manager)->GetCookies(uri, listed.Ref()));
    // The callback refers to locals of this lambda, so the list has to arrive before the lambda
    // returns.
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    // The manager's order is not relied on; sorting lets the results be compared with fixed lists.
    std::sort(seen.begin(), seen.end());
    return seen;
  };

  EXPECT_EQ(list(server.url("/")), std::vector<std::string>{"made=in-page@127.0.0.1"});
  EXPECT_EQ(list("http://elsewhere.test/"), std::vector<std::string>{});

  // Creating the cookie gives an object to fill in; the profile has it after AddOrUpdateCookie().
  auto given = (*manager)->CreateCookie("given", "by-host", "127.0.0.1", "/");
  ASSERT_TRUE(given);
  ASSERT_TRUE((*manager)->AddOrUpdateCookie(given->get()));
  EXPECT_EQ(list(""),
            (std::vector<std::string>{"given=by-host@127.0.0.1", "made=in-page@127.0.0.1"}));
  EXPECT_EQ(run("document.cookie.split('; ').sort().join(' ')"), "\"given=by-host made=in-page\"");

  // The name and the address together select the page's cookie. The host's cookie shares its
  // domain and path but not its name, so it has to survive.
  ASSERT_TRUE((*manager)->DeleteCookies("made", server.url("/")));
  EXPECT_EQ(list(server.url("/")), std::vector<std::string>{"given=by-host@127.0.0.1"});
  EXPECT_EQ(run("document.cookie"), "\"given=by-host\"");
  ASSERT_TRUE((*manager)->DeleteAllCookies());
  EXPECT_EQ(list(""), std::vector<std::string>{});
}

using devToolsCompletedObject =
    handlerObject<com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR,
                  HRESULT, LPCWSTR>;
using devToolsEventObject =
    handlerObject<com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler, com::ICoreWebView2*,
                  com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs*, com::ICoreWebView2*,
                  com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>;

// One completion handler serves a call that works and a call that cannot, with answers expected in
// the order of the calls. After that a subscription to a protocol event is tried through its
// receiver.
TEST_F(BrowserPages, DevToolsCallsAndEventsReachThePagesTarget) {
  pageServer server({{"/tools", "<title>Tools</title>"}});
  ASSERT_TRUE(go(server.url("/tools")).success);

  std::vector<std::pair<HRESULT, std::string>> answers;
  Handler<devToolsCompletedObject> completed(
      new devToolsCompletedObject([&](HRESULT code, LPCWSTR json) {
        answers.emplace_back(code, w32::UTF16PtrToString(json));
      }));
  ASSERT_EQ(raw()->vtbl->CallDevToolsProtocolMethod(
                raw(), L"Runtime.evaluate",
                L"{\"expression\":\"document.title\",\"returnByValue\":true}", completed.Ref()),
            S_OK);
  // The call itself is accepted even for an unknown method. The failure comes later through the
  // completion, as a failed code with a JSON text that names the method.
  ASSERT_EQ(
      raw()->vtbl->CallDevToolsProtocolMethod(raw(), L"No.suchMethod", L"{}", completed.Ref()),
      S_OK);
  ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0].first, S_OK);
  EXPECT_NE(answers[0].second.find("\"value\":\"Tools\""), std::string::npos) << answers[0].second;
  EXPECT_TRUE(FAILED(answers[1].first)) << "an unknown method is a failure";
  EXPECT_NE(answers[1].second.find("No.suchMethod"), std::string::npos) << answers[1].second;

  std::vector<std::string> logged;
  Handler<devToolsEventObject> received(new devToolsEventObject(
      [&](com::ICoreWebView2*, com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
        LPWSTR json = nullptr;
        ASSERT_EQ(args->vtbl->GetParameterObjectAsJson(args, &json), S_OK);
        logged.push_back(takeText(json));
      }));
  // The receiver belongs to one event name and comes with a reference the test has to release at
  // its end.
  com::ICoreWebView2DevToolsProtocolEventReceiver* receiver = nullptr;
  ASSERT_EQ(
      raw()->vtbl->GetDevToolsProtocolEventReceiver(raw(), L"Runtime.consoleAPICalled", &receiver),
      S_OK);
  EventRegistrationToken token{};
  ASSERT_EQ(receiver->vtbl->AddDevToolsProtocolEventReceived(receiver, received.Ref(), &token),
            S_OK);
  // Logging in the page is what raises the subscribed event; the handler is registered by now, so
  // the line cannot be missed.
  run("console.log('to the host')");
  ASSERT_TRUE(pumpUntil([&] { return !logged.empty(); }));
  EXPECT_NE(logged[0].find("to the host"), std::string::npos) << logged[0];
  // Unregistered before the receiver is released, while the vector its handler appends to is still
  // alive.
  ASSERT_EQ(receiver->vtbl->RemoveDevToolsProtocolEventReceived(receiver, token), S_OK);
  receiver->vtbl->Release(receiver);
}

// Two failures in turn on the same webview: a crashed renderer, after which a reload is enough,
// and then the loss of the whole target. The second has to come as a different kind.
TEST_F(BrowserPages, AnEndedRendererOrTargetIsAProcessFailure) {
  pageServer server({{"/alive", "<p>alive</p>"}});
  ASSERT_TRUE(go(server.url("/alive")).success);
  std::vector<std::uint32_t> failures;
  auto failed = newICoreWebView2ProcessFailedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        // The fallback is neither of the kinds expected below, so an unreadable kind fails the
        // comparison instead of passing for one.
        failures.push_back(args->GetProcessFailedKind().value_or(0xEEEEEEEE));
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddProcessFailed(failed.Ref(), &token));
  Handler<devToolsCompletedObject> ignored(new devToolsCompletedObject([](HRESULT, LPCWSTR) {}));

  // The renderer ends: the render process exited, and a reload brings the page back.
  ASSERT_EQ(raw()->vtbl->CallDevToolsProtocolMethod(raw(), L"Page.crash", L"{}", ignored.Ref()),
            S_OK);
  ASSERT_TRUE(pumpUntil([&] { return !failures.empty(); }));
  // Comparing the whole list also checks that the crash was reported once.
  EXPECT_EQ(failures, std::vector<std::uint32_t>{1});
  // The reload goes to the same webview, which shows that it stays usable after its renderer
  // ended. The body text then proves that the page was really loaded again.
  EXPECT_TRUE(await([&] { ASSERT_EQ(raw()->vtbl->Reload(raw()), S_OK); }).success);
  EXPECT_EQ(run("document.body.textContent"), "\"alive\"");

  // The target goes without the program closing it: the webview has no browser process left.
  std::string info;
  Handler<devToolsCompletedObject> described(new devToolsCompletedObject(
      [&](HRESULT, LPCWSTR json) { info = w32::UTF16PtrToString(json); }));
  ASSERT_EQ(raw()->vtbl->CallDevToolsProtocolMethod(raw(), L"Target.getTargetInfo", L"{}",
                                                    described.Ref()),
            S_OK);
  ASSERT_TRUE(pumpUntil([&] { return !info.empty(); }));
  // The id is cut out of the JSON as text: from {"targetId":"AB12"} the search stops after the
  // opening quote and takes AB12 up to the next one. This relies on there being no space after the
  // colon.
  const std::string key = "\"targetId\":\"";
  const std::size_t at = info.find(key);
  ASSERT_NE(at, std::string::npos) << info;
  const std::size_t start = at + key.size();
  const std::string id = info.substr(start, info.find('"', start) - start);
  const std::wstring close = L"{\"targetId\":\"" + w32::MustStringToUTF16(id) + L"\"}";
  ASSERT_EQ(raw()->vtbl->CallDevToolsProtocolMethod(raw(), L"Target.closeTarget", close.c_str(),
                                                    ignored.Ref()),
            S_OK);
  ASSERT_TRUE(pumpUntil([&] { return failures.size() == 2; }));
  // Kind 0 is the browser process having exited, against 1 for the renderer above.
  EXPECT_EQ(failures[1], 0u);
}

// The first load, with the default settings, shows that the page's script does set the title.
// Without that, the empty title at the end would prove nothing.
TEST_F(BrowserPages, SettingsZoomAndBoundsShapeThePage) {
  pageServer server({{"/shaped", "<script>document.title = 'page script ran';</script>"}});
  ASSERT_TRUE(go(server.url("/shaped")).success);
  EXPECT_EQ(run("document.title"), "\"page script ran\"");
  auto bounds = controller->GetBounds();
  ASSERT_TRUE(bounds);
  const int width = bounds->Right - bounds->Left;
  EXPECT_EQ(run("innerWidth"), std::to_string(width)) << "the page is as wide as the bounds";

  ASSERT_TRUE(controller->PutBounds(0, 0, 400, 300));
  ASSERT_TRUE(controller->PutZoomFactor(2.0));
  // Bounds of 400 by 300 at zoom 2 leave 200 by 150 CSS pixels, and the zoom appears as the device
  // pixel ratio.
  EXPECT_EQ(run("[innerWidth, innerHeight, devicePixelRatio]"), "[200,150,2]");

  auto settings = webview->GetSettings();
  ASSERT_TRUE(settings);
  ASSERT_TRUE((*settings)->PutUserAgent("Koravel test agent/1.0"));
  ASSERT_TRUE((*settings)->PutIsScriptEnabled(false));
  // The page is loaded again because the script setting applies from the next navigation on.
  ASSERT_TRUE(go(server.url("/shaped")).success);
  EXPECT_EQ(run("navigator.userAgent"), "\"Koravel test agent/1.0\"");
  // Scripts run by the host still work with page scripts disabled, which is how the title can be
  // read at all.
  EXPECT_EQ(run("document.title"), "\"\"") << "the page's own script must not run";
}

// The picture is checked by reading pixels back from the view's child window: at first size, after
// a move, while hidden, and when shown again with a colour that changed in between.
TEST_F(BrowserPages, ThePageIsPaintedIntoTheViewsOwnWindowWhileItIsShown) {
  pageServer server({{"/colour", "<style>html { background: rgb(12, 140, 200); }</style>"}});
  showHost();
  const HWND view = viewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetParent(view), window);
  ASSERT_TRUE(go(server.url("/colour")).success);
  const COLORREF blue = RGB(12, 140, 200);
  // Frames arrive some time after the navigation has completed, so the pixel is polled, not read
  // once.
  EXPECT_TRUE(pumpUntil([&] { return pixelAt(view, 320, 200) == blue; }))
      << "the window shows " << std::hex << pixelAt(view, 320, 200);

  // The window follows the bounds, and the page's frames cover it.
  ASSERT_TRUE(controller->PutBounds(20, 10, 320, 210));
  RECT placed{};
  GetWindowRect(view, &placed);
  // GetWindowRect() answers in screen coordinates. Mapping from no window, meaning the screen, to
  // the host turns both corners of the rectangle into the host's client coordinates, the ones the
  // bounds are given in.
  MapWindowPoints(nullptr, window, reinterpret_cast<::POINT*>(&placed), 2);
  EXPECT_EQ(std::vector<LONG>({placed.left, placed.top, placed.right, placed.bottom}),
            std::vector<LONG>({20, 10, 320, 210}));
  // The bounds are edges, not sizes: 320 - 20 is 300 wide and 210 - 10 is 200 high.
  EXPECT_EQ(run("[innerWidth, innerHeight]"), "[300,200]");
  // A point five pixels inside the far corner of the 300 by 200 view, so a frame that is too small
  // would leave it uncovered.
  EXPECT_TRUE(pumpUntil([&] { return pixelAt(view, 295, 195) == blue; }));

  // Hidden, the view is not painted, whatever the page does meanwhile; shown again, it shows the
  // page as it is now.
  ASSERT_TRUE(controller->PutIsVisible(false));
  EXPECT_FALSE(IsWindowVisible(view));
  run("document.documentElement.style.background = 'rgb(200, 30, 40)'");
  const int hiddenAt = framesShown();
  // Two nested animation frames give the page time to draw the new colour, so an unchanged frame
  // count means something.
  settle("new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
  EXPECT_EQ(framesShown(), hiddenAt) << "frames reached a hidden view";
  ASSERT_TRUE(controller->PutIsVisible(true));
  EXPECT_TRUE(IsWindowVisible(view));
  EXPECT_TRUE(pumpUntil([&] { return pixelAt(view, 150, 100) == RGB(200, 30, 40); }))
      << "the window shows " << std::hex << pixelAt(view, 150, 100);
  EXPECT_GT(framesShown(), hiddenAt);
}

// Mouse messages are sent straight to the view's window, and the page records where it saw the
// click. The body is three viewports high so that the wheel has something to scroll.
TEST_F(BrowserPages, TheMouseInTheViewsWindowReachesThePageAtThatPoint) {
  pageServer server({{"/mouse",
                      "<body style='margin: 0; height: 300vh'><script>window.clicks = [];"
                      "addEventListener('click', (e) => clicks.push([e.clientX, e.clientY, "
                      "e.button, e.detail]));</script>"}});
  showHost();
  ASSERT_TRUE(go(server.url("/mouse")).success);
  const HWND view = viewWindow();
  ASSERT_NE(view, nullptr);

  // Window pixels are CSS pixels times the zoom.
  const struct {
    // The same window point is clicked in both cases. At zoom 2, 120 and 80 become 60 and 40 in
    // the page; the trailing 0 and 1 are the left button and a single click.
    double zoom;
    const char* clicked;
  } cases[] = {{1.0, "[120,80,0,1]"}, {2.0, "[60,40,0,1]"}};
  // Read at the press itself: later, another program's window may have taken the activation.
  HWND focusedAtPress = nullptr;
  for (const auto& c : cases) {
    ASSERT_TRUE(controller->PutZoomFactor(c.zoom));
    run("clicks = []");  // answered once the page has its new size
    SendMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(120, 80));
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 80));
    if (focusedAtPress == nullptr) focusedAtPress = GetFocus();
    SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(120, 80));
    std::string clicked;
    // The click crosses to the browser asynchronously, so the page is asked until its list has an
    // entry. The script gives null while the list is empty.
    EXPECT_TRUE(pumpUntil([&] {
      clicked = run("clicks.length ? clicks[0] : null");
      return clicked != "null";
    })) << "no click at zoom "
        << c.zoom;
    EXPECT_EQ(clicked, c.clicked) << "at zoom " << c.zoom;
  }
  EXPECT_EQ(focusedAtPress, view) << "a click gives the page the focus";

  // The wheel's point comes on the screen; turned towards the user, it scrolls down.
  ::POINT at{100, 100};
  ClientToScreen(view, &at);
  // The wheel's turn is the signed high word of WPARAM. The cast keeps the bits of -120, which the
  // receiver reads as a turn towards the user.
  SendMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
               MAKELPARAM(at.x, at.y));
  EXPECT_TRUE(pumpUntil([&] { return run("scrollY > 0") == "true"; })) << "the page did not scroll";
}

// Five keys are sent and four reach the page, because the handler claims F2. O and K type their
// letters and Backspace deletes the k, which leaves "o" in the field.
TEST_F(BrowserPages, KeysInTheViewsWindowReachTheFocusedElementAfterTheAccelerators) {
  pageServer server({{"/keys",
                      "<input id=field><script>window.keys = [];"
                      "addEventListener('keydown', (e) => keys.push(e.key + ' ' + e.keyCode + ' '"
                      " + e.code));</script>"}});
  showHost();
  ASSERT_TRUE(go(server.url("/keys")).success);
  // Without a focused field the characters would have nowhere to go and its value would stay
  // empty.
  run("document.getElementById('field').focus()");
  const HWND view = viewWindow();
  ASSERT_NE(view, nullptr);

  // The program sees the keys that give no character first and keeps F2 from the page.
  std::vector<std::uint32_t> offered;
  auto accelerator = newICoreWebView2AcceleratorKeyPressedEventHandler(
      [&](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        const UINT key = args->GetVirtualKey().value_or(0);
        offered.push_back(key);
        if (key == VK_F2) {
          // Handled is set on the release as well as on the press, as the handler is called for
          // both.
          EXPECT_TRUE(args->PutHandled(true));
        }
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(controller->AddAcceleratorKeyPressed(accelerator.Ref(), &token));

  pressKey(view, 'O', L'o');
  pressKey(view, 'K', L'k');
  pressKey(view, VK_BACK, L'\b');
  pressKey(view, VK_F2);
  pressKey(view, VK_F3);
  // The page's list is awaited at four entries; an F2 that got through would be a fifth and would
  // also upset the comparison that follows.
  EXPECT_TRUE(pumpUntil([&] { return run("keys.length") == "4"; })) << run("keys");
  EXPECT_EQ(run("keys"), R"(["o 79 KeyO","k 75 KeyK","Backspace 8 Backspace","F3 114 F3"])");
  EXPECT_EQ(run("document.getElementById('field').value"), "\"o\"");
  // Backspace comes with a character, so it is not offered to the program, unlike F2 and F3.
  EXPECT_EQ(offered, (std::vector<std::uint32_t>{VK_F2, VK_F2, VK_F3, VK_F3}))
      << "down and up of each key without a character, and no other";
}

// A click and a script start the navigations here, and both must report what a call to Navigate
// would. They differ in the user-initiated flag.
TEST_F(BrowserPages, ANavigationThePageStartsIsReportedAsTheProgramsOwnAre) {
  pageServer server({{"/from", "<a href='/to' style='display: block; height: 100px'>go</a>"},
                     {"/to", "<title>arrived</title>"}});
  showHost();
  ASSERT_TRUE(go(server.url("/from")).success);
  const HWND view = viewWindow();
  ASSERT_NE(view, nullptr);

  // The link is a block 100 pixels high across the page, so the point at 40, 40 lies on it. The
  // click is sent within await(), which returns the navigation it causes.
  const navigation clicked = await([&] {
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));
    SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(40, 40));
  });
  EXPECT_EQ(clicked.uri, server.url("/to"));
  EXPECT_TRUE(clicked.userInitiated) << "a click on a link is the user's";
  EXPECT_TRUE(clicked.success);
  EXPECT_EQ(clicked.completedId, clicked.startId);
  EXPECT_EQ(webview->GetSource().value_or(""), server.url("/to"));
  EXPECT_EQ(run("document.title"), "\"arrived\"");

  // One a script starts is not the user's.
  const navigation scripted = await([&] { run("location.href = '/from'"); });
  EXPECT_EQ(scripted.uri, server.url("/from"));
  // No input came before this one in the page it starts from, as the click happened in the
  // document before.
  EXPECT_FALSE(scripted.userInitiated);
  EXPECT_TRUE(scripted.success);
}

// Two pages are visited, then the test steps back and forward once, checking each time where it
// lands, what the two flags say and that the history event fires.
TEST_F(BrowserPages, BackAndForwardGoThroughThePagesVisited) {
  pageServer server({{"/one", "<title>one</title>"}, {"/two", "<title>two</title>"}});
  historyChangedHandler history;
  EventRegistrationToken token{};
  ASSERT_EQ(
      raw()->vtbl->AddHistoryChanged(raw(), reinterpret_cast<com::IUnknown*>(&history), &token),
      S_OK);
  // A reference, so later reads see the handler's current count; the copy taken before going back
  // is what it is compared with.
  const int& changes = history.calls;
  auto can = [&] {
    BOOL back = FALSE;
    BOOL forward = FALSE;
    raw()->vtbl->GetCanGoBack(raw(), &back);
    raw()->vtbl->GetCanGoForward(raw(), &forward);
    return std::pair<bool, bool>(back != FALSE, forward != FALSE);
  };

  ASSERT_TRUE(go(server.url("/one")).success);
  ASSERT_TRUE(go(server.url("/two")).success);
  // The flags are polled because they may change a little after the navigation has completed.
  EXPECT_TRUE(pumpUntil([&] { return can() == std::pair(true, false); }));
  const int before = changes;
  EXPECT_GT(before, 0);

  const navigation back = await([&] { ASSERT_EQ(raw()->vtbl->GoBack(raw()), S_OK); });
  EXPECT_EQ(back.uri, server.url("/one"));
  EXPECT_TRUE(back.success);
  EXPECT_EQ(run("document.title"), "\"one\"");
  // Back at /one it is still possible to go back, since the webview had a page before the first
  // visit; /two now lies ahead.
  EXPECT_TRUE(pumpUntil([&] { return can() == std::pair(true, true); }));
  EXPECT_GT(changes, before);

  const navigation forward = await([&] { ASSERT_EQ(raw()->vtbl->GoForward(raw()), S_OK); });
  EXPECT_EQ(forward.uri, server.url("/two"));
  EXPECT_TRUE(forward.success);
  EXPECT_EQ(run("document.title"), "\"two\"");
  EXPECT_TRUE(pumpUntil([&] { return can() == std::pair(true, false); }));
  // The handler goes before the test's frame does.
  EXPECT_EQ(raw()->vtbl->RemoveHistoryChanged(raw(), token), S_OK);
}

// A completion handler has to be called exactly because its caller may be waiting for it, even
// when the webview closes first. The pending script therefore gets a failure code instead of
// silence.
TEST_F(BrowserPages, AScriptLeftPendingByClosingStillGetsItsAnswer) {
  // Asked at once, before the page's target is ready, then closed before it is.
  std::vector<HRESULT> codes;
  auto executed = newICoreWebView2ExecuteScriptCompletedHandler(
      [&](HRESULT code, LPCWSTR) { codes.push_back(code); });
  ASSERT_TRUE(webview->ExecuteScript("1", executed.Ref()));
  EXPECT_TRUE(controller->Close());
  controller.reset();
  // The answer may come after Close() has returned, so messages are still pumped once the
  // controller is gone.
  ASSERT_TRUE(pumpUntil([&] { return !codes.empty(); })) << "the completion never came";
  EXPECT_TRUE(FAILED(codes[0]));
  // With the answer given, the runtime must have released its reference; one left over would keep
  // pointing at a handler owned by this test's frame.
  EXPECT_EQ(executed.refs(), 0u) << "the runtime kept the handler";
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
