#pragma once

// A response the webview received for one of its page's requests, with the request it answers.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Responses received --

struct ICoreWebView2WebResourceResponseReceivedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2WebResourceResponseReceivedEventArgs)
  ComProc<HRESULT, ICoreWebView2WebResourceResponseReceivedEventArgs*,
          ICoreWebView2WebResourceRequest**>
      GetRequest;
  ComProc<HRESULT, ICoreWebView2WebResourceResponseReceivedEventArgs*,
          ICoreWebView2WebResourceResponseView**>
      GetResponse;
};
struct ICoreWebView2WebResourceResponseReceivedEventArgs {
  const ICoreWebView2WebResourceResponseReceivedEventArgsVtbl* vtbl;
};

// GetContent takes a completion handler that nothing here binds.
struct ICoreWebView2WebResourceResponseViewVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2WebResourceResponseView)
  ComProc<HRESULT, ICoreWebView2WebResourceResponseView*, ICoreWebView2HttpResponseHeaders**>
      GetHeaders;
  ComProc<HRESULT, ICoreWebView2WebResourceResponseView*, int*> GetStatusCode;
  ComProc<HRESULT, ICoreWebView2WebResourceResponseView*, LPWSTR*> GetReasonPhrase;
  ComProc<HRESULT, ICoreWebView2WebResourceResponseView*, IUnknown*> GetContent;
};
struct ICoreWebView2WebResourceResponseView {
  const ICoreWebView2WebResourceResponseViewVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
