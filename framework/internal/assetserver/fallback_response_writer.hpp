#pragma once

// A response writer that lets another handler answer instead of a 404: the wrapped handler's
// header changes collect in a copy of their own until its status is known, so a 404's headers
// never reach the real writer, and its body is dropped.

#include <optional>
#include <string_view>

#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"

namespace fenro::internal::assetserver {

class fallbackResponseWriter final : public httpmodel::ResponseWriter {
 public:
  // `rw`, `req` and `fallback` must outlive the writer.
  fallbackResponseWriter(httpmodel::ResponseWriter& rw, const httpmodel::Request& req,
                         const httpmodel::Handler& fallback)
      : rw_(rw), req_(req), fallback_(fallback) {}
  fallbackResponseWriter(const fallbackResponseWriter&) = delete;
  fallbackResponseWriter& operator=(const fallbackResponseWriter&) = delete;

  httpmodel::Header& Headers() override;
  // Only the first status counts: 404 runs the fallback; any other goes out with the headers
  // collected so far.
  void WriteHeader(int status) override;
  // Dropped, though reported as written, once the fallback has answered.
  std::size_t Write(std::string_view data) override;

 private:
  httpmodel::ResponseWriter& rw_;
  const httpmodel::Request& req_;
  const httpmodel::Handler& fallback_;
  std::optional<httpmodel::Header> header_;
  bool direct_ = false;  // the status went out: the real writer's headers from then on
  bool headerWritten_ = false;
  bool complete_ = false;
};

}  // namespace fenro::internal::assetserver
