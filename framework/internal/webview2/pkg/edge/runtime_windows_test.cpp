// The bindings and handler objects against the stand-in runtime under Wine: the calls reach the
// runtime as the program made them, the runtime's events reach the program's callbacks, and every
// reference taken on either side is given back.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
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
using standin::eventKind;
using standin::pumpUntil;
using standin::readText;
using standin::setting;
using standin::standInControl;
using standin::viewField;

std::uint32_t codeOf(const Error& err) {
  const auto* sys = w32::AsSystemError(err);
  return sys != nullptr ? sys->Code() : 0xDEADBEEF;
}

std::wstring wide(std::string_view text) {
  return w32::MustStringToUTF16(std::string(text));
}

// One stand-in runtime (the current copy unless a test opens the old one), its environment, a
// window and, after embed, a controller and its webview.
class Runtime : public ::testing::Test {
 protected:
  void open(const fs::path& dll) {
    control = standin::controlOf(dll);
    control->reset();
    auto waiter = std::make_shared<environmentWaiter>();
    auto started = webviewloader::createWebViewEnvironmentWithClientDll(
        w32::WideToUtf8(dll.wstring()), true, w32::WideToUtf8(data.path().wstring()), {}, waiter);
    ASSERT_TRUE(started) << started.error().Text();
    ASSERT_TRUE(pumpUntil([&] { return waiter->done; }));
    ASSERT_EQ(waiter->code, S_OK);
    ASSERT_TRUE(waiter->environment);
    environment = std::move(waiter->environment);
    window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }

  void embed() {
    bool arrived = false;
    HRESULT code = E_FAIL;
    auto completed = newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
        [&](HRESULT errorCode, ICoreWebView2Controller* created) {
          arrived = true;
          code = errorCode;
          controller = retain(created);
        });
    ASSERT_TRUE(environment->CreateCoreWebView2Controller(window, completed.Ref()));
    EXPECT_FALSE(arrived) << "the controller arrives through the message loop";
    ASSERT_TRUE(pumpUntil([&] { return arrived; }));
    EXPECT_EQ(completed.refs(), 0u) << "the runtime let go of its completion";
    ASSERT_EQ(code, S_OK);
    ASSERT_TRUE(controller);
    auto got = controller->GetCoreWebView2();
    ASSERT_TRUE(got) << got.error().Text();
    webview = std::move(*got);
  }

  // Ends the round as the program does: close, then let go of everything.
  void finish() {
    webview.reset();
    if (controller) {
      EXPECT_TRUE(controller->Close());
      controller.reset();
    }
    environment.reset();
  }

  void TearDown() override {
    finish();
    if (window != nullptr) DestroyWindow(window);
    if (control == nullptr) return;
    EXPECT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
    EXPECT_EQ(control->outstandingReferences(), 0);
    EXPECT_EQ(control->liveObjects(), 0);
    EXPECT_EQ(control->beyondVersionCalls(), 0) << "a slot past the object's version was called";
    control->reset();
  }

  // The program's requests of one kind, in order.
  std::vector<std::int32_t> callsOf(callKind kind) const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < control->callCount(); ++i) {
      if (control->callKindAt(i) == static_cast<std::int32_t>(kind)) out.push_back(i);
    }
    return out;
  }
  std::wstring callText(std::int32_t index, std::int32_t which) const {
    return readText(
        [&](wchar_t* b, std::int32_t c) { return control->callText(index, which, b, c); });
  }

  standin::scratchFolder data;
  const standInControl* control = nullptr;
  w32::ComPtr<ICoreWebView2Environment> environment;
  HWND window = nullptr;
  w32::ComPtr<ICoreWebView2Controller> controller;
  w32::ComPtr<ICoreWebView2> webview;
};

