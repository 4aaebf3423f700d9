// The stand-in's COM objects: environment, controller, webview, settings, event arguments,
// requests and responses, cookies and the DevTools receiver. They keep references, handlers and
// argument objects; what the program asks of the browser goes to the backend.

#include "harness/webview2/objects.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace harness::webview2 {

std::atomic<std::int64_t> outstanding{0};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> addRefs{0};
std::atomic<std::int64_t> releases{0};
std::atomic<std::int32_t> pending{0};
std::atomic<std::int64_t> beyondVersion{0};
std::mutex controlLock;
controlState controls;

namespace {

using com::EventRegistrationToken;
using com::Rect;

constexpr HRESULT invalidState = static_cast<HRESULT>(0x8007139F);  // the webview was closed
constexpr HRESULT notFound = static_cast<HRESULT>(0x80070490);

// ---- Slots ------------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE notImplemented() {
  return E_NOTIMPL;
}
// A slot of a version the object does not have: a real runtime's object has no such slot at all.
HRESULT STDMETHODCALLTYPE pastVersion() {
  ++beyondVersion;
  return E_NOTIMPL;
}

using anySlot = HRESULT(STDMETHODCALLTYPE*)();

// Points every slot of `table` from `first` on at `slot`; the x64 convention lets one argument-
// less function stand for any method that is never meant to run.
template <class Vtbl>
void fillSlots(Vtbl& table, std::size_t first, anySlot slot) {
  auto** slots = reinterpret_cast<void**>(&table);
  for (std::size_t i = first; i < sizeof(Vtbl) / sizeof(void*); ++i) {
    slots[i] = reinterpret_cast<void*>(slot);
  }
}
#define FENRO_SLOT_INDEX(Vtbl, Member) (offsetof(Vtbl, Member) / sizeof(void*))

template <class T>
T& of(void* p) {
  return *reinterpret_cast<T*>(p);
}

std::wstring in(LPCWSTR text) {
  return text != nullptr ? std::wstring(text) : std::wstring();
}

HRESULT outText(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = coTaskCopy(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT outValue(T value, T* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT outBool(bool value, BOOL* out) {
  return outValue<BOOL>(value ? TRUE : FALSE, out);
}

template <class Object>
ULONG releaseObject(Object* object) {
  const ULONG left = object->count.release();
  if (left == 0) delete object;
  return left;
}

// IUnknown's slots of an object whose interfaces all share its one vtable.
template <class Object, class Raw, class Vtbl>
void unknownSlots(Vtbl& table) {
  table.QueryInterface = [](Raw* p, const GUID* iid, void** out) -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == nullptr) return E_POINTER;
    auto& object = of<Object>(p);
    if (!IsEqualGUID(*iid, com::IID_IUnknown_) && !object.answers(*iid)) return E_NOINTERFACE;
    object.count.addRef();
    *out = p;
    return S_OK;
  };
  table.AddRef = [](Raw* p) -> ULONG { return of<Object>(p).count.addRef(); };
  table.Release = [](Raw* p) -> ULONG { return releaseObject(&of<Object>(p)); };
}

// Objects that answer no identifier beyond IUnknown's.
struct onlyUnknown {
  bool answers(const GUID&) const { return false; }
};

template <class Raw>
void addRefCom(Raw* p) {
  if (p != nullptr)
    reinterpret_cast<com::IUnknown*>(p)->vtbl->AddRef(reinterpret_cast<com::IUnknown*>(p));
}
template <class Raw>
void releaseCom(Raw* p) {
  if (p != nullptr)
    reinterpret_cast<com::IUnknown*>(p)->vtbl->Release(reinterpret_cast<com::IUnknown*>(p));
}

// Calls the Invoke slot of a program's handler object.
template <class First, class Second>
HRESULT invokeHandler(com::IUnknown* handler, First first, Second second) {
  auto* const* slots = *reinterpret_cast<void* const* const*>(handler);
  auto invoke =
      reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(com::IUnknown*, First, Second)>(slots[3]);
  return invoke(handler, first, second);
}

// Posts the handler's completion with its own reference held until it has run.
template <class Handler, class Make>
bool postCompletion(Handler* handler, Make make) {
  auto* unknown = reinterpret_cast<com::IUnknown*>(handler);
  unknown->vtbl->AddRef(unknown);
  const bool posted = post([unknown, make = std::move(make)] {
    make(unknown);
    unknown->vtbl->Release(unknown);
  });
  if (!posted) unknown->vtbl->Release(unknown);
  return posted;
}

// ---- Versions ---------------------------------------------------------------------------------

std::array<int, 4> parseVersion(const char* text) {
  std::array<int, 4> parts{};
  std::istringstream stream(text);
  for (int& part : parts) {
    stream >> part;
    stream.ignore(1);
  }
  return parts;
}

bool atLeast(const char* version) {
  return parseVersion(HARNESS_WEBVIEW2_VERSION) >= parseVersion(version);
}

bool offers(std::uint32_t bit) {
  std::lock_guard guard(controlLock);
  return (controls.offered & bit) != 0;
}

// ---- Headers ----------------------------------------------------------------------------------

using headerList = std::vector<std::pair<std::wstring, std::wstring>>;

bool sameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

headerList parseHeaders(const std::wstring& text) {
  headerList out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (const std::size_t colon = line.find(L':'); colon != std::wstring::npos) {
      std::wstring value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(L" \t"));
      out.emplace_back(line.substr(0, colon), value);
    }
    start = end + 1;
  }
  return out;
}

std::wstring headerText(const headerList& headers) {
  std::wstring out;
  for (const auto& [name, value] : headers) out += name + L": " + value + L"\r\n";
  return out;
}

struct iteratorObject : onlyUnknown {
  const com::_ICoreWebView2HttpHeadersCollectionIteratorVtbl* vtbl = &table();
  counter count;
  headerList headers;
  std::size_t at = 0;

  static const com::_ICoreWebView2HttpHeadersCollectionIteratorVtbl& table() {
    using Raw = com::ICoreWebView2HttpHeadersCollectionIterator;
    static const auto t = [] {
      com::_ICoreWebView2HttpHeadersCollectionIteratorVtbl t{};
      unknownSlots<iteratorObject, Raw>(t);
      t.GetCurrentHeader = [](Raw* p, LPWSTR* name, LPWSTR* value) -> HRESULT {
        auto& self = of<iteratorObject>(p);
        if (name == nullptr || value == nullptr) return E_POINTER;
        if (self.at >= self.headers.size()) return static_cast<HRESULT>(0x8000000B);  // E_BOUNDS
        *name = coTaskCopy(self.headers[self.at].first);
        *value = coTaskCopy(self.headers[self.at].second);
        return S_OK;
      };
      t.GetHasCurrentHeader = [](Raw* p, BOOL* has) -> HRESULT {
        auto& self = of<iteratorObject>(p);
        return outBool(self.at < self.headers.size(), has);
      };
      t.MoveNext = [](Raw* p, BOOL* has) -> HRESULT {
        auto& self = of<iteratorObject>(p);
        if (self.at < self.headers.size()) ++self.at;
        return outBool(self.at < self.headers.size(), has);
      };
      return t;
    }();
    return t;
  }
};

com::ICoreWebView2HttpHeadersCollectionIterator* newIterator(headerList headers) {
  auto* object = new iteratorObject;
  object->headers = std::move(headers);
  return reinterpret_cast<com::ICoreWebView2HttpHeadersCollectionIterator*>(object);
}

headerList matching(const headerList& headers, const std::wstring& name) {
  headerList out;
  for (const auto& header : headers) {
    if (sameName(header.first, name)) out.push_back(header);
  }
  return out;
}

HRESULT headerValue(const headerList& headers, LPCWSTR name, LPWSTR* value) {
  if (name == nullptr) return E_INVALIDARG;
  for (const auto& header : headers) {
    if (sameName(header.first, name)) return outText(header.second, value);
  }
  if (value != nullptr) *value = nullptr;
  return notFound;
}

struct requestHeadersObject : onlyUnknown {
  const com::_ICoreWebView2HttpRequestHeadersVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<headerList> headers;

