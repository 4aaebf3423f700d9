#pragma once

// The tray's two pictures, 64 by 64 PNG in the application icon's look (the light mark on its dark
// rounded square): the mark alone, and the mark with an orange dot in its upper right corner for
// while anything is unread.

#include <cstdint>
#include <span>

namespace koravel::desktop {

[[nodiscard]] std::span<const std::uint8_t> trayPicture(bool unread);

}  // namespace koravel::desktop