TEST_F(Runtime, ARoundTripReachesTheRuntimeAndGivesEveryReferenceBack) {
  open(standin::standInDll());
  embed();
  ASSERT_EQ(control->viewCount(), 1);
  EXPECT_EQ(control->viewValue(0, viewField::parentWindow),
            static_cast<double>(reinterpret_cast<std::uintptr_t>(window)));

  // Controller.
  ASSERT_TRUE(controller->PutBounds(10, -20, 630, 470));
  auto bounds = controller->GetBounds();
  ASSERT_TRUE(bounds);
  EXPECT_EQ(bounds->Left, 10);
  EXPECT_EQ(bounds->Top, -20);
  EXPECT_EQ(bounds->Right, 630);
  EXPECT_EQ(bounds->Bottom, 470);
  ASSERT_TRUE(controller->PutIsVisible(false));
  EXPECT_EQ(control->viewValue(0, viewField::isVisible), 0);
  ASSERT_TRUE(controller->PutZoomFactor(1.25));
  EXPECT_EQ(control->viewValue(0, viewField::zoomFactor), 1.25);
  EXPECT_EQ(controller->GetZoomFactor().value_or(0), 1.25);
  ASSERT_TRUE(controller->MoveFocus(2));
  ASSERT_TRUE(controller->NotifyParentWindowPositionChanged());
  auto second = controller->GetICoreWebView2Controller2();
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->PutDefaultBackgroundColor(0, 0x11, 0x22, 0x33));
  EXPECT_EQ(control->viewValue(0, viewField::defaultBackgroundColor), 0x33221100);
  auto colour = second->GetDefaultBackgroundColor();
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->A, 0);
  EXPECT_EQ(colour->B, 0x33);
  second.reset();
  auto third = controller->GetICoreWebView2Controller3();
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->PutBoundsMode(com::COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS));
  int scaleChanges = 0;
  auto scaled = newICoreWebView2RasterizationScaleChangedEventHandler(
      [&](ICoreWebView2Controller* sender, IUnknown*) {
        EXPECT_EQ(sender->GetZoomFactor().value_or(0), 1.25);
        ++scaleChanges;
      });
  auto scaleToken = third->AddRasterizationScaleChanged(scaled.Ref());
  ASSERT_TRUE(scaleToken);
  ASSERT_TRUE(third->PutRasterizationScale(1.5));
  EXPECT_EQ(third->GetRasterizationScale().value_or(0), 1.5);
  EXPECT_EQ(scaleChanges, 1);
  ASSERT_TRUE(third->RemoveRasterizationScaleChanged(*scaleToken));
  EXPECT_EQ(scaled.refs(), 0u);
  ASSERT_TRUE(third->PutRasterizationScale(2));
  EXPECT_EQ(scaleChanges, 1);
  third.reset();
  auto fourth = controller->GetICoreWebView2Controller4();
  ASSERT_TRUE(fourth);
  ASSERT_TRUE(fourth->PutAllowExternalDrop(false));
  EXPECT_EQ(fourth->GetAllowExternalDrop().value_or(true), false);
  fourth.reset();

  // Webview.
  ASSERT_TRUE(webview->Navigate("https://example.test/\xc3\xbc?q=\xe4\xbe\x8b"));
  EXPECT_EQ(webview->GetSource().value_or(""), "https://example.test/\xc3\xbc?q=\xe4\xbe\x8b");
  ASSERT_TRUE(webview->NavigateToString(""));
  ASSERT_TRUE(webview->AddScriptToExecuteOnDocumentCreated("window.a = 1;", nullptr));
  ASSERT_TRUE(webview->ExecuteScript("1 + 1", nullptr));
  ASSERT_TRUE(webview->PostWebMessageAsString("h\xc3\xa9llo \xf0\x9f\x98\x80"));
  ASSERT_TRUE(webview->AddWebResourceRequestedFilter("https://assets.test/*", 0));
  ASSERT_TRUE(webview->OpenDevToolsWindow());
  EXPECT_EQ(webview->GetContainsFullScreenElement().value_or(true), false);

  const struct {
    callKind kind;
    std::wstring text;
  } expected[] = {
      {callKind::navigate, L"https://example.test/\u00fc?q=\u4f8b"},
      {callKind::navigateToString, L""},
      {callKind::scriptAdded, L"window.a = 1;"},
      {callKind::scriptExecuted, L"1 + 1"},
      {callKind::messagePostedAsString, L"h\u00e9llo \U0001F600"},
      {callKind::filterAdded, L"https://assets.test/*"},
  };
  for (const auto& e : expected) {
    const auto calls = callsOf(e.kind);
    ASSERT_EQ(calls.size(), 1u) << static_cast<int>(e.kind);
    EXPECT_EQ(callText(calls[0], 0), e.text) << static_cast<int>(e.kind);
  }
  EXPECT_EQ(callsOf(callKind::devToolsWindowOpened).size(), 1u);
  EXPECT_EQ(control->callNumber(callsOf(callKind::focusMoved).at(0), 0), 2);

  // Settings: the program's values reach the runtime and read back.
  auto settings = webview->GetSettings();
  ASSERT_TRUE(settings);
  ASSERT_TRUE((*settings)->PutIsStatusBarEnabled(false));
  ASSERT_TRUE((*settings)->PutAreDevToolsEnabled(false));
  ASSERT_TRUE((*settings)->PutIsZoomControlEnabled(false));
  EXPECT_EQ(control->settingValue(0, setting::isStatusBarEnabled), 0);
  EXPECT_EQ(control->settingValue(0, setting::areDevToolsEnabled), 0);
  EXPECT_EQ(control->settingValue(0, setting::isScriptEnabled), 1);
  EXPECT_EQ((*settings)->GetIsStatusBarEnabled().value_or(true), false);
  EXPECT_EQ((*settings)->GetIsScriptEnabled().value_or(false), true);
  ASSERT_TRUE((*settings)->PutUserAgent("Koravel/1.0 (\xc3\xa9)"));
  EXPECT_EQ((*settings)->GetUserAgent().value_or(""), "Koravel/1.0 (\xc3\xa9)");
  EXPECT_EQ(readText([&](wchar_t* b, std::int32_t c) {
              return control->viewText(0, standin::viewText::userAgent, b, c);
            }),
            L"Koravel/1.0 (\u00e9)");
  auto refused = (*settings)->PutUserAgent(std::string("a\0b", 3));
  ASSERT_FALSE(refused);
  EXPECT_EQ(readText([&](wchar_t* b, std::int32_t c) {
              return control->viewText(0, standin::viewText::userAgent, b, c);
            }),
            L"Koravel/1.0 (\u00e9)")
      << "a refused text never reaches the runtime";
  auto sixth = (*settings)->GetICoreWebView2Settings6();
  ASSERT_TRUE(sixth);
  ASSERT_TRUE(sixth->PutIsSwipeNavigationEnabled(false));
  EXPECT_EQ(control->settingValue(0, setting::isSwipeNavigationEnabled), 0);
  sixth.reset();
  settings->reset();

  EXPECT_GT(control->outstandingReferences(), 0);
  finish();
  EXPECT_EQ(control->viewValue(0, viewField::closed), 1);
  EXPECT_EQ(callsOf(callKind::closed).size(), 1u);
}