  static const com::_ICoreWebView2HttpRequestHeadersVtbl& table() {
    using Raw = com::ICoreWebView2HttpRequestHeaders;
    static const auto t = [] {
      com::_ICoreWebView2HttpRequestHeadersVtbl t{};
      unknownSlots<requestHeadersObject, Raw>(t);
      t.GetHeader = [](Raw* p, LPCWSTR name, LPWSTR* value) -> HRESULT {
        return headerValue(*of<requestHeadersObject>(p).headers, name, value);
      };
      t.GetHeaders = [](Raw* p, LPCWSTR name,
                        com::ICoreWebView2HttpHeadersCollectionIterator** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newIterator(matching(*of<requestHeadersObject>(p).headers, in(name)));
        return S_OK;
      };
      t.Contains = [](Raw* p, LPCWSTR name, BOOL* contains) -> HRESULT {
        return outBool(!matching(*of<requestHeadersObject>(p).headers, in(name)).empty(), contains);
      };
      t.SetHeader = [](Raw* p, LPCWSTR name, LPCWSTR value) -> HRESULT {
        if (name == nullptr || *name == L'\0') return E_INVALIDARG;
        auto& headers = *of<requestHeadersObject>(p).headers;
        auto first = std::find_if(headers.begin(), headers.end(),
                                  [&](const auto& h) { return sameName(h.first, name); });
        if (first == headers.end()) {
          headers.emplace_back(name, in(value));
          return S_OK;
        }
        first->second = in(value);
        const std::wstring kept = first->first;
        for (auto it = std::next(first); it != headers.end();) {
          it = sameName(it->first, kept) ? headers.erase(it) : std::next(it);
        }
        return S_OK;
      };
      t.RemoveHeader = [](Raw* p, LPCWSTR name) -> HRESULT {
        std::erase_if(*of<requestHeadersObject>(p).headers,
                      [&](const auto& h) { return sameName(h.first, in(name)); });
        return S_OK;
      };
      t.GetIterator = [](Raw* p, com::ICoreWebView2HttpHeadersCollectionIterator** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newIterator(*of<requestHeadersObject>(p).headers);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

com::ICoreWebView2HttpRequestHeaders* newRequestHeaders(std::shared_ptr<headerList> headers) {
  auto* object = new requestHeadersObject;
  object->headers = std::move(headers);
  return reinterpret_cast<com::ICoreWebView2HttpRequestHeaders*>(object);
}

struct responseHeadersObject : onlyUnknown {
  const com::_ICoreWebView2HttpResponseHeadersVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<headerList> headers;

  static const com::_ICoreWebView2HttpResponseHeadersVtbl& table() {
    using Raw = com::ICoreWebView2HttpResponseHeaders;
    static const auto t = [] {
      com::_ICoreWebView2HttpResponseHeadersVtbl t{};
      unknownSlots<responseHeadersObject, Raw>(t);
      t.AppendHeader = [](Raw* p, LPCWSTR name, LPCWSTR value) -> HRESULT {
        if (name == nullptr || *name == L'\0') return E_INVALIDARG;
        of<responseHeadersObject>(p).headers->emplace_back(name, in(value));
        return S_OK;
      };
      t.Contains = [](Raw* p, LPCWSTR name, BOOL* contains) -> HRESULT {
        return outBool(!matching(*of<responseHeadersObject>(p).headers, in(name)).empty(),
                       contains);
      };
      t.GetHeader = [](Raw* p, LPCWSTR name, LPWSTR* value) -> HRESULT {
        return headerValue(*of<responseHeadersObject>(p).headers, name, value);
      };
      t.GetHeaders = [](Raw* p, LPCWSTR name,
                        com::ICoreWebView2HttpHeadersCollectionIterator** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newIterator(matching(*of<responseHeadersObject>(p).headers, in(name)));
        return S_OK;
      };
      t.GetIterator = [](Raw* p, com::ICoreWebView2HttpHeadersCollectionIterator** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newIterator(*of<responseHeadersObject>(p).headers);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// ---- Deferral ---------------------------------------------------------------------------------

struct deferralObject : onlyUnknown {
  const com::ICoreWebView2DeferralVtbl* vtbl = &table();
  counter count;
  std::function<void()> complete;  // runs once

  static const com::ICoreWebView2DeferralVtbl& table() {
    using Raw = com::ICoreWebView2Deferral;
    static const auto t = [] {
      com::ICoreWebView2DeferralVtbl t{};
      unknownSlots<deferralObject, Raw>(t);
      t.Complete = [](Raw* p) -> HRESULT {
        auto done = std::exchange(of<deferralObject>(p).complete, nullptr);
        if (!done) return E_UNEXPECTED;
        done();
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

com::ICoreWebView2Deferral* newDeferral(std::function<void()> complete) {
  auto* object = new deferralObject;
  object->complete = std::move(complete);
  return reinterpret_cast<com::ICoreWebView2Deferral*>(object);
}

// ---- Streams ----------------------------------------------------------------------------------

com::IStream* memoryStream(const std::uint8_t* bytes, std::size_t length) {
  return reinterpret_cast<com::IStream*>(::SHCreateMemStream(bytes, static_cast<UINT>(length)));
}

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

// ---- Requests and responses -------------------------------------------------------------------

struct responseObject : onlyUnknown {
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
      t.GetContent = [](Raw* p, com::IStream** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = of<responseObject>(p).content;
        addRefCom(*out);
        return S_OK;
      };
      t.PutContent = [](Raw* p, com::IStream* content) -> HRESULT {
        auto& self = of<responseObject>(p);
        addRefCom(content);
        releaseCom(std::exchange(self.content, content));
        return S_OK;
      };
      t.GetHeaders = [](Raw* p, com::ICoreWebView2HttpResponseHeaders** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto* headers = new responseHeadersObject;
        headers->headers = of<responseObject>(p).headers;
        *out = reinterpret_cast<com::ICoreWebView2HttpResponseHeaders*>(headers);
        return S_OK;
      };
      t.GetStatusCode = [](Raw* p, int* out) -> HRESULT {
        return outValue(of<responseObject>(p).status, out);
      };
      t.PutStatusCode = [](Raw* p, int status) -> HRESULT {
        if (status < 100 || status > 999) return E_INVALIDARG;
        of<responseObject>(p).status = status;
        return S_OK;
      };
      t.GetReasonPhrase = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<responseObject>(p).reason, out);
      };
      t.PutReasonPhrase = [](Raw* p, LPCWSTR reason) -> HRESULT {
        of<responseObject>(p).reason = in(reason);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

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
      t.GetUri = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<requestObject>(p).uri, out);
      };
      t.PutUri = [](Raw* p, LPCWSTR uri) -> HRESULT {
        if (uri == nullptr) return E_INVALIDARG;
        of<requestObject>(p).uri = uri;
        return S_OK;
      };
      t.GetMethod = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<requestObject>(p).method, out);
      };
      t.PutMethod = [](Raw* p, LPCWSTR method) -> HRESULT {
        if (method == nullptr) return E_INVALIDARG;
        of<requestObject>(p).method = method;
        return S_OK;
      };
      t.GetContent = [](Raw* p, com::IStream** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = of<requestObject>(p).content;
        addRefCom(*out);
        return S_OK;
      };
      t.PutContent = [](Raw* p, com::IStream* content) -> HRESULT {
        addRefCom(content);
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

// What a test reads about one intercepted request.
struct requestRecord {
  bool answered = false;
  bool deferred = false;
  bool hasResponse = false;
  int status = 0;
  std::wstring reason;
  std::wstring responseHeaders;
  std::vector<std::uint8_t> body;
  std::wstring requestHeaders;
};

// One request in flight, shared by its arguments object and its deferral.
struct requestFlight {
  std::shared_ptr<requestRecord> record;
  std::shared_ptr<headerList> requestHeaders;
  com::ICoreWebView2WebResourceResponse* response = nullptr;  // one reference

  ~requestFlight() { releaseCom(response); }

  // The runtime takes the answer as it stands.
  void answer() {
    if (record->answered) return;
    record->answered = true;
    record->requestHeaders = headerText(*requestHeaders);
    if (response == nullptr) return;
    record->hasResponse = true;
    auto& ours = of<responseObject>(response);
    record->status = ours.status;
    record->reason = ours.reason;
    record->responseHeaders = headerText(*ours.headers);
    record->body = readAll(ours.content);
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
      t.GetRequest = [](Raw* p, com::ICoreWebView2WebResourceRequest** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = of<webResourceArgsObject>(p).request;
        addRefCom(*out);
        return S_OK;
      };
      t.GetResponse = [](Raw* p, com::ICoreWebView2WebResourceResponse** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = of<webResourceArgsObject>(p).flight->response;
        addRefCom(*out);
        return S_OK;
      };
      t.PutResponse = [](Raw* p, com::ICoreWebView2WebResourceResponse* response) -> HRESULT {
        if (response != nullptr && response->vtbl != &responseObject::table()) return E_INVALIDARG;
        auto& flight = *of<webResourceArgsObject>(p).flight;
        if (flight.record->answered) return invalidState;
        addRefCom(response);
        releaseCom(std::exchange(flight.response, response));
        return S_OK;
      };
      t.GetDeferral = [](Raw* p, com::ICoreWebView2Deferral** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto flight = of<webResourceArgsObject>(p).flight;
        flight->record->deferred = true;
        *out = newDeferral([flight] { flight->answer(); });
        return S_OK;
      };
      t.GetResourceContext = [](Raw* p, com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
        return outValue(of<webResourceArgsObject>(p).context, out);
      };
      return t;
    }();
    return t;
  }
};

// ---- Cookies ----------------------------------------------------------------------------------

struct cookieObject : onlyUnknown {
  const com::iCoreWebView2CookieVtbl* vtbl = &table();
  counter count;
  cookieRecord cookie;

  static const com::iCoreWebView2CookieVtbl& table() {
    using Raw = com::ICoreWebView2Cookie;
    static const auto t = [] {
      com::iCoreWebView2CookieVtbl t{};
      unknownSlots<cookieObject, Raw>(t);
      t.GetName = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<cookieObject>(p).cookie.name, out);
      };
      t.GetValue = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<cookieObject>(p).cookie.value, out);
      };
      t.PutValue = [](Raw* p, LPCWSTR value) -> HRESULT {
        of<cookieObject>(p).cookie.value = in(value);
        return S_OK;
      };
      t.GetDomain = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<cookieObject>(p).cookie.domain, out);
      };
      t.GetPath = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<cookieObject>(p).cookie.path, out);
      };
      t.GetExpires = [](Raw* p, double* out) -> HRESULT {
        return outValue(of<cookieObject>(p).cookie.expires, out);
      };
      t.PutExpires = [](Raw* p, double expires) -> HRESULT {
        of<cookieObject>(p).cookie.expires = expires;
        return S_OK;
      };
      t.GetIsHttpOnly = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<cookieObject>(p).cookie.httpOnly, out);
      };
      t.PutIsHttpOnly = [](Raw* p, BOOL value) -> HRESULT {
        of<cookieObject>(p).cookie.httpOnly = value != 0;
        return S_OK;
      };
      t.GetSameSite = [](Raw* p, std::int32_t* out) -> HRESULT {
        return outValue(of<cookieObject>(p).cookie.sameSite, out);
      };
      t.PutSameSite = [](Raw* p, std::int32_t kind) -> HRESULT {
        of<cookieObject>(p).cookie.sameSite = kind;
        return S_OK;
      };
      t.GetIsSecure = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<cookieObject>(p).cookie.secure, out);
      };
      t.PutIsSecure = [](Raw* p, BOOL value) -> HRESULT {
        of<cookieObject>(p).cookie.secure = value != 0;
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

com::ICoreWebView2Cookie* newCookie(cookieRecord cookie) {
  auto* object = new cookieObject;
  object->cookie = std::move(cookie);
  return reinterpret_cast<com::ICoreWebView2Cookie*>(object);
}

const cookieRecord* ourCookie(com::ICoreWebView2Cookie* cookie) {
  if (cookie == nullptr || cookie->vtbl != &cookieObject::table()) return nullptr;
  return &of<cookieObject>(cookie).cookie;
}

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
      t.GetItem = [](Raw* p, std::uint32_t index, com::ICoreWebView2Cookie** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto& self = of<cookieListObject>(p);
        if (index >= self.cookies.size()) return E_INVALIDARG;
        *out = newCookie(self.cookies[index]);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

callRecord cookieCall(callKind kind, const std::wstring& name, const std::wstring& domain,
                      const std::wstring& pathOrUri) {
  callRecord call;
  call.kind = kind;
  call.texts[0] = name;
  call.texts[1] = domain;
  call.texts[2] = pathOrUri;
  return call;
}

struct cookieManagerObject : onlyUnknown {
  const com::iCoreWebView2CookieManagerVtbl* vtbl = &table();
  counter count;
  std::int32_t view = -1;

  static const com::iCoreWebView2CookieManagerVtbl& table() {
    using Raw = com::ICoreWebView2CookieManager;
    static const auto t = [] {
      com::iCoreWebView2CookieManagerVtbl t{};
      unknownSlots<cookieManagerObject, Raw>(t);
      t.CreateCookie = [](Raw*, LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                          com::ICoreWebView2Cookie** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (name == nullptr || *name == L'\0' || domain == nullptr) return E_INVALIDARG;
        cookieRecord cookie;
        cookie.name = name;
        cookie.value = in(value);
        cookie.domain = domain;
        cookie.path = path != nullptr && *path != L'\0' ? path : L"/";
        *out = newCookie(std::move(cookie));
        return S_OK;
      };
      t.CopyCookie = [](Raw*, com::ICoreWebView2Cookie* cookie,
                        com::ICoreWebView2Cookie** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const cookieRecord* source = ourCookie(cookie);
        if (source == nullptr) return E_INVALIDARG;
        *out = newCookie(*source);
        return S_OK;
      };
      t.GetCookies = [](Raw*, LPCWSTR uri,
                        com::ICoreWebView2GetCookiesCompletedHandler* handler) -> HRESULT {
        if (handler == nullptr) return E_POINTER;
        const std::wstring target = in(uri);
        const bool posted = postCompletion(handler, [target](com::IUnknown* h) {
          auto* list = new cookieListObject;
          list->cookies = currentBackend().cookies(target);
          auto* raw = reinterpret_cast<com::ICoreWebView2CookieList*>(list);
          invokeHandler<HRESULT, com::ICoreWebView2CookieList*>(h, S_OK, raw);
          releaseCom(raw);
        });
        return posted ? S_OK : E_FAIL;
      };
      t.AddOrUpdateCookie = [](Raw* p, com::ICoreWebView2Cookie* cookie) -> HRESULT {
        const cookieRecord* ours = ourCookie(cookie);
        if (ours == nullptr) return E_INVALIDARG;
        currentBackend().addOrUpdateCookie(*ours);
        auto call =
            cookieCall(callKind::cookieAddedOrUpdated, ours->name, ours->domain, ours->path);
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteCookie = [](Raw* p, com::ICoreWebView2Cookie* cookie) -> HRESULT {
        const cookieRecord* ours = ourCookie(cookie);
        if (ours == nullptr) return E_INVALIDARG;
        currentBackend().deleteCookies(ours->name, ours->domain, ours->path, L"");
        auto call = cookieCall(callKind::cookiesDeleted, ours->name, ours->domain, ours->path);
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteCookies = [](Raw* p, LPCWSTR name, LPCWSTR uri) -> HRESULT {
        if (name == nullptr || *name == L'\0') return E_INVALIDARG;
        currentBackend().deleteCookies(name, L"", L"", in(uri));
        auto call = cookieCall(callKind::cookiesDeleted, name, L"", in(uri));
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteCookiesWithDomainAndPath = [](Raw* p, LPCWSTR name, LPCWSTR domain,
                                            LPCWSTR path) -> HRESULT {
        if (name == nullptr || *name == L'\0') return E_INVALIDARG;
        currentBackend().deleteCookies(name, in(domain), in(path), L"");
        auto call = cookieCall(callKind::cookiesDeleted, name, in(domain), in(path));
        call.view = of<cookieManagerObject>(p).view;
        currentBackend().called(call);
        return S_OK;
      };
      t.DeleteAllCookies = [](Raw* p) -> HRESULT {
        currentBackend().deleteAllCookies();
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

// ---- Views ------------------------------------------------------------------------------------

struct registration {
  std::int64_t token;
  com::IUnknown* handler;  // one reference
};

struct webviewObject;
struct controllerObject;

constexpr std::size_t settingCount = static_cast<std::size_t>(setting::count);
constexpr std::size_t eventCount = static_cast<std::size_t>(eventKind::count);

// A webview and its controller: the state both serve, the handlers registered on either.
struct viewState {
  std::int32_t index = -1;
  com::ICoreWebView2Environment* environment = nullptr;  // one reference until closed
  webviewObject* webview = nullptr;                      // no reference; cleared when it goes
  controllerObject* controller = nullptr;                // likewise
  bool closed = false;

  Rect bounds{0, 0, 0, 0};
  bool visible = true;
  double zoom = 1.0;
  HWND parent = nullptr;
  com::COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  com::COREWEBVIEW2_BOUNDS_MODE boundsMode = 0;
  double rasterizationScale = 1.0;
  bool detectMonitorScale = true;
  bool allowExternalDrop = true;
  bool fullScreen = false;
  std::wstring source = L"about:blank";
  std::wstring userAgent =
      L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) StandIn/" HARNESS_WEBVIEW2_VERSION;
  std::array<std::int64_t, settingCount> settings{};

  std::array<std::vector<registration>, eventCount> handlers;
  std::map<std::wstring, std::vector<registration>> devToolsHandlers;
  std::int64_t nextToken = 1;
  std::int32_t nextScript = 1;
  std::uint64_t nextNavigation = 1;

  viewState() {
    settings.fill(1);
    settings[static_cast<std::size_t>(setting::isPasswordAutosaveEnabled)] = 0;
    settings[static_cast<std::size_t>(setting::hiddenPdfToolbarItems)] = 0;
    settings[static_cast<std::size_t>(setting::isNonClientRegionSupportEnabled)] = 0;
  }

  void record(callKind kind, std::wstring text = {}, double number = 0, std::wstring text1 = {},
              std::wstring text2 = {}, double number1 = 0) {
    callRecord call;
    call.view = index;
    call.kind = kind;
    call.texts[0] = std::move(text);
    call.texts[1] = std::move(text1);
    call.texts[2] = std::move(text2);
    call.numbers[0] = number;
    call.numbers[1] = number1;
    currentBackend().called(call);
  }

  // The runtime lets go of the handlers and the environment when the webview closes.
  void close() {
    if (closed) return;
    closed = true;
    std::vector<com::IUnknown*> dropped;
    for (auto& list : handlers) {
      for (auto& r : list) dropped.push_back(r.handler);
      list.clear();
    }
    for (auto& [name, list] : devToolsHandlers) {
      for (auto& r : list) dropped.push_back(r.handler);
    }
    devToolsHandlers.clear();
    for (auto* handler : dropped) handler->vtbl->Release(handler);
    releaseCom(std::exchange(environment, nullptr));
    record(callKind::closed);
  }

  std::int64_t add(std::vector<registration>& list, com::IUnknown* handler) {
    handler->vtbl->AddRef(handler);
    const std::int64_t token = nextToken++;
    list.push_back({token, handler});
    return token;
  }
  void remove(std::vector<registration>& list, std::int64_t token) {
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const registration& r) { return r.token == token; });
    if (found == list.end()) return;
    com::IUnknown* handler = found->handler;
    list.erase(found);
    handler->vtbl->Release(handler);
  }

  // Invokes every handler of the list; each keeps a reference while it runs, so a handler may
  // remove itself.
  template <class First, class Second>
  std::int32_t invokeAll(const std::vector<registration>& list, First first, Second second) {
    const auto snapshot = list;
    for (const auto& r : snapshot) r.handler->vtbl->AddRef(r.handler);
    for (const auto& r : snapshot) invokeHandler(r.handler, first, second);
    for (const auto& r : snapshot) r.handler->vtbl->Release(r.handler);
    return static_cast<std::int32_t>(snapshot.size());
  }
  std::vector<registration>& of(eventKind kind) { return handlers[static_cast<std::size_t>(kind)]; }
};

std::vector<std::shared_ptr<viewState>> views;  // by index; the main thread's

std::shared_ptr<viewState> viewAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= views.size()) return nullptr;
  return views[static_cast<std::size_t>(index)];
}

template <class Object, eventKind Kind, class Raw, class Handler>
HRESULT STDMETHODCALLTYPE addHandler(Raw* p, Handler* handler, EventRegistrationToken* token) {
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto& view = *of<Object>(p).view;
  if (view.closed) return invalidState;
  token->value = view.add(view.of(Kind), reinterpret_cast<com::IUnknown*>(handler));
  return S_OK;
}

template <class Object, eventKind Kind, class Raw>
HRESULT STDMETHODCALLTYPE removeHandler(Raw* p, EventRegistrationToken token) {
  auto& view = *of<Object>(p).view;
  view.remove(view.of(Kind), token.value);
  return S_OK;
}

#define FENRO_EVENT(Object, table, Name, Kind)            \
  table.Add##Name = &addHandler<Object, eventKind::Kind>; \
  table.Remove##Name = &removeHandler<Object, eventKind::Kind>;

// ---- Settings ---------------------------------------------------------------------------------

int settingsVersion(std::uint32_t offered) {
  if (offered & offersSettings9) return 9;
  if (offered & offersSettings6) return 6;
  if (offered & offersSettings5) return 5;
  if (offered & offersSettings4) return 4;
  if (offered & offersSettings3) return 3;
  if (offered & offersSettings2) return 2;
  return 1;
}

struct settingsObject {
  const com::ICoreWebView2Settings9Vtbl* vtbl = &own;
  counter count;
  com::ICoreWebView2Settings9Vtbl own{};
  std::uint32_t offered = 0;
  std::shared_ptr<viewState> view;

  bool answers(const GUID& iid) const {
    const std::pair<const GUID*, std::uint32_t> known[] = {
        {&com::IID_ICoreWebView2Settings2, offersSettings2},
        {&com::IID_ICoreWebView2Settings3, offersSettings3},
        {&com::IID_ICoreWebView2Settings4, offersSettings4},
        {&com::IID_ICoreWebView2Settings5, offersSettings5},
        {&com::IID_ICoreWebView2Settings6, offersSettings6},
        {&com::IID_ICoreWebView2Settings9, offersSettings9},
    };
    for (const auto& [id, bit] : known) {
      if (IsEqualGUID(iid, *id)) return (offered & bit) != 0;
    }
    return false;
  }

  using Raw = com::ICoreWebView2Settings9;

  template <setting Which>
  static HRESULT STDMETHODCALLTYPE getFlag(Raw* p, BOOL* out) {
    return outBool(of<settingsObject>(p).view->settings[static_cast<std::size_t>(Which)] != 0, out);
  }
  template <setting Which>
  static HRESULT STDMETHODCALLTYPE putFlag(Raw* p, BOOL value) {
    auto& view = *of<settingsObject>(p).view;
    view.settings[static_cast<std::size_t>(Which)] = value != 0 ? 1 : 0;
    view.record(callKind::settingChanged, {}, static_cast<double>(Which), {}, {},
                value != 0 ? 1 : 0);
    return S_OK;
  }

  explicit settingsObject(std::shared_ptr<viewState> shared, std::uint32_t mask)
      : offered(mask), view(std::move(shared)) {
    unknownSlots<settingsObject, Raw>(own);
#define FENRO_FLAG(Name, Which)             \
  own.Get##Name = &getFlag<setting::Which>; \
  own.Put##Name = &putFlag<setting::Which>;
    FENRO_FLAG(IsScriptEnabled, isScriptEnabled)
    FENRO_FLAG(IsWebMessageEnabled, isWebMessageEnabled)
    FENRO_FLAG(AreDefaultScriptDialogsEnabled, areDefaultScriptDialogsEnabled)
    FENRO_FLAG(IsStatusBarEnabled, isStatusBarEnabled)
    FENRO_FLAG(AreDevToolsEnabled, areDevToolsEnabled)
    FENRO_FLAG(AreDefaultContextMenusEnabled, areDefaultContextMenusEnabled)
    FENRO_FLAG(AreHostObjectsAllowed, areHostObjectsAllowed)
    FENRO_FLAG(IsZoomControlEnabled, isZoomControlEnabled)
    FENRO_FLAG(IsBuiltInErrorPageEnabled, isBuiltInErrorPageEnabled)
    own.GetUserAgent = [](Raw* p, LPWSTR* out) -> HRESULT {
      return outText(of<settingsObject>(p).view->userAgent, out);
    };
    own.PutUserAgent = [](Raw* p, LPCWSTR agent) -> HRESULT {
      if (agent == nullptr) return E_INVALIDARG;
      auto& view = *of<settingsObject>(p).view;
      view.userAgent = agent;
      view.record(callKind::settingChanged, agent, -1);
      return S_OK;
    };
    FENRO_FLAG(AreBrowserAcceleratorKeysEnabled, areBrowserAcceleratorKeysEnabled)
    FENRO_FLAG(IsPasswordAutosaveEnabled, isPasswordAutosaveEnabled)
    FENRO_FLAG(IsGeneralAutofillEnabled, isGeneralAutofillEnabled)
    FENRO_FLAG(IsPinchZoomEnabled, isPinchZoomEnabled)
    FENRO_FLAG(IsSwipeNavigationEnabled, isSwipeNavigationEnabled)
    own.GetHiddenPdfToolbarItems = [](Raw* p, std::uint32_t* out) -> HRESULT {
      return outValue(
          static_cast<std::uint32_t>(of<settingsObject>(p).view->settings[static_cast<std::size_t>(
              setting::hiddenPdfToolbarItems)]),
          out);
    };
    own.PutHiddenPdfToolbarItems = [](Raw* p, std::uint32_t items) -> HRESULT {
      auto& view = *of<settingsObject>(p).view;
      view.settings[static_cast<std::size_t>(setting::hiddenPdfToolbarItems)] = items;
      view.record(callKind::settingChanged, {}, static_cast<double>(setting::hiddenPdfToolbarItems),
                  {}, {}, items);
      return S_OK;
    };
    FENRO_FLAG(IsReputationCheckingRequired, isReputationCheckingRequired)
    FENRO_FLAG(IsNonClientRegionSupportEnabled, isNonClientRegionSupportEnabled)
#undef FENRO_FLAG
    // The flat table ends with the newest version the object has.
    const std::size_t ends[] = {
        0,
        FENRO_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetUserAgent),
        FENRO_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetAreBrowserAcceleratorKeysEnabled),
        FENRO_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetIsPasswordAutosaveEnabled),
        FENRO_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetIsPinchZoomEnabled),
        FENRO_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetIsSwipeNavigationEnabled),
        FENRO_SLOT_INDEX(com::ICoreWebView2Settings9Vtbl, GetHiddenPdfToolbarItems),
    };
    const int version = settingsVersion(mask);
    if (version < 7) fillSlots(own, ends[version], &pastVersion);
  }
};

