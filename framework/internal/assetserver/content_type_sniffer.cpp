/*
 * Moves a response through three states: no status chosen, status chosen but held back, status
 * sent. Write collects bytes in prefix_ until the type can be named, then passes later ones on.
 * The owner must call complete() after the handler, or a short body and its status never leave.
 * The first short write stays in err_ and stops all further output.
 */
#include "framework/internal/assetserver/content_type_sniffer.hpp"

#include <algorithm>

#include "framework/internal/httpmodel/content.hpp"

namespace fenro::internal::assetserver {

void contentTypeSniffer::WriteHeader(int status) {
  if (headerCommitted_) return;
  status_ = status;
  headerCommitted_ = true;
  if (rw_.Headers().Has("Content-Type")) {
    rw_.WriteHeader(status);
    headerWritten_ = true;
  }
}

std::size_t contentTypeSniffer::Write(std::string_view data) {
  if (err_) return 0;
  if (!headerCommitted_) WriteHeader(httpmodel::StatusOK);
  if (headerWritten_) {
    const std::size_t written = rw_.Write(data);
    if (written < data.size()) fellShort(written, data.size());
    return written;
  }
  if (data.empty()) return 0;
  // Cannot underflow, since a full prefix is sent at once. With 500 bytes held and 100 arriving,
  // 12 are taken, 512 go out and the other 88 follow directly.
  const std::size_t taken = std::min(sniffedBytes - prefix_.size(), data.size());
  // A first write that fills the sniffed bytes alone is held back whole and sent as it is.
  const std::size_t kept = prefix_.empty() && data.size() >= sniffedBytes ? data.size() : taken;
  prefix_.append(data.substr(0, kept));
  if (prefix_.size() < sniffedBytes) return data.size();
  if (!complete()) return 0;
  const std::string_view rest = data.substr(kept);
  if (rest.empty()) return data.size();
  const std::size_t written = rw_.Write(rest);
  if (written < rest.size()) fellShort(written, rest.size());
  return kept + written;
}

void contentTypeSniffer::sniff() {
  if (!headerCommitted_ || headerWritten_) return;
  // Checked again because the handler may have set a type after choosing its status.
  if (!rw_.Headers().Has("Content-Type")) {
    rw_.Headers().Set("Content-Type", httpmodel::DetectContentType(prefix_));
  }
  rw_.WriteHeader(status_);
  headerWritten_ = true;
}

Result<> contentTypeSniffer::complete() {
  if (err_) return std::unexpected(*err_);
  sniff();
  if (headerWritten_ && !prefix_.empty()) {
    const std::size_t written = rw_.Write(prefix_);
    const std::size_t wanted = prefix_.size();
    // Drops what was sent, so calling complete() again does not send it twice.
    prefix_.erase(0, written);
    if (written < wanted) {
      fellShort(written, wanted);
      return std::unexpected(*err_);
    }
  }
  return {};
}

void contentTypeSniffer::fellShort(std::size_t written, std::size_t wanted) {
  if (!err_) err_ = errs::Errorf("short write: {} of {} bytes", written, wanted);
}

}  // namespace fenro::internal::assetserver