TEST_F(Runtime, CompletionsBringTheRuntimesResultsLater) {
  open(standin::standInDll());
  embed();
  control->setScriptResult(L"{\"sum\":\"\u00e9\"}");

  std::vector<std::string> ids;
  auto added = newICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(
      [&](HRESULT code, LPCWSTR id) {
        EXPECT_EQ(code, S_OK);
        ids.push_back(w32::UTF16PtrToString(id));
      });
  std::vector<std::string> results;
  auto executed = newICoreWebView2ExecuteScriptCompletedHandler([&](HRESULT code, LPCWSTR json) {
    EXPECT_EQ(code, S_OK);
    results.push_back(w32::UTF16PtrToString(json));
  });
  ASSERT_TRUE(webview->AddScriptToExecuteOnDocumentCreated("a()", added.Ref()));
  ASSERT_TRUE(webview->AddScriptToExecuteOnDocumentCreated("b()", added.Ref()));
  ASSERT_TRUE(webview->ExecuteScript("c()", executed.Ref()));
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(added.refs(), 2u) << "each pending completion holds its handler";
  ASSERT_TRUE(pumpUntil([&] { return ids.size() == 2 && results.size() == 1; }));
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(wide(ids[1]), callText(callsOf(callKind::scriptAdded).at(1), 1));
  EXPECT_EQ(results[0], "{\"sum\":\"\xc3\xa9\"}");
  EXPECT_EQ(added.refs(), 0u);
  EXPECT_EQ(executed.refs(), 0u);
}

TEST_F(Runtime, FailuresComeBackAsSystemErrorsWithTheirCode) {
  open(standin::standInDll());

  // The creation call itself refused, and a completion that brings an error and no controller.
  control->setControllerCreation(static_cast<std::int32_t>(E_ACCESSDENIED), 0, 1);
  auto never = newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
      [](HRESULT, ICoreWebView2Controller*) { ADD_FAILURE() << "no completion after a refusal"; });
  auto refused = environment->CreateCoreWebView2Controller(window, never.Ref());
  ASSERT_FALSE(refused);
  EXPECT_EQ(codeOf(refused.error()), static_cast<std::uint32_t>(E_ACCESSDENIED));
  EXPECT_FALSE(refused.error().Text().empty());
  EXPECT_EQ(never.refs(), 0u);

  control->setControllerCreation(0, static_cast<std::int32_t>(E_ABORT), 0);
  bool arrived = false;
  HRESULT code = S_OK;
  auto failing = newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
      [&](HRESULT errorCode, ICoreWebView2Controller* created) {
        arrived = true;
        code = errorCode;
        EXPECT_EQ(created, nullptr);
      });
  ASSERT_TRUE(environment->CreateCoreWebView2Controller(window, failing.Ref()));
  ASSERT_TRUE(pumpUntil([&] { return arrived; }));
  EXPECT_EQ(code, E_ABORT);

  control->setControllerCreation(0, 0, 1);
  embed();
  ASSERT_TRUE(controller->Close());
  // After Close the runtime refuses; the error carries the runtime's code and its message.
  auto late = webview->Navigate("https://example.test/");
  ASSERT_FALSE(late);
  EXPECT_EQ(codeOf(late.error()), 0x8007139Fu);
  EXPECT_FALSE(late.error().Text().empty());
  auto lateBounds = controller->PutBounds(0, 0, 1, 1);
  ASSERT_FALSE(lateBounds);
  EXPECT_EQ(codeOf(lateBounds.error()), 0x8007139Fu);
  EXPECT_TRUE(callsOf(callKind::navigate).empty());

  // A text the runtime cannot take is refused before the call.
  controller.reset();
  auto response = environment->CreateWebResourceResponse({}, 99, "", "");
  ASSERT_FALSE(response);
  EXPECT_EQ(codeOf(response.error()), static_cast<std::uint32_t>(E_INVALIDARG));
}