// ---- Event arguments --------------------------------------------------------------------------

struct fileObject : onlyUnknown {
  const com::_ICoreWebView2FileVtbl* vtbl = &table();
  counter count;
  std::wstring path;

  static const com::_ICoreWebView2FileVtbl& table() {
    using Raw = com::ICoreWebView2File;
    static const auto t = [] {
      com::_ICoreWebView2FileVtbl t{};
      unknownSlots<fileObject, Raw>(t);
      t.GetPath = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<fileObject>(p).path, out);
      };
      return t;
    }();
    return t;
  }
};

struct collectionObject : onlyUnknown {
  const com::_ICoreWebView2ObjectCollectionViewVtbl* vtbl = &table();
  counter count;
  std::vector<std::wstring> files;

  static const com::_ICoreWebView2ObjectCollectionViewVtbl& table() {
    using Raw = com::ICoreWebView2ObjectCollectionView;
    static const auto t = [] {
      com::_ICoreWebView2ObjectCollectionViewVtbl t{};
      unknownSlots<collectionObject, Raw>(t);
      t.GetCount = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(static_cast<std::uint32_t>(of<collectionObject>(p).files.size()), out);
      };
      t.GetValueAtIndex = [](Raw* p, std::uint32_t index, com::IUnknown** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        auto& self = of<collectionObject>(p);
        if (index >= self.files.size()) return E_INVALIDARG;
        auto* file = new fileObject;
        file->path = self.files[index];
        *out = reinterpret_cast<com::IUnknown*>(file);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

struct webMessageArgsObject : onlyUnknown {
  const com::iCoreWebView2WebMessageReceivedEventArgsVtbl* vtbl = &own;
  counter count;
  com::iCoreWebView2WebMessageReceivedEventArgsVtbl own{};
  std::wstring source;
  std::wstring json;
  std::optional<std::wstring> text;
  std::vector<std::wstring> files;

  using Raw = com::ICoreWebView2WebMessageReceivedEventArgs;
  explicit webMessageArgsObject(bool second) {
    unknownSlots<webMessageArgsObject, Raw>(own);
    own.GetSource = [](Raw* p, LPWSTR* out) -> HRESULT {
      return outText(of<webMessageArgsObject>(p).source, out);
    };
    own.GetWebMessageAsJSON = [](Raw* p, LPWSTR* out) -> HRESULT {
      return outText(of<webMessageArgsObject>(p).json, out);
    };
    own.TryGetWebMessageAsString = [](Raw* p, LPWSTR* out) -> HRESULT {
      auto& self = of<webMessageArgsObject>(p);
      if (!self.text) {
        if (out != nullptr) *out = nullptr;
        return E_INVALIDARG;
      }
      return outText(*self.text, out);
    };
    own.GetAdditionalObjects = [](Raw* p, com::ICoreWebView2ObjectCollectionView** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& self = of<webMessageArgsObject>(p);
      if (self.files.empty()) return S_OK;
      auto* collection = new collectionObject;
      collection->files = self.files;
      *out = reinterpret_cast<com::ICoreWebView2ObjectCollectionView*>(collection);
      return S_OK;
    };
    if (!second) {
      fillSlots(
          own,
          FENRO_SLOT_INDEX(com::iCoreWebView2WebMessageReceivedEventArgsVtbl, GetAdditionalObjects),
          &pastVersion);
    }
  }
};

struct navigationStartingArgsObject : onlyUnknown {
  const com::_ICoreWebView2NavigationStartingEventArgsVtbl* vtbl = &table();
  counter count;
  std::wstring uri;
  bool userInitiated = false;
  bool cancel = false;
  std::uint64_t navigationId = 0;
  std::shared_ptr<headerList> headers = std::make_shared<headerList>();

  static const com::_ICoreWebView2NavigationStartingEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2NavigationStartingEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2NavigationStartingEventArgsVtbl t{};
      unknownSlots<navigationStartingArgsObject, Raw>(t);
      t.GetUri = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<navigationStartingArgsObject>(p).uri, out);
      };
      t.GetIsUserInitiated = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<navigationStartingArgsObject>(p).userInitiated, out);
      };
      t.GetIsRedirected = [](Raw*, BOOL* out) -> HRESULT { return outBool(false, out); };
      t.GetRequestHeaders = [](Raw* p, com::ICoreWebView2HttpRequestHeaders** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newRequestHeaders(of<navigationStartingArgsObject>(p).headers);
        return S_OK;
      };
      t.GetCancel = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<navigationStartingArgsObject>(p).cancel, out);
      };
      t.PutCancel = [](Raw* p, BOOL cancel) -> HRESULT {
        of<navigationStartingArgsObject>(p).cancel = cancel != 0;
        return S_OK;
      };
      t.GetNavigationId = [](Raw* p, std::uint64_t* out) -> HRESULT {
        return outValue(of<navigationStartingArgsObject>(p).navigationId, out);
      };
      return t;
    }();
    return t;
  }
};

