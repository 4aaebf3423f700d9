// Web resource requests: the request, its response and the event arguments that carry both, and
// what a test reads about each request once the program has answered it.

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Feeds invented web requests to the handlers a program registered and keeps what came back for a
// test to read. interceptRequest adds a record to the shared list, wraps the request in COM
// argument objects and invokes the view's handlers. The answer is taken right after they return,
// unless one of them took a deferral, in which case it is taken when that deferral runs its
// callback. The answer copies status, reason, headers and body into the record. Tests then use the
// request's number, its position in the list, to wait for the answer and read those fields.
com::IStream* memoryStream(const std::uint8_t* bytes, std::size_t length) {
  return reinterpret_cast<com::IStream*>(::SHCreateMemStream(bytes, static_cast<UINT>(length)));
}

// Reads from the stream's current position, without rewinding, until a read fails, returns S_FALSE
// or brings no bytes. A 5000 byte stream gives 4096 bytes, then 904. A failed read ends the loop
// but keeps what was gathered before it, and a null stream gives an empty body.
std::vector<std::uint8_t> readAll(com::IStream* stream) {
  std::vector<std::uint8_t> out;
  if (stream == nullptr) return out;
  std::uint8_t chunk[4096];
  for (;;) {
    ULONG got = 0;
    const HRESULT hr = stream->vtbl->Read(stream, chunk, sizeof(chunk), &got);
    if (FAILED(hr)) break;
    out.insert(out.end(), chunk, chunk + got);
    if (hr == S_FALSE || got == 0) break;
  }
  return out;
}

struct responseObject : onlyUnknown {
  // Must stay the first data member: callers find the table through the object's first pointer,
  // and of() casts the interface pointer straight back to the object.
  const com::_ICoreWebView2WebResourceResponseVtbl* vtbl = &table();
  counter count;
  com::IStream* content = nullptr;  // one reference
  std::shared_ptr<headerList> headers = std::make_shared<headerList>();
  int status = 200;
  std::wstring reason;

  ~responseObject() { releaseCom(content); }

