#pragma once

// The response writer of a request served under a context: once the context has ended (the page
// gave the request up) the answer is dropped, reported as written, and Finish leaves the browser
// side to the request's Close.

#include <string_view>
#include <utility>

#include "framework/internal/assetserver/webview_request.hpp"
#include "framework/pkg/conc/context.hpp"

namespace fenro::internal::assetserver {

class requestContextResponseWriter final : public ResponseWriter {
 public:
  requestContextResponseWriter(ResponseWriter& rw, conc::Context ctx)
      : rw_(rw), ctx_(std::move(ctx)) {}

  httpmodel::Header& Headers() override { return rw_.Headers(); }
  void WriteHeader(int status) override {
    if (!done()) rw_.WriteHeader(status);
  }
  std::size_t Write(std::string_view data) override {
    return done() ? data.size() : rw_.Write(data);
  }
  [[nodiscard]] int Code() const override { return rw_.Code(); }
  Result<> Finish() override { return done() ? Result<>() : rw_.Finish(); }

 private:
  [[nodiscard]] bool done() const { return ctx_.Err().has_value(); }

  ResponseWriter& rw_;
  conc::Context ctx_;
};

}  // namespace fenro::internal::assetserver
