// HTTP headers as the runtime hands them to the program: the request and response header objects
// and their iterator, over one list of names and values in order.

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <memory>
#include <utility>

#include "harness/webview2/pieces.hpp"

namespace harness::webview2 {
namespace {

// Keeps HTTP headers as an ordered list of name and value pairs and wraps it in the COM objects
// the program reads and edits. Request and response objects share their list with whoever created
// them, so an edit shows on both sides, while an iterator works on its own copy and is not
// disturbed by later edits. Lookups go through sameName, which ignores case and compares lengths
// first, so that std::equal cannot run past the shorter name. parseHeaders and headerText convert
// between the list and lines of text.
bool sameName(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

struct iteratorObject : onlyUnknown {
  const com::_ICoreWebView2HttpHeadersCollectionIteratorVtbl* vtbl = &table();
  counter count;
  headerList headers;
  // Runs from 0 up to the number of headers; being equal to that number means the iterator is past
  // the end, which for an empty list is the case from the start.
  std::size_t at = 0;

  static const com::_ICoreWebView2HttpHeadersCollectionIteratorVtbl& table() {
    using Raw = com::ICoreWebView2HttpHeadersCollectionIterator;
    static const auto t = [] {
      com::_ICoreWebView2HttpHeadersCollectionIteratorVtbl t{};
      unknownSlots<iteratorObject, Raw>(t);
      t.GetCurrentHeader = [](Raw* p, LPWSTR* name, LPWSTR* value) -> HRESULT {
        auto& self = of<iteratorObject>(p);
        // Both out pointers are required, so a caller cannot ask for the name alone. The strings
        // are coTaskCopy allocations that the caller has to free with CoTaskMemFree.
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
      // Stops at the end instead of running on. With two headers the first call moves to 1 and
      // reports true, the second moves to 2 and reports false, and further calls stay at 2.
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

// Takes the list by value: a caller passing a shared list gives a snapshot, and a temporary from
// matching is moved in without another copy.
com::ICoreWebView2HttpHeadersCollectionIterator* newIterator(headerList headers) {
  auto* object = new iteratorObject;
  object->headers = std::move(headers);
  return reinterpret_cast<com::ICoreWebView2HttpHeadersCollectionIterator*>(object);
}

// Keeps repeated headers and their order, so a name that occurs twice gives two entries.
headerList matching(const headerList& headers, const std::wstring& name) {
  headerList out;
  for (const auto& header : headers) {
    if (sameName(header.first, name)) out.push_back(header);
  }
  return out;
}

// Returns the first match only; later headers of the same name need GetHeaders. When nothing
// matches, value is cleared and the result is notFound.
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
      // A name without a match is a success with an iterator that has no current header, unlike
      // GetHeader, which fails with notFound.
      t.GetHeaders = [](Raw* p, LPCWSTR name,
                        com::ICoreWebView2HttpHeadersCollectionIterator** out) -> HRESULT {
        if (out == nullptr) return E_POINTER;
        *out = newIterator(matching(*of<requestHeadersObject>(p).headers, in(name)));
        return S_OK;
      };
      t.Contains = [](Raw* p, LPCWSTR name, BOOL* contains) -> HRESULT {
        return outBool(!matching(*of<requestHeadersObject>(p).headers, in(name)).empty(), contains);
      };
      // Leaves exactly one header of that name, at the place of the first. Setting a to 9 in A:1,
      // B:2, a:3 gives A:9, B:2: the stored spelling stays and the later duplicate goes. An
      // unknown name is added at the end.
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
        // Starts behind the header just updated, so that one survives. The loop continues from
        // what erase returns, because the erased position is no longer valid.
        for (auto it = std::next(first); it != headers.end();) {
          it = sameName(it->first, kept) ? headers.erase(it) : std::next(it);
        }
        return S_OK;
      };
      // Removes all headers of the name and succeeds even if there was none.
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

// Offers adding and reading but no replacing or removing, so the list can only grow through this
// object.
struct responseHeadersObject : onlyUnknown {
  const com::_ICoreWebView2HttpResponseHeadersVtbl* vtbl = &table();
  counter count;
  std::shared_ptr<headerList> headers;

  static const com::_ICoreWebView2HttpResponseHeadersVtbl& table() {
    using Raw = com::ICoreWebView2HttpResponseHeaders;
    static const auto t = [] {
      com::_ICoreWebView2HttpResponseHeadersVtbl t{};
      unknownSlots<responseHeadersObject, Raw>(t);
      // Adds at the end without looking for the same name, so repeated headers such as Set-Cookie
      // stay separate entries.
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

}  // namespace

// Reads one header per line, ended by a line feed with or without a carriage return. Lines without
// a colon, such as a status line or the blank line at the end, are skipped.
headerList parseHeaders(const std::wstring& text) {
  headerList out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    // The last line may lack its line feed; it then runs to the end of the text, and the step past
    // end finishes the loop.
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    // Splits at the first colon only, so Host: a:80 gives the value a:80.
    if (const std::size_t colon = line.find(L':'); colon != std::wstring::npos) {
      std::wstring value = line.substr(colon + 1);
      // Drops leading blanks. If the value is nothing but blanks, the search returns npos and
      // erase clears it. Trailing blanks stay.
      value.erase(0, value.find_first_not_of(L" \t"));
      out.emplace_back(line.substr(0, colon), value);
    }
    start = end + 1;
  }
  return out;
}

// Ends each header with a line break but adds no blank line after the last; an empty list gives an
// empty string.
std::wstring headerText(const headerList& headers) {
  std::wstring out;
  for (const auto& [name, value] : headers) out += name + L": " + value + L"\r\n";
  return out;
}

// The list must not be null, since the slots dereference it without a check.
com::ICoreWebView2HttpRequestHeaders* newRequestHeaders(std::shared_ptr<headerList> headers) {
  auto* object = new requestHeadersObject;
  object->headers = std::move(headers);
  return reinterpret_cast<com::ICoreWebView2HttpRequestHeaders*>(object);
}

com::ICoreWebView2HttpResponseHeaders* newResponseHeaders(std::shared_ptr<headerList> headers) {
  auto* object = new responseHeadersObject;
  object->headers = std::move(headers);
  return reinterpret_cast<com::ICoreWebView2HttpResponseHeaders*>(object);
}

}  // namespace harness::webview2
