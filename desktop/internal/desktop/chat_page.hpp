#pragma once

// Which address is the service's chat page, the one page that may open in a window of its own.

#include <string_view>

namespace koravel::desktop {

// Whether the address's path, without its leading and trailing "/", is two segments of which the
// second is "chat" ("/acme/chat", "/acme/chat/"; not "/chat" or "/acme/chat/42"). An address that
// does not parse is not.
[[nodiscard]] bool chatURL(std::string_view address);

}  // namespace koravel::desktop