struct navigationCompletedArgsObject : onlyUnknown {
  const com::_ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl = &table();
  counter count;
  bool success = true;
  std::uint32_t status = 0;
  std::uint64_t navigationId = 0;

  static const com::_ICoreWebView2NavigationCompletedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2NavigationCompletedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2NavigationCompletedEventArgsVtbl t{};
      unknownSlots<navigationCompletedArgsObject, Raw>(t);
      t.GetIsSuccess = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<navigationCompletedArgsObject>(p).success, out);
      };
      t.GetWebErrorStatus = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(of<navigationCompletedArgsObject>(p).status, out);
      };
      t.GetNavigationId = [](Raw* p, std::uint64_t* out) -> HRESULT {
        return outValue(of<navigationCompletedArgsObject>(p).navigationId, out);
      };
      return t;
    }();
    return t;
  }
};

struct processFailedArgsObject : onlyUnknown {
  const com::_ICoreWebView2ProcessFailedEventArgsVtbl* vtbl = &table();
  counter count;
  std::uint32_t kind = 0;

  static const com::_ICoreWebView2ProcessFailedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2ProcessFailedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2ProcessFailedEventArgsVtbl t{};
      unknownSlots<processFailedArgsObject, Raw>(t);
      t.GetProcessFailedKind = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(of<processFailedArgsObject>(p).kind, out);
      };
      return t;
    }();
    return t;
  }
};

