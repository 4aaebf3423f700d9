// A window's page traffic under Wine, with the stand-in runtime: page messages and file drops,
// web requests stamped and handed to the asset server, fullscreen requests of the page, and the
// recovery of failed browser and renderer processes.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/pkg/application/core/app.hpp"
#include "framework/pkg/application/core/webview_asset_request.hpp"
#include "framework/pkg/application/page_bridge/page_bridge.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/testing/webview_window_windows_testing.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::application {
namespace {

using testing::callsOf;
using testing::control;
using testing::eventually;
using testing::named;
using testing::readCallText;
namespace standin = ::harness::webview2;
using standin::callKind;
using standin::viewField;

// An asset server that only records what it is handed.
class recordingAssetServer final : public AssetServer {
 public:
  struct handed {
    std::string url;
    unsigned windowId;
    std::string windowName;
  };
  void ServeHTTP(internal::httpmodel::ResponseWriter&,
                 const internal::httpmodel::Request&) override {}
  // The record is let go at once: the page gets the default answer.
  void ServeWebViewRequest(const std::shared_ptr<webViewAssetRequest>& request) override {
    seen.add({request->URL().value_or(""), request->windowId(), request->windowName()});
  }
  void AttachServiceHandler(const std::string&, internal::httpmodel::Handler) override {}
  testing::seenList<handed> seen;
};

struct rawMessage {
  unsigned window;
  std::string text;
  OriginInfo origin;
};

// Windows of an application with an asset server and a raw-message handler that record.
class WindowTraffic : public testing::standInWindows {
 protected:
  void adjust(Options& options) override {
    options.RawMessageHandler = [messages = messages](const std::shared_ptr<Window>& window,
                                                      const std::string& text,
                                                      const OriginInfo& origin) {
      messages->add({window->ID(), text, origin});
    };
  }
  void SetUp() override {
    standInWindows::SetUp();
    if (HasFatalFailure()) return;
    // In place of the platform's own, which would answer.
    onMain([&] {
      app->assets = assets;
      return 0;
    });
  }

  // Fires a request at view `view` on the main thread; gives the stand-in's number for it.
  std::int32_t request(const std::wstring& uri, const std::wstring& headers, int view = 0) {
    return onMain([&] {
      std::int32_t number = -1;
      control().fireWebResourceRequested(view, L"GET", uri.c_str(), headers.c_str(), nullptr, 0, 0,
                                         &number);
      return number;
    });
  }
  std::wstring requestHeaders(std::int32_t number) {
    return standin::readText([&](wchar_t* buffer, std::int32_t capacity) {
      return control().requestText(number, standin::requestText::requestHeaders, buffer, capacity);
    });
  }

