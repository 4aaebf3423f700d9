/*
 * Supplies reason phrases, the plain-text error reply and a writer that keeps a reply in memory.
 * The recorder separates the headers being edited from those sent: the first WriteHeader copies
 * one to the other, and later edits no longer reach the reply.
 */
#include "framework/internal/httpmodel/response.hpp"

namespace fenro::internal::httpmodel {

std::string_view StatusText(int code) {
  switch (code) {
    case StatusOK:
      return "OK";
    case StatusNoContent:
      return "No Content";
    case StatusPartialContent:
      return "Partial Content";
    case StatusNotModified:
      return "Not Modified";
    case StatusBadRequest:
      return "Bad Request";
    case StatusNotFound:
      return "Not Found";
    case StatusMethodNotAllowed:
      return "Method Not Allowed";
    case StatusRequestedRangeNotSatisfiable:
      return "Requested Range Not Satisfiable";
    case StatusInternalServerError:
      return "Internal Server Error";
    case StatusNotImplemented:
      return "Not Implemented";
    case StatusServiceUnavailable:
      return "Service Unavailable";
    default:
      return {};
  }
}

void Error(ResponseWriter& w, std::string_view text, int code) {
  auto& h = w.Headers();
  // A body length or type set for the reply that failed would describe the wrong body.
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  // The headers must be complete before this call, which fixes them.
  w.WriteHeader(code);
  std::string body(text);
  body.push_back('\n');
  w.Write(body);
}

void ResponseRecorder::WriteHeader(int status) {
  if (wroteHeader_) return;
  wroteHeader_ = true;
  code_ = status;
  // A copy, so a handler still holding the reference from Headers() cannot alter what was sent.
  sent_ = pending_;
}

std::size_t ResponseRecorder::Write(std::string_view data) {
  // Must run before the body is stored, so that a reply with a body has a status and headers.
  if (!wroteHeader_) WriteHeader(StatusOK);
  body_.append(data);
  return data.size();
}

}  // namespace fenro::internal::httpmodel