TEST_F(Runtime, EveryHandlerKindReachesItsCallbackAndIsReleasedAtClose) {
  open(standin::standInDll());
  embed();
  EventRegistrationToken token{};

  std::vector<std::string> messages;
  std::vector<std::string> sources;
  std::vector<std::vector<std::string>> attached;
  auto message = newICoreWebView2WebMessageReceivedEventHandler(
      [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        EXPECT_EQ(sender, webview.get());
        sources.push_back(args->GetSource().value_or("<error>"));
        auto text = args->TryGetWebMessageAsString();
        messages.push_back(text ? *text : "<not a string>");
        std::vector<std::string> files;
        auto objects = args->GetAdditionalObjects();
        ASSERT_TRUE(objects);
        if (*objects) {
          const std::uint32_t count = (*objects)->GetCount().value_or(0);
          for (std::uint32_t i = 0; i < count; ++i) {
            auto value = (*objects)->GetValueAtIndex(i);
            ASSERT_TRUE(value);
            auto* file = reinterpret_cast<ICoreWebView2File*>(value->get());
            files.push_back(file->GetPath().value_or("<error>"));
          }
        }
        attached.push_back(files);
      });
  ASSERT_TRUE(webview->AddWebMessageReceived(message.Ref(), &token));

  std::vector<std::string> started;
  auto starting =
      newICoreWebView2NavigationStartingEventHandler([&](ICoreWebView2* sender, IUnknown* args) {
        EXPECT_EQ(sender, webview.get());
        auto* typed = reinterpret_cast<com::ICoreWebView2NavigationStartingEventArgs*>(args);
        LPWSTR uri = nullptr;
        ASSERT_EQ(typed->vtbl->GetUri(typed, &uri), S_OK);
        started.push_back(takeText(uri));
        typed->vtbl->PutCancel(typed, TRUE);
      });
  ASSERT_TRUE(webview->AddNavigationStarting(starting.Ref(), &token));

  std::vector<bool> completedOk;
  auto completed = newICoreWebView2NavigationCompletedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        completedOk.push_back(args->GetIsSuccess().value_or(true));
      });
  ASSERT_TRUE(webview->AddNavigationCompleted(completed.Ref(), &token));

  std::vector<std::uint32_t> failures;
  auto failed = newICoreWebView2ProcessFailedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        auto kind = args->GetProcessFailedKind();
        failures.push_back(kind ? *kind : 0xEEEEEEEE);
      });
  ASSERT_TRUE(webview->AddProcessFailed(failed.Ref(), &token));

  int fullScreenCalls = 0;
  auto fullScreen = newICoreWebView2ContainsFullScreenElementChangedEventHandler(
      [&](ICoreWebView2* sender, ICoreWebView2ContainsFullScreenElementChangedEventArgs*) {
        ++fullScreenCalls;
        EXPECT_EQ(sender->GetContainsFullScreenElement().value_or(false), true);
      });
  ASSERT_TRUE(webview->AddContainsFullScreenElementChanged(fullScreen.Ref(), &token));

  std::vector<std::uint32_t> keys;
  auto key = newICoreWebView2AcceleratorKeyPressedEventHandler(
      [&](ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        EXPECT_EQ(sender, controller.get());
        keys.push_back(args->GetVirtualKey().value_or(0));
        auto status = args->GetPhysicalKeyStatus();
        ASSERT_TRUE(status);
        // A key already down is a repeat: left unmarked.
        if (!status->WasKeyDown) {
          EXPECT_TRUE(args->PutHandled(true));
        }
      });
  ASSERT_TRUE(controller->AddAcceleratorKeyPressed(key.Ref(), &token));

  std::vector<std::uint32_t> reasons;
  auto focus = newICoreWebView2MoveFocusRequestedEventHandler(
      [&](ICoreWebView2Controller*, ICoreWebView2MoveFocusRequestedEventArgs* args) {
        reasons.push_back(args->GetReason().value_or(99));
        EXPECT_TRUE(args->PutHandled(true));
      });
  ASSERT_TRUE(controller->AddMoveFocusRequested(focus.Ref(), &token));

  EXPECT_EQ(control->handlerCount(0, eventKind::webMessageReceived), 1);
  EXPECT_EQ(message.refs(), 1u) << "the runtime holds each registered handler once";

  // Web messages: text and JSON, non-ASCII, empty, not a string, with files.
  const wchar_t* files[] = {L"C:\\drop\\r\u00e9sum\u00e9.pdf", L"C:\\drop\\b.txt"};
  EXPECT_EQ(control->fireWebMessage(0, L"https://app.test/\u00e9", L"https://app.test/",
                                    L"\"h\u00e9\"", L"h\u00e9", nullptr, 0),
            1);
  EXPECT_EQ(control->fireWebMessage(0, L"https://app.test/", nullptr, L"\"\"", L"", nullptr, 0), 1);
  EXPECT_EQ(
      control->fireWebMessage(0, L"https://app.test/", nullptr, L"{\"a\":1}", nullptr, nullptr, 0),
      1);
  EXPECT_EQ(
      control->fireWebMessage(0, L"https://app.test/", nullptr, L"\"drop\"", L"drop", files, 2), 1);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "h\xc3\xa9");
  EXPECT_EQ(sources[0], "https://app.test/\xc3\xa9");
  EXPECT_EQ(messages[1], "");
  EXPECT_EQ(messages[2], "<not a string>");
  EXPECT_EQ(messages[3], "drop");
  EXPECT_TRUE(attached[0].empty());
  EXPECT_EQ(attached[3],
            (std::vector<std::string>{"C:\\drop\\r\xc3\xa9sum\xc3\xa9.pdf", "C:\\drop\\b.txt"}));
  EXPECT_EQ(webview->GetSource().value_or(""), "https://app.test/");

  std::int32_t cancel = 0;
  EXPECT_EQ(control->fireNavigationStarting(0, L"https://app.test/next", 1, &cancel), 1);
  EXPECT_EQ(started, (std::vector<std::string>{"https://app.test/next"}));
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(control->fireNavigationCompleted(0, 1, 0, 1), 1);
  EXPECT_EQ(control->fireNavigationCompleted(0, 0, 2, 2), 1);
  EXPECT_EQ(completedOk, (std::vector<bool>{true, false}));

  // Each kind of process failure arrives as sent.
  const std::uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (const std::uint32_t kind : kinds) EXPECT_EQ(control->fireProcessFailed(0, kind), 1);
  EXPECT_EQ(failures, std::vector<std::uint32_t>(std::begin(kinds), std::end(kinds)));

  EXPECT_EQ(control->fireContainsFullScreenElementChanged(0, 1), 1);
  EXPECT_EQ(fullScreenCalls, 1);

  standin::acceleratorKeyEvent press{0, 'L', 0, 1, 38, 0, 0, 0, 0};
  std::int32_t handled = -1;
  EXPECT_EQ(control->fireAcceleratorKeyPressed(0, &press, &handled), 1);
  EXPECT_EQ(handled, 1);
  press.wasKeyDown = 2;  // any non-zero BOOL is true
  EXPECT_EQ(control->fireAcceleratorKeyPressed(0, &press, &handled), 1);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(keys, (std::vector<std::uint32_t>{'L', 'L'}));

  EXPECT_EQ(control->fireMoveFocusRequested(0, 1, &handled), 1);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(reasons, (std::vector<std::uint32_t>{1}));

  finish();
  for (auto refs : {message.refs(), starting.refs(), completed.refs(), failed.refs(),
                    fullScreen.refs(), key.refs(), focus.refs()}) {
    EXPECT_EQ(refs, 0u) << "the runtime lets go of its handlers when the webview closes";
  }
  EXPECT_EQ(control->fireWebMessage(0, L"", nullptr, L"\"x\"", L"x", nullptr, 0), -1);
}

