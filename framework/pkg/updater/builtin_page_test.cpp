/*
 * Checks the composed updater page as plain text, without a browser. The first test looks at the
 * built-in page for what must and must not be in it, and the second compares whole pages for each
 * mix of HTML and CSS.
 */
#include "framework/pkg/updater/builtin_page.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::updater {
namespace {

TEST(BuiltinPage, IsOneDocumentWithItsControllerInline) {
  std::string page = composeHTML(nullptr);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>Software Update</title>"), std::string::npos);
  // A marker still present would mean the controller script was never put in.
  EXPECT_EQ(page.find("<!--fenro:updater:controller-->"), std::string::npos);
  EXPECT_NE(page.find("fenro:updater:window:ready"), std::string::npos);
  // It loads nothing else.
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

TEST(BuiltinPage, APageOrStyleOfTheProductsOwn) {
  const std::string builtin = composeHTML(nullptr);
  struct Case {
    const char* name;
    BuiltinWindow window;
    std::string want;
  };
  std::string styled = builtin;
  // The 7 is the length of "</head>", which the replacement puts back after the style.
  styled.replace(styled.find("</head>"), 7, "<style>body{color:red}</style>\n</head>");
  std::vector<Case> cases{
      {"neither", {}, builtin},
      {"its own page, the style ignored",
       {.HTML = "<p>mine</p></head>", .CSS = "body{color:red}"},
       "<p>mine</p></head>"},
      {"a style before the first end of the head", {.CSS = "body{color:red}"}, styled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composeHTML(&c.window), c.want);
  }
}

}  // namespace
}  // namespace fenro::updater
