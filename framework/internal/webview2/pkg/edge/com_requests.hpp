/*
 * Describes the tables for intercepting a page's web requests and for receiving messages that the
 * page posts. For a request, the event arguments give the request and its headers, and the program
 * answers by building a response through the environment and storing it with PutResponse. For a
 * message, the arguments give its text and a collection of attached objects, some of which may be
 * files. Interfaces obtained through an out-parameter carry a reference to release, and returned
 * strings are freed with CoTaskMemFree.
 */
#pragma once

// Intercepted requests, responses and their headers; web messages and the objects they carry.

#ifdef _WIN32

#include "framework/internal/webview2/pkg/edge/com_types.hpp"

namespace fenro::internal::webview2::edge::com {

// -- Requests, responses, headers --

struct _ICoreWebView2WebResourceRequestVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2WebResourceRequest)
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, LPWSTR*> GetUri;
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, LPCWSTR> PutUri;
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, LPWSTR*> GetMethod;
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, LPCWSTR> PutMethod;
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, IStream**> GetContent;
  // The stream is shared by reference, not copied into the call, so its read position matters: a
  // stream just written to must be rewound before it is handed over, or the reader starts at its
  // end.
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, IStream*> PutContent;
  ComProc<HRESULT, ICoreWebView2WebResourceRequest*, ICoreWebView2HttpRequestHeaders**> GetHeaders;
};
struct ICoreWebView2WebResourceRequest {
  const _ICoreWebView2WebResourceRequestVtbl* vtbl;
};

struct _ICoreWebView2WebResourceResponseVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2WebResourceResponse)
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, IStream**> GetContent;
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, IStream*> PutContent;
  // Leads to the response's own header type, whose table is ordered differently from the
  // request's.
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, ICoreWebView2HttpResponseHeaders**>
      GetHeaders;
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, int*> GetStatusCode;
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, int> PutStatusCode;
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, LPWSTR*> GetReasonPhrase;
  ComProc<HRESULT, ICoreWebView2WebResourceResponse*, LPCWSTR> PutReasonPhrase;
};
struct ICoreWebView2WebResourceResponse {
  const _ICoreWebView2WebResourceResponseVtbl* vtbl;
};

struct _ICoreWebView2WebResourceRequestedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2WebResourceRequestedEventArgs)
  ComProc<HRESULT, ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceRequest**>
      GetRequest;
  ComProc<HRESULT, ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse**>
      GetResponse;
  // Supplying a response here makes the runtime use it instead of fetching the resource. Without
  // one, the request carries on as usual.
  ComProc<HRESULT, ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2WebResourceResponse*>
      PutResponse;
  // Needed when the response cannot be ready before the handler returns. The request then waits
  // until the deferral's Complete is called, so each path, failures included, has to reach that
  // call.
  ComProc<HRESULT, ICoreWebView2WebResourceRequestedEventArgs*, ICoreWebView2Deferral**>
      GetDeferral;
  ComProc<HRESULT, ICoreWebView2WebResourceRequestedEventArgs*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT*>
      GetResourceContext;
};
struct ICoreWebView2WebResourceRequestedEventArgs {
  const _ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl;
};

struct _ICoreWebView2HttpRequestHeadersVtbl {
  // GetHeader is slot 3 here but slot 5 in the response headers, where AppendHeader and Contains
  // come first. Similar method names do not make the two tables compatible.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2HttpRequestHeaders)
  ComProc<HRESULT, ICoreWebView2HttpRequestHeaders*, LPCWSTR, LPWSTR*> GetHeader;
  // Returns an iterator over the values of one named header, which suits a header that occurs more
  // than once; GetIterator walks the whole collection instead.
  ComProc<HRESULT, ICoreWebView2HttpRequestHeaders*, LPCWSTR,
          ICoreWebView2HttpHeadersCollectionIterator**>
      GetHeaders;
  ComProc<HRESULT, ICoreWebView2HttpRequestHeaders*, LPCWSTR, BOOL*> Contains;
  ComProc<HRESULT, ICoreWebView2HttpRequestHeaders*, LPCWSTR, LPCWSTR> SetHeader;
  ComProc<HRESULT, ICoreWebView2HttpRequestHeaders*, LPCWSTR> RemoveHeader;
  ComProc<HRESULT, ICoreWebView2HttpRequestHeaders*, ICoreWebView2HttpHeadersCollectionIterator**>
      GetIterator;
};
struct ICoreWebView2HttpRequestHeaders {
  const _ICoreWebView2HttpRequestHeadersVtbl* vtbl;
};

