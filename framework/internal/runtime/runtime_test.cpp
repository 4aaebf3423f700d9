/*
 * Compares the whole text Core returns with what is expected, for flags that are absent, present
 * and impossible to write. kHead and kTail hold the fixed statements on either side of the
 * optional flags assignment, so the tests that pass flags put that one statement, or nothing,
 * between them.
 */
#include "framework/internal/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::runtime {
namespace {

const std::string kHead =
    "window._fenro=window._fenro||{};window._fenro.flags=window._fenro.flags||{};"
    "window.fenro=window.fenro||{};";
const std::string kTail =
    "window._fenro.invoke=window.chrome.webview.postMessage;"
    R"(window._fenro.environment={"OS":"windows","Arch":"amd64","Debug":false};)"
    R"(Promise.resolve().then(function(){window.dispatchEvent(new Event("fenro:runtime-config-ready"));});)";

TEST(Core, WithoutFlagsHasNoFlagsStatement) {
  // Written out in full rather than built from kHead and kTail, so this case also pins down where
  // those two meet.
  EXPECT_EQ(Core({}),
            "window._fenro=window._fenro||{};window._fenro.flags=window._fenro.flags||{};"
            "window.fenro=window.fenro||{};window._fenro.invoke=window.chrome.webview.postMessage;"
            "window._fenro.environment={\"OS\":\"windows\",\"Arch\":\"amd64\",\"Debug\":false};"
            "Promise.resolve().then(function(){window.dispatchEvent(new "
            "Event(\"fenro:runtime-config-ready\"));});");
}

TEST(Core, FlagsStandBetweenTheHeadAndTheInvokeStatement) {
  EXPECT_EQ(Core({{"frameless", true}}),
            kHead + R"(window._fenro.flags={"frameless":true};)" + kTail);
  // std::map sorts by key, so zoom, app, ids come out as app, ids, zoom. The quote inside the name
  // has to stay escaped for the script to parse.
  EXPECT_EQ(
      Core({{"zoom", 1.5}, {"app", {{"name", "a\"b"}}}, {"ids", {1, 2}}}),
      kHead + R"(window._fenro.flags={"app":{"name":"a\"b"},"ids":[1,2],"zoom":1.5};)" + kTail);
}

TEST(Core, FlagsThatCannotBeWrittenAreLeftOut) {
  // A lone 0xFF byte is not valid UTF-8, so it has no JSON text; the whole assignment goes, not
  // just its value.
  EXPECT_EQ(Core({{"name", "\xff"}}), kHead + kTail);
}

}  // namespace
}  // namespace fenro::internal::runtime
