/*
 * Decides from the parsed path alone whether an address is a chat page.
 */
#include "desktop/internal/desktop/chat_page.hpp"

#include "framework/internal/url/url.hpp"

namespace koravel::desktop {

bool chatURL(std::string_view address) {
  auto parsed = fenro::internal::url::parseURL(address);
  if (!parsed) return false;
  std::string_view path = parsed->Path;
  const auto first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return false;
  // "//acme/chat//" has its first other character at 2 and its last at 10, leaving the 9
  // characters "acme/chat".
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  const auto slash = path.find('/');
  return slash != std::string_view::npos && path.substr(slash + 1) == "chat";
}

}  // namespace koravel::desktop
