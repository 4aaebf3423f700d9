// The responses a page received, as the runtime reports them to the program: the event's
// arguments, with the request answered and a view of the response.

#include <memory>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Reading the body (GetContent) is left out: the slot answers E_NOTIMPL.
struct responseViewObject : onlyUnknown {
  // First data member, so that the interface pointer and the object share one address, as of()
  // requires.
  const com::ICoreWebView2WebResourceResponseViewVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<headerList> headers = std::make_shared<headerList>();
  int status = 0;
  std::wstring reason;

  static const com::ICoreWebView2WebResourceResponseViewVtbl& table() {
    using Raw = com::ICoreWebView2WebResourceResponseView;
    static const auto t = [] {
      com::ICoreWebView2WebResourceResponseViewVtbl t{};
      // Must come before the other assignments, since it overwrites the table from slot 0 on. The
      // slots set below replace it, and the rest keep answering E_NOTIMPL instead of being null.
      fillSlots(t, 0, &notImplemented);
      unknownSlots<responseViewObject, Raw>(t);
      t.GetHeaders = [](Raw* p, com::ICoreWebView2HttpResponseHeaders** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newResponseHeaders(of<responseViewObject>(p).headers);
        return S_OK;
      };
      t.GetStatusCode = &getter<&responseViewObject::status>::slot;
      t.GetReasonPhrase = &getter<&responseViewObject::reason>::slot;
      return t;
    }();
    return t;
  }
};

// Owns one reference to each of its two objects and drops both when its own count reaches zero.
// The getters add a reference for the caller, so a program may keep either object after the event.
struct responseReceivedArgsObject : onlyUnknown {
  const com::ICoreWebView2WebResourceResponseReceivedEventArgsVtbl* vtbl = &table();
  counter count;
  com::ICoreWebView2WebResourceRequest* request = nullptr;        // one reference
  com::ICoreWebView2WebResourceResponseView* response = nullptr;  // one reference

  ~responseReceivedArgsObject() {
    releaseCom(request);
    releaseCom(response);
  }

  static const com::ICoreWebView2WebResourceResponseReceivedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2WebResourceResponseReceivedEventArgs;
    static const auto t = [] {
      com::ICoreWebView2WebResourceResponseReceivedEventArgsVtbl t{};
      unknownSlots<responseReceivedArgsObject, Raw>(t);
      t.GetRequest = &getter<&responseReceivedArgsObject::request>::slot;
      t.GetResponse = &getter<&responseReceivedArgsObject::response>::slot;
      return t;
    }();
    return t;
  }
};

}  // namespace

// Builds the view and the request from the record, invokes the handlers for this event and returns
// what invokeAll reports, or -1 when the index has no open view. Nothing is kept for later
// reading.
std::int32_t responseReceived(std::int32_t index, const responseRecord& response) {
  auto view = openView(index);
  if (!view) return -1;
  auto* seen = new responseViewObject;
  *seen->headers = parseHeaders(response.responseHeaders);
  seen->status = response.status;
  seen->reason = response.reason;
  auto* args = new responseReceivedArgsObject;
  // newRequest returns an object with one reference, which the arguments take over, as they do for
  // seen below. An extra AddRef here would leak both.
  args->request = newRequest(response.method, response.uri, response.requestHeaders);
  args->response = reinterpret_cast<com::ICoreWebView2WebResourceResponseView*>(seen);
  const std::int32_t invoked = view->invokeAll(
      view->of(eventKind::webResourceResponseReceived), sender(*view),
      reinterpret_cast<com::ICoreWebView2WebResourceResponseReceivedEventArgs*>(args));
  // Drops the creator's reference; the arguments, request and view go with it unless the program
  // kept one of them.
  releaseObject(args);
  return invoked;
}

std::int32_t fireWebResourceResponseReceived(std::int32_t view, const receivedResponse* response) {
  if (response == nullptr) return -1;
  // The braces fill responseRecord by position, so this order must follow its fields. Null texts
  // become empty.
  return responseReceived(
      view, {in(response->method), in(response->uri), in(response->requestHeaders),
             response->statusCode, in(response->reasonPhrase), in(response->responseHeaders)});
}

}  // namespace harness::webview2
