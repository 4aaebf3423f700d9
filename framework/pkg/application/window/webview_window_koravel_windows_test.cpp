// A window's operations for the product's server under Wine, with the stand-in runtime: each
// reaches the webview only while the window has a live one, and says so otherwise.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_windows_testing.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application {
namespace {

using testing::callsOf;
using testing::control;
using testing::eventually;
using testing::readCallText;
namespace standin = ::harness::webview2;
using standin::callKind;

// The origin the tests pass to all three operations. The link request, the cookie's domain and the
// response addresses below spell out the same host by hand, so a change here has to be made there
// too.
constexpr char kServer[] = "https://koravel.example";

class KoravelWindow : public testing::standInWindows {
 protected:
  // A window whose webview is set up.
  std::shared_ptr<WebviewWindow> live() {
    auto window = open({});
    // The webview is set up after the window opens, and until then the operations would answer
    // that it is not ready. Any recorded navigation ends the wait, not this window's in
    // particular, so the helper suits a test that opens one window.
    EXPECT_TRUE(eventually([&] { return !callsOf(callKind::navigate).empty(); }));
    return window;
  }

  // What KeepKoravelSession reported, each report in order.
  std::vector<std::string> keep(WebviewWindow& window, const std::string& origin) {
    // Shared with the callback, which for a live window runs later on the main thread and may
    // outlast this call.
    auto reports = std::make_shared<testing::seenList<std::string>>();
    window.KeepKoravelSession(
        origin, [reports](std::optional<Error> err) { reports->add(err ? err->Text() : "kept"); });
    // Waits for the first report only. The whole list is returned so that a second report made by
    // then fails the caller's comparison with a one-element vector.
    EXPECT_TRUE(reports->waitSize(1));
    return reports->get();
  }

  std::int32_t rightClickOnLink(std::int32_t choose) {
    const standin::contextMenuRequest request{.kind = 0,
                                              .isEditable = 0,
                                              .isRequestedForMainFrame = 1,
                                              .pageUri = L"https://koravel.example/acme",
                                              .frameUri = L"https://koravel.example/acme",
                                              .linkUri = L"https://koravel.example/acme/page",
                                              .linkText = L"page",
                                              .sourceUri = nullptr,
                                              .selectionText = nullptr,
                                              .x = 5,
                                              .y = 5};
    // The runtime gets a pointer to a local. That holds because onMain hands back the call's
    // result, so this frame is still there while the request is read.
    return onMain([&] { return control().fireContextMenuRequested(0, &request, choose); });
  }
};

TEST_F(KoravelWindow, WithoutALiveWebviewEachOperationSaysSo) {
  // Made but never opened, so each operation stops at its first check. Keeping then reports on the
  // calling thread, before it returns.
  auto unopened = NewWindow(*app, {});
  EXPECT_EQ(unopened->EnableKoravelLinkTabs(kServer).error().Text(), "webview not ready");
  EXPECT_EQ(unopened->WatchKoravelSession(kServer, [] {}).error().Text(), "webview is not ready");
  EXPECT_EQ(keep(*unopened, kServer), std::vector<std::string>{"webview is not ready"});

  auto window = live();
  // Enabled while the window is live, so that the right click after the close tests an entry that
  // had really been set up.
  ASSERT_TRUE(window->EnableKoravelLinkTabs(kServer));
  window->destroy();
  ASSERT_TRUE(eventually([&] { return !window->isLive(); }));
  EXPECT_EQ(window->EnableKoravelLinkTabs(kServer).error().Text(), "webview not ready");
  EXPECT_EQ(window->WatchKoravelSession(kServer, [] {}).error().Text(), "webview is not ready");
  EXPECT_EQ(keep(*window, kServer), std::vector<std::string>{"webview is not ready"});
  // A menu the runtime still raises for the closed window's page gets no entry, and choosing its
  // first item runs nothing of the program's.
  (void)rightClickOnLink(0);
  // Both loops also pass when nothing was recorded: the closed window may get a menu without the
  // entry, or no menu at all.
  for (const std::int32_t i : callsOf(callKind::contextMenuShown)) {
    EXPECT_EQ(readCallText(i, 0).find(L"Open in new tab"), std::wstring::npos);
  }
  for (const std::int32_t i : callsOf(callKind::scriptExecuted)) {
    EXPECT_EQ(readCallText(i, 0).find(L"__koravelOpenTab"), std::wstring::npos);
  }
}

TEST_F(KoravelWindow, TheLinkEntryOfALiveWindowAsksThePageForATab) {
  auto window = live();
  ASSERT_TRUE(window->EnableKoravelLinkTabs(kServer));
  ASSERT_GE(rightClickOnLink(0), 1);
  ASSERT_TRUE(eventually([&] {
    for (const std::int32_t i : callsOf(callKind::scriptExecuted)) {
      if (readCallText(i, 0).find(L"__koravelOpenTab") != std::wstring::npos) return true;
    }
    return false;
  }));
}

TEST_F(KoravelWindow, KeepingNeedsAnOriginWithAHostAndKeepsTheSessionCookieOfIt) {
  auto window = live();
  // Without a scheme the text yields no host, so the operation ends before it asks for the cookie
  // manager.
  EXPECT_EQ(keep(*window, "koravel.example"), std::vector<std::string>{"invalid session origin"});
  control().addCookie(L"Neos_Flow_Session", L"login", L"koravel.example", L"/", -1, 1, 1, 1);
  EXPECT_EQ(keep(*window, kServer), std::vector<std::string>{"kept"});
  // Still one cookie: keeping replaced the login cookie and did not add another beside it.
  ASSERT_EQ(control().cookieCount(), 1);
  // WebView2 gives a session cookie an expiry of -1, so a value above zero shows that the cookie
  // now has an end date.
  EXPECT_GT(control().cookieValue(0, standin::cookieNumber::expires), 0);
}

TEST_F(KoravelWindow, TheWatcherOfALiveWindowCallsBackOnTheMainThreadForTheServersResponses) {
  auto window = live();
  auto heard = std::make_shared<testing::seenList<DWORD>>();
  ASSERT_TRUE(window->WatchKoravelSession(kServer, [heard] { heard->add(GetCurrentThreadId()); }));
  const auto respond = [&](const wchar_t* uri) {
    const standin::receivedResponse response{.method = L"GET",
                                             .uri = uri,
                                             .requestHeaders = L"",
                                             .statusCode = 200,
                                             .reasonPhrase = L"OK",
                                             .responseHeaders = L""};
    return onMain([&] { return control().fireWebResourceResponseReceived(0, &response); });
  };
  // The foreign response goes first on purpose. Both calls return 1, so only the list tells them
  // apart: had this one been heard, it would hold two thread ids by the final comparison.
  ASSERT_EQ(respond(L"https://elsewhere.example/"), 1);
  ASSERT_EQ(respond(L"https://koravel.example/api"), 1);
  ASSERT_TRUE(heard->waitSize(1));
  EXPECT_EQ(heard->get(), std::vector<DWORD>{onMain([] { return GetCurrentThreadId(); })});
}

}  // namespace
}  // namespace fenro::application
