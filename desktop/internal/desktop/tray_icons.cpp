/*
 * Chooses between two PNG byte arrays by the unread flag and hands back a view without copying.
 */
#include "desktop/internal/desktop/tray_icons.hpp"

#include "desktop/internal/desktop/tray_icon_png.hpp"
#include "desktop/internal/desktop/tray_icon_unread_png.hpp"

namespace koravel::desktop {

std::span<const std::uint8_t> trayPicture(bool unread) {
  if (unread) return trayIconUnreadPNG;
  return trayIconPNG;
}

}  // namespace koravel::desktop