struct fullScreenArgsObject : onlyUnknown {
  const com::_ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl* vtbl = &table();
  counter count;

  static const com::_ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2ContainsFullScreenElementChangedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2ContainsFullScreenElementChangedEventArgsVtbl t{};
      unknownSlots<fullScreenArgsObject, Raw>(t);
      return t;
    }();
    return t;
  }
};

struct acceleratorKeyArgsObject : onlyUnknown {
  const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* vtbl = &table();
  counter count;
  acceleratorKeyEvent event{};
  bool handled = false;

  static const com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2AcceleratorKeyPressedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2AcceleratorKeyPressedEventArgsVtbl t{};
      unknownSlots<acceleratorKeyArgsObject, Raw>(t);
      t.GetKeyEventKind = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(of<acceleratorKeyArgsObject>(p).event.kind, out);
      };
      t.GetVirtualKey = [](Raw* p, UINT* out) -> HRESULT {
        return outValue<UINT>(of<acceleratorKeyArgsObject>(p).event.virtualKey, out);
      };
      t.GetKeyEventLParam = [](Raw* p, INT* out) -> HRESULT {
        return outValue<INT>(of<acceleratorKeyArgsObject>(p).event.lParam, out);
      };
      t.GetPhysicalKeyStatus = [](Raw* p,
                                  com::internal_COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        const auto& e = of<acceleratorKeyArgsObject>(p).event;
        *out = {e.repeatCount,   e.scanCode,   e.isExtendedKey,
                e.isMenuKeyDown, e.wasKeyDown, e.isKeyReleased};
        return S_OK;
      };
      t.GetHandled = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<acceleratorKeyArgsObject>(p).handled, out);
      };
      t.PutHandled = [](Raw* p, BOOL handled) -> HRESULT {
        of<acceleratorKeyArgsObject>(p).handled = handled != 0;
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

struct moveFocusArgsObject : onlyUnknown {
  const com::_ICoreWebView2MoveFocusRequestedEventArgsVtbl* vtbl = &table();
  counter count;
  std::uint32_t reason = 0;
  bool handled = false;

  static const com::_ICoreWebView2MoveFocusRequestedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2MoveFocusRequestedEventArgs;
    static const auto t = [] {
      com::_ICoreWebView2MoveFocusRequestedEventArgsVtbl t{};
      unknownSlots<moveFocusArgsObject, Raw>(t);
      t.GetReason = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(of<moveFocusArgsObject>(p).reason, out);
      };
      t.GetHandled = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<moveFocusArgsObject>(p).handled, out);
      };
      t.PutHandled = [](Raw* p, BOOL handled) -> HRESULT {
        of<moveFocusArgsObject>(p).handled = handled != 0;
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// What a test reads about one permission request.
struct permissionRecord {
  std::int32_t state = 0;
  bool open = false;  // a deferral is out and not completed
};

struct permissionFlight {
  std::shared_ptr<permissionRecord> record;
  std::uint32_t state = 0;
};

struct permissionArgsObject : onlyUnknown {
  const com::iCoreWebView2PermissionRequestedEventArgsVtbl* vtbl = &table();
  counter count;
  std::wstring uri;
  std::uint32_t kind = 0;
  bool userInitiated = false;
  std::shared_ptr<permissionFlight> flight;

  static const com::iCoreWebView2PermissionRequestedEventArgsVtbl& table() {
    using Raw = com::ICoreWebView2PermissionRequestedEventArgs;
    static const auto t = [] {
      com::iCoreWebView2PermissionRequestedEventArgsVtbl t{};
      unknownSlots<permissionArgsObject, Raw>(t);
      t.GetURI = [](Raw* p, LPWSTR* out) -> HRESULT {
        return outText(of<permissionArgsObject>(p).uri, out);
      };
      t.GetPermissionKind = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(of<permissionArgsObject>(p).kind, out);
      };
      t.GetIsUserInitiated = [](Raw* p, BOOL* out) -> HRESULT {
        return outBool(of<permissionArgsObject>(p).userInitiated, out);
      };
      t.GetState = [](Raw* p, std::uint32_t* out) -> HRESULT {
        return outValue(of<permissionArgsObject>(p).flight->state, out);
      };
      t.PutState = [](Raw* p, std::uint32_t state) -> HRESULT {
        if (state > 2) return E_INVALIDARG;
        of<permissionArgsObject>(p).flight->state = state;
        return S_OK;
      };
      t.GetDeferral = [](Raw* p, com::ICoreWebView2Deferral** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        auto flight = of<permissionArgsObject>(p).flight;
        flight->record->open = true;
        *out = newDeferral([flight] {
          flight->record->open = false;
          flight->record->state = static_cast<std::int32_t>(flight->state);
        });
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// ---- DevTools ---------------------------------------------------------------------------------

struct devToolsArgsObject : onlyUnknown {
  const com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl* vtbl = &own;
  counter count;
  com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl own{};
  bool second = false;
  std::wstring json;
  std::wstring session;

  bool answers(const GUID& iid) const {
    return second &&
           IsEqualGUID(iid, com::IID_ICoreWebView2DevToolsProtocolEventReceivedEventArgs2);
  }

  using Raw = com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2;
  explicit devToolsArgsObject(bool withSecond) : second(withSecond) {
    unknownSlots<devToolsArgsObject, Raw>(own);
    own.GetParameterObjectAsJson = [](Raw* p, LPWSTR* out) -> HRESULT {
      return outText(of<devToolsArgsObject>(p).json, out);
    };
    own.GetSessionId = [](Raw* p, LPWSTR* out) -> HRESULT {
      return outText(of<devToolsArgsObject>(p).session, out);
    };
    if (!second) {
      fillSlots(own,
                FENRO_SLOT_INDEX(com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs2Vtbl,
                                 GetSessionId),
                &pastVersion);
    }
  }
};

struct devToolsReceiverObject : onlyUnknown {
  const com::ICoreWebView2DevToolsProtocolEventReceiverVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<viewState> view;
  std::wstring name;

  static const com::ICoreWebView2DevToolsProtocolEventReceiverVtbl& table() {
    using Raw = com::ICoreWebView2DevToolsProtocolEventReceiver;
    static const auto t = [] {
      com::ICoreWebView2DevToolsProtocolEventReceiverVtbl t{};
      unknownSlots<devToolsReceiverObject, Raw>(t);
      t.AddDevToolsProtocolEventReceived =
          [](Raw* p, com::ICoreWebView2DevToolsProtocolEventReceivedEventHandler* handler,
             EventRegistrationToken* token) -> HRESULT {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        auto& self = of<devToolsReceiverObject>(p);
        if (self.view->closed) return invalidState;
        token->value = self.view->add(self.view->devToolsHandlers[self.name],
                                      reinterpret_cast<com::IUnknown*>(handler));
        self.view->record(callKind::devToolsEventSubscribed, self.name);
        return S_OK;
      };
      t.RemoveDevToolsProtocolEventReceived = [](Raw* p, EventRegistrationToken token) -> HRESULT {
        auto& self = of<devToolsReceiverObject>(p);
        auto found = self.view->devToolsHandlers.find(self.name);
        if (found != self.view->devToolsHandlers.end())
          self.view->remove(found->second, token.value);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

HRESULT callDevTools(viewState& view, const std::wstring& session, LPCWSTR method,
                     LPCWSTR parameters,
                     com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) {
  if (view.closed) return invalidState;
  if (method == nullptr || parameters == nullptr) return E_INVALIDARG;
  if (handler == nullptr) return E_POINTER;
  view.record(callKind::devToolsMethodCalled, method, 0, parameters, session);
  const auto [code, json] =
      currentBackend().devToolsResult(view.index, session, method, parameters);
  const bool posted = postCompletion(handler, [code, json](com::IUnknown* h) {
    invokeHandler<HRESULT, LPCWSTR>(h, code, json.c_str());
  });
  return posted ? S_OK : E_FAIL;
}

// ---- Webview ----------------------------------------------------------------------------------

struct webviewObject {
  const com::iCoreWebView2_11Vtbl* vtbl = &own;
  counter count;
  com::iCoreWebView2_11Vtbl own{};
  std::uint32_t offered = 0;
  std::shared_ptr<viewState> view;

  ~webviewObject() { view->webview = nullptr; }

  bool answers(const GUID& iid) const {
    return (IsEqualGUID(iid, com::IID_ICoreWebView2_2) && (offered & offersWebView2_2)) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2_3) && (offered & offersWebView2_3)) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2_11) && (offered & offersWebView2_11));
  }

  using Raw = com::ICoreWebView2_11;
  static viewState& state(Raw* p) { return *of<webviewObject>(p).view; }

  webviewObject(std::shared_ptr<viewState> shared, std::uint32_t mask)
      : offered(mask), view(std::move(shared)) {
    fillSlots(own, 0, &notImplemented);
    unknownSlots<webviewObject, Raw>(own);
    own.GetSettings = [](Raw* p, com::ICoreWebViewSettings** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& self = of<webviewObject>(p);
      if (self.view->closed) return invalidState;
      std::uint32_t mask = 0;
      {
        std::lock_guard guard(controlLock);
        mask = controls.offered;
      }
      *out = reinterpret_cast<com::ICoreWebViewSettings*>(new settingsObject(self.view, mask));
      return S_OK;
    };
    own.GetSource = [](Raw* p, LPWSTR* out) -> HRESULT { return outText(state(p).source, out); };
    own.Navigate = [](Raw* p, LPCWSTR uri) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (uri == nullptr) return E_INVALIDARG;
      v.source = uri;
      v.record(callKind::navigate, uri);
      return S_OK;
    };
    own.NavigateToString = [](Raw* p, LPCWSTR html) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (html == nullptr) return E_INVALIDARG;
      v.source = L"about:blank";
      v.record(callKind::navigateToString, html);
      return S_OK;
    };
    FENRO_EVENT(webviewObject, own, NavigationStarting, navigationStarting)
    FENRO_EVENT(webviewObject, own, ContentLoading, contentLoading)
    FENRO_EVENT(webviewObject, own, SourceChanged, sourceChanged)
    FENRO_EVENT(webviewObject, own, HistoryChanged, historyChanged)
    FENRO_EVENT(webviewObject, own, NavigationCompleted, navigationCompleted)
    FENRO_EVENT(webviewObject, own, FrameNavigationStarting, frameNavigationStarting)
    FENRO_EVENT(webviewObject, own, FrameNavigationCompleted, frameNavigationCompleted)
    FENRO_EVENT(webviewObject, own, ScriptDialogOpening, scriptDialogOpening)
    FENRO_EVENT(webviewObject, own, PermissionRequested, permissionRequested)
    FENRO_EVENT(webviewObject, own, ProcessFailed, processFailed)
    own.AddScriptToExecuteOnDocumentCreated =
        [](Raw* p, LPCWSTR script,
           com::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
        -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (script == nullptr) return E_INVALIDARG;
      const std::wstring id = std::to_wstring(v.nextScript++);
      v.record(callKind::scriptAdded, script, 0, id);
      if (handler == nullptr) return S_OK;
      const bool posted = postCompletion(handler, [id](com::IUnknown* h) {
        invokeHandler<HRESULT, LPCWSTR>(h, S_OK, id.c_str());
      });
      return posted ? S_OK : E_FAIL;
    };
    own.RemoveScriptToExecuteOnDocumentCreated = [](Raw* p, LPCWSTR id) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.record(callKind::scriptRemoved, {}, 0, in(id));
      return S_OK;
    };
    own.ExecuteScript = [](Raw* p, LPCWSTR script,
                           com::ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (script == nullptr) return E_INVALIDARG;
      v.record(callKind::scriptExecuted, script);
      if (handler == nullptr) return S_OK;
      const std::wstring result = currentBackend().scriptResult(v.index, script);
      const bool posted = postCompletion(handler, [result](com::IUnknown* h) {
        invokeHandler<HRESULT, LPCWSTR>(h, S_OK, result.c_str());
      });
      return posted ? S_OK : E_FAIL;
    };
    own.PostWebMessageAsJSON = [](Raw* p, LPCWSTR json) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (json == nullptr) return E_INVALIDARG;
      v.record(callKind::messagePostedAsJson, json);
      return S_OK;
    };
    own.PostWebMessageAsString = [](Raw* p, LPCWSTR message) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (message == nullptr) return E_INVALIDARG;
      v.record(callKind::messagePostedAsString, message);
      return S_OK;
    };
    FENRO_EVENT(webviewObject, own, WebMessageReceived, webMessageReceived)
    own.CallDevToolsProtocolMethod =
        [](Raw* p, LPCWSTR method, LPCWSTR parameters,
           com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) -> HRESULT {
      return callDevTools(state(p), L"", method, parameters, handler);
    };
    own.GetBrowserProcessID = [](Raw*, std::uint32_t* out) -> HRESULT {
      return outValue<std::uint32_t>(GetCurrentProcessId(), out);
    };
    own.GetCanGoBack = [](Raw*, BOOL* out) -> HRESULT { return outBool(false, out); };
    own.GetCanGoForward = [](Raw*, BOOL* out) -> HRESULT { return outBool(false, out); };
    own.GetDevToolsProtocolEventReceiver =
        [](Raw* p, LPCWSTR name, com::ICoreWebView2DevToolsProtocolEventReceiver** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& self = of<webviewObject>(p);
      if (self.view->closed) return invalidState;
      if (name == nullptr || *name == L'\0') return E_INVALIDARG;
      auto* receiver = new devToolsReceiverObject;
      receiver->view = self.view;
      receiver->name = name;
      *out = reinterpret_cast<com::ICoreWebView2DevToolsProtocolEventReceiver*>(receiver);
      return S_OK;
    };
    FENRO_EVENT(webviewObject, own, NewWindowRequested, newWindowRequested)
    FENRO_EVENT(webviewObject, own, DocumentTitleChanged, documentTitleChanged)
    own.GetDocumentTitle = [](Raw*, LPWSTR* out) -> HRESULT { return outText(L"", out); };
    own.OpenDevToolsWindow = [](Raw* p) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.record(callKind::devToolsWindowOpened);
      return S_OK;
    };
    FENRO_EVENT(webviewObject, own, ContainsFullScreenElementChanged,
                containsFullScreenElementChanged)
    own.GetContainsFullScreenElement = [](Raw* p, BOOL* out) -> HRESULT {
      return outBool(state(p).fullScreen, out);
    };
    FENRO_EVENT(webviewObject, own, WebResourceRequested, webResourceRequested)
    own.AddWebResourceRequestedFilter =
        [](Raw* p, LPCWSTR uri, com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (uri == nullptr) return E_INVALIDARG;
      v.record(callKind::filterAdded, uri, context);
      return S_OK;
    };
    own.RemoveWebResourceRequestedFilter =
        [](Raw* p, LPCWSTR uri, com::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (uri == nullptr) return E_INVALIDARG;
      v.record(callKind::filterRemoved, uri, context);
      return S_OK;
    };
    FENRO_EVENT(webviewObject, own, WindowCloseRequested, windowCloseRequested)
    // Second version.
    FENRO_EVENT(webviewObject, own, WebResourceResponseReceived, webResourceResponseReceived)
    FENRO_EVENT(webviewObject, own, DomContentLoaded, domContentLoaded)
    own.GetCookieManager = [](Raw* p, com::ICoreWebView2CookieManager** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& v = state(p);
      if (v.closed) return invalidState;
      auto* manager = new cookieManagerObject;
      manager->view = v.index;
      *out = reinterpret_cast<com::ICoreWebView2CookieManager*>(manager);
      return S_OK;
    };
    own.GetEnvironment = [](Raw* p, com::ICoreWebView2Environment** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& v = state(p);
      if (v.closed) return invalidState;
      *out = v.environment;
      addRefCom(*out);
      return S_OK;
    };
    // Third version.
    own.GetIsSuspended = [](Raw*, BOOL* out) -> HRESULT { return outBool(false, out); };
    own.SetVirtualHostNameToFolderMapping = [](Raw* p, LPCWSTR host, LPCWSTR folder,
                                               std::uint32_t access) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (host == nullptr || folder == nullptr) return E_INVALIDARG;
      v.record(callKind::virtualHostMapped, host, access, folder);
      return S_OK;
    };
    own.ClearVirtualHostNameToFolderMapping = [](Raw* p, LPCWSTR host) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.record(callKind::virtualHostUnmapped, in(host));
      return S_OK;
    };
    // Eleventh version.
    own.CallDevToolsProtocolMethodForSession =
        [](Raw* p, LPCWSTR session, LPCWSTR method, LPCWSTR parameters,
           com::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) -> HRESULT {
      if (session == nullptr) return E_INVALIDARG;
      return callDevTools(state(p), session, method, parameters, handler);
    };

    // The layout ends with the newest version the object has.
    std::size_t end = sizeof(own) / sizeof(void*);
    if (!(mask & offersWebView2_11))
      end = FENRO_SLOT_INDEX(com::iCoreWebView2_11Vtbl, Versions4To10);
    if (!(mask & offersWebView2_3)) end = FENRO_SLOT_INDEX(com::iCoreWebView2_11Vtbl, TrySuspend);
    if (!(mask & offersWebView2_2)) {
      end = FENRO_SLOT_INDEX(com::iCoreWebView2_11Vtbl, AddWebResourceResponseReceived);
    }
    fillSlots(own, end, &pastVersion);
  }
};