TEST_F(Runtime, PermissionAnswersReachTheRuntimeAtOnceOrThroughTheDeferral) {
  open(standin::standInDll());
  embed();
  com::ICoreWebView2Deferral* kept = nullptr;
  std::vector<CoreWebView2PermissionKind> asked;
  auto permission = newICoreWebView2PermissionRequestedEventHandler(
      [&](ICoreWebView2*, iCoreWebView2PermissionRequestedEventArgs* args) {
        auto kind = args->GetPermissionKind();
        ASSERT_TRUE(kind);
        asked.push_back(*kind);
        if (*kind == com::CoreWebView2PermissionKindCamera) {
          EXPECT_TRUE(args->PutState(com::CoreWebView2PermissionStateAllow));
        } else if (*kind == com::CoreWebView2PermissionKindGeolocation) {
          ASSERT_EQ(args->vtbl->GetDeferral(args, &kept), S_OK);
          EXPECT_TRUE(args->PutState(com::CoreWebView2PermissionStateDeny));
        }
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddPermissionRequested(permission.Ref(), &token));

  std::int32_t camera = -1, location = -1, other = -1;
  EXPECT_EQ(control->firePermissionRequested(0, L"https://app.test/", 2, 1, &camera), 1);
  EXPECT_EQ(control->firePermissionRequested(0, L"https://app.test/", 3, 0, &location), 1);
  EXPECT_EQ(control->firePermissionRequested(0, L"https://app.test/", 4, 0, &other), 1);
  EXPECT_EQ(asked, (std::vector<CoreWebView2PermissionKind>{2, 3, 4}));
  EXPECT_EQ(control->permissionState(camera), 1);
  EXPECT_EQ(control->permissionState(other), 0) << "no answer leaves the default";
  EXPECT_EQ(control->permissionState(location), -1) << "the deferral keeps the request open";
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->vtbl->Complete(kept), S_OK);
  kept->vtbl->Release(kept);
  EXPECT_EQ(control->permissionState(location), 2);
}

