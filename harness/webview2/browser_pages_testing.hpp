#pragma once

// The fixture of the stand-in's browser tests: a webview of the stand-in served by the run's
// headless browser, in a host window of the test's own, with the program's view of its
// navigations and ways to run scripts in its page.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/handlers.hpp"
#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/page_server.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::internal::webview2::edge {
namespace {

namespace standin = ::harness::webview2;
using standin::environmentWaiter;

// A page load takes a real browser; under a loaded CI machine that is seconds, not milliseconds.
bool pumpUntil(const std::function<bool()>& done) {
  return standin::pumpUntil(done, std::chrono::seconds(20));
}

// ContentLoading's handler: the framework binds none, so the test makes the COM object itself.
struct contentLoadingArgs;
struct contentLoadingArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(contentLoadingArgs)
  com::ComProc<HRESULT, contentLoadingArgs*, BOOL*> GetIsErrorPage;
  com::ComProc<HRESULT, contentLoadingArgs*, std::uint64_t*> GetNavigationId;
};
struct contentLoadingArgs {
  const contentLoadingArgsVtbl* vtbl;
};
struct contentLoadingHandler {
  struct table {
    FENRO_COM_IUNKNOWN_SLOTS(contentLoadingHandler)
    com::ComProc<HRESULT, contentLoadingHandler*, com::ICoreWebView2*, contentLoadingArgs*> Invoke;
  };
  const table* vtbl = &slots;
  std::vector<std::uint64_t> ids;
  static inline const table slots{
      [](contentLoadingHandler* self, const GUID*, void** out) -> HRESULT {
        *out = self;
        return S_OK;
      },
      [](contentLoadingHandler*) -> ULONG { return 1; },
      [](contentLoadingHandler*) -> ULONG { return 1; },
      [](contentLoadingHandler* self, com::ICoreWebView2*, contentLoadingArgs* args) -> HRESULT {
        std::uint64_t id = 0;
        args->vtbl->GetNavigationId(args, &id);
        self->ids.push_back(id);
        return S_OK;
      },
  };
};

// A webview of its own in a host window of its own: an environment, its controller and the
// webview, each with the test's reference; closed (and the window destroyed) when it goes.
struct pageView {
  w32::ComPtr<ICoreWebView2Environment> environment;
  HWND window = nullptr;
  w32::ComPtr<ICoreWebView2Controller> controller;
  w32::ComPtr<ICoreWebView2> webview;

  pageView() = default;
  pageView(const pageView&) = delete;
  pageView& operator=(const pageView&) = delete;
  ~pageView() {
    webview.reset();
    if (controller) (void)controller->Close();
    controller.reset();
    environment.reset();
    if (window != nullptr) DestroyWindow(window);
  }
};

// Creates an environment of the stand-in for the user-data `folder` and a webview in it, pumping
// this thread's messages meanwhile; fails the test when either does not come.
inline void openPageView(const std::filesystem::path& folder, pageView& view) {
  const auto dll = standin::standInDll();
  auto waiter = std::make_shared<environmentWaiter>();
  auto started = webviewloader::createWebViewEnvironmentWithClientDll(
      w32::WideToUtf8(dll.wstring()), true, w32::WideToUtf8(folder.wstring()), {}, waiter);
  ASSERT_TRUE(started) << started.error().Text();
  ASSERT_TRUE(pumpUntil([&] { return waiter->done; }));
  ASSERT_EQ(waiter->code, S_OK) << "the stand-in could not reach the browser (its stderr says why)";
  view.environment = std::move(waiter->environment);
  view.window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(view.window, nullptr);
  bool arrived = false;
  auto completed = newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
      [&](HRESULT code, ICoreWebView2Controller* created) {
        arrived = true;
        EXPECT_EQ(code, S_OK);
        view.controller = retain(created);
      });
  ASSERT_TRUE(view.environment->CreateCoreWebView2Controller(view.window, completed.Ref()));
  ASSERT_TRUE(pumpUntil([&] { return arrived; }));
  ASSERT_TRUE(view.controller);
  view.webview = std::move(*view.controller->GetCoreWebView2());
}

struct navigation {
  std::string uri;
  bool userInitiated = false;
  std::uint64_t startId = 0;
  bool success = false;
  std::uint32_t status = 0;
  std::uint64_t completedId = 0;
};

