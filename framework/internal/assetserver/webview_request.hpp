#pragma once

// One request of a page to the asset host as the asset server serves it, from any task: read
// through these operations, answered through its response writer, finished by Close.

#include <optional>
#include <string>
#include <utility>

#include "framework/internal/httpmodel/body.hpp"
#include "framework/internal/httpmodel/header.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/conc/context.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

// The buffered answer of one request, handed to the browser whole by Finish.
class ResponseWriter : public httpmodel::ResponseWriter {
 public:
  // The status chosen so far.
  [[nodiscard]] virtual int Code() const = 0;
  virtual Result<> Finish() = 0;
};

class Request {
 public:
  virtual ~Request() = default;
  // The request's body, unread: the handler that wants it reads it through its own limit.
  virtual Result<httpmodel::Body> Body() = 0;
  // Releases the body and finishes the response; later calls answer the first call's error.
  virtual Result<> Close() = 0;
  // The request's own headers, which the caller may change before the request is served.
  virtual Result<httpmodel::Header*> Header() = 0;
  virtual Result<std::string> Method() = 0;
  virtual ResponseWriter& Response() = 0;
  virtual Result<std::string> URL() = 0;
  // The context to serve the request under, for a request bound to one.
  [[nodiscard]] virtual std::optional<conc::Context> Context() const { return std::nullopt; }
};

// The context to serve `request` under and what to cancel when done: the request's own context
// (with a cancel that does nothing) when it is bound to one, else a fresh one.
[[nodiscard]] std::pair<conc::Context, conc::CancelFunc> RequestContext(const Request& request);

}  // namespace fenro::internal::assetserver
