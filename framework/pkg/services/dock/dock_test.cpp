#include "framework/pkg/services/dock/dock.hpp"

#include <gtest/gtest.h>

#include "framework/pkg/application/core/platform.hpp"

namespace fenro::services::dock {
namespace {

TEST(DockService, APlatformWithoutBadgesSaysSo) {
  auto dock = std::make_shared<DockService>(newUnsupportedDock());
  EXPECT_EQ(dock->ServiceName(), "fenro/pkg/services/dock");
  for (Result<> r : {dock->ServiceStartup(conc::Background(), {}), dock->SetBadge("1"),
                     dock->SetCustomBadge("", {}), dock->RemoveBadge(),
                     dock->KoravelSetWindowBadge(nullptr, "1")}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(errs::Is(r.error(), application::ErrNotSupported()));
    EXPECT_EQ(r.error().Text(), "badges: not supported on this platform");
  }
  EXPECT_EQ(dock->GetBadge(), std::nullopt);
  EXPECT_TRUE(dock->ServiceShutdown().has_value());
}

}  // namespace
}  // namespace fenro::services::dock
