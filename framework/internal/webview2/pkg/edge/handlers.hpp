#pragma once

// The program's handler objects that the runtime calls back: IUnknown's three slots and Invoke,
// one vtable per handler kind. QueryInterface answers IUnknown and the kind's own interface.
// Invoke runs the callback as a task boundary (a panic never reaches the runtime) and always
// answers S_OK.
//
// Lifetime: the object counts the references the runtime takes. Its owner (a Handler) does not
// count itself; the object goes away when the owner has let go and the runtime holds no
// reference. Close disarms the callback, so a runtime that still holds the object reaches
// nothing the owner has freed; Detach lets go without disarming, for one-shot completions that
// only the runtime's reference keeps.

#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/internal/webview2/pkg/edge/bindings.hpp"
#include "framework/internal/webview2/pkg/edge/com_interfaces.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::webview2::edge {

template <class Com, class RawFirst, class RawSecond, class First, class Second>
class handlerObject {
 public:
  using Vtbl = com::HandlerVtbl<Com, RawFirst, RawSecond>;
  using Callback = std::function<void(First, Second)>;

  explicit handlerObject(Callback callback)
      : vtbl_(&kVtbl), callback_(new Callback(std::move(callback))) {}
  handlerObject(const handlerObject&) = delete;
  handlerObject& operator=(const handlerObject&) = delete;

  [[nodiscard]] Com* com() { return reinterpret_cast<Com*>(this); }

  // The references the runtime holds.
  [[nodiscard]] std::uint32_t refs() const {
    std::lock_guard lock(mu_);
    return refs_;
  }

  // The owner lets go; with disarm the callback is dropped first.
  void letGo(bool disarm) {
    Callback* dropped = nullptr;
    bool last = false;
    {
      std::lock_guard lock(mu_);
      if (disarm) std::swap(dropped, callback_);
      owned_ = false;
      last = refs_ == 0;
    }
    delete dropped;
    if (last) destroy();
  }

  static HRESULT STDMETHODCALLTYPE QueryInterface(Com* self, const GUID* iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == nullptr) return E_POINTER;
    // IUnknown and the handler's own interface, nothing else.
    if (!IsEqualGUID(*iid, com::IID_IUnknown_) && !IsEqualGUID(*iid, Com::kIID)) {
      return E_NOINTERFACE;
    }
    AddRef(self);
    *out = self;
    return S_OK;
  }

  static ULONG STDMETHODCALLTYPE AddRef(Com* self) {
    auto* object = from(self);
    std::lock_guard lock(object->mu_);
    return ++object->refs_;
  }

  static ULONG STDMETHODCALLTYPE Release(Com* self) {
    auto* object = from(self);
    std::uint32_t left = 0;
    bool last = false;
    {
      std::lock_guard lock(object->mu_);
      if (object->refs_ == 0) return 0;
      left = --object->refs_;
      last = left == 0 && !object->owned_;
    }
    if (last) object->destroy();
    return left;
  }

  static HRESULT STDMETHODCALLTYPE Invoke(Com* self, RawFirst first, RawSecond second) {
    auto* object = from(self);
    Callback callback;
    {
      std::lock_guard lock(object->mu_);
      if (object->callback_ != nullptr) callback = *object->callback_;
    }
    if (callback) {
      panics::Protect([&] { callback(static_cast<First>(first), static_cast<Second>(second)); });
    }
    return S_OK;
  }

  static constexpr Vtbl kVtbl = {&QueryInterface, &AddRef, &Release, &Invoke};

 private:
  static handlerObject* from(Com* self) { return reinterpret_cast<handlerObject*>(self); }
  void destroy() {
    delete callback_;
    delete this;
  }

  const Vtbl* vtbl_;  // first: the COM pointer is the object's address
  mutable std::mutex mu_;
  std::uint32_t refs_ = 0;
  bool owned_ = true;
  Callback* callback_;
};