TEST_F(Runtime, AnInterceptedRequestIsAnsweredDirectlyOrLaterThroughItsDeferral) {
  open(standin::standInDll());
  embed();
  struct seen {
    std::string method, uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool hasBody = false;
  };
  std::vector<seen> requests;
  w32::ComPtr<ICoreWebView2WebResourceRequestedEventArgs> later;
  w32::ComPtr<ICoreWebView2Deferral> deferral;
  auto handler = newICoreWebView2WebResourceRequestedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        auto request = args->GetRequest();
        ASSERT_TRUE(request);
        seen s;
        s.method = (*request)->GetMethod().value_or("");
        s.uri = (*request)->GetUri().value_or("");
        auto headers = (*request)->GetHeaders();
        ASSERT_TRUE(headers);
        auto iterator = (*headers)->GetIterator();
        ASSERT_TRUE(iterator);
        while ((*iterator)->HasCurrentHeader().value_or(false)) {
          auto header = (*iterator)->GetCurrentHeader();
          ASSERT_TRUE(header);
          s.headers.emplace_back(header->name, header->value);
          if (!(*iterator)->MoveNext().value_or(false)) break;
        }
        EXPECT_TRUE((*headers)->SetHeader("X-Stamp", "1"));
        auto content = (*request)->GetContent();
        ASSERT_TRUE(content);
        if (*content) {
          s.hasBody = true;
          std::uint8_t buffer[3];
          for (;;) {
            auto got = (*content)->Read(buffer);
            ASSERT_TRUE(got);
            s.body.append(reinterpret_cast<const char*>(buffer), got->count);
            if (got->endOfStream || got->count == 0) break;
          }
        }
        requests.push_back(s);
        if (s.uri.ends_with("/later")) {
          auto taken = args->GetDeferral();
          ASSERT_TRUE(taken);
          deferral = std::move(*taken);
          later = retain(args);
          return;
        }
        const std::string page = "<p>\xc3\xa9</p>";
        auto response = environment->CreateWebResourceResponse(
            std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()), 200, "OK",
            "Content-Type: text/html\r\nCache-Control: no-store");
        ASSERT_TRUE(response) << response.error().Text();
        EXPECT_TRUE(args->PutResponse(response->get()));
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddWebResourceRequested(handler.Ref(), &token));

  const std::string body = "name=\xc3\xa9&x=1";
  std::int32_t direct = -1;
  EXPECT_EQ(control->fireWebResourceRequested(0, L"POST", L"https://assets.test/form",
                                              L"Content-Type: text/plain\r\nAccept: */*",
                                              reinterpret_cast<const std::uint8_t*>(body.data()),
                                              static_cast<std::int32_t>(body.size()), 0, &direct),
            1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].uri, "https://assets.test/form");
  EXPECT_EQ(requests[0].headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Content-Type", "text/plain"}, {"Accept", "*/*"}}));
  EXPECT_TRUE(requests[0].hasBody);
  EXPECT_EQ(requests[0].body, body);
  using standin::requestNumber;
  EXPECT_EQ(control->requestNumber(direct, requestNumber::answered), 1);
  EXPECT_EQ(control->requestNumber(direct, requestNumber::deferred), 0);
  EXPECT_EQ(control->requestNumber(direct, requestNumber::statusCode), 200);
  auto text = [&](std::int32_t request, standin::requestText field) {
    return readText(
        [&](wchar_t* b, std::int32_t c) { return control->requestText(request, field, b, c); });
  };
  EXPECT_EQ(text(direct, standin::requestText::reasonPhrase), L"OK");
  EXPECT_EQ(text(direct, standin::requestText::responseHeaders),
            L"Content-Type: text/html\r\nCache-Control: no-store\r\n");
  EXPECT_EQ(text(direct, standin::requestText::requestHeaders),
            L"Content-Type: text/plain\r\nAccept: */*\r\nX-Stamp: 1\r\n");
  std::uint8_t got[64] = {};
  ASSERT_EQ(control->responseBody(direct, got, sizeof(got)), 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 9), "<p>\xc3\xa9</p>");

  // A request without a body, answered later through the deferral with a status of its own.
  std::int32_t deferred = -1;
  EXPECT_EQ(control->fireWebResourceRequested(0, L"GET", L"https://assets.test/later", L"", nullptr,
                                              0, 0, &deferred),
            1);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].hasBody) << "no body: no stream";
  EXPECT_EQ(control->requestNumber(deferred, requestNumber::answered), 0);
  EXPECT_EQ(control->requestNumber(deferred, requestNumber::deferred), 1);
  ASSERT_TRUE(later);
  auto response = environment->CreateWebResourceResponse({}, 200, "", "");
  ASSERT_TRUE(response);
  ASSERT_TRUE((*response)->PutStatusCode(404));
  auto headers = (*response)->GetHeaders();
  ASSERT_TRUE(headers);
  ASSERT_TRUE((*headers)->AppendHeader("X-\xc3\xa9", "v\xc3\xa9"));
  headers->reset();
  ASSERT_TRUE(later->PutResponse(response->get()));
  response->reset();
  EXPECT_EQ(control->waitForResponse(deferred, 50), 0) << "nothing answers before Complete";
  ASSERT_TRUE(deferral->Complete());
  EXPECT_EQ(control->waitForResponse(deferred, 5000), 1);
  deferral.reset();
  later.reset();
  EXPECT_EQ(control->requestNumber(deferred, requestNumber::statusCode), 404);
  EXPECT_EQ(text(deferred, standin::requestText::reasonPhrase), L"Not Found");
  EXPECT_EQ(text(deferred, standin::requestText::responseHeaders), L"X-\u00e9: v\u00e9\r\n");
  EXPECT_EQ(control->responseBody(deferred, nullptr, 0), 0);
}

TEST_F(Runtime, VersionGatesOpenOnTheCurrentRuntime) {
  open(standin::standInDll());
  embed();
  const std::string version = standin::standInVersion();
  auto settings = webview->GetSettings();
  ASSERT_TRUE(settings);

  auto swipe = behindGate(*settings, version, kSwipeNavigationCapability,
                          &ICoreWebViewSettings::GetICoreWebView2Settings6);
  ASSERT_TRUE(swipe) << swipe.error().Text();
  EXPECT_TRUE((*swipe)->PutIsSwipeNavigationEnabled(false));
  swipe->reset();
  auto autofill = behindGate(*settings, version, kAutofillCapability,
                             &ICoreWebViewSettings::GetICoreWebView2Settings4);
  ASSERT_TRUE(autofill);
  EXPECT_TRUE((*autofill)->PutIsGeneralAutofillEnabled(false));
  EXPECT_TRUE((*autofill)->PutIsPasswordAutosaveEnabled(true));
  autofill->reset();
  EXPECT_EQ(control->settingValue(0, setting::isGeneralAutofillEnabled), 0);
  EXPECT_EQ(control->settingValue(0, setting::isPasswordAutosaveEnabled), 1);
  auto drop = behindGate(controller, version, kExternalDropCapability,
                         &ICoreWebView2Controller::GetICoreWebView2Controller4);
  ASSERT_TRUE(drop);
  drop->reset();
  // Non-client regions came after this runtime: the gate stays shut and nothing is asked.
  const std::int64_t before = control->addRefCalls();
  auto regions = behindGate(*settings, version, kNonClientRegionCapability,
                            &ICoreWebViewSettings::GetICoreWebView2Settings9);
  ASSERT_FALSE(regions);
  EXPECT_TRUE(errs::Is(regions.error(), unsupportedCapabilityError()));
  EXPECT_EQ(control->addRefCalls(), before);
  EXPECT_FALSE((*settings)->GetICoreWebView2Settings9());

  // A runtime whose version passes but whose object lacks the interface is just as unsupported.
  control->setOfferedInterfaces(control->offeredInterfaces() & ~standin::offersSettings4);
  settings = webview->GetSettings();
  ASSERT_TRUE(settings);
  auto missing = behindGate(*settings, version, kAutofillCapability,
                            &ICoreWebViewSettings::GetICoreWebView2Settings4);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errs::Is(missing.error(), unsupportedCapabilityError()));
}

