#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/panics/panics.hpp"
#include "framework/internal/webview2/pkg/edge/handlers.hpp"

namespace fenro::internal::webview2::edge {
namespace {

// The unknown identifier a runtime might ask a handler for.
constexpr GUID kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

template <class Com>
HRESULT query(Com* object, const GUID& iid, void** out) {
  return object->vtbl->QueryInterface(object, &iid, out);
}

TEST(HandlerObjects, QueryInterfaceAnswersOnlyIUnknownAndTheirOwnInterface) {
  auto navigation =
      newICoreWebView2NavigationStartingEventHandler([](ICoreWebView2*, IUnknown*) {});
  auto environment = newICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(
      [](HRESULT, ICoreWebView2Environment*) {});

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(query(navigation.Ref(), kOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(query(environment.Ref(), com::IID_ICoreWebView2Environment, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(navigation.refs(), 0u);
  EXPECT_EQ(environment.refs(), 0u);

  EXPECT_EQ(query(navigation.Ref(), com::IID_IUnknown_, &out), S_OK);
  EXPECT_EQ(out, navigation.Ref());
  EXPECT_EQ(navigation.refs(), 1u);
  EXPECT_EQ(query(environment.Ref(),
                  com::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &out),
            S_OK);
  EXPECT_EQ(out, environment.Ref());
  EXPECT_EQ(environment.refs(), 1u);

  EXPECT_EQ(navigation.Ref()->vtbl->QueryInterface(navigation.Ref(), &com::IID_IUnknown_, nullptr),
            E_POINTER);
  EXPECT_EQ(navigation.refs(), 1u);

  navigation.Ref()->vtbl->Release(navigation.Ref());
  environment.Ref()->vtbl->Release(environment.Ref());
}

TEST(HandlerObjects, CountOnlyTheRuntimesReferences) {
  auto handler = newICoreWebView2ProcessFailedEventHandler(
      [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {});
  auto* com = handler.Ref();
  EXPECT_EQ(com->vtbl->Release(com), 0u) << "a release without a reference changes nothing";
  EXPECT_EQ(com->vtbl->AddRef(com), 1u);
  EXPECT_EQ(com->vtbl->AddRef(com), 2u);
  EXPECT_EQ(com->vtbl->Release(com), 1u);
  EXPECT_EQ(com->vtbl->Release(com), 0u);
  EXPECT_EQ(com->vtbl->Release(com), 0u);
  // The owner's object outlives a count of zero.
  EXPECT_EQ(com->vtbl->AddRef(com), 1u);
  EXPECT_EQ(com->vtbl->Release(com), 0u);
}

TEST(HandlerObjects, InvokeHandsTheArgumentsToTheCallback) {
  std::vector<std::string> seen;
  auto controller = newICoreWebView2CreateCoreWebView2ControllerCompletedHandler(
      [&](HRESULT hr, ICoreWebView2Controller* c) {
        seen.push_back(std::to_string(hr) + (c == nullptr ? " null" : " controller"));
      });
  com::ICoreWebView2Controller fakeController{};
  EXPECT_EQ(controller.Ref()->vtbl->Invoke(controller.Ref(), E_FAIL, nullptr), S_OK);
  EXPECT_EQ(controller.Ref()->vtbl->Invoke(controller.Ref(), S_OK, &fakeController), S_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(E_FAIL) + " null", "0 controller"}));

  std::u16string script;
  auto completion = newICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(
      [&](HRESULT, LPCWSTR id) { script = reinterpret_cast<const char16_t*>(id); });
  completion.Ref()->vtbl->Invoke(completion.Ref(), S_OK, L"script-7");
  EXPECT_EQ(script, u"script-7");
}

TEST(HandlerObjects, APanickingCallbackIsCaughtAndTheRuntimeHearsSOK) {
  std::vector<std::string> panics;
  panics::SetReporter(
      {[&](const panics::PanicDetails& details) { panics.push_back(details.Error.Text()); },
       nullptr});
  auto handler = newICoreWebView2WebMessageReceivedEventHandler(
      [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) {
        panics::Panic("handler failed");
      });
  EXPECT_EQ(handler.Ref()->vtbl->Invoke(handler.Ref(), nullptr, nullptr), S_OK);
  panics::SetReporter({});
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_NE(panics[0].find("handler failed"), std::string::npos) << panics[0];
}

TEST(HandlerObjects, ClosedOwnerDisarmsWhatTheRuntimeStillHolds) {
  auto calls = std::make_shared<int>(0);
  auto handler = newICoreWebView2NavigationCompletedEventHandler(
      [calls](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) { ++*calls; });
  auto* com = handler.Ref();
  com->vtbl->AddRef(com);  // the runtime registers it
  com->vtbl->Invoke(com, nullptr, nullptr);
  handler.Close();
  EXPECT_EQ(calls.use_count(), 1) << "closing drops the callback and what it holds";
  EXPECT_EQ(com->vtbl->Invoke(com, nullptr, nullptr), S_OK);
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(com->vtbl->Release(com), 0u);  // the last reference frees the object
  handler.Close();                         // a second close does nothing
}

TEST(HandlerObjects, DetachedCompletionLivesOnTheRuntimesReference) {
  auto calls = std::make_shared<int>(0);
  auto handler =
      newICoreWebView2ExecuteScriptCompletedHandler([calls](HRESULT, LPCWSTR) { ++*calls; });
  auto* com = handler.Ref();
  com->vtbl->AddRef(com);  // the maker's reference around the registration
  com->vtbl->AddRef(com);  // the runtime's
  com->vtbl->Release(com);
  handler.Detach();
  com->vtbl->Invoke(com, S_OK, L"{}");
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(com->vtbl->Release(com), 0u);
  EXPECT_EQ(calls.use_count(), 1) << "the last release destroys the object and its callback";
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
