#include "framework/pkg/application/page_bridge/runtime/page_runtime.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace fenro::application {
namespace {

TEST(PageRuntimeScript, IsTheModuleTheBuildBundled) {
  std::ifstream in(FENRO_PAGE_RUNTIME_BUNDLE, std::ios::binary);
  ASSERT_TRUE(in) << FENRO_PAGE_RUNTIME_BUNDLE;
  std::string bundle((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // esbuild ends the file with a line break that the compiled-in text leaves out.
  while (!bundle.empty() && (bundle.back() == '\n' || bundle.back() == '\r')) bundle.pop_back();
  ASSERT_GT(bundle.size(), 1000U);
  EXPECT_TRUE(PageRuntimeScript() == bundle);
  // Asked again, the same text from the same place: it is inflated once.
  EXPECT_EQ(PageRuntimeScript().data(), PageRuntimeScript().data());
}

}  // namespace
}  // namespace fenro::application