// A webview of the stand-in served by the run's browser, with the program's view of its
// navigations: NavigationStarting (cancelling URIs that contain `cancelWhen`), ContentLoading and
// NavigationCompleted.
class BrowserPages : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto endpoint = standin::browserEndpoint();
    ASSERT_TRUE(endpoint)
        << "no headless browser runs for this test run: the ctest fixture 'browser' "
           "(scripts/browser start) starts one, and scripts/setup.sh installs chromium";
    chosen = std::make_unique<standin::browserChosen>(*endpoint);
    control = standin::controlOf(standin::standInDll());
    control->reset();
    pageView view;
    openPageView(data.path(), view);
    if (HasFatalFailure()) return;
    environment = std::move(view.environment);
    window = std::exchange(view.window, nullptr);
    controller = std::move(view.controller);
    webview = std::move(view.webview);

    EventRegistrationToken token{};
    ASSERT_TRUE(webview->AddNavigationStarting(starting.Ref(), &token));
    ASSERT_TRUE(webview->AddNavigationCompleted(completed_.Ref(), &token));
    ASSERT_EQ(
        raw()->vtbl->AddContentLoading(raw(), reinterpret_cast<com::IUnknown*>(&loading), &token),
        S_OK);
  }

  void TearDown() override {
    webview.reset();
    if (controller) {
      EXPECT_TRUE(controller->Close());
      controller.reset();
    }
    environment.reset();
    if (window != nullptr) DestroyWindow(window);
    if (control == nullptr) return;
    EXPECT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
    EXPECT_EQ(control->outstandingReferences(), 0);
    EXPECT_EQ(control->liveObjects(), 0);
    control->reset();
  }

  com::ICoreWebView2* raw() { return webview.get(); }

  // The view's own child window, and the page frames handed to it.
  HWND viewWindow() const {
    return reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(control->viewValue(0, standin::viewField::window)));
  }
  int framesShown() const {
    return static_cast<int>(control->viewValue(0, standin::viewField::framesShown));
  }
  // Windows paint only when shown; the host is shown without taking the activation.
  void showHost() const { ShowWindow(window, SW_SHOWNA); }

  // Starts the navigation and waits for its completion.
  navigation await(const std::function<void()>& start) {
    const std::size_t before = navigations.size();
    start();
    EXPECT_TRUE(pumpUntil([&] {
      return navigations.size() > before && navigations.back().completedId != 0;
    })) << "no NavigationCompleted";
    return navigations.size() > before ? navigations.back() : navigation{};
  }
  navigation go(const std::string& url) {
    return await([&] { ASSERT_TRUE(webview->Navigate(url)); });
  }

  // The script's result JSON.
  std::string run(const std::string& script) {
    bool done = false;
    std::string result = "<no answer>";
    auto executed = newICoreWebView2ExecuteScriptCompletedHandler([&](HRESULT code, LPCWSTR json) {
      EXPECT_EQ(code, S_OK);
      result = w32::UTF16PtrToString(json);
      done = true;
    });
    EXPECT_TRUE(webview->ExecuteScript(script, executed.Ref()));
    EXPECT_TRUE(pumpUntil([&] { return done; })) << "no answer to " << script;
    return result;
  }

  // The value the promise of `expression` settles to, as JSON (a script's own result would be the
  // promise, which JSON gives as {}).
  std::string settle(const std::string& expression) {
    run("window.settled = undefined; Promise.resolve(" + expression +
        ").then((v) => { window.settled = v; })");
    std::string got;
    EXPECT_TRUE(pumpUntil([&] {
      got = run("window.settled === undefined ? 'pending' : window.settled");
      return got != "\"pending\"";
    })) << expression
        << " never settled";
    return got;
  }

  standin::scratchFolder data;
  std::unique_ptr<standin::browserChosen> chosen;
  const standin::standInControl* control = nullptr;
  w32::ComPtr<ICoreWebView2Environment> environment;
  HWND window = nullptr;
  w32::ComPtr<ICoreWebView2Controller> controller;
  w32::ComPtr<ICoreWebView2> webview;

  std::string cancelWhen = "\x01";
  std::vector<navigation> navigations;
  contentLoadingHandler loading;
  decltype(newICoreWebView2NavigationStartingEventHandler(nullptr)) starting =
      newICoreWebView2NavigationStartingEventHandler([this](ICoreWebView2*, IUnknown* args) {
        auto* typed = reinterpret_cast<com::ICoreWebView2NavigationStartingEventArgs*>(args);
        LPWSTR uri = nullptr;
        typed->vtbl->GetUri(typed, &uri);
        navigation n;
        n.uri = takeText(uri);
        typed->vtbl->GetNavigationId(typed, &n.startId);
        BOOL byUser = FALSE;
        typed->vtbl->GetIsUserInitiated(typed, &byUser);
        n.userInitiated = byUser != FALSE;
        if (n.uri.find(cancelWhen) != std::string::npos) typed->vtbl->PutCancel(typed, TRUE);
        navigations.push_back(n);
      });
  decltype(newICoreWebView2NavigationCompletedEventHandler(nullptr)) completed_ =
      newICoreWebView2NavigationCompletedEventHandler(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            ASSERT_FALSE(navigations.empty()) << "completed without a start";
            auto& n = navigations.back();
            n.success = args->GetIsSuccess().value_or(false);
            args->vtbl->GetWebErrorStatus(args, &n.status);
            args->vtbl->GetNavigationId(args, &n.completedId);
          });
};

}  // namespace
}  // namespace fenro::internal::webview2::edge