struct _ICoreWebView2HttpResponseHeadersVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2HttpResponseHeaders)
  ComProc<HRESULT, ICoreWebView2HttpResponseHeaders*, LPCWSTR, LPCWSTR> AppendHeader;
  ComProc<HRESULT, ICoreWebView2HttpResponseHeaders*, LPCWSTR, BOOL*> Contains;
  ComProc<HRESULT, ICoreWebView2HttpResponseHeaders*, LPCWSTR, LPWSTR*> GetHeader;
  ComProc<HRESULT, ICoreWebView2HttpResponseHeaders*, LPCWSTR,
          ICoreWebView2HttpHeadersCollectionIterator**>
      GetHeaders;
  ComProc<HRESULT, ICoreWebView2HttpResponseHeaders*, ICoreWebView2HttpHeadersCollectionIterator**>
      GetIterator;
};
struct ICoreWebView2HttpResponseHeaders {
  const _ICoreWebView2HttpResponseHeadersVtbl* vtbl;
};

struct _ICoreWebView2HttpHeadersCollectionIteratorVtbl {
  // Test GetHasCurrentHeader before the first read, since the collection may be empty. MoveNext
  // reports whether another header follows: with two headers it gives TRUE after the first and
  // FALSE after the second, which ends the loop.
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2HttpHeadersCollectionIterator)
  ComProc<HRESULT, ICoreWebView2HttpHeadersCollectionIterator*, LPWSTR*, LPWSTR*> GetCurrentHeader;
  ComProc<HRESULT, ICoreWebView2HttpHeadersCollectionIterator*, BOOL*> GetHasCurrentHeader;
  ComProc<HRESULT, ICoreWebView2HttpHeadersCollectionIterator*, BOOL*> MoveNext;
};
struct ICoreWebView2HttpHeadersCollectionIterator {
  const _ICoreWebView2HttpHeadersCollectionIteratorVtbl* vtbl;
};

// -- Web messages and attached objects --

struct _ICoreWebView2FileVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2File)
  ComProc<HRESULT, ICoreWebView2File*, LPWSTR*> GetPath;
};
struct ICoreWebView2File {
  const _ICoreWebView2FileVtbl* vtbl;
};

struct _ICoreWebView2ObjectCollectionViewVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2ObjectCollectionView)
  ComProc<HRESULT, ICoreWebView2ObjectCollectionView*, std::uint32_t*> GetCount;
  // Indexes run from 0 to the count minus one. Items come back as IUnknown because their types can
  // differ; query each for ICoreWebView2File, and only if that succeeds ask for its path.
  ComProc<HRESULT, ICoreWebView2ObjectCollectionView*, std::uint32_t, IUnknown**> GetValueAtIndex;
};
struct ICoreWebView2ObjectCollectionView {
  const _ICoreWebView2ObjectCollectionViewVtbl* vtbl;
};

// GetAdditionalObjects is the slot the interface's second version adds.
struct iCoreWebView2WebMessageReceivedEventArgsVtbl {
  FENRO_COM_IUNKNOWN_SLOTS(ICoreWebView2WebMessageReceivedEventArgs)
  ComProc<HRESULT, ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*> GetSource;
  ComProc<HRESULT, ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*> GetWebMessageAsJSON;
  // Fails when the page posted something other than a string, such as an object or a number. The
  // JSON getter covers those cases, but it returns a posted string in quoted JSON form.
  ComProc<HRESULT, ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*> TryGetWebMessageAsString;
  // Sits at slot 6, just past the first version's last entry, so it may be called only on an
  // object that supports the second version.
  ComProc<HRESULT, ICoreWebView2WebMessageReceivedEventArgs*, ICoreWebView2ObjectCollectionView**>
      GetAdditionalObjects;
};
struct ICoreWebView2WebMessageReceivedEventArgs {
  const iCoreWebView2WebMessageReceivedEventArgsVtbl* vtbl;
};

}  // namespace fenro::internal::webview2::edge::com

#endif  // _WIN32
