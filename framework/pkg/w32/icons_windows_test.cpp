/*
 * Runs the icon, bitmap and menu functions against the real system and reads back what it holds
 * afterwards. For icons, lookAt gives the size and the middle pixel; the test images are of one
 * solid colour, so that pixel is enough to tell which image was used. Expected icon sizes come
 * from GetSystemMetrics and not from fixed numbers, because they differ between displays. The menu
 * tests share a fixture that gives each of them a popup menu with one item, and they compare
 * bitmap handles.
 */
#include "framework/pkg/w32/icons_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "framework/pkg/w32/app_icon_windows.hpp"
#include "framework/pkg/w32/image_testing.hpp"
#include "framework/pkg/w32/window_windows.hpp"

namespace fenro::w32 {
namespace {

using ::testing::StartsWith;
using bytes = std::vector<std::uint8_t>;
using colour = std::array<std::uint8_t, 4>;

// What lookAt reads from an icon. The fields stay zero where reading failed, beside the failure
// that lookAt has recorded by then.
struct iconLook {
  int width = 0;
  int height = 0;
  colour centre{};  // blue, green, red, alpha
};

// The size of the icon's colour bitmap and its middle pixel, read back from the system.
iconLook lookAt(HICON icon) {
  ICONINFO info{};
  if (GetIconInfo(icon, &info) == 0) {
    // The ASSERT macros only work in functions that return nothing, so the failure is recorded
    // here and the return is written out.
    ADD_FAILURE() << "GetIconInfo: " << LastError().Text();
    return {};
  }
  // GetIconInfo makes new copies of both bitmaps, which the caller must delete. They get owners
  // before the first return that could leak them.
  const UniqueBitmap colourBitmap(info.hbmColor);
  const UniqueBitmap mask(info.hbmMask);
  BITMAP bitmap{};
  // A black and white icon has only a mask, so the colour bitmap can be null even when GetIconInfo
  // succeeds.
  if (!colourBitmap || GetObjectW(colourBitmap.get(), sizeof(bitmap), &bitmap) == 0) {
    ADD_FAILURE() << "the icon has no colour bitmap";
    return {};
  }
  iconLook look{bitmap.bmWidth, bitmap.bmHeight, {}};
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = bitmap.bmWidth;
  // Negative, so that the rows arrive from the top and the offset worked out below counts from
  // there.
  request.bmiHeader.biHeight = -bitmap.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  bytes pixels(static_cast<std::size_t>(bitmap.bmWidth * bitmap.bmHeight) * 4);
  auto screen = GetDC(nullptr);
  if (!screen || GetDIBits(screen->get(), colourBitmap.get(), 0, bitmap.bmHeight, pixels.data(),
                           &request, DIB_RGB_COLORS) == 0) {
    ADD_FAILURE() << "GetDIBits failed";
    // The size is known by now and is kept; only the centre stays zero.
    return look;
  }
  // Rows before the middle one, plus half a row, at 4 bytes a pixel. For 16 x 16 that is (8 x 16 +
  // 8) x 4 = 544. With an even side it is the pixel just below and to the right of the centre.
  const std::size_t at =
      (static_cast<std::size_t>(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2) * 4;
  std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(at), 4, look.centre.begin());
  return look;
}

// Every program of the build carries the product's icon group under the number the framework
// loads, in each size the system shows it (tray, title bar, taskbar, Explorer).
TEST(Icons, TheExecutableCarriesTheApplicationIconInEachSizeItIsShown) {
  // A null name gives the module of the running program, so the icon is looked up in this test
  // executable itself.
  const HMODULE self = ::GetModuleHandleW(nullptr);
  for (int size : {16, 24, 32, 48, 256}) {
    HANDLE loaded = LoadImageW(self, MAKEINTRESOURCEW(FENRO_APP_ICON_RESOURCE), IMAGE_ICON, size,
                               size, LR_DEFAULTCOLOR);
    ASSERT_NE(loaded, nullptr) << size << ": " << LastError().Text();
    // The icon is loaded without LR_SHARED, so it belongs to the caller and must be destroyed.
    const UniqueIcon icon(static_cast<HICON>(loaded));
    const iconLook look = lookAt(icon.get());
    EXPECT_EQ(look.width, size);
    EXPECT_EQ(look.height, size);
    // The middle is the mark, opaque; a missing alpha channel would read 0 here.
    EXPECT_EQ(look.centre[3], 255) << size;
  }
}

TEST(Icons, PNGBecomesAnIconOfTheSystemSizes) {
  // A PNG holds a single size, so the system has to scale these 20 x 20 pixels to whatever the
  // large and the small size are.
  const auto png = testing::solidPNG(20, 20, {255, 0, 0, 255});
  auto large = CreateLargeHIconFromImage(png);
  ASSERT_TRUE(large) << large.error().Text();
  const iconLook largeLook = lookAt(large->get());
  EXPECT_EQ(largeLook.width, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(largeLook.height, GetSystemMetrics(SM_CYICON));
  // Red, given as red, green, blue, alpha, is read back as blue, green, red, alpha.
  EXPECT_EQ(largeLook.centre, (colour{0, 0, 255, 255}));

  auto small = CreateSmallHIconFromImage(png);
  ASSERT_TRUE(small) << small.error().Text();
  const iconLook smallLook = lookAt(small->get());
  EXPECT_EQ(smallLook.width, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(smallLook.height, GetSystemMetrics(SM_CYSMICON));
}

TEST(Icons, ICOGivesTheImageOfEachSystemSize) {
  // Each size in its own colour, so the icon shows which image was taken; the middle one is a DIB
  // as older ICO files hold them, the others PNG.
  const int smallSide = GetSystemMetrics(SM_CXSMICON);
  const int largeSide = GetSystemMetrics(SM_CXICON);
  // The images below are squares built from one side each, so the system's sizes must be square
  // too. The small and large sides must differ, or two entries would be equally good and the
  // colour would prove nothing.
  ASSERT_EQ(GetSystemMetrics(SM_CYSMICON), smallSide);
  ASSERT_EQ(GetSystemMetrics(SM_CYICON), largeSide);
  ASSERT_LT(smallSide, largeSide);
  // An ICO entry stores a side in one byte, and a stored 0 means 256. Keeping the largest side
  // below 256 makes the cast in side exact.
  ASSERT_LT(largeSide + 16, 256);
  const auto side = [](int size) { return static_cast<std::uint8_t>(size); };
  // With system sizes of 16 and 32 the entries are 16, 32 and 48. The third is larger than either
  // wanted size, so it must not be chosen.
  const std::vector<testing::icoImage> images = {
      {side(smallSide), side(smallSide), 0, 32,
       testing::solidPNG(smallSide, smallSide, {255, 0, 0, 255})},
      {side(largeSide), side(largeSide), 0, 32,
       testing::solidDIB(largeSide, largeSide, {0, 255, 0, 255})},
      {side(largeSide + 16), side(largeSide + 16), 0, 32,
       testing::solidPNG(largeSide + 16, largeSide + 16, {0, 0, 255, 255})},
  };
  const auto ico = testing::makeICO(images);

  auto large = CreateLargeHIconFromImage(ico);
  ASSERT_TRUE(large) << large.error().Text();
  const iconLook largeLook = lookAt(large->get());
  EXPECT_EQ(largeLook.width, largeSide);
  EXPECT_EQ(largeLook.height, largeSide);
  // Green is the DIB in the middle. Its value reads the same in both channel orders.
  EXPECT_EQ(largeLook.centre, (colour{0, 255, 0, 255}));

  auto small = CreateSmallHIconFromImage(ico);
  ASSERT_TRUE(small) << small.error().Text();
  const iconLook smallLook = lookAt(small->get());
  EXPECT_EQ(smallLook.width, smallSide);
  EXPECT_EQ(smallLook.height, smallSide);
  // Red in the system's order, so the small PNG was taken; the blue of the third image would read
  // 255, 0, 0.
  EXPECT_EQ(smallLook.centre, (colour{0, 0, 255, 255}));
}

TEST(Icons, BrokenImageBytesGiveAnErrorAndNoIcon) {
  const auto png = testing::solidPNG(32, 32, {1, 2, 3, 255});
  auto brokenPNG = png;
  // The first 16 bytes are the signature and the first chunk's length and type. The data still
  // counts as a PNG, but everything from the width on is wrong.
  std::fill(brokenPNG.begin() + 16, brokenPNG.end(), 0xEE);
  auto cutDIB = testing::solidDIB(32, 32, {0, 0, 0, 255});
  // Leaves the 40-byte DIB header whole and only 10 bytes after it, far fewer than 32 x 32 pixels
  // need.
  cutDIB.resize(50);
  const std::vector<testing::icoImage> withBrokenPNG = {{32, 32, 0, 32, brokenPNG}};
  // 40 bytes reach past the first chunk, which ends at 33, and stop inside the next one.
  const std::vector<testing::icoImage> withCutPNG = {
      {32, 32, 0, 32, bytes(png.begin(), png.begin() + 40)}};
  const std::vector<testing::icoImage> withCutDIB = {{32, 32, 0, 32, cutDIB}};
  // The directory still promises the 50 bytes of the cut DIB, but the file now holds 49. This must
  // fail on the directory's check, before the system sees any data.
  auto outside = testing::makeICO(withCutDIB);
  outside.pop_back();
  struct Case {
    const char* what;
    bytes input;
    std::string error;  // empty: whatever the system says
  };
  // Rows with a text are refused by iconResourceData. The others pass it, because only the
  // signature or the directory is looked at there, and must then be refused by the system, whose
  // wording is left open.
  const Case cases[] = {
      {"seven bytes", {1, 2, 3, 4, 5, 6, 7}, "invalid file format"},
      {"other format", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "unsupported file format"},
      {"PNG signature only", bytes(png.begin(), png.begin() + 8), ""},
      {"PNG cut short", bytes(png.begin(), png.begin() + png.size() / 2), ""},
      {"PNG with broken chunks", brokenPNG, ""},
      {"ICO of a broken PNG", testing::makeICO(withBrokenPNG), ""},
      {"ICO of a cut PNG", testing::makeICO(withCutPNG), ""},
      {"ICO of a cut DIB", testing::makeICO(withCutDIB), ""},
      {"ICO image outside the file", outside, "ICO image 0 is outside the file"},
  };
  for (const Case& c : cases) {
    // Both functions share one signature, so each row runs through the large and the small size
    // alike.
    for (auto* create : {&CreateLargeHIconFromImage, &CreateSmallHIconFromImage}) {
      auto icon = create(c.input);
      ASSERT_FALSE(icon) << c.what;
      if (!c.error.empty()) {
        EXPECT_EQ(icon.error().Text(), c.error) << c.what;
      }
    }
  }
}

TEST(Bitmaps, ImageBecomesATopDownDIBSection) {
  RGBAImage image(2, 1);
  // One opaque red pixel and one that is fully transparent.
  const bytes rgba = {255, 0, 0, 255, 0, 0, 0, 0};
  std::copy(rgba.begin(), rgba.end(), image.Pix().begin());
  auto bitmap = CreateHBITMAPFromImage(image);
  ASSERT_TRUE(bitmap) << bitmap.error().Text();
  DIBSECTION section{};
  // GetObjectW returns the number of bytes it filled in. It fills a whole DIBSECTION only for a
  // DIB section; for another bitmap it would stop after the BITMAP part.
  ASSERT_EQ(GetObjectW(bitmap->get(), sizeof(section), &section),
            static_cast<int>(sizeof(section)));
  EXPECT_EQ(section.dsBm.bmWidth, 2);
  EXPECT_EQ(section.dsBm.bmHeight, 1);
  EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
  ASSERT_NE(section.dsBm.bmBits, nullptr);
  const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
  // Red moves from the first byte to the third and alpha stays fourth, while the transparent pixel
  // stays all zero.
  EXPECT_EQ(bytes(bits, bits + 8), (bytes{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));

  // The image's top row is the bitmap's top row, as GDI reads it.
  RGBAImage tall(1, 2);
  // Every channel in a row has its own value, so a swapped channel would show as well as a swapped
  // row.
  const bytes twoRows = {1, 2, 3, 255, 5, 6, 7, 255};
  std::copy(twoRows.begin(), twoRows.end(), tall.Pix().begin());
  auto tallBitmap = CreateHBITMAPFromImage(tall);
  ASSERT_TRUE(tallBitmap) << tallBitmap.error().Text();
  auto dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(dc) << dc.error().Text();
  const HGDIOBJ previous = w32::SelectObject(dc->get(), tallBitmap->get());
  EXPECT_EQ(GetPixel(dc->get(), 0, 0), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dc->get(), 0, 1), RGB(5, 6, 7));
  // A bitmap cannot be deleted while it is selected into a device context, so the earlier object
  // goes back before the owners release both.
  static_cast<void>(w32::SelectObject(dc->get(), previous));
}

TEST(Bitmaps, EmptyImageGivesTheSystemsError) {
  // Zero bytes pass the check for too large an image, so it is the system's call that has to
  // refuse this one.
  auto bitmap = CreateHBITMAPFromImage(RGBAImage(0, 0));
  EXPECT_FALSE(bitmap);
}

// Each test gets a new menu whose item has no bitmaps yet. A failed ASSERT in SetUp keeps the test
// body from running on a missing menu.
class MenuIcons : public ::testing::Test {
 protected:
  static constexpr UINT kItem = 7;
  void SetUp() override {
    auto menu = NewPopupMenu();
    ASSERT_TRUE(menu) << menu.error().Text();
    menu_ = std::move(*menu);
    ASSERT_NE(AppendMenuW(menu_.get(), MF_STRING, kItem, L"Item"), 0);
  }
  // The item's unchecked and checked bitmaps.
  std::pair<HBITMAP, HBITMAP> itemBitmaps() {
    MENUITEMINFOW info{};
    // The system checks this size to tell which form of the structure it was given, so it must be
    // set before the call.
    info.cbSize = sizeof(info);
    info.fMask = MIIM_CHECKMARKS;
    // FALSE makes kItem an identifier and not a position. EXPECT is used because the function
    // returns a value; after a failure both handles are null.
    EXPECT_NE(GetMenuItemInfoW(menu_.get(), kItem, FALSE, &info), 0);
    return {info.hbmpUnchecked, info.hbmpChecked};
  }
  UniqueMenu menu_;
  const bytes first_ = testing::solidPNG(13, 13, {255, 0, 0, 255});
  const bytes second_ = testing::solidPNG(13, 13, {0, 255, 0, 255});
};

TEST_F(MenuIcons, OneImageServesBothStates) {
  auto made = SetMenuIcons(menu_.get(), kItem, first_, {});
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_EQ(made->size(), 1U);
  // Only one bitmap was made, so the same handle must stand for both states.
  EXPECT_EQ(itemBitmaps(), std::pair(made->front().get(), made->front().get()));
}

TEST_F(MenuIcons, TwoImagesOneForEachState) {
  auto made = SetMenuIcons(menu_.get(), kItem, first_, second_);
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_EQ(made->size(), 2U);
  EXPECT_EQ(itemBitmaps(), std::pair((*made)[0].get(), (*made)[1].get()));
}

TEST_F(MenuIcons, FailuresSetNothing) {
  // A checked image alone is not enough, even a valid one: the unchecked image is required and is
  // tested first.
  auto none = SetMenuIcons(menu_.get(), kItem, {}, second_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "invalid unchecked bitmap");

  // 30 bytes keep the signature but end inside the first chunk, which runs to byte 33.
  const bytes broken(first_.begin(), first_.begin() + 30);
  auto brokenFirst = SetMenuIcons(menu_.get(), kItem, broken, second_);
  ASSERT_FALSE(brokenFirst);
  EXPECT_THAT(brokenFirst.error().Text(), StartsWith("png: "));
  auto brokenSecond = SetMenuIcons(menu_.get(), kItem, first_, broken);
  ASSERT_FALSE(brokenSecond);
  EXPECT_THAT(brokenSecond.error().Text(), StartsWith("png: "));
  // Checked after all three failures. In the last one the first bitmap had already been made, and
  // the item must still have none, since the menu is only touched once both images are ready.
  EXPECT_EQ(itemBitmaps(), std::pair(HBITMAP{}, HBITMAP{}));

  // An item the menu does not have: the system refuses, which must not read as success.
  auto noItem = SetMenuIcons(menu_.get(), kItem + 1, first_, {});
  EXPECT_FALSE(noItem);
}

}  // namespace
}  // namespace fenro::w32
