/*
 * Checks which runtime versions turn on HasNativeDrag and how the capability record is written as
 * JSON. The version table covers both sides of the threshold and unreadable text, and the JSON
 * tests cover member order, escaping and text that cannot be encoded.
 */
#include "framework/internal/capabilities/capabilities.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::capabilities {
namespace {

TEST(Capabilities, NativeDragFromRuntime113) {
  struct Case {
    std::string version;
    bool want;
  };
  const Case cases[] = {
      {"112.0.1722.58", false},
      {"113.0.1774.35", true},
      {"113.0.0.0", true},
      {"120.0.2210.91 beta", true},
      {"", false},
      {"unknown", false},
      {"113.0.0.0.1", false},
  };
  for (const auto& c : cases) {
    const Capabilities caps = NewCapabilities(c.version);
    EXPECT_EQ(caps.HasNativeDrag, c.want) << '"' << c.version << '"';
    EXPECT_EQ(caps.GTKVersion, 0) << c.version;
    EXPECT_EQ(caps.WebKitVersion, "") << c.version;
  }
}

TEST(Capabilities, AsBytesWritesTheRecordInOrder) {
  EXPECT_EQ(NewCapabilities("113.0.1774.35").AsBytes(),
            R"({"HasNativeDrag":true,"GTKVersion":0,"WebKitVersion":""})");
  Capabilities other{false, 3, "2.42 \"x\""};
  EXPECT_EQ(other.AsBytes(),
            R"({"HasNativeDrag":false,"GTKVersion":3,"WebKitVersion":"2.42 \"x\""})");
}

TEST(Capabilities, AsBytesGivesAnEmptyObjectWhenWritingFails) {
  // The bytes 0xff and 0xfe never occur in UTF-8, so dump throws and AsBytes falls back to the
  // empty object.
  Capabilities bad{true, 0, "\xff\xfe"};
  EXPECT_EQ(bad.AsBytes(), "{}");
}

}  // namespace
}  // namespace fenro::internal::capabilities
