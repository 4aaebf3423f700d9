#pragma once

// What the request bridge asks of the runtime's web-resource objects: one small interface per
// object, each holding one reference of its own, which it releases when it is destroyed. The
// Windows half wraps the runtime's COM objects (runtime_objects_windows.hpp); tests give
// recording doubles.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver::webview {

class runtimeStream {
 public:
  struct readResult {
    std::size_t count = 0;
    bool end = false;  // the stream is exhausted; `count` may still be above zero
  };
  virtual ~runtimeStream() = default;
  virtual Result<readResult> Read(std::span<std::uint8_t> buffer) = 0;
};

class runtimeHeaderIterator {
 public:
  virtual ~runtimeHeaderIterator() = default;
  virtual Result<bool> HasCurrentHeader() = 0;
  // Name and value.
  virtual Result<std::pair<std::string, std::string>> GetCurrentHeader() = 0;
  // Whether another header follows.
  virtual Result<bool> MoveNext() = 0;
};

class runtimeRequestHeaders {
 public:
  virtual ~runtimeRequestHeaders() = default;
  virtual Result<std::unique_ptr<runtimeHeaderIterator>> GetIterator() = 0;
};

class runtimeRequest {
 public:
  virtual ~runtimeRequest() = default;
  virtual Result<std::string> GetUri() = 0;
  virtual Result<std::string> GetMethod() = 0;
  virtual Result<std::unique_ptr<runtimeRequestHeaders>> GetHeaders() = 0;
  // None, without an error, for a request without a body.
  virtual Result<std::unique_ptr<runtimeStream>> GetContent() = 0;
};

class runtimeResponseHeaders {
 public:
  virtual ~runtimeResponseHeaders() = default;
  virtual Result<> AppendHeader(std::string_view name, std::string_view value) = 0;
};

class runtimeResponse {
 public:
  virtual ~runtimeResponse() = default;
  virtual Result<std::unique_ptr<runtimeResponseHeaders>> GetHeaders() = 0;
  // The code and then its standard reason phrase.
  virtual Result<> PutStatusCode(int code) = 0;
  // Empty bytes leave the response without a body.
  virtual Result<> PutByteContent(std::string_view bytes) = 0;
};

class runtimeDeferral {
 public:
  virtual ~runtimeDeferral() = default;
  // Lets the runtime send the response set last.
  virtual Result<> Complete() = 0;
};

// The arguments of one intercepted request.
class runtimeEventArgs {
 public:
  virtual ~runtimeEventArgs() = default;
  virtual Result<std::unique_ptr<runtimeRequest>> GetRequest() = 0;
  virtual Result<> PutResponse(runtimeResponse& response) = 0;
  virtual Result<std::unique_ptr<runtimeDeferral>> GetDeferral() = 0;
};

class runtimeEnvironment {
 public:
  virtual ~runtimeEnvironment() = default;
  // A response without content or headers.
  virtual Result<std::unique_ptr<runtimeResponse>> CreateWebResourceResponse(
      int status, std::string_view reason) = 0;
};

}  // namespace fenro::internal::assetserver::webview
