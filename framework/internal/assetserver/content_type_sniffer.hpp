#pragma once

// A response writer that fills in a missing content type from the body's first bytes: it holds
// back up to 512 of them (all that detection reads), names the type when it must send the status,
// and passes everything after straight through.
//
//   contentTypeSniffer sniffer(w);
//   handler(sniffer, request);
//   if (Result<> sent = sniffer.complete(); !sent) log(sent.error());

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

inline constexpr std::size_t sniffedBytes = 512;

class contentTypeSniffer final : public httpmodel::ResponseWriter {
 public:
  explicit contentTypeSniffer(httpmodel::ResponseWriter& rw) : rw_(rw) {}
  contentTypeSniffer(const contentTypeSniffer&) = delete;
  contentTypeSniffer& operator=(const contentTypeSniffer&) = delete;

  // The wrapped writer's.
  httpmodel::Header& Headers() override { return rw_.Headers(); }
  // Only the first status counts; it goes out at once when a content type is already set.
  void WriteHeader(int status) override;
  // Reports every byte taken, held back or passed on; nothing once a write to the wrapped writer
  // fell short.
  std::size_t Write(std::string_view data) override;

  // Sends the status and what is held back. The first failed write, on this and every later call.
  Result<> complete();
  // The status the handler chose; 0 while none.
  [[nodiscard]] int status() const { return status_; }

 private:
  // Names the type (unless one is set) and sends the status, once one was chosen.
  void sniff();
  void fellShort(std::size_t written, std::size_t wanted);

  httpmodel::ResponseWriter& rw_;
  std::string prefix_;
  int status_ = 0;
  bool headerCommitted_ = false;
  bool headerWritten_ = false;
  std::optional<Error> err_;
};

}  // namespace fenro::internal::assetserver
