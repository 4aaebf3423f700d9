#pragma once

// Answering a request: a handler sets headers on the writer, then writes the status and the body.

#include <functional>
#include <string>
#include <string_view>

#include "framework/internal/httpmodel/header.hpp"
#include "framework/internal/httpmodel/request.hpp"

namespace fenro::internal::httpmodel {

inline constexpr int StatusOK = 200;
inline constexpr int StatusNoContent = 204;
inline constexpr int StatusPartialContent = 206;
inline constexpr int StatusNotModified = 304;
inline constexpr int StatusBadRequest = 400;
inline constexpr int StatusNotFound = 404;
inline constexpr int StatusMethodNotAllowed = 405;
inline constexpr int StatusRequestedRangeNotSatisfiable = 416;
inline constexpr int StatusInternalServerError = 500;
inline constexpr int StatusNotImplemented = 501;
inline constexpr int StatusServiceUnavailable = 503;

// The reason phrase of a status code ("Not Found"), or the empty text for a code without one here.
[[nodiscard]] std::string_view StatusText(int code);

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The headers to send. Changes after WriteHeader (or the first Write) have no effect.
  virtual Header& Headers() = 0;
  // Sends the status and the headers. Only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes, sending status 200 first when no status was sent. Returns the number of
  // bytes taken.
  virtual std::size_t Write(std::string_view data) = 0;
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// A plain-text error reply: the text and a line end, with a UTF-8 plain-text content type and
// content sniffing forbidden.
void Error(ResponseWriter& w, std::string_view text, int code);

// Keeps what a handler answered, for tests and for bridges that forward a complete reply.
class ResponseRecorder final : public ResponseWriter {
 public:
  Header& Headers() override { return pending_; }
  void WriteHeader(int status) override;
  std::size_t Write(std::string_view data) override;

  // The status sent, 200 when only a body was written, 0 when nothing was.
  [[nodiscard]] int Code() const { return code_; }
  [[nodiscard]] bool WroteHeader() const { return wroteHeader_; }
  // The headers as they were when the status went out.
  [[nodiscard]] const Header& SentHeaders() const { return sent_; }
  [[nodiscard]] const std::string& Body() const { return body_; }

 private:
  Header pending_;
  Header sent_;
  int code_ = 0;
  bool wroteHeader_ = false;
  std::string body_;
};

}  // namespace fenro::internal::httpmodel