// The owner of one handler object.
template <class Object>
class Handler {
 public:
  Handler() = default;
  explicit Handler(Object* object) : object_(object) {}
  Handler(Handler&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Handler& operator=(Handler&& other) noexcept {
    if (this != &other) {
      Close();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Handler() { Close(); }

  // The COM pointer to hand to the runtime; no reference is added.
  [[nodiscard]] auto* Ref() const { return object_ != nullptr ? object_->com() : nullptr; }
  [[nodiscard]] std::uint32_t refs() const { return object_ != nullptr ? object_->refs() : 0; }

  // Disarms the callback and lets go; later calls from the runtime do nothing.
  void Close() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->letGo(true);
  }
  // Lets go with the callback armed: the runtime's references alone keep the object.
  void Detach() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->letGo(false);
  }

 private:
  Object* object_ = nullptr;
};

#define FENRO_EDGE_HANDLER(Name, Com, RawFirst, RawSecond, First, Second)           \
  using Name##Object = handlerObject<com::Com, RawFirst, RawSecond, First, Second>; \
  static_assert(std::is_standard_layout_v<Name##Object>);                           \
  using Name = Handler<Name##Object>;                                               \
  inline Name new##Com(Name##Object::Callback callback) {                           \
    return Name(new Name##Object(std::move(callback)));                             \
  }

FENRO_EDGE_HANDLER(iCoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                   com::ICoreWebView2Environment*, HRESULT, ICoreWebView2Environment*)
FENRO_EDGE_HANDLER(iCoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                   ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                   com::ICoreWebView2Controller*, HRESULT, ICoreWebView2Controller*)
FENRO_EDGE_HANDLER(iCoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler,
                   ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler, HRESULT,
                   com::ICoreWebView2CompositionController*, HRESULT,
                   ICoreWebView2CompositionController*)
FENRO_EDGE_HANDLER(iCoreWebView2WebMessageReceivedEventHandler,
                   ICoreWebView2WebMessageReceivedEventHandler, com::ICoreWebView2*,
                   com::ICoreWebView2WebMessageReceivedEventArgs*, ICoreWebView2*,
                   ICoreWebView2WebMessageReceivedEventArgs*)
FENRO_EDGE_HANDLER(iCoreWebView2PermissionRequestedEventHandler,
                   ICoreWebView2PermissionRequestedEventHandler, com::ICoreWebView2*,
                   com::ICoreWebView2PermissionRequestedEventArgs*, ICoreWebView2*,
                   iCoreWebView2PermissionRequestedEventArgs*)
FENRO_EDGE_HANDLER(iCoreWebView2WebResourceRequestedEventHandler,
                   ICoreWebView2WebResourceRequestedEventHandler, com::ICoreWebView2*,
                   com::ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2*,
                   ICoreWebView2WebResourceRequestedEventArgs*)
FENRO_EDGE_HANDLER(ICoreWebView2NavigationStartingEventHandler,
                   ICoreWebView2NavigationStartingEventHandler, com::ICoreWebView2*, com::IUnknown*,
                   ICoreWebView2*, IUnknown*)
FENRO_EDGE_HANDLER(ICoreWebView2NavigationCompletedEventHandler,
                   ICoreWebView2NavigationCompletedEventHandler, com::ICoreWebView2*,
                   com::ICoreWebView2NavigationCompletedEventArgs*, ICoreWebView2*,
                   ICoreWebView2NavigationCompletedEventArgs*)
FENRO_EDGE_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventHandler,
                   com::ICoreWebView2*, com::ICoreWebView2ProcessFailedEventArgs*, ICoreWebView2*,
                   ICoreWebView2ProcessFailedEventArgs*)
FENRO_EDGE_HANDLER(ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                   ICoreWebView2ContainsFullScreenElementChangedEventHandler, com::ICoreWebView2*,
                   com::ICoreWebView2ContainsFullScreenElementChangedEventArgs*, ICoreWebView2*,
                   ICoreWebView2ContainsFullScreenElementChangedEventArgs*)
FENRO_EDGE_HANDLER(ICoreWebView2AcceleratorKeyPressedEventHandler,
                   ICoreWebView2AcceleratorKeyPressedEventHandler, com::ICoreWebView2Controller*,
                   com::ICoreWebView2AcceleratorKeyPressedEventArgs*, ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs*)
FENRO_EDGE_HANDLER(ICoreWebView2MoveFocusRequestedEventHandler,
                   ICoreWebView2MoveFocusRequestedEventHandler, com::ICoreWebView2Controller*,
                   com::ICoreWebView2MoveFocusRequestedEventArgs*, ICoreWebView2Controller*,
                   ICoreWebView2MoveFocusRequestedEventArgs*)
FENRO_EDGE_HANDLER(iCoreWebView2CursorChangedEventHandler, ICoreWebView2CursorChangedEventHandler,
                   com::ICoreWebView2CompositionController*, com::IUnknown*,
                   ICoreWebView2CompositionController*, IUnknown*)
FENRO_EDGE_HANDLER(iCoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                   LPCWSTR, HRESULT, LPCWSTR)
FENRO_EDGE_HANDLER(iCoreWebView2ExecuteScriptCompletedHandler,
                   ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR, HRESULT, LPCWSTR)
FENRO_EDGE_HANDLER(iCoreWebView2GetCookiesCompletedHandler, ICoreWebView2GetCookiesCompletedHandler,
                   HRESULT, com::ICoreWebView2CookieList*, HRESULT, ICoreWebView2CookieList*)
FENRO_EDGE_HANDLER(ICoreWebView2RasterizationScaleChangedEventHandler,
                   ICoreWebView2RasterizationScaleChangedEventHandler,
                   com::ICoreWebView2Controller*, com::IUnknown*, ICoreWebView2Controller*,
                   IUnknown*)

#undef FENRO_EDGE_HANDLER

// Starts creating an environment through the loader with the browser folder, the user-data
// folder and the extra browser arguments (one text). The runtime completes it later, from the
// message loop, through `handler`, which is held until then; the environment it brings is valid
// during the call only.
[[nodiscard]] Result<> createCoreWebView2EnvironmentWithOptions(
    std::string browserFolder, std::string userDataFolder,
    com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler,
    std::string additionalBrowserArguments);

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