  static const com::_ICoreWebView2WebResourceResponseVtbl& table() {
    using Raw = com::ICoreWebView2WebResourceResponse;
    static const auto t = [] {
      com::_ICoreWebView2WebResourceResponseVtbl t{};
      unknownSlots<responseObject, Raw>(t);
      t.GetContent = &getter<&responseObject::content>::slot;
      t.PutContent = [](Raw* p, com::IStream* content) -> HRESULT {
        auto& self = of<responseObject>(p);
        // The new stream gains its reference before the old one loses its own, so putting back the
        // stream already held can't free it in between. Null is accepted and leaves the response
        // without a body.
        addRefCom(content);
        releaseCom(std::exchange(self.content, content));
        return S_OK;
      };
      // Hands over the shared pointer to the list rather than a copy of the entries; answer()
      // later reads the same list.
      t.GetHeaders = [](Raw* p, com::ICoreWebView2HttpResponseHeaders** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newResponseHeaders(of<responseObject>(p).headers);
        return S_OK;
      };
      t.GetStatusCode = &getter<&responseObject::status>::slot;
      t.PutStatusCode = [](Raw* p, int status) -> HRESULT {
        // Both ends are allowed: 100 and 999 are stored, 99 and 1000 are refused and leave the
        // earlier status in place. newResponse sets the field directly and doesn't pass through
        // this check.
        if (status < 100 || status > 999) return E_INVALIDARG;
        of<responseObject>(p).status = status;
        return S_OK;
      };
      t.GetReasonPhrase = &getter<&responseObject::reason>::slot;
      t.PutReasonPhrase = [](Raw* p, LPCWSTR reason) -> HRESULT {
        // A null reason becomes an empty text, whereas the request's PutUri and PutMethod refuse
        // null.
        of<responseObject>(p).reason = in(reason);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// Laid out like responseObject, with the table pointer first. Its header list is also held by the
// requestFlight, so header changes made through that list still reach the record when the answer
// is taken, even if the request object has gone by then.
struct requestObject : onlyUnknown {
  const com::_ICoreWebView2WebResourceRequestVtbl* vtbl = &table();
  counter count;
  std::wstring uri;
  std::wstring method;
  com::IStream* content = nullptr;  // one reference
  std::shared_ptr<headerList> headers = std::make_shared<headerList>();

  ~requestObject() { releaseCom(content); }

  static const com::_ICoreWebView2WebResourceRequestVtbl& table() {
    using Raw = com::ICoreWebView2WebResourceRequest;
    static const auto t = [] {
      com::_ICoreWebView2WebResourceRequestVtbl t{};
      unknownSlots<requestObject, Raw>(t);
      t.GetUri = &getter<&requestObject::uri>::slot;
      t.PutUri = [](Raw* p, LPCWSTR uri) -> HRESULT {
        if (uri == nullptr) return E_INVALIDARG;
        of<requestObject>(p).uri = uri;
        return S_OK;
      };
      t.GetMethod = &getter<&requestObject::method>::slot;
      t.PutMethod = [](Raw* p, LPCWSTR method) -> HRESULT {
        if (method == nullptr) return E_INVALIDARG;
        of<requestObject>(p).method = method;
        return S_OK;
      };
      t.GetContent = &getter<&requestObject::content>::slot;
      t.PutContent = [](Raw* p, com::IStream* content) -> HRESULT {
        addRefCom(content);
        // exchange returns the old stream after storing the new one, so the field never points at
        // a stream whose reference has been given up.
        releaseCom(std::exchange(of<requestObject>(p).content, content));
        return S_OK;
      };
      t.GetHeaders = [](Raw* p, com::ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newRequestHeaders(of<requestObject>(p).headers);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// One request in flight, shared by its arguments object and its deferral.
struct requestFlight {
  // The same record sits in the requests list. Holding it here as well lets a late deferral finish
  // its work after forgetRequests has emptied that list.
  std::shared_ptr<requestRecord> record;
  std::shared_ptr<headerList> requestHeaders;
  com::ICoreWebView2WebResourceResponse* response = nullptr;  // one reference
  std::function<void(const requestRecord&)> answered;

  ~requestFlight() { releaseCom(response); }

  // The runtime takes the answer as it stands.
  void answer() {
    // Only the first call counts. Several deferrals may share one flight, and the flag is set
    // before anything else, so later or nested calls return at once and the callback runs no more
    // than once.
    if (record->answered) return;
    record->answered = true;
    record->requestHeaders = headerText(*requestHeaders);
    if (response != nullptr) {
      record->hasResponse = true;
      // The cast holds because PutResponse accepts only objects that carry responseObject's own
      // table. Without a response, hasResponse and the response fields are left as they were.
      auto& ours = of<responseObject>(response);
      record->status = ours.status;
      record->reason = ours.reason;
      record->responseHeaders = headerText(*ours.headers);
      // The body is read only now, so a stream the program filled after PutResponse but before
      // completing its deferral is seen with its later content.
      record->body = readAll(ours.content);
    }
    if (answered) answered(*record);
  }
};

struct webResourceArgsObject : onlyUnknown {
  const com::_ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl = &table();
  counter count;
  com::ICoreWebView2WebResourceRequest* request = nullptr;  // one reference
  com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = 0;
  std::shared_ptr<requestFlight> flight;

  ~webResourceArgsObject() { releaseCom(request); }

  static const com::_ICoreWebView2WebResourceRequestedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2WebResourceRequestedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2WebResourceRequestedEventArgsVtbl t{};
      unknownSlots<webResourceArgsObject, Raw>(t);
      t.GetRequest = &getter<&webResourceArgsObject::request>::slot;
      // Follows the flight pointer to the response. Before PutResponse has been called this
      // answers S_OK with a null pointer.
      t.GetResponse = &getter<&webResourceArgsObject::flight, &requestFlight::response>::slot;
      t.PutResponse = [](Raw* p, com::ICoreWebView2WebResourceResponse* response) -> HRESULT {
        // Comparing table addresses identifies this file's own response objects; a response of
        // another implementation would break the cast in answer(). Null passes and clears an
        // earlier response.
        if (response != nullptr && response->vtbl != &responseObject::table()) return E_INVALIDARG;
        auto& flight = *of<webResourceArgsObject>(p).flight;
        // Once the answer has been copied into the record a new response could have no effect, so
        // the call is refused.
        if (flight.record->answered) return invalidState;
        addRefCom(response);
        releaseCom(std::exchange(flight.response, response));
        return S_OK;
      };
      t.GetDeferral = [](Raw* p, com::ICoreWebView2Deferral** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        // The callback holds its own share of the flight, so the response and record outlive the
        // arguments object if the program keeps only the deferral.
        auto flight = of<webResourceArgsObject>(p).flight;
        // The mark is set when the deferral is taken, not when it completes, and stays set.
        // interceptRequest looks at it once the handlers have returned.
        flight->record->deferred = true;
        *out = newDeferral([flight] { flight->answer(); });
        return S_OK;
      };
      t.GetResourceContext = &getter<&webResourceArgsObject::context>::slot;
      return t;
    }();
    return t;
  }
};

// A request's number is its index here, so entries are only appended, or all dropped together.
std::vector<std::shared_ptr<requestRecord>> requests;

}  // namespace

// Takes its own reference to content, which may be null, and leaves the caller's alone. The object
// returned carries one reference that belongs to the caller.
com::ICoreWebView2WebResourceResponse* newResponse(com::IStream* content, int status,
                                                   const std::wstring& reason,
                                                   const std::wstring& headers) {
  auto* response = new responseObject;
  response->content = content;
  addRefCom(content);
  response->status = status;
  response->reason = reason;
  *response->headers = parseHeaders(headers);
  return reinterpret_cast<com::ICoreWebView2WebResourceResponse*>(response);
}

com::ICoreWebView2WebResourceRequest* newRequest(const std::wstring& method,
                                                 const std::wstring& uri,
                                                 const std::wstring& headers) {
  auto* request = new requestObject;
  request->uri = uri;
  request->method = method;
  *request->headers = parseHeaders(headers);
  return reinterpret_cast<com::ICoreWebView2WebResourceRequest*>(request);
}

// Numbering starts again at 0, so numbers handed out earlier no longer refer to their requests.
void forgetRequests() {
  requests.clear();
}

// The plain C form of interceptRequest, with no callback. A null method becomes GET, null uri and
// headers become empty, and a null body or a length of zero or less means no body.
std::int32_t fireWebResourceRequested(std::int32_t index, const wchar_t* method, const wchar_t* uri,
                                      const wchar_t* headers, const std::uint8_t* body,
                                      std::int32_t bodyLength, std::uint32_t resourceContext,
                                      std::int32_t* request) {
  std::vector<std::uint8_t> bytes;
  if (body != nullptr && bodyLength > 0) bytes.assign(body, body + bodyLength);
  return interceptRequest(index, method != nullptr ? method : L"GET", in(uri), in(headers), bytes,
                          resourceContext, {}, request);
}

std::int32_t interceptRequest(std::int32_t index, const std::wstring& method,
                              const std::wstring& uri, const std::wstring& headers,
                              const std::vector<std::uint8_t>& body, std::uint32_t resourceContext,
                              std::function<void(const requestRecord&)> answered,
                              std::int32_t* request) {
  auto view = openView(index);
  // An index without an open view returns -1 before anything is recorded, and the caller's request
  // number isn't written.
  if (!view) return -1;
  auto record = std::make_shared<requestRecord>();
  // The size before push_back is the index of the new entry: with three records held, the new
  // request gets number 3. It is written before the handlers run.
  if (request != nullptr) *request = static_cast<std::int32_t>(requests.size());
  requests.push_back(record);

  auto* req = new requestObject;
  req->uri = uri;
  req->method = method;
  *req->headers = parseHeaders(headers);
  // The new stream's one reference passes to the request, whose destructor releases it. An empty
  // body leaves the content null, not an empty stream.
  if (!body.empty()) req->content = memoryStream(body.data(), body.size());

  auto* args = new webResourceArgsObject;
  args->request = reinterpret_cast<com::ICoreWebView2WebResourceRequest*>(req);
  args->context = resourceContext;
  args->flight = std::make_shared<requestFlight>();
  args->flight->record = record;
  // Shares the list instead of copying it, so headers a handler sets on the request show up in the
  // record.
  args->flight->requestHeaders = req->headers;
  args->flight->answered = std::move(answered);
  const auto flight = args->flight;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::webResourceRequested), sender(*view),
                      reinterpret_cast<com::ICoreWebView2WebResourceRequestedEventArgs*>(args));
  // Without a deferral the answer is due now. If a deferral was already completed inside a
  // handler, the answer has been taken there and this is skipped.
  if (!record->deferred) flight->answer();
  // Gives up the creator's reference only; a program that kept the arguments keeps them, and the
  // request they own, alive.
  releaseObject(args);
  return invoked;
}

std::int32_t waitForResponse(std::int32_t request, std::int32_t timeoutMilliseconds) {
  if (request < 0 || static_cast<std::size_t>(request) >= requests.size()) return 0;
  // A copy of the shared pointer, because messages dispatched below may run code that adds to or
  // empties the list.
  const auto record = requests[static_cast<std::size_t>(request)];
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::max(0, timeoutMilliseconds));
  // Pumps this thread's messages while it waits, since a program may complete its deferral from
  // one of them. The time limit is checked once the queue is drained, so a timeout of 0 or below
  // still handles what is already waiting.
  while (!record->answered) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (record->answered) break;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    // Sleeps until a message arrives, but for 50 milliseconds at most, so an answer that brings no
    // message is still noticed. A limit of 120 with no messages gives waits of about 50, 50 and
    // 20. MWMO_INPUTAVAILABLE also wakes it for input already in the queue.
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return record->answered ? 1 : 0;
}

// Returns -1 for an unknown request or field. The answered, deferred and hasResponse flags come
// back as 1 or 0.
std::int64_t requestNumberOf(std::int32_t request, requestNumber field) {
  if (request < 0 || static_cast<std::size_t>(request) >= requests.size()) return -1;
  const auto& record = *requests[static_cast<std::size_t>(request)];
  switch (field) {
    case requestNumber::answered:
      return record.answered ? 1 : 0;
    case requestNumber::deferred:
      return record.deferred ? 1 : 0;
    case requestNumber::hasResponse:
      return record.hasResponse ? 1 : 0;
    case requestNumber::statusCode:
      return record.status;
  }
  return -1;
}

// False means an unknown request or field and leaves out untouched. The texts are filled in by
// answer(), so wait for the answer before reading them.
bool requestTextOf(std::int32_t request, requestText field, std::wstring& out) {
  if (request < 0 || static_cast<std::size_t>(request) >= requests.size()) return false;
  const auto& record = *requests[static_cast<std::size_t>(request)];
  switch (field) {
    case requestText::reasonPhrase:
      out = record.reason;
      return true;
    case requestText::responseHeaders:
      out = record.responseHeaders;
      return true;
    case requestText::requestHeaders:
      out = record.requestHeaders;
      return true;
  }
  return false;
}

// Returns the whole body's length even when less was copied: a 10 byte body with capacity 4 copies
// 4 bytes and returns 10. A null buffer just asks for the size. An empty body gives 0, an unknown
// request -1.
std::int32_t responseBody(std::int32_t request, std::uint8_t* buffer, std::int32_t capacity) {
  if (request < 0 || static_cast<std::size_t>(request) >= requests.size()) return -1;
  const auto& body = requests[static_cast<std::size_t>(request)]->body;
  if (buffer != nullptr && capacity > 0) {
    std::memcpy(buffer, body.data(),
                std::min<std::size_t>(body.size(), static_cast<std::size_t>(capacity)));
  }
  return static_cast<std::int32_t>(body.size());
}

}  // namespace harness::webview2