  std::shared_ptr<testing::seenList<rawMessage>> messages =
      std::make_shared<testing::seenList<rawMessage>>();
  std::shared_ptr<recordingAssetServer> assets = std::make_shared<recordingAssetServer>();
};

TEST_F(WindowTraffic, PageMessagesReachTheQueueWithTheirOriginsAndAreEchoedOnce) {
  auto window = open({});
  completeNavigation();
  const auto fire = [&](const wchar_t* source, const wchar_t* top, const wchar_t* text) {
    return onMain([&] {
      const std::wstring json = L"\"" + std::wstring(text) + L"\"";
      return control().fireWebMessage(0, source, top, json.c_str(), text, nullptr, 0);
    });
  };
  ASSERT_EQ(fire(L"https://app.example/inbox", L"https://app.example/", L"hello"), 1);
  ASSERT_EQ(fire(L"https://app.example/other", nullptr, L"again"), 1);
  ASSERT_TRUE(messages->waitSize(2));
  const auto got = messages->get();
  EXPECT_EQ(got[0].window, window->ID());
  EXPECT_EQ(got[0].text, "hello");
  EXPECT_EQ(got[0].origin.Origin, "https://app.example/inbox");
  EXPECT_EQ(got[0].origin.TopOrigin, "https://app.example/");
  EXPECT_FALSE(got[0].origin.IsMainFrame);
  EXPECT_EQ(got[1].text, "again");
  EXPECT_EQ(got[1].origin.Origin, "https://app.example/other");
  EXPECT_EQ(got[1].origin.TopOrigin, "https://app.example/");

  // Each message goes back to the page once, as the runtime's echo.
  std::vector<std::wstring> echoed;
  for (std::int32_t i : callsOf(callKind::messagePostedAsString)) {
    echoed.push_back(readCallText(i, 0));
  }
  EXPECT_EQ(echoed, (std::vector<std::wstring>{L"hello", L"again"}));
}

TEST_F(WindowTraffic, DroppedFilesReachThePageWithTheirPoint) {
  WebviewWindowOptions options;
  options.EnableFileDrop = true;
  auto window = open(options);
  completeNavigation();
  window->HandleMessage("fenro:runtime:ready");
  const wchar_t* files[] = {L"C:\\drop\\a.txt", L"C:\\drop\\b b.txt"};
  ASSERT_EQ(onMain([&] {
              return control().fireWebMessage(0, L"https://app.example/", nullptr,
                                              L"\"file:drop:12:x\"", L"file:drop:12:x", files, 2);
            }),
            1);
  const std::wstring expected =
      LR"(window._fenro.handlePlatformFileDrop(["C:\\drop\\a.txt","C:\\drop\\b b.txt"], 12, 0);)";
  EXPECT_TRUE(eventually([&] {
    for (std::int32_t i : callsOf(callKind::scriptExecuted)) {
      if (readCallText(i, 0) == expected) return true;
    }
    return false;
  }));
  // Any other message that comes with objects is still a page message.
  ASSERT_EQ(onMain([&] {
              return control().fireWebMessage(0, L"https://app.example/", nullptr, L"\"hello\"",
                                              L"hello", files, 1);
            }),
            1);
  ASSERT_TRUE(messages->waitSize(1));
  EXPECT_EQ(messages->get().size(), 1u) << "a drop is no raw message";
  EXPECT_EQ(messages->get().front().text, "hello");
}

TEST_F(WindowTraffic, AttachedObjectsThatAreNoFilesAreSkipped) {
  WebviewWindowOptions options;
  options.EnableFileDrop = true;
  auto window = open(options);
  completeNavigation();
  window->HandleMessage("fenro:runtime:ready");
  // The null entry is an object that answers no file interface.
  const wchar_t* objects[] = {L"C:\\drop\\a.txt", nullptr, L"C:\\drop\\c.txt"};
  ASSERT_EQ(onMain([&] {
              return control().fireWebMessage(0, L"https://app.example/", nullptr,
                                              L"\"file:drop:3:4\"", L"file:drop:3:4", objects, 3);
            }),
            1);
  const std::wstring expected =
      LR"(window._fenro.handlePlatformFileDrop(["C:\\drop\\a.txt","C:\\drop\\c.txt"], 3, 4);)";
  EXPECT_TRUE(eventually([&] {
    for (std::int32_t i : callsOf(callKind::scriptExecuted)) {
      if (readCallText(i, 0) == expected) return true;
    }
    return false;
  }));
}

TEST_F(WindowTraffic, EveryRequestCarriesTheWindowAndTheToken) {
  auto window = open({});
  const std::wstring id = std::to_wstring(window->ID());
  const std::int32_t withAgent =
      request(L"https://service.example/api", L"User-Agent: Agent/1.0\r\nAccept: */*");
  const std::int32_t withoutAgent = request(L"https://service.example/api", L"Accept: */*");
  EXPECT_EQ(requestHeaders(withAgent),
            L"User-Agent: Agent/1.0 Fenro\r\nAccept: */*\r\nx-fenro-window-id: " + id + L"\r\n");
  EXPECT_EQ(requestHeaders(withoutAgent),
            L"Accept: */*\r\nUser-Agent:  Fenro\r\nx-fenro-window-id: " + id + L"\r\n");
  // They go on to the network.
  EXPECT_EQ(control().requestNumber(withAgent, standin::requestNumber::deferred), 0);
  EXPECT_EQ(control().requestNumber(withAgent, standin::requestNumber::hasResponse), 0);
}

TEST_F(WindowTraffic, OnlyPlainRequestsToTheAssetHostReachTheAssetServer) {
  auto window = open(named("main"));
  const std::int32_t asset = request(L"http://fenro.localhost:8080/fenro/runtime", L"");
  for (const wchar_t* uri :
       {L"http://fenro.localhost.attacker.example/fenro/runtime", L"http://xfenro.localhost/",
        L"https://fenro.localhost/", L"http://fenro.localhost@attacker.example/"}) {
    const std::int32_t other = request(uri, L"");
    EXPECT_EQ(control().requestNumber(other, standin::requestNumber::deferred), 0)
        << standin::utf8Of(uri);
    EXPECT_EQ(control().requestNumber(other, standin::requestNumber::hasResponse), 0)
        << standin::utf8Of(uri);
  }
  const std::int32_t root = request(L"http://fenro.localhost/", L"");

  ASSERT_TRUE(assets->seen.waitSize(2));
  const auto handed = assets->seen.get();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].url, "http://fenro.localhost:8080/fenro/runtime");
  EXPECT_EQ(handed[1].url, "http://fenro.localhost/");
  EXPECT_EQ(handed[0].windowId, window->ID());
  EXPECT_EQ(handed[0].windowName, "main");
  // The page waits for the server; once the server lets the request go, the default answer.
  // The deferral completes on the main thread: its state is read there.
  const auto numberOf = [&](std::int32_t number, standin::requestNumber field) {
    return onMain([&] { return control().requestNumber(number, field); });
  };
  for (std::int32_t number : {asset, root}) {
    EXPECT_EQ(numberOf(number, standin::requestNumber::deferred), 1);
    EXPECT_TRUE(
        eventually([&] { return numberOf(number, standin::requestNumber::answered) == 1; }));
    EXPECT_EQ(numberOf(number, standin::requestNumber::statusCode), 500);
  }
  EXPECT_NE(requestHeaders(asset).find(L"x-fenro-window-id: "), std::wstring::npos);
}

