/*
 * Puts the bridge's web-resource interfaces over the runtime's COM objects, each adapter
 * forwarding its calls to the object it wraps. NewRequest checks the two pointers it is lent,
 * wraps them on its stack and passes them to the overload that takes the interfaces. Objects
 * fetched through those two come back as adapters that own a reference, while the environment and
 * the event arguments stay borrowed. A failed call's error is passed on unchanged.
 */
#include "framework/internal/assetserver/webview/runtime_objects_windows.hpp"

#include <span>
#include <utility>

namespace fenro::internal::assetserver::webview {

namespace {

namespace edge = webview2::edge;

// An interface the runtime handed out, or the error of a call that answered success with none.
template <class Adapter, class Bound>
Result<std::unique_ptr<Adapter>> adapted(Result<w32::ComPtr<Bound>> object, const char* what) {
  // The failed call must be ruled out first, since only a success holds a pointer to test. Without
  // the null test after it, the adapter would dereference null on its first call.
  if (!object) return std::unexpected(object.error());
  if (!*object) return std::unexpected(errs::Errorf("no {}", what));
  return std::make_unique<Adapter>(std::move(*object));
}

class comStream final : public runtimeStream {
 public:
  explicit comStream(w32::ComPtr<edge::IStream> stream) : stream_(std::move(stream)) {}
  Result<readResult> Read(std::span<std::uint8_t> buffer) override {
    Result<edge::IStream::ReadResult> read = stream_->Read(buffer);
    if (!read) return std::unexpected(read.error());
    // Both fields are passed on: a last read of 10 bytes can arrive as {10, true}, so the caller
    // must use the bytes before it stops.
    return readResult{read->count, read->endOfStream};
  }

 private:
  w32::ComPtr<edge::IStream> stream_;
};

class comHeaderIterator final : public runtimeHeaderIterator {
 public:
  explicit comHeaderIterator(w32::ComPtr<edge::ICoreWebView2HttpHeadersCollectionIterator> it)
      : it_(std::move(it)) {}
  Result<bool> HasCurrentHeader() override { return it_->HasCurrentHeader(); }
  Result<std::pair<std::string, std::string>> GetCurrentHeader() override {
    auto header = it_->GetCurrentHeader();
    if (!header) return std::unexpected(header.error());
    return std::pair(std::move(header->name), std::move(header->value));
  }
  Result<bool> MoveNext() override { return it_->MoveNext(); }

 private:
  w32::ComPtr<edge::ICoreWebView2HttpHeadersCollectionIterator> it_;
};

class comRequestHeaders final : public runtimeRequestHeaders {
 public:
  explicit comRequestHeaders(w32::ComPtr<edge::ICoreWebView2HttpRequestHeaders> headers)
      : headers_(std::move(headers)) {}
  Result<std::unique_ptr<runtimeHeaderIterator>> GetIterator() override {
    // Only the adapter is named, as Bound is deduced from the argument. The result then converts
    // to a pointer to the interface, whose virtual destructor lets the caller delete the adapter
    // through it.
    return adapted<comHeaderIterator>(headers_->GetIterator(), "header iterator");
  }

 private:
  w32::ComPtr<edge::ICoreWebView2HttpRequestHeaders> headers_;
};

class comRequest final : public runtimeRequest {
 public:
  explicit comRequest(w32::ComPtr<edge::ICoreWebView2WebResourceRequest> request)
      : request_(std::move(request)) {}
  Result<std::string> GetUri() override { return request_->GetUri(); }
  Result<std::string> GetMethod() override { return request_->GetMethod(); }
  Result<std::unique_ptr<runtimeRequestHeaders>> GetHeaders() override {
    return adapted<comRequestHeaders>(request_->GetHeaders(), "request headers");
  }
  Result<std::unique_ptr<runtimeStream>> GetContent() override {
    Result<w32::ComPtr<edge::IStream>> content = request_->GetContent();
    if (!content) return std::unexpected(content.error());
    // A null body is a valid answer here, which adapted would turn into an error. The caller must
    // therefore test the pointer inside a success before reading from it.
    if (!*content) return std::unique_ptr<runtimeStream>();
    return std::make_unique<comStream>(std::move(*content));
  }

