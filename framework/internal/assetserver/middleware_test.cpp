/*
 * Checks the order of wrapping by letting each middleware write its tag before and after the next
 * handler, so the recorded body shows the nesting.
 */
#include "framework/internal/assetserver/middleware.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::assetserver {
namespace {

Middleware tagging(std::string tag) {
  return [tag](httpmodel::Handler next) {
    return [tag, next](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
      w.Write(tag + ">");
      next(w, r);
      w.Write("<" + tag);
    };
  };
}

TEST(ChainMiddleware, TheFirstGivenIsTheOutermostAndEmptyEntriesWrapNothing) {
  Middleware chain = ChainMiddleware({tagging("a"), nullptr, tagging("b")});
  httpmodel::Handler handler =
      chain([](httpmodel::ResponseWriter& w, const httpmodel::Request&) { w.Write("app"); });
  httpmodel::ResponseRecorder w;
  handler(w, {});
  // "a" opens first and closes last, with the null entry between the two leaving no trace.
  EXPECT_EQ(w.Body(), "a>b>app<b<a");

  httpmodel::ResponseRecorder plain;
  // With no middlewares the chain gives back the handler it was passed.
  ChainMiddleware({})([](httpmodel::ResponseWriter& out, const httpmodel::Request&) {
    out.Write("app");
  })(plain, {});
  EXPECT_EQ(plain.Body(), "app");
}

}  // namespace
}  // namespace fenro::internal::assetserver
