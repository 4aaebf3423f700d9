// The profile's cookies as the program sees them: the cookie manager, its cookies and cookie
// lists; the cookies themselves live in the backend.

#include <utility>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Gives the program cookie objects that are private copies of records, and passes its requests on
// to the backend. A manager holds nothing but the index of its view. Reading goes from the backend
// through a list object, which makes a new cookie for each item asked for. Changing a cookie's
// fields touches the copy alone until AddOrUpdateCookie sends it on. Calls that change the stored
// cookies reach the backend first and are then reported to it as a call record with the same view
// index.
struct cookieObject : onlyUnknown {
  // The object's address is handed out as the interface pointer, so the table pointer has to be
  // its first data.
  const com::iCoreWebView2CookieVtbl* vtbl = &table();
  counter count;
  cookieRecord cookie;

  static const com::iCoreWebView2CookieVtbl& table() {
    using Raw = com::ICoreWebView2Cookie;
    // Built once, on first use, and shared by the cookies made here. Its address doubles as the
    // mark by which ourCookie knows them.
    static const auto t = [] {
      com::iCoreWebView2CookieVtbl t{};
      unknownSlots<cookieObject, Raw>(t);
      t.GetName = &getter<&cookieObject::cookie, &cookieRecord::name>::slot;
      t.GetValue = &getter<&cookieObject::cookie, &cookieRecord::value>::slot;
      t.PutValue = [](Raw* p, LPCWSTR value) -> HRESULT {
        of<cookieObject>(p).cookie.value = in(value);
        return S_OK;
      };
      t.GetDomain = &getter<&cookieObject::cookie, &cookieRecord::domain>::slot;
      t.GetPath = &getter<&cookieObject::cookie, &cookieRecord::path>::slot;
      t.GetExpires = &getter<&cookieObject::cookie, &cookieRecord::expires>::slot;
      t.PutExpires = [](Raw* p, double expires) -> HRESULT {
        of<cookieObject>(p).cookie.expires = expires;
        return S_OK;
      };
      t.GetIsHttpOnly = &getter<&cookieObject::cookie, &cookieRecord::httpOnly>::slot;
      t.PutIsHttpOnly = [](Raw* p, BOOL value) -> HRESULT {
        of<cookieObject>(p).cookie.httpOnly = value != 0;
        return S_OK;
      };
      t.GetSameSite = &getter<&cookieObject::cookie, &cookieRecord::sameSite>::slot;
      t.PutSameSite = [](Raw* p, std::int32_t kind) -> HRESULT {
        of<cookieObject>(p).cookie.sameSite = kind;
        return S_OK;
      };
      t.GetIsSecure = &getter<&cookieObject::cookie, &cookieRecord::secure>::slot;
      t.PutIsSecure = [](Raw* p, BOOL value) -> HRESULT {
        of<cookieObject>(p).cookie.secure = value != 0;
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// The object's first reference belongs to the caller. The record is taken by value, so later
// changes to the source do not reach the new cookie.
com::ICoreWebView2Cookie* newCookie(cookieRecord cookie) {
  auto* object = new cookieObject;
  object->cookie = std::move(cookie);
  return reinterpret_cast<com::ICoreWebView2Cookie*>(object);
}

// Tells a cookie made here from one the program implemented itself: only ours point at this table,
// and only for those does the cast below hold. Null and foreign cookies give null. The result
// points into the cookie object and lasts no longer than it does.
const cookieRecord* ourCookie(com::ICoreWebView2Cookie* cookie) {
  if (cookie == nullptr || cookie->vtbl != &cookieObject::table()) return nullptr;
  return &of<cookieObject>(cookie).cookie;
}

// A snapshot of what the backend answered; cookies changed there later do not show in it.
struct cookieListObject : onlyUnknown {
  const com::iCoreWebView2CookieListVtbl* vtbl = &table();
  counter count;
  std::vector<cookieRecord> cookies;

  static const com::iCoreWebView2CookieListVtbl& table() {
    using Raw = com::ICoreWebView2CookieList;
    static const auto t = [] {
      com::iCoreWebView2CookieListVtbl t{};
      unknownSlots<cookieListObject, Raw>(t);
      t.GetCount = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(static_cast<std::uint32_t>(of<cookieListObject>(p).cookies.size()), out);
      };
      // Asking twice for index 0 gives two separate cookies, and changing one alters neither the
      // other nor the list.
      t.GetItem = [](Raw* p, std::uint32_t index, com::ICoreWebView2Cookie** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto& self = of<cookieListObject>(p);
        // With two cookies held, index 1 is the last one and 2 is refused; an empty list refuses
        // even 0. The result has been set to null by then.
        if (index >= self.cookies.size()) return E_INVALIDARG;
        *out = newCookie(self.cookies[index]);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// Leaves the view index for the caller to fill in before the record is reported.
callRecord cookieCall(callKind kind, const std::wstring& name, const std::wstring& domain,
                      const std::wstring& pathOrUri) {
  callRecord call;
  call.kind = kind;
  call.texts[0] = name;
  call.texts[1] = domain;
  // This text is a URI when the record comes from DeleteCookies, and a path when it comes from a
  // call that names a cookie's path.
  call.texts[2] = pathOrUri;
  return call;
}

struct cookieManagerObject : onlyUnknown {
  const com::iCoreWebView2CookieManagerVtbl* vtbl = &table();
  counter count;
  // Stays -1 only until newCookieManager sets the index.
  std::int32_t view = -1;

  static const com::iCoreWebView2CookieManagerVtbl& table() {
    using Raw = com::ICoreWebView2CookieManager;
    static const auto t = [] {
      com::iCoreWebView2CookieManagerVtbl t{};
      unknownSlots<cookieManagerObject, Raw>(t);
      // Makes an object and nothing more; the backend hears of the cookie when it is passed to
      // AddOrUpdateCookie.
      t.CreateCookie = [](Raw*, LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                          com::ICoreWebView2Cookie** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // A name must have at least one character, while the domain need only be non-null.
        if (name == nullptr || *name == L'\0' || domain == nullptr) return E_INVALIDARG;
        cookieRecord cookie;
        cookie.name = name;
        cookie.value = in(value);
        cookie.domain = domain;
        // A null path and an empty one both become the root path.
        cookie.path = path != nullptr && *path != L'\0' ? path : L"/";
        cookie.sameSite = 1;  // a new cookie is Lax, as the runtime's are; a browser refuses None
                              // on a cookie that is not secure
        *out = newCookie(std::move(cookie));
        return S_OK;
      };
      t.CopyCookie = [](Raw*, com::ICoreWebView2Cookie* cookie,
                        com::ICoreWebView2Cookie** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // The copy is made from the record inside the object, so a cookie of another
        // implementation cannot be copied and is refused.
        const cookieRecord* source = ourCookie(cookie);
        if (source == nullptr) return E_INVALIDARG;
        *out = newCookie(*source);
        return S_OK;
      };
      t.GetCookies = [](Raw* p, LPCWSTR uri,
                        com::ICoreWebView2GetCookiesCompletedHandler* handler) -> HRESULT {
        if (handler == nullptr) return E_POINTER;
        // The handler's own reference is held until the list has reached it.
        auto* unknown = reinterpret_cast<com::IUnknown*>(handler);
        unknown->vtbl->AddRef(unknown);
        // The callback holds the handler but not the manager, so the program may release the
        // manager before the answer comes.
        const bool started = currentBackend().listCookies(
            of<cookieManagerObject>(p).view, in(uri), [unknown](std::vector<cookieRecord> cookies) {
              auto* list = new cookieListObject;
              list->cookies = std::move(cookies);
              auto* raw = reinterpret_cast<com::ICoreWebView2CookieList*>(list);
              invokeHandler<HRESULT, com::ICoreWebView2CookieList*>(unknown, S_OK, raw);
              // Drops the list's first reference; a handler that wants to keep the list must have
              // added its own.
              releaseCom(raw);
              unknown->vtbl->Release(unknown);
            });
        // A request that did not start will not run the callback, so the reference is given back
        // here. This relies on the backend running the callback once after returning true and not
        // at all after returning false.
        if (!started) unknown->vtbl->Release(unknown);
        return started ? S_OK : E_FAIL;
      };
      t.AddOrUpdateCookie = [](Raw* p, com::ICoreWebView2Cookie* cookie) -> HRESULT {
        const cookieRecord* ours = ourCookie(cookie);
        if (ours == nullptr) return E_INVALIDARG;
        // The record inside the program's cookie is passed directly, with whatever its setters
        // have changed so far.
        currentBackend().addOrUpdateCookie(of<cookieManagerObject>(p).view, *ours);
        auto call =
            cookieCall(callKind::cookieAddedOrUpdated, ours->name, ours->domain, ours->path);
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteCookie = [](Raw* p, com::ICoreWebView2Cookie* cookie) -> HRESULT {
        const cookieRecord* ours = ourCookie(cookie);
        if (ours == nullptr) return E_INVALIDARG;
        // The cookie is matched by name, domain and path; its value and flags play no part.
        currentBackend().deleteCookies(of<cookieManagerObject>(p).view, ours->name, ours->domain,
                                       ours->path, L"");
        auto call = cookieCall(callKind::cookiesDeleted, ours->name, ours->domain, ours->path);
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteCookies = [](Raw* p, LPCWSTR name, LPCWSTR uri) -> HRESULT {
        if (name == nullptr || *name == L'\0') return E_INVALIDARG;
        // Here the URI narrows the match and domain and path are left blank, the reverse of the
        // two other deletions by name.
        currentBackend().deleteCookies(of<cookieManagerObject>(p).view, name, L"", L"", in(uri));
        auto call = cookieCall(callKind::cookiesDeleted, name, L"", in(uri));
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteCookiesWithDomainAndPath = [](Raw* p, LPCWSTR name, LPCWSTR domain,
                                            LPCWSTR path) -> HRESULT {
        // Only the name is required; a null domain or path goes through the same conversion as
        // other optional texts.
        if (name == nullptr || *name == L'\0') return E_INVALIDARG;
        currentBackend().deleteCookies(of<cookieManagerObject>(p).view, name, in(domain), in(path),
                                       L"");
        auto call = cookieCall(callKind::cookiesDeleted, name, in(domain), in(path));
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteAllCookies = [](Raw* p) -> HRESULT {
        currentBackend().deleteAllCookies(of<cookieManagerObject>(p).view);
        auto call = cookieCall(callKind::allCookiesDeleted, L"", L"", L"");
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

}  // namespace

// The first reference goes to the caller. Only the index is kept, so a manager does not keep its
// view's state alive.
com::ICoreWebView2CookieManager* newCookieManager(std::int32_t view) {
  auto* manager = new cookieManagerObject;
  manager->view = view;
  return reinterpret_cast<com::ICoreWebView2CookieManager*>(manager);
}

}  // namespace harness::webview2
