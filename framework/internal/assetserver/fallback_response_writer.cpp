/*
 * Holds back the wrapped handler's headers until WriteHeader decides between the real writer and
 * the fallback. A Write without a status counts as 200, so it settles the choice too.
 */
#include "framework/internal/assetserver/fallback_response_writer.hpp"

namespace fenro::internal::assetserver {

httpmodel::Header& fallbackResponseWriter::Headers() {
  if (direct_) return rw_.Headers();
  if (!header_) header_ = rw_.Headers();
  return *header_;
}

void fallbackResponseWriter::WriteHeader(int status) {
  if (headerWritten_) return;
  headerWritten_ = true;
  if (status == httpmodel::StatusNotFound) {
    // Copied before the fallback runs, so that Headers called later by the wrapped handler gives
    // this copy and not the headers the fallback answered with.
    if (!header_) header_ = rw_.Headers();
    complete_ = true;
    fallback_(rw_, req_);
    return;
  }
  // The whole collected set, so that a header the handler removed stays removed.
  if (header_) rw_.Headers() = *header_;
  direct_ = true;
  rw_.WriteHeader(status);
}

std::size_t fallbackResponseWriter::Write(std::string_view data) {
  if (complete_) return data.size();
  if (!headerWritten_) WriteHeader(httpmodel::StatusOK);
  return rw_.Write(data);
}

}  // namespace fenro::internal::assetserver
