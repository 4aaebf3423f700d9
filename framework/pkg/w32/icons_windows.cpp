/*
 * Turns image bytes into icons and bitmaps held by owners. For an icon, iconOfSystemSize reads the
 * system's size, lets iconResourceData pick the bytes for it and passes them to
 * CreateIconFromResourceEx. For a menu, SetMenuIcons decodes PNG bytes, copies the pixels into DIB
 * sections and only then touches the menu item. A failed step comes back as an error, and the
 * owners release what was made before it.
 */
#include "framework/pkg/w32/icons_windows.hpp"

#include <limits>

#include "framework/pkg/w32/icons.hpp"
#include "framework/pkg/w32/procs_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {
namespace {

// Version 3 of the icon resource format, the only one the system reads.
constexpr DWORD kIconResourceVersion = 0x00030000;

Result<UniqueIcon> iconOfSystemSize(std::span<const std::uint8_t> bytes, int widthMetric,
                                    int heightMetric) {
  const int width = GetSystemMetrics(widthMetric);
  const int height = GetSystemMetrics(heightMetric);
  auto data = iconResourceData(bytes, width, height, currentDisplayBitDepth);
  if (!data) return std::unexpected(std::move(data.error()));
  // LR_DEFAULTSIZE only matters for a width or height of 0, so it takes effect just when a metric
  // could not be read.
  return CreateIconFromResourceEx(*data, true, kIconResourceVersion, width, height, LR_DEFAULTSIZE);
}

Result<UniqueBitmap> bitmapFromPNG(std::span<const std::uint8_t> bytes) {
  auto image = pngToImage(bytes);
  if (!image) return std::unexpected(std::move(image.error()));
  // The pixels are copied into the bitmap, so the decoded image may go when this returns.
  return CreateHBITMAPFromImage(*image);
}

}  // namespace

Result<UniqueIcon> CreateSmallHIconFromImage(std::span<const std::uint8_t> bytes) {
  return iconOfSystemSize(bytes, SM_CXSMICON, SM_CYSMICON);
}

Result<UniqueIcon> CreateLargeHIconFromImage(std::span<const std::uint8_t> bytes) {
  return iconOfSystemSize(bytes, SM_CXICON, SM_CYICON);
}

Result<UniqueIcon> CreateIconFromResourceEx(std::span<const std::uint8_t> data, bool icon,
                                            DWORD version, int width, int height, UINT flags) {
  // The system takes the length as a DWORD. Without this check the cast below would cut a longer
  // one short without a word.
  if (data.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(Error("icon resource is too large"));
  }
  // The system only reads the data; its declaration predates const.
  HICON made =
      procCreateIconFromResourceEx(const_cast<PBYTE>(data.data()), static_cast<DWORD>(data.size()),
                                   icon ? TRUE : FALSE, version, width, height, flags);
  // Read at once, before another system call can replace the thread's error code.
  if (made == nullptr) return std::unexpected(LastError());
  return UniqueIcon(made);
}

int currentDisplayBitDepth() {
  auto screen = GetDC(nullptr);
  if (!screen) return 32;
  // A pixel's bits may be spread over several planes, so the depth is the product: 32 bits on 1
  // plane give 32, and 1 bit on 4 planes gives 4.
  const int depth =
      w32::GetDeviceCaps(screen->get(), BITSPIXEL) * w32::GetDeviceCaps(screen->get(), PLANES);
  return depth > 0 ? depth : 32;
}

Result<UniqueBitmap> CreateHBITMAPFromImage(const RGBAImage& image) {
  const std::span<const std::uint8_t> pixels = image.Pix();
  // Keeps the cast to biSizeImage exact. At 4 bytes a pixel, 32768 x 32768 is 2^32 bytes, one more
  // than a DWORD holds.
  if (pixels.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(
        errs::Errorf("image of {}x{} is too large for a bitmap", image.Width(), image.Height()));
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.Width();
  // Negative: the rows run from the top, as the image's do.
  info.bmiHeader.biHeight = -image.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
  void* bits = nullptr;
  // No device context is needed, since DIB_RGB_COLORS uses no palette of one. With no section
  // handle given, the system allocates the pixel memory and frees it with the bitmap.
  HBITMAP bitmap = procCreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return std::unexpected(LastError());
  UniqueBitmap owned(bitmap);
  // Rows of a DIB are padded to 4 bytes. At 32 bits a pixel they need no padding, so the section's
  // memory is exactly as long as the image's pixels.
  copyToBGRA(image, std::span(static_cast<std::uint8_t*>(bits), pixels.size()));
  return owned;
}

Result<> SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked,
                            HBITMAP checked) {
  // A refusal is a failure even when the system left no error code behind.
  if (procSetMenuItemBitmaps(menu, position, flags, unchecked, checked) == 0) {
    return std::unexpected(LastError());
  }
  return {};
}

Result<std::vector<UniqueBitmap>> SetMenuIcons(HMENU menu, UINT itemID,
                                               std::span<const std::uint8_t> unchecked,
                                               std::span<const std::uint8_t> checked) {
  if (unchecked.empty()) return std::unexpected(Error("invalid unchecked bitmap"));
  std::vector<UniqueBitmap> made;
  auto first = bitmapFromPNG(unchecked);
  if (!first) return std::unexpected(std::move(first.error()));
  made.push_back(std::move(*first));
  if (!checked.empty()) {
    // On failure the first bitmap goes with `made`.
    auto second = bitmapFromPNG(checked);
    if (!second) return std::unexpected(std::move(second.error()));
    made.push_back(std::move(*second));
  }
  // With one bitmap, front and back are the same and serve both states; with two, back is the
  // checked one. MF_BYCOMMAND makes the system take itemID as the item's identifier and not as its
  // position.
  if (auto set = w32::SetMenuItemBitmaps(menu, itemID, MF_BYCOMMAND, made.front().get(),
                                         made.back().get());
      !set) {
    return std::unexpected(std::move(set.error()));
  }
  return made;
}

}  // namespace fenro::w32
