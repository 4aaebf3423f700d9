#include "desktop/internal/pagescripts/page_scripts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace koravel::pagescripts {
namespace {

// The bundle as esbuild wrote it, less its last line break, as the program held it uncompressed.
std::string bundleFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(Bundled, InflatesToTheBundlesTheBuildMade) {
  const desktop::pageScripts scripts = bundled();
  const std::string documentStart = bundleFile(KORAVEL_DOCUMENT_START_BUNDLE);
  const std::string bridge = bundleFile(KORAVEL_BRIDGE_BUNDLE);
  ASSERT_GT(bridge.size(), 1000U);
  EXPECT_EQ(scripts.documentStart, documentStart);
  EXPECT_EQ(scripts.bridge, bridge);
}

}  // namespace
}  // namespace koravel::pagescripts
