#pragma once

// Icons and bitmaps from the image bytes the application carries: icons of the system's small or
// large size from PNG or ICO bytes, and top-down 32-bit DIB sections, which menus show beside an
// item's text. Every handle comes back in its owner.

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "framework/pkg/errs/errs.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/image.hpp"

namespace fenro::w32 {

// Icons of the small (SM_CXSMICON x SM_CYSMICON) and the large (SM_CXICON x SM_CYICON) system
// size, from PNG bytes or the best image of ICO bytes.
[[nodiscard]] Result<UniqueIcon> CreateSmallHIconFromImage(std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<UniqueIcon> CreateLargeHIconFromImage(std::span<const std::uint8_t> bytes);

// One icon or cursor image (a DIB as ICO files hold it, or PNG data) scaled to width x height.
[[nodiscard]] Result<UniqueIcon> CreateIconFromResourceEx(std::span<const std::uint8_t> data,
                                                          bool icon, DWORD version, int width,
                                                          int height, UINT flags);

// The screen's bits per pixel; 32 when it cannot be read.
[[nodiscard]] int currentDisplayBitDepth();

// A top-down 32-bit DIB section holding the image's pixels.
[[nodiscard]] Result<UniqueBitmap> CreateHBITMAPFromImage(const RGBAImage& image);

// The bitmaps a menu item shows for its unchecked and checked states. The menu does not own them.
[[nodiscard]] Result<> SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked,
                                          HBITMAP checked);

// Sets the item's state bitmaps from PNG bytes: the first image for the unchecked state, the
// second for the checked one, or the first for both when there is no second (empty bytes). The
// bitmaps made come back to be kept until the item's images change or the menu is destroyed.
[[nodiscard]] Result<std::vector<UniqueBitmap>> SetMenuIcons(
    HMENU menu, UINT itemID, std::span<const std::uint8_t> unchecked,
    std::span<const std::uint8_t> checked);

}  // namespace fenro::w32
