#include <utility>

#include "framework/internal/webview2/pkg/edge/comcall.hpp"
#include "framework/internal/webview2/pkg/edge/conventions.hpp"
#include "framework/internal/webview2/pkg/edge/koravel_com.hpp"
#include "framework/pkg/panics/panics.hpp"

namespace fenro::internal::webview2::edge {

namespace {

HRESULT STDMETHODCALLTYPE callbackQueryInterface(koravelEventCallback* self, const GUID*,
                                                 void** out) {
  if (out == nullptr) return E_POINTER;
  self->refs.fetch_add(1);
  *out = self;
  return S_OK;
}

ULONG STDMETHODCALLTYPE callbackAddRef(koravelEventCallback* self) {
  return static_cast<ULONG>(self->refs.fetch_add(1) + 1);
}

ULONG STDMETHODCALLTYPE callbackRelease(koravelEventCallback* self) {
  const std::int32_t left = self->refs.fetch_sub(1) - 1;
  if (left == 0) {
    if (self->dispose) panics::Protect([&] { self->dispose(); });
    delete self;
  }
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE callbackInvoke(koravelEventCallback* self, void* sender, void* args) {
  // A panic never reaches the runtime; it has been reported by then.
  HRESULT result = E_UNEXPECTED;
  panics::Protect([&] { result = self->invoke ? self->invoke(sender, args) : S_OK; });
  return result;
}

constexpr koravelEventCallbackVtbl kCallbackVtbl{&callbackQueryInterface, &callbackAddRef,
                                                 &callbackRelease, &callbackInvoke};

}  // namespace

koravelEventCallback* newKoravelEventCallback(koravelEventCallback::InvokeAction invoke,
                                              std::function<void()> dispose) {
  auto* made = new koravelEventCallback{&kCallbackVtbl};
  made->invoke = std::move(invoke);
  made->dispose = std::move(dispose);
  return made;
}

void koravelRelease(void* object) {
  if (object != nullptr) (void)koravelCOM<2, ULONG>(object);
}

Result<void*> koravelQuery(void* object, std::string_view iid) {
  const auto parsed = NewGUID(iid);
  if (!parsed) return std::unexpected(errs::Errorf("invalid interface id {}", iid));
  const GUID id = toGUID(*parsed);
  void* out = nullptr;
  if (Result<> ok = checkHRESULT(koravelCOM<0>(object, &id, &out)); !ok) {
    return std::unexpected(ok.error());
  }
  return out;
}

std::string koravelTakeString(LPWSTR text) {
  return takeText(text);
}

}  // namespace fenro::internal::webview2::edge