TEST_F(Runtime, VersionGatesStayShutOnTheOldRuntime) {
  open(standin::oldStandInDll());
  embed();
  const std::string version = standin::oldStandInVersion();
  auto settings = webview->GetSettings();
  ASSERT_TRUE(settings);
  for (auto gate : {kSwipeNavigationCapability, kAutofillCapability, kAdditionalObjectsCapability,
                    kNonClientRegionCapability}) {
    EXPECT_FALSE(HasCapability(version, gate)) << gate;
  }
  auto swipe = behindGate(*settings, version, kSwipeNavigationCapability,
                          &ICoreWebViewSettings::GetICoreWebView2Settings6);
  ASSERT_FALSE(swipe);
  EXPECT_TRUE(errs::Is(swipe.error(), unsupportedCapabilityError()));
  // The old runtime really lacks these versions; only an older one is there.
  EXPECT_FALSE((*settings)->GetICoreWebView2Settings6());
  EXPECT_FALSE((*settings)->GetICoreWebView2Settings4());
  EXPECT_FALSE(controller->GetICoreWebView2Controller4());
  auto accelerators = (*settings)->GetICoreWebView2Settings3();
  ASSERT_TRUE(accelerators);
  EXPECT_TRUE(accelerators->PutAreBrowserAcceleratorKeysEnabled(false));
  accelerators.reset();
  auto second = webview->QueryInterface2();
  ASSERT_TRUE(second);
  second->reset();
  settings->reset();

  // Messages on this runtime carry no attached objects; the program does not ask for them.
  std::string got;
  auto message = newICoreWebView2WebMessageReceivedEventHandler(
      [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        got = args->TryGetWebMessageAsString().value_or("<error>");
        if (HasCapability(version, kAdditionalObjectsCapability))
          (void)args->GetAdditionalObjects();
      });
  EventRegistrationToken token{};
  ASSERT_TRUE(webview->AddWebMessageReceived(message.Ref(), &token));
  EXPECT_EQ(control->fireWebMessage(0, L"https://app.test/", nullptr, L"\"m\"", L"m", nullptr, 0),
            1);
  EXPECT_EQ(got, "m");

  // The flat table's later slots do not exist on this runtime: reaching one without the gate is
  // what the stand-in reports.
  settings = webview->GetSettings();
  ASSERT_TRUE(settings);
  EXPECT_FALSE((*settings)->PutIsSwipeNavigationEnabled(false));
  settings->reset();
  EXPECT_EQ(control->beyondVersionCalls(), 1);
  control->reset();
}

using cookiesCompletedObject =
    handlerObject<com::ICoreWebView2GetCookiesCompletedHandler, HRESULT,
                  com::ICoreWebView2CookieList*, HRESULT, ICoreWebView2CookieList*>;

TEST_F(Runtime, CookiesGoThroughTheProfilesManager) {
  open(standin::standInDll());
  embed();
  control->addCookie(L"session", L"old", L".app.test", L"/", -1, 1, 1, 0);
  control->addCookie(L"other", L"x", L"elsewhere.test", L"/", -1, 0, 0, 0);

  auto second = webview->QueryInterface2();
  ASSERT_TRUE(second);
  auto manager = (*second)->GetCookieManager();
  second->reset();
  ASSERT_TRUE(manager);

  std::vector<std::tuple<std::string, std::string, bool>> seen;
  w32::ComPtr<ICoreWebView2Cookie> login;
  bool done = false;
  Handler<cookiesCompletedObject> listed(
      new cookiesCompletedObject([&](HRESULT code, ICoreWebView2CookieList* list) {
        done = true;
        ASSERT_EQ(code, S_OK);
        const std::uint32_t count = list->GetCount().value_or(0);
        for (std::uint32_t i = 0; i < count; ++i) {
          auto cookie = list->GetItem(i);
          ASSERT_TRUE(cookie);
          seen.emplace_back((*cookie)->GetName().value_or(""), (*cookie)->GetDomain().value_or(""),
                            (*cookie)->GetIsHttpOnly().value_or(false));
          if (!login) login = std::move(*cookie);
        }
      }));
  ASSERT_TRUE((*manager)->GetCookies("https://www.app.test/account", listed.Ref()));
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_tuple(std::string("session"), std::string(".app.test"), true));
  ASSERT_TRUE(login);

  // The client rewrites the login cookie with a new expiry.
  ASSERT_TRUE(login->PutExpires(1893456000.5));
  EXPECT_EQ(login->GetExpires().value_or(0), 1893456000.5);
  ASSERT_TRUE(login->PutValue("n\xc3\xa9w"));
  ASSERT_TRUE((*manager)->AddOrUpdateCookie(login.get()));
  login.reset();
  ASSERT_EQ(control->cookieCount(), 2);
  EXPECT_EQ(readText([&](wchar_t* b, std::int32_t c) {
              return control->cookieText(0, standin::cookieField::value, b, c);
            }),
            L"n\u00e9w");
  EXPECT_EQ(control->cookieValue(0, standin::cookieNumber::expires), 1893456000.5);

  auto made = (*manager)->CreateCookie("pref", "1", "app.test", "/settings");
  ASSERT_TRUE(made);
  auto copy = (*manager)->CopyCookie(made->get());
  ASSERT_TRUE(copy);
  EXPECT_EQ((*copy)->GetPath().value_or(""), "/settings");
  ASSERT_TRUE((*manager)->AddOrUpdateCookie(copy->get()));
  copy->reset();
  auto again = (*made)->QueryInterface(com::IID_IUnknown_);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
  again->reset();
  auto notCookie = (*made)->QueryInterface(com::IID_ICoreWebView2Controller);
  ASSERT_FALSE(notCookie);
  EXPECT_EQ(codeOf(notCookie.error()), static_cast<std::uint32_t>(E_NOINTERFACE));
  made->reset();
  ASSERT_EQ(control->cookieCount(), 3);
  ASSERT_TRUE((*manager)->DeleteCookies("other", "https://elsewhere.test/"));
  ASSERT_EQ(control->cookieCount(), 2);
  ASSERT_TRUE((*manager)->DeleteCookiesWithDomainAndPath("pref", "app.test", "/settings"));
  const auto deleted = callsOf(callKind::cookiesDeleted);
  ASSERT_EQ(deleted.size(), 2u);
  EXPECT_EQ(callText(deleted[0], 2), L"https://elsewhere.test/");
  EXPECT_EQ(callText(deleted[1], 0), L"pref");
  EXPECT_EQ(callText(deleted[1], 1), L"app.test");
  EXPECT_EQ(callText(deleted[1], 2), L"/settings");
  EXPECT_EQ(control->cookieCount(), 1);
  ASSERT_TRUE((*manager)->DeleteAllCookies());
  EXPECT_EQ(control->cookieCount(), 0);
}

