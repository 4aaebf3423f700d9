/*
 * Checks the reason phrases, the order rules of ResponseRecorder and the reply built by Error. The
 * recorder is driven as a handler would drive it, then read back through its accessors.
 */
#include "framework/internal/httpmodel/response.hpp"

#include <gtest/gtest.h>

namespace fenro::internal::httpmodel {
namespace {

// 299 has no phrase in the table and must give the empty text.
TEST(StatusText, KnownAndUnknownCodes) {
  EXPECT_EQ(StatusText(200), "OK");
  EXPECT_EQ(StatusText(206), "Partial Content");
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(416), "Requested Range Not Satisfiable");
  EXPECT_EQ(StatusText(503), "Service Unavailable");
  EXPECT_EQ(StatusText(299), "");
}

// The second status and the late header must both be ignored, while body pieces written afterwards
// are still joined in order.
TEST(ResponseRecorder, HeadersAreFixedWhenTheStatusGoesOut) {
  ResponseRecorder w;
  w.Headers().Set("Content-Type", "application/json");
  w.WriteHeader(201);
  w.WriteHeader(500);  // ignored
  w.Headers().Set("X-Late", "1");
  w.Write("ab");
  w.Write("cd");
  EXPECT_EQ(w.Code(), 201);
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "application/json");
  EXPECT_FALSE(w.SentHeaders().Has("X-Late"));
  EXPECT_EQ(w.Body(), "abcd");
}

// Code 0 marks a reply not yet begun; the first Write turns it into 200.
TEST(ResponseRecorder, WriteWithoutStatusSends200) {
  ResponseRecorder w;
  EXPECT_EQ(w.Code(), 0);
  EXPECT_FALSE(w.WroteHeader());
  EXPECT_EQ(w.Write("x"), 1u);
  EXPECT_EQ(w.Code(), 200);
  EXPECT_TRUE(w.WroteHeader());
}

// Starts with a type and length meant for another body, to show that Error replaces the one and
// removes the other.
TEST(Error, PlainTextReply) {
  ResponseRecorder w;
  w.Headers().Set("Content-Type", "application/json");
  w.Headers().Set("Content-Length", "99");
  Error(w, "404 page not found", StatusNotFound);
  EXPECT_EQ(w.Code(), 404);
  EXPECT_EQ(w.Body(), "404 page not found\n");
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.SentHeaders().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.SentHeaders().Has("Content-Length"));
}

}  // namespace
}  // namespace fenro::internal::httpmodel
