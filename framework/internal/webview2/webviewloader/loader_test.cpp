/*
 * Checks two tables the runtime search rests on: which errors count as "nothing here, try the next
 * place", and in which order the release channels are tried. A wrong row in either would make the
 * search stop too early or pick another runtime.
 */
#include "framework/internal/webview2/webviewloader/loader.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/w32/system_error.hpp"

namespace fenro::internal::webview2::webviewloader {
namespace {

TEST(MapFindErr, OnlyMissingThingsBecomeNotFound) {
  const struct {
    Error err;
    bool notFound;
  } cases[] = {
      {w32::NewSystemError(2), true},   // file
      {w32::NewSystemError(3), true},   // path
      {w32::NewSystemError(53), true},  // network path
      {errs::Wrapf(w32::NewSystemError(3), "opening key"), true},
      {w32::NewSystemError(5), false},  // access denied ends the search
      {w32::NewSystemError(0), false},
      {Error("unexpected key value type"), false},
  };
  for (const auto& c : cases) {
    const Error mapped = mapFindErr(c.err);
    EXPECT_EQ(errs::Is(mapped, errRuntimeNotFound()), c.notFound) << c.err.Text();
    // An error that is not about something missing must come back as the same error, so the search
    // can report the real cause.
    if (!c.notFound) {
      EXPECT_TRUE(mapped.SameAs(c.err)) << c.err.Text();
    }
  }
}

// findInstalledClientDll walks this array forwards, or backwards when canary is preferred, so both
// ends matter.
TEST(ReleaseChannels, StableFirstCanaryLast) {
  ASSERT_EQ(releaseChannels.size(), 4u);
  EXPECT_EQ(releaseChannels[0].name, "");
  EXPECT_EQ(releaseChannels[0].guid, "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}");
  EXPECT_EQ(releaseChannels[1].name, "beta");
  EXPECT_EQ(releaseChannels[2].name, "dev");
  EXPECT_EQ(releaseChannels[3].name, "canary");
  EXPECT_EQ(releaseChannels[3].guid, "{65C35B14-6C1D-4122-AC46-7148CC9D6497}");
}

}  // namespace
}  // namespace fenro::internal::webview2::webviewloader
