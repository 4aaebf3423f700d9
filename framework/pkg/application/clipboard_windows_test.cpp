#include <gtest/gtest.h>

#include "framework/pkg/application/app_testing.hpp"
#include "framework/pkg/application/windows_app_windows.hpp"

namespace fenro::application {
namespace {

using textRead = std::pair<std::string, bool>;

// The platform clipboard that the Windows platform installs, with everything else left as it was.
std::function<std::unique_ptr<clipboardImpl>()> windowsPlatformClipboard() {
  platformFactories saved = factories();
  installWindowsPlatform();
  auto made = factories().newPlatformClipboard;
  factories() = saved;
  return made;
}

TEST(WindowsClipboard, TheManagerReachesTheSystemClipboard) {
  platformFactories saved = factories();
  testing::runningApp r(Options{});
  factories().newPlatformClipboard = windowsPlatformClipboard();
  r.start();

  EXPECT_TRUE(r.app->Clipboard.SetText("über ✓"));
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("über ✓", true));
  // Refused, and the old text is gone: the system clipboard was emptied first.
  EXPECT_FALSE(r.app->Clipboard.SetText(std::string("a\0b", 3)));
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("", false));
  factories() = saved;
}

}  // namespace
}  // namespace fenro::application
