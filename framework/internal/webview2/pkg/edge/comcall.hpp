#pragma once

// The calling conventions of the bindings on Windows: text arguments and results, booleans,
// interface results and QueryInterface getters, each done once here. An interface a binding hands
// out comes in a w32::ComPtr that owns the reference the runtime gave with it.

#ifdef _WIN32

#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

#include "framework/internal/webview2/pkg/edge/com_interfaces.hpp"
#include "framework/internal/webview2/pkg/edge/conventions.hpp"
#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::webview2::edge {

using com::ComProc;

// The base of every binding record: the runtime's record itself, with the two reference-counting
// calls. A binding record adds no fields, so a COM pointer is converted, never wrapped.
template <class RawT>
struct binding : RawT {
  using Raw = RawT;
  ULONG AddRef() { return this->vtbl->AddRef(this); }
  ULONG Release() { return this->vtbl->Release(this); }
};

// The binding record over a pointer the runtime handed out (null stays null).
template <class Bound>
[[nodiscard]] Bound* bind(typename Bound::Raw* raw) {
  return static_cast<Bound*>(raw);
}

// Takes over the reference that came with a pointer the runtime handed out (null stays empty).
template <class Bound>
[[nodiscard]] w32::ComPtr<Bound> adopt(typename Bound::Raw* raw) {
  return w32::ComPtr<Bound>(bind<Bound>(raw));
}

// A reference of the caller's own to an object it was only lent (an event's sender, a
// completion's result), for keeping it beyond the call.
template <class Bound>
[[nodiscard]] w32::ComPtr<Bound> retain(Bound* lent) {
  if (lent != nullptr) lent->AddRef();
  return w32::ComPtr<Bound>(lent);
}

inline LPCWSTR wide(const std::u16string& text) {
  return reinterpret_cast<LPCWSTR>(text.c_str());
}

// Reads a text the runtime allocated and frees it; null reads as empty text.
inline std::string takeText(LPWSTR text) {
  std::string out = w32::UTF16PtrToString(text);
  w32::procCoTaskMemFree(text);
  return out;
}

inline GUID toGUID(const Guid& g) {
  GUID out{g.Data1, g.Data2, g.Data3, {}};
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.Data4[i];
  return out;
}

// A command: only the result code matters.
inline Result<> call(HRESULT hr) {
  return checkHRESULT(hr);
}

template <class Self, class RawSelf>
Result<std::string> getText(Self* self, ComProc<HRESULT, RawSelf*, LPWSTR*> slot) {
  LPWSTR text = nullptr;
  if (auto ok = checkHRESULT(slot(self, &text)); !ok) return std::unexpected(ok.error());
  return takeText(text);
}

template <class Self, class RawSelf>
Result<bool> getBool(Self* self, ComProc<HRESULT, RawSelf*, BOOL*> slot) {
  BOOL value = 0;
  if (auto ok = checkHRESULT(slot(self, &value)); !ok) return std::unexpected(ok.error());
  return value != 0;
}

template <class Self, class RawSelf>
Result<> putBool(Self* self, ComProc<HRESULT, RawSelf*, BOOL> slot, bool value) {
  return checkHRESULT(slot(self, value ? 1 : 0));
}

template <class T, class Self, class RawSelf>
Result<T> getValue(Self* self, ComProc<HRESULT, RawSelf*, T*> slot) {
  T value{};
  if (auto ok = checkHRESULT(slot(self, &value)); !ok) return std::unexpected(ok.error());
  return value;
}

template <class Self, class RawSelf>
Result<> putText(Self* self, ComProc<HRESULT, RawSelf*, LPCWSTR> slot, std::string_view text) {
  auto units = w32::StrictStringToUTF16(text);
  if (!units) return std::unexpected(units.error());
  return checkHRESULT(slot(self, wide(*units)));
}

template <class Bound, class Self, class RawSelf>
Result<w32::ComPtr<Bound>> getInterface(Self* self,
                                        ComProc<HRESULT, RawSelf*, typename Bound::Raw**> slot) {
  typename Bound::Raw* out = nullptr;
  if (auto ok = checkHRESULT(slot(self, &out)); !ok) return std::unexpected(ok.error());
  return adopt<Bound>(out);
}

// A QueryInterface getter: the identifier is parsed from its text, the result code is ignored and
// an empty result means the object lacks the interface.
template <class Bound, class Self>
w32::ComPtr<Bound> queryInterface(Self* self, std::string_view iidText) {
  const auto iid = NewGUID(iidText);
  if (!iid) return {};
  const GUID id = toGUID(*iid);
  void* out = nullptr;
  (void)self->vtbl->QueryInterface(self, &id, &out);
  return adopt<Bound>(static_cast<typename Bound::Raw*>(out));
}

}  // namespace fenro::internal::webview2::edge

#endif  // _WIN32