// ---- Controller -------------------------------------------------------------------------------

struct controllerObject {
  const com::ICoreWebView2Controller4Vtbl* vtbl = &own;
  counter count;
  com::ICoreWebView2Controller4Vtbl own{};
  std::uint32_t offered = 0;
  std::shared_ptr<viewState> view;
  webviewObject* webview = nullptr;  // one reference

  ~controllerObject() {
    // A controller let go without Close closes its webview all the same.
    view->close();
    view->controller = nullptr;
    releaseObject(webview);
  }

  bool answers(const GUID& iid) const {
    return IsEqualGUID(iid, com::IID_ICoreWebView2Controller) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2Controller2) && (offered & offersController2)) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2Controller3) && (offered & offersController3)) ||
           (IsEqualGUID(iid, com::IID_ICoreWebView2Controller4) && (offered & offersController4));
  }

  using Raw = com::ICoreWebView2Controller4;
  static viewState& state(Raw* p) { return *of<controllerObject>(p).view; }

  static void zoomTo(Raw* p, double factor) {
    auto& v = state(p);
    if (factor == v.zoom) return;
    v.zoom = factor;
    v.record(callKind::zoomFactorChanged, {}, factor);
    v.invokeAll(v.of(eventKind::zoomFactorChanged),
                reinterpret_cast<com::ICoreWebView2Controller*>(p),
                static_cast<com::IUnknown*>(nullptr));
  }
  static void boundsTo(Raw* p, const Rect& bounds) {
    auto& v = state(p);
    v.bounds = bounds;
    v.record(callKind::boundsChanged, {}, bounds.Left, {}, {}, bounds.Top);
  }

  controllerObject(std::shared_ptr<viewState> shared, std::uint32_t mask, webviewObject* pair)
      : offered(mask), view(std::move(shared)), webview(pair) {
    fillSlots(own, 0, &notImplemented);
    unknownSlots<controllerObject, Raw>(own);
    own.GetIsVisible = [](Raw* p, BOOL* out) -> HRESULT { return outBool(state(p).visible, out); };
    own.PutIsVisible = [](Raw* p, BOOL visible) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.visible = visible != 0;
      v.record(callKind::visibilityChanged, {}, v.visible ? 1 : 0);
      return S_OK;
    };
    own.GetBounds = [](Raw* p, Rect* out) -> HRESULT { return outValue(state(p).bounds, out); };
    own.PutBounds = [](Raw* p, Rect bounds) -> HRESULT {
      if (state(p).closed) return invalidState;
      boundsTo(p, bounds);
      return S_OK;
    };
    own.GetZoomFactor = [](Raw* p, double* out) -> HRESULT { return outValue(state(p).zoom, out); };
    own.PutZoomFactor = [](Raw* p, double factor) -> HRESULT {
      if (state(p).closed) return invalidState;
      if (!(factor > 0)) return E_INVALIDARG;
      zoomTo(p, factor);
      return S_OK;
    };
    FENRO_EVENT(controllerObject, own, ZoomFactorChanged, zoomFactorChanged)
    own.SetBoundsAndZoomFactor = [](Raw* p, Rect bounds, double factor) -> HRESULT {
      if (state(p).closed) return invalidState;
      if (!(factor > 0)) return E_INVALIDARG;
      boundsTo(p, bounds);
      zoomTo(p, factor);
      return S_OK;
    };
    own.MoveFocus = [](Raw* p, std::uint32_t reason) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (reason > 2) return E_INVALIDARG;
      v.record(callKind::focusMoved, {}, reason);
      return S_OK;
    };
    FENRO_EVENT(controllerObject, own, MoveFocusRequested, moveFocusRequested)
    FENRO_EVENT(controllerObject, own, GotFocus, gotFocus)
    FENRO_EVENT(controllerObject, own, LostFocus, lostFocus)
    FENRO_EVENT(controllerObject, own, AcceleratorKeyPressed, acceleratorKeyPressed)
    own.GetParentWindow = [](Raw* p, HWND* out) -> HRESULT {
      return outValue(state(p).parent, out);
    };
    own.PutParentWindow = [](Raw* p, HWND parent) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.parent = parent;
      v.record(callKind::parentWindowChanged, {},
               static_cast<double>(reinterpret_cast<std::uintptr_t>(parent)));
      return S_OK;
    };
    own.NotifyParentWindowPositionChanged = [](Raw* p) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.record(callKind::parentWindowPositionChanged);
      return S_OK;
    };
    own.Close = [](Raw* p) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.close();
      return S_OK;
    };
    own.GetCoreWebView2 = [](Raw* p, com::ICoreWebView2** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = nullptr;
      auto& self = of<controllerObject>(p);
      if (self.view->closed) return invalidState;
      self.webview->count.addRef();
      *out = reinterpret_cast<com::ICoreWebView2*>(self.webview);
      return S_OK;
    };
    // Second version.
    own.GetDefaultBackgroundColor = [](Raw* p, com::COREWEBVIEW2_COLOR* out) -> HRESULT {
      return outValue(state(p).background, out);
    };
    own.PutDefaultBackgroundColor = [](Raw* p, com::COREWEBVIEW2_COLOR color) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      // The runtime takes no partial transparency.
      if (color.A != 0 && color.A != 255) return E_INVALIDARG;
      v.background = color;
      std::uint32_t word = 0;
      std::memcpy(&word, &color, sizeof(word));
      v.record(callKind::defaultBackgroundColorChanged, {}, word);
      return S_OK;
    };
    // Third version.
    own.GetRasterizationScale = [](Raw* p, double* out) -> HRESULT {
      return outValue(state(p).rasterizationScale, out);
    };
    own.PutRasterizationScale = [](Raw* p, double scale) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (!(scale > 0)) return E_INVALIDARG;
      const bool changed = scale != v.rasterizationScale;
      v.rasterizationScale = scale;
      v.record(callKind::rasterizationScaleChanged, {}, scale);
      if (changed) {
        v.invokeAll(v.of(eventKind::rasterizationScaleChanged),
                    reinterpret_cast<com::ICoreWebView2Controller*>(p),
                    static_cast<com::IUnknown*>(nullptr));
      }
      return S_OK;
    };
    own.GetShouldDetectMonitorScaleChanges = [](Raw* p, BOOL* out) -> HRESULT {
      return outBool(state(p).detectMonitorScale, out);
    };
    own.PutShouldDetectMonitorScaleChanges = [](Raw* p, BOOL detect) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.detectMonitorScale = detect != 0;
      v.record(callKind::shouldDetectMonitorScaleChangesChanged, {}, detect != 0 ? 1 : 0);
      return S_OK;
    };
    FENRO_EVENT(controllerObject, own, RasterizationScaleChanged, rasterizationScaleChanged)
    own.GetBoundsMode = [](Raw* p, std::uint32_t* out) -> HRESULT {
      return outValue(state(p).boundsMode, out);
    };
    own.PutBoundsMode = [](Raw* p, std::uint32_t mode) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      if (mode > 1) return E_INVALIDARG;
      v.boundsMode = mode;
      v.record(callKind::boundsModeChanged, {}, mode);
      return S_OK;
    };
    // Fourth version.
    own.GetAllowExternalDrop = [](Raw* p, BOOL* out) -> HRESULT {
      return outBool(state(p).allowExternalDrop, out);
    };
    own.PutAllowExternalDrop = [](Raw* p, BOOL allow) -> HRESULT {
      auto& v = state(p);
      if (v.closed) return invalidState;
      v.allowExternalDrop = allow != 0;
      v.record(callKind::allowExternalDropChanged, {}, allow != 0 ? 1 : 0);
      return S_OK;
    };

    std::size_t end = sizeof(own) / sizeof(void*);
    if (!(mask & offersController4))
      end = FENRO_SLOT_INDEX(com::ICoreWebView2Controller4Vtbl, GetAllowExternalDrop);
    if (!(mask & offersController3))
      end = FENRO_SLOT_INDEX(com::ICoreWebView2Controller4Vtbl, GetRasterizationScale);
    if (!(mask & offersController2)) {
      end = FENRO_SLOT_INDEX(com::ICoreWebView2Controller4Vtbl, GetDefaultBackgroundColor);
    }
    fillSlots(own, end, &pastVersion);
  }
};

