#include "framework/internal/assetserver/serve_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::assetserver {
namespace {

TEST(GetMimetype, TheTableDecidesByExactExtensionElseTheFirstDetectionOfTheNameHolds) {
  const struct {
    const char* name;
    const char* data;
    const char* want;
  } cases[] = {
      {"app.js", "<html>", "text/javascript; charset=utf-8"},
      {"dir/style.css", "", "text/css; charset=utf-8"},
      {"font.woff2", "", "font/woff2"},
      {"archive.tar", "", "application/x-tar"},
      {"APP.JS", "<html><body>", "text/html; charset=utf-8"},  // capitals: not in the table
      {"dir.old/file", "plain words", "text/plain; charset=utf-8"},
      {"dir.old\\file", "plain words", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetMimetype(c.name, c.data), c.want) << c.name;

  EXPECT_EQ(GetMimetype("sniffed-once", "<html>"), "text/html; charset=utf-8");
  EXPECT_EQ(GetMimetype("sniffed-once", "\x01\x02 binary"), "text/html; charset=utf-8");
  EXPECT_EQ(GetMimetype("binary-blob", std::string("\x00\x01\x02", 3)), "application/octet-stream");
}

TEST(ServeFile, AnswersOkWithLengthAndTypeButKeepsATypeAlreadySet) {
  httpmodel::ResponseRecorder w;
  ASSERT_TRUE(ServeFile(w, "runtime.js", "let a = 1;"));
  EXPECT_EQ(w.Code(), 200);
  EXPECT_EQ(w.SentHeaders().Get("Content-Length"), "10");
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(w.Body(), "let a = 1;");

  httpmodel::ResponseRecorder typed;
  typed.Headers().Set("Content-Type", "application/x-custom");
  ASSERT_TRUE(ServeFile(typed, "runtime.js", ""));
  EXPECT_EQ(typed.SentHeaders().Get("Content-Type"), "application/x-custom");
  EXPECT_EQ(typed.SentHeaders().Get("Content-Length"), "0");
}

// A writer whose peer went away after a few bytes.
class shortWriter final : public httpmodel::ResponseWriter {
 public:
  httpmodel::Header& Headers() override { return headers_; }
  void WriteHeader(int) override {}
  std::size_t Write(std::string_view data) override { return data.size() / 2; }

 private:
  httpmodel::Header headers_;
};

TEST(ServeFile, AWriterThatTakesLessIsAnError) {
  shortWriter w;
  auto served = ServeFile(w, "transport.js", "0123456789");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().Text(), "short write: 5 of 10 bytes of transport.js");
}

}  // namespace
}  // namespace fenro::internal::assetserver
