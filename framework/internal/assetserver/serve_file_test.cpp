/*
 * Checks type lookup, the detection cache and the serving of a file from memory. Lookup goes
 * through the process-wide cache and real detection, while the cache tests build their own cache
 * around a detector that counts its calls, so that a hit shows as an unchanged count. Serving is
 * checked against a recording writer and against one that takes only half of what it is given.
 */
#include "framework/internal/assetserver/serve_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenro::internal::assetserver {
namespace {

// "app.js" holds HTML bytes and is still typed as script, which shows that a listed extension is
// never overruled by the content.
TEST(GetMimetype, TheTableDecidesByExactExtensionElseTheContentDoes) {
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

  // The name has no dot, so all three calls go through detection and the shared cache.
  EXPECT_EQ(GetMimetype("sniffed-once", "<html>"), "text/html; charset=utf-8");
  // New content under the same name is detected afresh, not given the type of the old.
  EXPECT_EQ(GetMimetype("sniffed-once", "\x01\x02 binary"), "application/octet-stream");
  EXPECT_EQ(GetMimetype("sniffed-once", "<html>"), "text/html; charset=utf-8");
  // The length is given explicitly because the leading zero byte would otherwise end the text at
  // once.
  EXPECT_EQ(GetMimetype("binary-blob", std::string("\x00\x01\x02", 3)), "application/octet-stream");
}

// A cache whose detection counts its calls and answers from a table.
struct countedCache {
  // The detector captures `this`, so the object has to stay where it was built; a copy would count
  // into the first one.
  explicit countedCache(std::size_t capacity)
      : cache(capacity, [this](std::string_view input) {
          ++detections;
          return input.starts_with("<html>") ? std::string("text/html") : std::string();
        }) {}
  int detections = 0;
  sniffCache cache;
};

TEST(SniffCache, RemembersByNameAndSniffInput) {
  countedCache counted(8);
  sniffCache& cache = counted.cache;
  // 606 bytes, beyond the 512 that enter the key, so appending "more" changes nothing the cache
  // looks at.
  const std::string page = "<html>" + std::string(600, ' ');
  struct Step {
    std::string name, data, want;
    int detections;  // after the step
  };
  const Step steps[] = {
      {"index", page, "text/html", 1},
      {"index", page, "text/html", 1},           // remembered
      {"index", page + "more", "text/html", 1},  // past the sniff input: the same entry
      {"index", "\x01binary", "application/octet-stream", 2},  // new content: detected afresh
      {"index", page, "text/html", 2},                         // both contents are remembered
      {"other", page, "text/html", 3},                         // another name is another entry
  };
  for (const auto& step : steps) {
    EXPECT_EQ(cache.typeOf(step.name, step.data), step.want) << step.name;
    EXPECT_EQ(counted.detections, step.detections) << step.name << " " << step.want;
  }
  // Two contents under "index" and one under "other".
  EXPECT_EQ(cache.size(), 3u);
}

TEST(SniffCache, HoldsNoMoreThanItsCapacityAndDropsTheLeastRecentlyUsed) {
  countedCache counted(2);
  sniffCache& cache = counted.cache;
  // Fifty different names, so each call misses and, from the third on, evicts one entry.
  for (int i = 0; i < 50; ++i) {
    (void)cache.typeOf("file" + std::to_string(i), "<html>");
    EXPECT_LE(cache.size(), 2u);
  }
  EXPECT_EQ(counted.detections, 50);

  // The two entries left by the loop are pushed out by a and b, so the count can start again from
  // zero.
  counted.detections = 0;
  (void)cache.typeOf("a", "<html>");
  (void)cache.typeOf("b", "<html>");
  (void)cache.typeOf("a", "<html>");  // a is now the more recent
  (void)cache.typeOf("c", "<html>");  // drops b
  EXPECT_EQ(counted.detections, 3);
  (void)cache.typeOf("a", "<html>");
  // a survived because its second use moved it ahead of b before c came in.
  EXPECT_EQ(counted.detections, 3);
  (void)cache.typeOf("b", "<html>");
  // b was dropped and is detected again, which in turn drops c.
  EXPECT_EQ(counted.detections, 4);
  EXPECT_EQ(cache.size(), 2u);

  // With no capacity nothing is stored, so the same question is detected twice.
  countedCache none(0);
  EXPECT_EQ(none.cache.typeOf("x", "<html>"), "text/html");
  EXPECT_EQ(none.cache.typeOf("x", "<html>"), "text/html");
  EXPECT_EQ(none.detections, 2);
  EXPECT_EQ(none.cache.size(), 0u);
}

TEST(ServeFile, AnswersOkWithLengthAndTypeButKeepsATypeAlreadySet) {
  httpmodel::ResponseRecorder w;
  ASSERT_TRUE(ServeFile(w, "runtime.js", "let a = 1;"));
  EXPECT_EQ(w.Code(), 200);
  EXPECT_EQ(w.SentHeaders().Get("Content-Length"), "10");
  EXPECT_EQ(w.SentHeaders().Get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(w.Body(), "let a = 1;");

  // An empty file also succeeds: zero bytes written equals zero bytes given.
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
  // Ten bytes in, five reported, which gives the "5 of 10" in the error below.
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