// A new webview with its controller; the controller carries the creator's reference.
controllerObject* newView(com::ICoreWebView2Environment* environment, HWND parent) {
  const std::uint32_t mask = [] {
    std::lock_guard guard(controlLock);
    return controls.offered;
  }();
  auto state = std::make_shared<viewState>();
  state->index = static_cast<std::int32_t>(views.size());
  state->parent = parent;
  state->environment = environment;
  addRefCom(environment);
  RECT client{};
  if (parent != nullptr && GetClientRect(parent, &client)) {
    state->bounds = {client.left, client.top, client.right, client.bottom};
  }
  views.push_back(state);
  auto* webview = new webviewObject(state, mask);
  auto* controller = new controllerObject(state, mask, webview);
  state->webview = webview;
  state->controller = controller;
  state->record(callKind::controllerCreated, {},
                static_cast<double>(reinterpret_cast<std::uintptr_t>(parent)));
  return controller;
}

// ---- Environment ------------------------------------------------------------------------------

struct environmentObject {
  const com::iCoreWebView2EnvironmentVtbl* vtbl = &table();
  counter count;
  // An environment that answers only IUnknown, to show how the program treats a wrong object.
  bool refusing = false;
  std::int64_t nextToken = 1;

  bool answers(const GUID& iid) const {
    return !refusing && IsEqualGUID(iid, com::IID_ICoreWebView2Environment);
  }

  static const com::iCoreWebView2EnvironmentVtbl& table() {
    using Raw = com::ICoreWebView2Environment;
    static const auto t = [] {
      com::iCoreWebView2EnvironmentVtbl t{};
      unknownSlots<environmentObject, Raw>(t);
      t.CreateCoreWebView2Controller =
          [](Raw* p, HWND parent,
             com::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
        controllerCreation creation;
        {
          std::lock_guard guard(controlLock);
          creation = controls.creation;
        }
        if (creation.callResult != 0) return creation.callResult;
        if (handler == nullptr) return E_POINTER;
        if (parent == nullptr || !IsWindow(parent)) return E_INVALIDARG;
        addRefCom(p);
        const bool posted = postCompletion(handler, [p, parent, creation](com::IUnknown* h) {
          controllerObject* controller = creation.withController ? newView(p, parent) : nullptr;
          invokeHandler<HRESULT, com::ICoreWebView2Controller*>(
              h, creation.completionCode,
              reinterpret_cast<com::ICoreWebView2Controller*>(controller));
          if (controller != nullptr) releaseObject(controller);
          releaseCom(p);
        });
        if (!posted) releaseCom(p);
        return posted ? S_OK : E_FAIL;
      };
      t.CreateWebResourceResponse = [](Raw*, com::IStream* content, int status, LPCWSTR reason,
                                       LPCWSTR headers,
                                       com::ICoreWebView2WebResourceResponse** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (status < 100 || status > 999) return E_INVALIDARG;
        auto* response = new responseObject;
        response->content = content;
        addRefCom(content);
        response->status = status;
        response->reason = in(reason);
        *response->headers = parseHeaders(in(headers));
        *out = reinterpret_cast<com::ICoreWebView2WebResourceResponse*>(response);
        return S_OK;
      };
      t.GetBrowserVersionString = [](Raw*, LPWSTR* version) -> HRESULT {
        return outText(L"" HARNESS_WEBVIEW2_VERSION, version);
      };
      t.AddNewBrowserVersionAvailable = [](Raw* p, com::IUnknown* handler,
                                           EventRegistrationToken* token) -> HRESULT {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        token->value = of<environmentObject>(p).nextToken++;
        currentBackend().newBrowserVersionAvailableAdded(token->value);
        return S_OK;
      };
      t.RemoveNewBrowserVersionAvailable = [](Raw*, EventRegistrationToken token) -> HRESULT {
        currentBackend().newBrowserVersionAvailableRemoved(token.value);
        return S_OK;
      };
      return t;
    }();
    return t;
  }
};

// ---- Requests in flight -----------------------------------------------------------------------

std::vector<std::shared_ptr<requestRecord>> requests;
std::vector<std::shared_ptr<permissionRecord>> permissions;

// The view a test fires at: it must exist and be open.
std::shared_ptr<viewState> openView(std::int32_t index) {
  auto view = viewAt(index);
  if (!view || view->closed || view->webview == nullptr) return nullptr;
  return view;
}

com::ICoreWebView2* sender(viewState& view) {
  return reinterpret_cast<com::ICoreWebView2*>(view.webview);
}
com::ICoreWebView2Controller* controllerSender(viewState& view) {
  return reinterpret_cast<com::ICoreWebView2Controller*>(view.controller);
}

}  // namespace

wchar_t* coTaskCopy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

std::uint32_t defaultOffered() {
  // Roughly where the runtime brought each version; the gates the program checks are exact.
  const std::pair<const char*, std::uint32_t> since[] = {
      {"86.0.616.0", offersSettings2},          {"87.0.664.8", offersController2},
      {"87.0.664.8", offersSettings3},          {"89.0.721.0", offersWebView2_2},
      {"89.0.774.44", offersWebView2_3},        {"89.0.774.44", offersController3},
      {"92.0.902.49", offersSettings4},         {"92.0.902.49", offersSettings5},
      {"94.0.992.31", offersSettings6},         {"100.0.1185.39", offersController4},
      {"101.0.1210.39", offersWebView2_11},     {"101.0.1210.39", offersDevToolsEventArgs2},
      {"113.0.1774.30", offersWebMessageArgs2}, {"131.0.2903.40", offersSettings9},
  };
  std::uint32_t mask = 0;
  for (const auto& [version, bit] : since) {
    if (atLeast(version)) mask |= bit;
  }
  return mask;
}