using devToolsCompletedObject =
    handlerObject<com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, HRESULT, LPCWSTR,
                  HRESULT, LPCWSTR>;
using devToolsEventObject =
    handlerObject<com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler, com::ICoreWebView2*,
                  com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs*, com::ICoreWebView2*,
                  com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>;

TEST_F(Runtime, DevToolsCallsCompleteLaterAndEventsReachTheirReceiver) {
  open(standin::standInDll());
  embed();
  control->setDevToolsResult(0, L"{\"ok\":true}");
  std::vector<std::string> results;
  Handler<devToolsCompletedObject> completed(
      new devToolsCompletedObject([&](HRESULT code, LPCWSTR json) {
        EXPECT_EQ(code, S_OK);
        results.push_back(w32::UTF16PtrToString(json));
      }));
  ASSERT_EQ(webview->vtbl->CallDevToolsProtocolMethod(webview.get(), L"Network.enable", L"{}",
                                                      completed.Ref()),
            S_OK);
  void* out = nullptr;
  ASSERT_EQ(webview->vtbl->QueryInterface(webview.get(), &com::IID_ICoreWebView2_11, &out), S_OK);
  auto* eleventh = static_cast<com::ICoreWebView2_11*>(out);
  ASSERT_EQ(eleventh->vtbl->CallDevToolsProtocolMethodForSession(
                eleventh, L"S1", L"Fetch.enable", L"{\"patterns\":[]}", completed.Ref()),
            S_OK);
  eleventh->vtbl->Release(eleventh);
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(results[0], "{\"ok\":true}");
  const auto calls = callsOf(callKind::devToolsMethodCalled);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(callText(calls[0], 0), L"Network.enable");
  EXPECT_EQ(callText(calls[0], 2), L"");
  EXPECT_EQ(callText(calls[1], 0), L"Fetch.enable");
  EXPECT_EQ(callText(calls[1], 1), L"{\"patterns\":[]}");
  EXPECT_EQ(callText(calls[1], 2), L"S1");

  std::vector<std::pair<std::string, std::string>> events;
  Handler<devToolsEventObject> received(new devToolsEventObject(
      [&](com::ICoreWebView2*, com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
        LPWSTR json = nullptr;
        ASSERT_EQ(args->vtbl->GetParameterObjectAsJson(args, &json), S_OK);
        std::string session;
        void* second = nullptr;
        if (args->vtbl->QueryInterface(
                args, &com::IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs2, &second) ==
            S_OK) {
          auto* args2 =
              static_cast<com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2*>(second);
          LPWSTR id = nullptr;
          EXPECT_EQ(args2->vtbl->GetSessionId(args2, &id), S_OK);
          session = takeText(id);
          args2->vtbl->Release(args2);
        }
        events.emplace_back(session, takeText(json));
      }));
  com::ICoreWebView2DevToolsProtocolEventReceiver* receiver = nullptr;
  ASSERT_EQ(webview->vtbl->GetDevToolsProtocolEventReceiver(webview.get(), L"Fetch.requestPaused",
                                                            &receiver),
            S_OK);
  EventRegistrationToken token{};
  ASSERT_EQ(receiver->vtbl->AddDevToolsProtocolEventReceived(receiver, received.Ref(), &token),
            S_OK);
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Fetch.requestPaused", L"S1", L"{\"requestId\":\"7\"}"),
            1);
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Network.other", L"", L"{}"), 0);
  ASSERT_EQ(receiver->vtbl->RemoveDevToolsProtocolEventReceived(receiver, token), S_OK);
  EXPECT_EQ(control->fireDevToolsEvent(0, L"Fetch.requestPaused", L"", L"{}"), 0);
  EXPECT_EQ(received.refs(), 0u);
  receiver->vtbl->Release(receiver);
  EXPECT_EQ(events,
            (std::vector<std::pair<std::string, std::string>>{{"S1", "{\"requestId\":\"7\"}"}}));
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
