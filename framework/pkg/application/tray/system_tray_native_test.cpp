#include "framework/pkg/application/tray/system_tray_native.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::application {
namespace {

TEST(TrayTip, IsCutAtACharacterBoundaryWithinTheShellsRoom) {
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units
  struct tipCase {
    std::string text;
    std::u16string want;
  };
  const tipCase cases[] = {
      {"Koravel", u"Koravel"},
      {"", u""},
      {std::string(200, 'a'), std::u16string(127, u'a')},
      {std::string(127, 'b'), std::u16string(127, u'b')},
      // 64 pairs are 128 units: the 64th pair would be cut in half, so it goes whole.
      {[&] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += clef;
         return s;
       }(),
       [] {
         std::u16string s;
         for (int i = 0; i < 63; ++i) s += u"\U0001D11E";
         return s;
       }()},
      // A pair that ends exactly on the last unit stays.
      {std::string(125, 'c') + clef + "d", std::u16string(125, u'c') + u"\U0001D11E"},
      {std::string("a\0b", 3), u"ab"},
  };
  for (const tipCase& c : cases) {
    EXPECT_EQ(trayTip(c.text), c.want) << c.text.size() << " bytes";
  }
}

TEST(AttachedWindowPosition, LiesAgainstTheTaskbarCentredOnTheIconWhereItFits) {
  // A 1920 by 1080 primary screen and, to its right, a second one of 1280 by 1024 with the
  // taskbar at its bottom (40 pixels): its work area ends at 984.
  const Rect secondWork{1920, 0, 1280, 984};
  const Size window{300, 400};
  struct placementCase {
    const char* name;
    attachedWindowSituation situation;
    Point want;
  };
  const placementCase cases[] = {
      {"bottom, centred over the icon",
       {secondWork, window, Rect{2500, 990, 24, 24}, 3, 10},
       {2500 + 12 - 150, 984 - 400 - 10}},
      {"bottom, an icon near the right edge keeps the window inside",
       {secondWork, window, Rect{3180, 990, 24, 24}, 3, 10},
       {3200 - 300 - 10, 574}},
      {"bottom, an icon off the taskbar puts it in the corner",
       {secondWork, window, std::nullopt, 3, 0},
       {3200 - 300, 984 - 400}},
      {"bottom, an icon near the left edge keeps the window on its own screen",
       {secondWork, window, Rect{1925, 990, 24, 24}, 3, 10},
       {1920 + 10, 574}},
      {"top", {{0, 40, 1920, 1040}, window, Rect{1000, 8, 24, 24}, 1, 5}, {1012 - 150, 45}},
      {"left", {{48, 0, 1872, 1080}, window, Rect{12, 500, 24, 24}, 0, 0}, {48, 512 - 200}},
      {"left, an icon low down keeps the window above the work area's end",
       {{48, 0, 1872, 1080}, window, Rect{12, 1000, 24, 24}, 0, 0},
       {48, 680}},
      {"right, an icon high up keeps the window below the work area's top",
       {{0, 0, 1872, 1080}, window, Rect{1884, 100, 24, 24}, 2, 4},
       {1568, 4}},
      {"an unknown edge",
       {{0, 0, 1920, 1040}, window, Rect{1800, 1050, 24, 24}, 7, 0},
       {1620, 640}},
  };
  for (const placementCase& c : cases) {
    EXPECT_EQ(attachedWindowPosition(c.situation), c.want) << c.name;
  }
}

}  // namespace
}  // namespace fenro::application