com::ICoreWebView2Environment* newEnvironment(bool refusing) {
  auto* created = new environmentObject;
  created->refusing = refusing;
  return reinterpret_cast<com::ICoreWebView2Environment*>(created);
}

void resetObjects() {
  views.clear();
  requests.clear();
  permissions.clear();
}

std::int32_t viewCount() {
  return static_cast<std::int32_t>(views.size());
}

double viewValue(std::int32_t index, viewField field) {
  auto view = viewAt(index);
  if (!view) return -1;
  switch (field) {
    case viewField::boundsLeft:
      return view->bounds.Left;
    case viewField::boundsTop:
      return view->bounds.Top;
    case viewField::boundsRight:
      return view->bounds.Right;
    case viewField::boundsBottom:
      return view->bounds.Bottom;
    case viewField::isVisible:
      return view->visible ? 1 : 0;
    case viewField::zoomFactor:
      return view->zoom;
    case viewField::parentWindow:
      return static_cast<double>(reinterpret_cast<std::uintptr_t>(view->parent));
    case viewField::defaultBackgroundColor: {
      std::uint32_t word = 0;
      std::memcpy(&word, &view->background, sizeof(word));
      return word;
    }
    case viewField::boundsMode:
      return view->boundsMode;
    case viewField::rasterizationScale:
      return view->rasterizationScale;
    case viewField::shouldDetectMonitorScaleChanges:
      return view->detectMonitorScale ? 1 : 0;
    case viewField::allowExternalDrop:
      return view->allowExternalDrop ? 1 : 0;
    case viewField::containsFullScreenElement:
      return view->fullScreen ? 1 : 0;
    case viewField::closed:
      return view->closed ? 1 : 0;
  }
  return -1;
}

bool viewTextOf(std::int32_t index, viewText field, std::wstring& out) {
  auto view = viewAt(index);
  if (!view) return false;
  out = field == viewText::source ? view->source : view->userAgent;
  return true;
}

std::int64_t settingValue(std::int32_t index, setting which) {
  auto view = viewAt(index);
  const auto at = static_cast<std::size_t>(which);
  if (!view || at >= settingCount) return -1;
  return view->settings[at];
}

std::int32_t handlerCount(std::int32_t index, eventKind kind) {
  auto view = viewAt(index);
  const auto at = static_cast<std::size_t>(kind);
  if (!view || at >= eventCount) return -1;
  return static_cast<std::int32_t>(view->handlers[at].size());
}

std::int32_t fireWebMessage(std::int32_t index, const wchar_t* source,
                            const wchar_t* topLevelSource, const wchar_t* json, const wchar_t* text,
                            const wchar_t* const* files, std::int32_t fileCount) {
  auto view = openView(index);
  if (!view) return -1;
  if (topLevelSource != nullptr) view->source = topLevelSource;
  auto* args = new webMessageArgsObject(offers(offersWebMessageArgs2));
  args->source = in(source);
  args->json = in(json);
  if (text != nullptr) args->text = text;
  for (std::int32_t i = 0; i < fileCount; ++i) args->files.push_back(in(files[i]));
  auto* raw = reinterpret_cast<com::ICoreWebView2WebMessageReceivedEventArgs*>(args);
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::webMessageReceived), sender(*view), raw);
  releaseObject(args);
  return invoked;
}

std::int32_t fireNavigationStarting(std::int32_t index, const wchar_t* uri,
                                    std::int32_t isUserInitiated, std::int32_t* cancel) {
  auto view = openView(index);
  if (!view) return -1;
  auto* args = new navigationStartingArgsObject;
  args->uri = in(uri);
  args->userInitiated = isUserInitiated != 0;
  args->navigationId = view->nextNavigation++;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::navigationStarting), sender(*view),
                      reinterpret_cast<com::IUnknown*>(args));
  if (cancel != nullptr) *cancel = args->cancel ? 1 : 0;
  if (!args->cancel) view->source = args->uri;
  releaseObject(args);
  return invoked;
}

std::int32_t fireNavigationCompleted(std::int32_t index, std::int32_t isSuccess,
                                     std::int32_t webErrorStatus, std::uint64_t navigationId) {
  auto view = openView(index);
  if (!view) return -1;
  auto* args = new navigationCompletedArgsObject;
  args->success = isSuccess != 0;
  args->status = static_cast<std::uint32_t>(webErrorStatus);
  args->navigationId = navigationId;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::navigationCompleted), sender(*view),
                      reinterpret_cast<com::ICoreWebView2NavigationCompletedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

std::int32_t firePermissionRequested(std::int32_t index, const wchar_t* uri, std::uint32_t kind,
                                     std::int32_t isUserInitiated, std::int32_t* request) {
  auto view = openView(index);
  if (!view) return -1;
  auto record = std::make_shared<permissionRecord>();
  if (request != nullptr) *request = static_cast<std::int32_t>(permissions.size());
  permissions.push_back(record);
  auto* args = new permissionArgsObject;
  args->uri = in(uri);
  args->kind = kind;
  args->userInitiated = isUserInitiated != 0;
  args->flight = std::make_shared<permissionFlight>();
  args->flight->record = record;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::permissionRequested), sender(*view),
                      reinterpret_cast<com::ICoreWebView2PermissionRequestedEventArgs*>(args));
  if (!record->open) record->state = static_cast<std::int32_t>(args->flight->state);
  releaseObject(args);
  return invoked;
}

std::int32_t permissionState(std::int32_t request) {
  if (request < 0 || static_cast<std::size_t>(request) >= permissions.size()) return -2;
  const auto& record = permissions[static_cast<std::size_t>(request)];
  return record->open ? -1 : record->state;
}

std::int32_t fireWebResourceRequested(std::int32_t index, const wchar_t* method, const wchar_t* uri,
                                      const wchar_t* headers, const std::uint8_t* body,
                                      std::int32_t bodyLength, std::uint32_t resourceContext,
                                      std::int32_t* request) {
  auto view = openView(index);
  if (!view) return -1;
  auto record = std::make_shared<requestRecord>();
  if (request != nullptr) *request = static_cast<std::int32_t>(requests.size());
  requests.push_back(record);

  auto* req = new requestObject;
  req->uri = in(uri);
  req->method = method != nullptr ? method : L"GET";
  *req->headers = parseHeaders(in(headers));
  if (body != nullptr && bodyLength > 0)
    req->content = memoryStream(body, static_cast<std::size_t>(bodyLength));

  auto* args = new webResourceArgsObject;
  args->request = reinterpret_cast<com::ICoreWebView2WebResourceRequest*>(req);
  args->context = resourceContext;
  args->flight = std::make_shared<requestFlight>();
  args->flight->record = record;
  args->flight->requestHeaders = req->headers;
  const auto flight = args->flight;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::webResourceRequested), sender(*view),
                      reinterpret_cast<com::ICoreWebView2WebResourceRequestedEventArgs*>(args));
  if (!record->deferred) flight->answer();
  releaseObject(args);
  return invoked;
}

std::int32_t waitForResponse(std::int32_t request, std::int32_t timeoutMilliseconds) {
  if (request < 0 || static_cast<std::size_t>(request) >= requests.size()) return 0;
  const auto record = requests[static_cast<std::size_t>(request)];
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::max(0, timeoutMilliseconds));
  while (!record->answered) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (record->answered) break;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return record->answered ? 1 : 0;
}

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

std::int32_t responseBody(std::int32_t request, std::uint8_t* buffer, std::int32_t capacity) {
  if (request < 0 || static_cast<std::size_t>(request) >= requests.size()) return -1;
  const auto& body = requests[static_cast<std::size_t>(request)]->body;
  if (buffer != nullptr && capacity > 0) {
    std::memcpy(buffer, body.data(),
                std::min<std::size_t>(body.size(), static_cast<std::size_t>(capacity)));
  }
  return static_cast<std::int32_t>(body.size());
}

std::int32_t fireProcessFailed(std::int32_t index, std::uint32_t kind) {
  auto view = openView(index);
  if (!view) return -1;
  auto* args = new processFailedArgsObject;
  args->kind = kind;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::processFailed), sender(*view),
                      reinterpret_cast<com::ICoreWebView2ProcessFailedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

std::int32_t fireContainsFullScreenElementChanged(std::int32_t index, std::int32_t contains) {
  auto view = openView(index);
  if (!view) return -1;
  view->fullScreen = contains != 0;
  auto* args = new fullScreenArgsObject;
  const std::int32_t invoked = view->invokeAll(
      view->of(eventKind::containsFullScreenElementChanged), sender(*view),
      reinterpret_cast<com::ICoreWebView2ContainsFullScreenElementChangedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

std::int32_t fireAcceleratorKeyPressed(std::int32_t index, const acceleratorKeyEvent* event,
                                       std::int32_t* handled) {
  auto view = openView(index);
  if (!view || event == nullptr || view->controller == nullptr) return -1;
  auto* args = new acceleratorKeyArgsObject;
  args->event = *event;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::acceleratorKeyPressed), controllerSender(*view),
                      reinterpret_cast<com::ICoreWebView2AcceleratorKeyPressedEventArgs*>(args));
  if (handled != nullptr) *handled = args->handled ? 1 : 0;
  releaseObject(args);
  return invoked;
}

std::int32_t fireMoveFocusRequested(std::int32_t index, std::uint32_t reason,
                                    std::int32_t* handled) {
  auto view = openView(index);
  if (!view || view->controller == nullptr) return -1;
  auto* args = new moveFocusArgsObject;
  args->reason = reason;
  const std::int32_t invoked =
      view->invokeAll(view->of(eventKind::moveFocusRequested), controllerSender(*view),
                      reinterpret_cast<com::ICoreWebView2MoveFocusRequestedEventArgs*>(args));
  if (handled != nullptr) *handled = args->handled ? 1 : 0;
  releaseObject(args);
  return invoked;
}

std::int32_t fireDevToolsEvent(std::int32_t index, const wchar_t* eventName,
                               const wchar_t* sessionId, const wchar_t* json) {
  auto view = openView(index);
  if (!view) return -1;
  auto found = view->devToolsHandlers.find(in(eventName));
  if (found == view->devToolsHandlers.end()) return 0;
  auto* args = new devToolsArgsObject(offers(offersDevToolsEventArgs2));
  args->json = in(json);
  args->session = in(sessionId);
  const std::int32_t invoked = view->invokeAll(
      found->second, sender(*view),
      reinterpret_cast<com::ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>(args));
  releaseObject(args);
  return invoked;
}

}  // namespace harness::webview2
