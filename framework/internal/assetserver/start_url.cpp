/*
 * Turns a window's URL option into the address to open, by parsing it and, unless it has a scheme,
 * resolving it against the asset host.
 */
#include "framework/internal/assetserver/start_url.hpp"

#include "framework/internal/url/url.hpp"

namespace fenro::internal::assetserver {

Result<std::string> GetStartURL(std::string_view address) {
  if (address.empty()) return std::string(BaseURL);
  const Result<url::parsedURL> reference = url::parseURL(address);
  if (!reference) return std::unexpected(errs::Wrapf(reference.error(), "error parsing URL"));
  if (!reference->Scheme.empty()) return std::string(address);
  const Result<url::parsedURL> base = url::parseURL(BaseURL);
  return url::resolveReference(*base, *reference).String();
}

}  // namespace fenro::internal::assetserver