TEST_F(WindowTraffic, FullscreenRequestsOfThePageEnterAndLeaveOnce) {
  auto window = open({});
  completeNavigation();
  auto seen = recordEvents(
      window, {events::Windows::WindowFullscreen, events::Windows::WindowUnFullscreen});
  const auto page = [&](bool contains) {
    onMain([&] { return control().fireContainsFullScreenElementChanged(0, contains ? 1 : 0); });
  };
  page(false);  // not in fullscreen: nothing to leave
  page(true);
  EXPECT_TRUE(window->IsFullscreen());
  page(true);
  page(false);
  EXPECT_FALSE(window->IsFullscreen());
  // A second entry or a leave without an entry would stand before the last event.
  ASSERT_TRUE(seen->waitSize(2));
  EXPECT_EQ(seen->get(), (std::vector<unsigned>{events::Windows::WindowFullscreen,
                                                events::Windows::WindowUnFullscreen}));
}

// The number of errors that contain `part`.
std::size_t countOf(const std::vector<std::string>& errors, const std::string& part) {
  return static_cast<std::size_t>(std::ranges::count_if(
      errors, [&](const std::string& e) { return e.find(part) != std::string::npos; }));
}

TEST_F(WindowTraffic, FailedProcessesAreRecoveredThreeTimesInARow) {
  WebviewWindowOptions options;
  options.URL = "https://app.example/";
  auto window = open(options);
  const auto navigations = [&](int view) {
    std::size_t n = 0;
    for (std::int32_t i : callsOf(callKind::navigate)) {
      if (control().callViewAt(i) == view) ++n;
    }
    return n;
  };
  const auto fail = [&](int view, std::uint32_t kind) {
    onMain([&] { return control().fireProcessFailed(view, kind); });
  };
  // With an asset server the first navigation waits for the request cancellation's set-up.
  ASSERT_TRUE(eventually([&] { return navigations(0) == 1; }));
  completeNavigation();

  // The browser went: a new instance, navigated to the last address.
  fail(0, 0);
  ASSERT_TRUE(eventually([&] { return navigations(1) == 1; }));
  EXPECT_EQ(readCallText(callsOf(callKind::navigate).back(), 0), L"https://app.example/");
  EXPECT_TRUE(onMain([&] { return control().viewValue(0, viewField::closed) == 1; }));
  // A renderer went, twice: the page is reloaded in the same instance.
  fail(1, 1);
  ASSERT_TRUE(eventually([&] { return navigations(1) == 2; }));
  fail(1, 2);
  ASSERT_TRUE(eventually([&] { return navigations(1) == 3; }));
  // A fourth failure in a row gives up.
  fail(1, 1);
  ASSERT_TRUE(eventually([&] { return countOf(errors().get(), "giving up") == 1; }));
  EXPECT_EQ(navigations(1), 3u);
  EXPECT_EQ(countOf(errors().get(), "recovery attempt 3 of 3"), 1u);

  // A successful navigation gives the window its attempts back.
  onMain([&] { return control().fireNavigationCompleted(1, 1, 0, 2); });
  fail(1, 1);
  ASSERT_TRUE(eventually([&] { return navigations(1) == 4; }));
  // A failure reported while a recovery is pending is not counted; kinds the browser recovers
  // itself are left to it.
  onMain([&] {
    control().fireProcessFailed(1, 1);
    control().fireProcessFailed(1, 1);
    return control().fireProcessFailed(1, 3);
  });
  ASSERT_TRUE(eventually([&] { return navigations(1) == 5; }));
  fail(1, 3);
  fail(1, 1);
  ASSERT_TRUE(eventually([&] { return navigations(1) == 6; }));
  const auto errs = errors().get();
  EXPECT_EQ(countOf(errs, "recovery attempt 1 of 3"), 2u);
  EXPECT_EQ(countOf(errs, "recovery attempt 2 of 3"), 2u);
  EXPECT_EQ(countOf(errs, "recovery attempt 3 of 3"), 2u);
  EXPECT_EQ(countOf(errs, "giving up"), 1u);
  errors().clear();
}

