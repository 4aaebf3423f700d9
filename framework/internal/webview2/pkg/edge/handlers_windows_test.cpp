/*
 * Drives the handler objects the way the runtime would, by calling the slots of their vtables
 * directly, with no browser and no message loop. Each test makes a handler through its factory
 * function, takes the COM pointer from the owner and compares what the slots answer with the
 * reference count the owner reports. The first tests cover interface lookup and counting, the next
 * ones the path from Invoke to the callback, including a panic. The last two cover the ways an
 * owner can let go while the runtime still holds a reference: closing, which disarms the callback,
 * and detaching, which leaves it armed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/webview2/pkg/edge/handlers.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::webview2::edge {
namespace {

// The unknown identifier a runtime might ask a handler for.
constexpr GUID kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// The slots are plain function pointers, so the object is passed explicitly as the first argument.
template <class Com>
HRESULT query(Com* object, const GUID& iid, void** out) {
  return object->vtbl->QueryInterface(object, &iid, out);
}

TEST(HandlerObjects, QueryInterfaceAnswersOnlyIUnknownAndTheirOwnInterface) {
  auto navigation =
      newICoreWebView2NavigationStartingEventHandler([](ICoreWebView2*, IUnknown*) {});
  auto environment = newICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(
      [](HRESULT, ICoreWebView2Environment*) {});

  // The pointer starts out as a value other than null, so the null found afterwards proves that a
  // refusal clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(query(navigation.Ref(), kOther, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  // The handler that receives an environment is not an environment itself, so it must refuse that
  // interface.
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

  // A null out pointer is rejected before a reference is taken, so the count stays at 1.
  EXPECT_EQ(navigation.Ref()->vtbl->QueryInterface(navigation.Ref(), &com::IID_IUnknown_, nullptr),
            E_POINTER);
  EXPECT_EQ(navigation.refs(), 1u);

  // The references gained from the lookups are given back here. The owners' destructors can then
  // free the objects, which they do only at a count of zero.
  navigation.Ref()->vtbl->Release(navigation.Ref());
  environment.Ref()->vtbl->Release(environment.Ref());
}

// One handler of any kind, seen as the runtime sees it: an IUnknown-headed COM pointer.
struct anyHandler {
  // The shared pointer hides the handler's type but remembers how to destroy it, so the handler
  // closes when the last copy goes.
  std::shared_ptr<void> owner;
  ::IUnknown* com = nullptr;
  // Reads the count through a plain pointer to the handler, so it may be called only while `owner`
  // is alive.
  std::function<std::uint32_t()> refs;
};

// The handler moves to the heap, where its address stays fixed for the captured pointer. Moving an
// owner does not move the COM object, which is allocated separately.
template <class H>
anyHandler hold(H handler) {
  auto owner = std::make_shared<H>(std::move(handler));
  H* raw = owner.get();
  // The cast works because the object starts with its vtable pointer and the vtable starts with
  // the three slots of IUnknown in their usual order.
  return {owner, reinterpret_cast<::IUnknown*>(raw->Ref()), [raw] { return raw->refs(); }};
}

TEST(HandlerObjects, EveryKindAnswersIUnknownAndItsOwnInterfaceOnly) {
  struct Case {
    const char* kind;
    const GUID* own;
    // Builds a new handler for each use. The callbacks are empty, which is enough here because
    // this test does not call Invoke.
    anyHandler (*make)();
  };
  const Case cases[] = {
      {"EnvironmentCompleted", &com::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
       [] { return hold(newICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler({})); }},
      {"ControllerCompleted", &com::IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       [] { return hold(newICoreWebView2CreateCoreWebView2ControllerCompletedHandler({})); }},
      {"CompositionControllerCompleted",
       &com::IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler,
       [] {
         return hold(newICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler({}));
       }},
      {"WebMessageReceived", &com::IID_ICoreWebView2WebMessageReceivedEventHandler,
       [] { return hold(newICoreWebView2WebMessageReceivedEventHandler({})); }},
      {"PermissionRequested", &com::IID_ICoreWebView2PermissionRequestedEventHandler,
       [] { return hold(newICoreWebView2PermissionRequestedEventHandler({})); }},
      {"WebResourceRequested", &com::IID_ICoreWebView2WebResourceRequestedEventHandler,
       [] { return hold(newICoreWebView2WebResourceRequestedEventHandler({})); }},
      {"NavigationStarting", &com::IID_ICoreWebView2NavigationStartingEventHandler,
       [] { return hold(newICoreWebView2NavigationStartingEventHandler({})); }},
      {"NavigationCompleted", &com::IID_ICoreWebView2NavigationCompletedEventHandler,
       [] { return hold(newICoreWebView2NavigationCompletedEventHandler({})); }},
      {"ProcessFailed", &com::IID_ICoreWebView2ProcessFailedEventHandler,
       [] { return hold(newICoreWebView2ProcessFailedEventHandler({})); }},
      {"ContainsFullScreenElementChanged",
       &com::IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
       [] { return hold(newICoreWebView2ContainsFullScreenElementChangedEventHandler({})); }},
      {"AcceleratorKeyPressed", &com::IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
       [] { return hold(newICoreWebView2AcceleratorKeyPressedEventHandler({})); }},
      {"MoveFocusRequested", &com::IID_ICoreWebView2MoveFocusRequestedEventHandler,
       [] { return hold(newICoreWebView2MoveFocusRequestedEventHandler({})); }},
      {"CursorChanged", &com::IID_ICoreWebView2CursorChangedEventHandler,
       [] { return hold(newICoreWebView2CursorChangedEventHandler({})); }},
      {"AddScriptCompleted",
       &com::IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
       [] {
         return hold(newICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler({}));
       }},
      {"ExecuteScriptCompleted", &com::IID_ICoreWebView2ExecuteScriptCompletedHandler,
       [] { return hold(newICoreWebView2ExecuteScriptCompletedHandler({})); }},
      {"RasterizationScaleChanged", &com::IID_ICoreWebView2RasterizationScaleChangedEventHandler,
       [] { return hold(newICoreWebView2RasterizationScaleChangedEventHandler({})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    anyHandler handler = c.make();
    ASSERT_NE(handler.com, nullptr);

    // What the handler must refuse: a stranger's identifier and every other kind's own one.
    std::vector<const GUID*> refused = {&kOther, &com::IID_ICoreWebView2Environment};
    for (const auto& other : cases) {
      // The identifiers are compared by address: each row points to its own constant, so only the
      // row under test is left out.
      if (other.own != c.own) refused.push_back(other.own);
    }
    for (const GUID* iid : refused) {
      void* out = reinterpret_cast<void*>(1);
      EXPECT_EQ(handler.com->QueryInterface(*iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(handler.refs(), 0u) << "a refusal adds no reference";

    // The expected count rises with each interface granted: 1 after IUnknown, 2 after the
    // handler's own interface.
    std::uint32_t want = 0;
    for (const GUID* iid : {&com::IID_IUnknown_, c.own}) {
      void* out = nullptr;
      EXPECT_EQ(handler.com->QueryInterface(*iid, &out), S_OK);
      EXPECT_EQ(out, handler.com);
      EXPECT_EQ(handler.refs(), ++want);
    }
    // The two releases undo the two grants. At zero the object still exists, because its owner
    // lives until the end of the loop body.
    EXPECT_EQ(handler.com->Release(), 1u);
    EXPECT_EQ(handler.com->Release(), 0u);
  }
}

TEST(HandlerObjects, CountOnlyTheRuntimesReferences) {
  auto handler = newICoreWebView2ProcessFailedEventHandler(
      [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {});
  auto* com = handler.Ref();
  // The count is unsigned, so going below zero would wrap to 4294967295. Release answers 0 instead
  // and leaves the count alone.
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
  // Only the address of this zeroed object matters: the callback compares it with null and does
  // not call through its vtable.
  com::ICoreWebView2Controller fakeController{};
  EXPECT_EQ(controller.Ref()->vtbl->Invoke(controller.Ref(), E_FAIL, nullptr), S_OK);
  EXPECT_EQ(controller.Ref()->vtbl->Invoke(controller.Ref(), S_OK, &fakeController), S_OK);
  // E_FAIL is negative as a signed HRESULT, so the first text is "-2147467259 null".
  EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(E_FAIL) + " null", "0 controller"}));

  std::u16string script;
  // wchar_t is 16 bits wide on Windows, so the text can be read as UTF-16. It is copied into
  // `script` during the call and does not depend on the pointer afterwards.
  auto completion = newICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(
      [&](HRESULT, LPCWSTR id) { script = reinterpret_cast<const char16_t*>(id); });
  completion.Ref()->vtbl->Invoke(completion.Ref(), S_OK, L"script-7");
  EXPECT_EQ(script, u"script-7");
}

TEST(HandlerObjects, APanickingCallbackIsCaughtAndTheRuntimeHearsSOK) {
  // The vector does not hide the namespace of the same name, because a name before `::` is looked
  // up only among namespaces and types.
  std::vector<std::string> panics;
  panics::SetReporter(
      {[&](const panics::PanicDetails& details) { panics.push_back(details.Error.Text()); },
       nullptr});
  auto handler = newICoreWebView2WebMessageReceivedEventHandler(
      [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) {
        panics::Panic("handler failed");
      });
  EXPECT_EQ(handler.Ref()->vtbl->Invoke(handler.Ref(), nullptr, nullptr), S_OK);
  // The reporter refers to the local vector, so it is replaced before the vector goes away, and
  // before an ASSERT could leave the test early.
  panics::SetReporter({});
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_NE(panics[0].find("handler failed"), std::string::npos) << panics[0];
}

TEST(HandlerObjects, ClosedOwnerDisarmsWhatTheRuntimeStillHolds) {
  // The use count tells whether the callback is still alive: 2 while the handler keeps its copy of
  // the pointer, 1 once the callback is gone.
  auto calls = std::make_shared<int>(0);
  auto handler = newICoreWebView2NavigationCompletedEventHandler(
      [calls](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) { ++*calls; });
  // Taken before the close, because a closed owner returns null from Ref.
  auto* com = handler.Ref();
  com->vtbl->AddRef(com);  // the runtime registers it
  com->vtbl->Invoke(com, nullptr, nullptr);
  // The count is 1 at this point, so closing deletes the callback but leaves the object itself for
  // the runtime to release.
  handler.Close();
  EXPECT_EQ(calls.use_count(), 1) << "closing drops the callback and what it holds";
  // With no callback left, Invoke does nothing and still answers S_OK, so the number of calls
  // stays at 1.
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
  // The count goes 1, 2 and back to 1, which leaves only the runtime's reference.
  com->vtbl->Release(com);
  // The runtime must hold its reference by now: detaching at a count of zero would free the object
  // at once.
  handler.Detach();
  com->vtbl->Invoke(com, S_OK, L"{}");
  EXPECT_EQ(*calls, 1);
  // With the owner gone, reaching zero destroys the object, so `com` must not be used after this
  // line.
  EXPECT_EQ(com->vtbl->Release(com), 0u);
  EXPECT_EQ(calls.use_count(), 1) << "the last release destroys the object and its callback";
}

}  // namespace
}  // namespace fenro::internal::webview2::edge
