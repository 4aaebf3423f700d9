/*
 * Describes the tables through which cookies are made, read, changed and deleted, and the deferral
 * that lets an event be answered late. The manager is the entry point: CreateCookie or CopyCookie
 * yields a cookie object, its setters adjust it, and AddOrUpdateCookie then hands it to the store.
 * Reading is asynchronous, since GetCookies delivers a list to a completion handler.
 */
#pragma once

// Deferrals, and the cookie manager with its cookies and lists.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Deferral, cookies --

struct ICoreWebView2DeferralVtbl {
  // Completing and releasing are separate steps: Complete tells the runtime that the postponed
  // answer is ready, while Release only gives up the reference.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2Deferral)
  ComProc<HRESULT, ICoreWebView2Deferral*> Complete;
};
struct ICoreWebView2Deferral {
  const ICoreWebView2DeferralVtbl* vtbl;
};

struct iCoreWebView2CookieVtbl {
  // Name, domain and path have getters but no setters, so they are fixed when the cookie is
  // created; changing one means creating another cookie.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2Cookie)
  ComProc<HRESULT, ICoreWebView2Cookie*, LPWSTR*> GetName;
  ComProc<HRESULT, ICoreWebView2Cookie*, LPWSTR*> GetValue;
  ComProc<HRESULT, ICoreWebView2Cookie*, LPCWSTR> PutValue;
  ComProc<HRESULT, ICoreWebView2Cookie*, LPWSTR*> GetDomain;
  ComProc<HRESULT, ICoreWebView2Cookie*, LPWSTR*> GetPath;
  ComProc<HRESULT, ICoreWebView2Cookie*, double*> GetExpires;
  ComProc<HRESULT, ICoreWebView2Cookie*, double> PutExpires;
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2Cookie, IsHttpOnly)
  ComProc<HRESULT, ICoreWebView2Cookie*, std::int32_t*> GetSameSite;
  ComProc<HRESULT, ICoreWebView2Cookie*, std::int32_t> PutSameSite;
  FENRO_COM_BOOL_PROPERTY(ICoreWebView2Cookie, IsSecure)
};
struct ICoreWebView2Cookie {
  const iCoreWebView2CookieVtbl* vtbl;
};

struct iCoreWebView2CookieListVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2CookieList)
  ComProc<HRESULT, ICoreWebView2CookieList*, std::uint32_t*> GetCount;
  // Indexes start at 0, so a count of 3 allows 0, 1 and 2. The cookie handed out carries a
  // reference that the caller must release.
  ComProc<HRESULT, ICoreWebView2CookieList*, std::uint32_t, ICoreWebView2Cookie**> GetItem;
};
struct ICoreWebView2CookieList {
  const iCoreWebView2CookieListVtbl* vtbl;
};

struct iCoreWebView2CookieManagerVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2CookieManager)
  ComProc<HRESULT, ICoreWebView2CookieManager*, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR,
          ICoreWebView2Cookie**>
      CreateCookie;
  ComProc<HRESULT, ICoreWebView2CookieManager*, ICoreWebView2Cookie*, ICoreWebView2Cookie**>
      CopyCookie;
  ComProc<HRESULT, ICoreWebView2CookieManager*, LPCWSTR, ICoreWebView2GetCookiesCompletedHandler*>
      GetCookies;
  ComProc<HRESULT, ICoreWebView2CookieManager*, ICoreWebView2Cookie*> AddOrUpdateCookie;
  ComProc<HRESULT, ICoreWebView2CookieManager*, ICoreWebView2Cookie*> DeleteCookie;
  ComProc<HRESULT, ICoreWebView2CookieManager*, LPCWSTR, LPCWSTR> DeleteCookies;
  ComProc<HRESULT, ICoreWebView2CookieManager*, LPCWSTR, LPCWSTR, LPCWSTR>
      DeleteCookiesWithDomainAndPath;
  ComProc<HRESULT, ICoreWebView2CookieManager*> DeleteAllCookies;
};
struct ICoreWebView2CookieManager {
  const iCoreWebView2CookieManagerVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
