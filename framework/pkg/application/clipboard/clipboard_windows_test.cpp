#include <gtest/gtest.h>

#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {
namespace {

using textRead = std::pair<std::string, bool>;

// The clipboard of the Windows platform, in the test platform's slot.
std::function<std::unique_ptr<clipboardImpl>()> windowsPlatformClipboard() {
  return [] {
    auto made = windowsPlatform()->newClipboard();
    EXPECT_TRUE(made) << made.error().Text();
    return made ? std::move(*made) : nullptr;
  };
}

TEST(WindowsClipboard, TheManagerReachesTheSystemClipboard) {
  testing::platformParts saved = testing::parts();
  testing::runningApp r(Options{});
  testing::parts().newPlatformClipboard = windowsPlatformClipboard();
  r.start();

  EXPECT_TRUE(r.app->Clipboard.SetText("über ✓"));
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("über ✓", true));
  // Refused, and the old text is gone: the system clipboard was emptied first.
  EXPECT_FALSE(r.app->Clipboard.SetText(std::string("a\0b", 3)));
  EXPECT_EQ(r.app->Clipboard.Text(), textRead("", false));
  testing::parts() = saved;
}

}  // namespace
}  // namespace fenro::application