TEST_F(WindowTraffic, AFailedNavigationGivesNoAttemptsBack) {
  WebviewWindowOptions options;
  options.URL = "https://app.example/";
  auto window = open(options);
  const auto navigations = [] { return callsOf(callKind::navigate).size(); };
  ASSERT_TRUE(eventually([&] { return navigations() == 1; }));
  completeNavigation();
  // Each reload after a renderer failure ends in a failed navigation.
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    onMain([&] { return control().fireProcessFailed(0, 1); });
    ASSERT_TRUE(eventually([&] { return navigations() == 1 + attempt; })) << attempt;
    onMain([&] { return control().fireNavigationCompleted(0, 0, 6, 1 + attempt); });
  }
  onMain([&] { return control().fireProcessFailed(0, 1); });
  ASSERT_TRUE(eventually([&] { return countOf(errors().get(), "giving up") == 1; }));
  EXPECT_EQ(navigations(), 4u);
  errors().clear();
}

TEST_F(WindowTraffic, ARebuildThatFailsTriesAgainAtOnceUpToTheLimit) {
  auto window = open({});
  completeNavigation();
  control().setControllerCreation(static_cast<std::int32_t>(E_FAIL), 0, 0);
  onMain([&] { return control().fireProcessFailed(0, 0); });
  ASSERT_TRUE(eventually([&] {
    return countOf(errors().get(), "consecutive recovery attempts have not restored") == 1;
  }));
  const auto errs = errors().get();
  EXPECT_EQ(countOf(errs, "webview2: process failed (kind=0); recovery attempt 1 of 3"), 1u);
  EXPECT_EQ(countOf(errs, "controller rebuild failed; recovery attempt 2 of 3"), 1u);
  EXPECT_EQ(countOf(errs, "controller rebuild failed; recovery attempt 3 of 3"), 1u);
  EXPECT_EQ(countOf(errs, "webview2: controller recovery failed"), 3u);
  EXPECT_TRUE(window->isLive()) << "the window stays, blank";
  errors().clear();
}

TEST_F(WindowTraffic, ARendererFailureOfAnHTMLWindowShowsTheHTMLAgain) {
  WebviewWindowOptions html;
  html.HTML = "<p>local</p>";
  auto window = open(html);
  onMain([&] { return control().fireProcessFailed(0, 1); });
  ASSERT_TRUE(eventually([&] { return callsOf(callKind::navigateToString).size() == 2; }));
  EXPECT_EQ(readCallText(callsOf(callKind::navigateToString).back(), 0), L"<p>local</p>");
  EXPECT_TRUE(callsOf(callKind::navigate).empty());
  errors().clear();
}

}  // namespace
}  // namespace fenro::application