 private:
  w32::ComPtr<edge::ICoreWebView2WebResourceRequest> request_;
};

class comResponseHeaders final : public runtimeResponseHeaders {
 public:
  explicit comResponseHeaders(w32::ComPtr<edge::ICoreWebView2HttpResponseHeaders> headers)
      : headers_(std::move(headers)) {}
  Result<> AppendHeader(std::string_view name, std::string_view value) override {
    return headers_->AppendHeader(name, value);
  }

 private:
  w32::ComPtr<edge::ICoreWebView2HttpResponseHeaders> headers_;
};

class comResponse final : public runtimeResponse {
 public:
  explicit comResponse(w32::ComPtr<edge::ICoreWebView2WebResourceResponse> response)
      : response_(std::move(response)) {}
  Result<std::unique_ptr<runtimeResponseHeaders>> GetHeaders() override {
    return adapted<comResponseHeaders>(response_->GetHeaders(), "response headers");
  }
  Result<> PutStatusCode(int code) override { return response_->PutStatusCode(code); }
  Result<> PutByteContent(std::string_view bytes) override {
    // The bytes are viewed in place, not copied here, and the length comes from the view, so zero
    // bytes inside the body do not cut it short.
    return response_->PutByteContent(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Borrowed: the pointer is good only while this adapter holds its reference.
  // comEventArgs::PutResponse uses it to get back to the COM object.
  [[nodiscard]] edge::ICoreWebView2WebResourceResponse* get() const { return response_.get(); }

 private:
  w32::ComPtr<edge::ICoreWebView2WebResourceResponse> response_;
};

class comDeferral final : public runtimeDeferral {
 public:
  explicit comDeferral(w32::ComPtr<edge::ICoreWebView2Deferral> deferral)
      : deferral_(std::move(deferral)) {}
  Result<> Complete() override { return deferral_->Complete(); }

 private:
  w32::ComPtr<edge::ICoreWebView2Deferral> deferral_;
};

// Lent for the callback only.
class comEventArgs final : public runtimeEventArgs {
 public:
  explicit comEventArgs(edge::ICoreWebView2WebResourceRequestedEventArgs* args) : args_(args) {}
  Result<std::unique_ptr<runtimeRequest>> GetRequest() override {
    return adapted<comRequest>(args_->GetRequest(), "request");
  }
  Result<> PutResponse(runtimeResponse& response) override {
    // The cast is unchecked, so the response must be a comResponse, as comEnvironment makes;
    // another implementation of the interface would be undefined behaviour.
    return args_->PutResponse(static_cast<comResponse&>(response).get());
  }
  Result<std::unique_ptr<runtimeDeferral>> GetDeferral() override {
    return adapted<comDeferral>(args_->GetDeferral(), "deferral");
  }

 private:
  // A plain pointer that takes no reference, so this adapter must not outlive the call it was lent
  // for. Requests and deferrals fetched through it hold their own.
  edge::ICoreWebView2WebResourceRequestedEventArgs* args_;
};

class comEnvironment final : public runtimeEnvironment {
 public:
  explicit comEnvironment(edge::ICoreWebView2Environment* environment)
      : environment_(environment) {}
  Result<std::unique_ptr<runtimeResponse>> CreateWebResourceResponse(
      int status, std::string_view reason) override {
    // The body and headers can be set afterwards through the returned adapter.
    return adapted<comResponse>(environment_->CreateWebResourceResponse({}, status, reason, ""),
                                "response");
  }

 private:
  edge::ICoreWebView2Environment* environment_;
};

}  // namespace

Result<std::shared_ptr<Request>> NewRequest(edge::ICoreWebView2Environment* environment,
                                            edge::ICoreWebView2WebResourceRequestedEventArgs* args,
                                            InvokeSync invokeSync) {
  // Both pointers are tested before wrapping because the adapters dereference them unchecked.
  if (environment == nullptr) return std::unexpected(errs::Errorf("no environment"));
  if (args == nullptr) return std::unexpected(errs::Errorf("no event arguments"));
  comEnvironment env(environment);
  comEventArgs lent(args);
  // The adapter types select the interface overload, so this is no recursion. Both adapters die on
  // return, so the new request must not keep references to them.
  return NewRequest(env, lent, std::move(invokeSync));
}

}  // namespace fenro::internal::assetserver::webview
