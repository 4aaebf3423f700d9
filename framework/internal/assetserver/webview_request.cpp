/*
 * Picks the context a request is served under, paired with a cancel the caller can call either
 * way.
 */
#include "framework/internal/assetserver/webview_request.hpp"

namespace fenro::internal::assetserver {

std::pair<conc::Context, conc::CancelFunc> RequestContext(const Request& request) {
  if (std::optional<conc::Context> ctx = request.Context()) return {*ctx, [] {}};
  return conc::WithCancel(conc::Background());
}

}  // namespace fenro::internal::assetserver
