/*
 * Checks the file server on in-memory trees at three levels: the path search by itself, the
 * handler called directly, and the handler inside a whole AssetServer. The tests are mostly tables
 * of a request and its expected answer, with the URL or range printed on failure to tell the rows
 * apart. Direct calls show what the file server itself answers; ranges and logging go through
 * AssetServer, because its writer wrapping and its logger take part in the result.
 */
#include "framework/internal/assetserver/asset_file_server.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/internal/assetserver/asset_server.hpp"
#include "framework/internal/assetserver/asset_testing.hpp"

namespace fenro::internal::assetserver {
namespace {

using testing::attrText;
using testing::logRecorder;

// Calls the handler with no AssetServer around it, so status, headers and body are the handler's
// own. An empty range leaves the header out altogether, which is different from sending an empty
// one.
httpmodel::ResponseRecorder fetch(const httpmodel::Handler& handler, const std::string& url,
                                  const std::string& range = "") {
  httpmodel::Request r;
  r.URL = url;
  if (!range.empty()) r.Headers.Set("Range", range);
  httpmodel::ResponseRecorder w;
  handler(w, r);
  return w;
}

// Two paths end with "index.html"; "build/dist/index.html" has 21 characters and the one in "docs"
// 26, so "build/dist" becomes the root and "build/other.txt" lies outside it. "late.js.html" is
// there to be found if ".html" were wrongly tried for "/late.js".
TEST(AssetFileServer, ServesBelowTheDirectoryOfIndexHtml) {
  httpmodel::Handler files = newAssetFileServerFS(NewMemoryTree({
      {"build/dist/index.html", "<!doctype html><p>home</p>"},
      {"build/dist/about.html", "<p>about</p>"},
      {"build/dist/app.js", "let a;"},
      {"build/dist/data", "\x01\x02 binary"},
      {"build/dist/docs/index.html", "<p>docs</p>"},
      {"build/dist/empty/readme.txt", "no index here"},
      {"build/dist/late.js.html", "<p>never</p>"},
      {"build/other.txt", "outside the root"},
  }));
  // Bodies are compared exactly. The 500 rows end with a newline after the error text, while the
  // 404 rows are empty because only the status is written.
  const struct {
    const char* url;
    int code;
    const char* body;
    const char* type;  // nullptr: not checked
  } cases[] = {
      {"/", 200, "<!doctype html><p>home</p>", "text/html; charset=utf-8"},
      {"", 200, "<!doctype html><p>home</p>", nullptr},
      {"/index.html", 200, "<!doctype html><p>home</p>", nullptr},
      {"/about", 200, "<p>about</p>", "text/html; charset=utf-8"},
      {"/app.js", 200, "let a;", "text/javascript; charset=utf-8"},
      {"/data", 200, "\x01\x02 binary", "application/octet-stream"},
      {"/docs/", 200, "<p>docs</p>", nullptr},
      {"/docs", 500,
       "a directory has been requested without a trailing slash, please add a trailing slash "
       "to your request\n",
       "text/plain; charset=utf-8"},
      {"/app.js/", 500,
       "a file has been requested with a trailing slash, please remove the trailing slash from "
       "your request\n",
       nullptr},
      {"/empty/", 404, "", nullptr},
      {"/missing.css", 404, "", nullptr},
      {"/late.js", 404, "", nullptr},  // an extension: no ".html" is tried
      {"/missing", 404, "", nullptr},
      // Climbing out of the root is refused, not cleaned away.
      {"/../other.txt", 500, "stat ../other.txt: invalid argument\n", nullptr},
  };
  for (const auto& c : cases) {
    httpmodel::ResponseRecorder w = fetch(files, c.url);
    EXPECT_EQ(w.Code(), c.code) << c.url;
    EXPECT_EQ(w.Body(), c.body) << c.url;
    if (c.type != nullptr) {
      EXPECT_EQ(w.SentHeaders().Get("Content-Type"), c.type) << c.url;
    }
  }
}

// Both trees count as built-in, so the message goes on to name a directory. The first has two
// files in "frontend/dist", where the descent stops; the second has a single file at the root,
// which gives ".".
TEST(AssetFileServer, ATreeWithoutIndexHtmlAnswersEveryRequestWithTheReason) {
  const struct {
    std::shared_ptr<FileTree> tree;
    const char* reason;
  } cases[] = {
      {NewMemoryTree({{"frontend/dist/app.js", "a"}, {"frontend/dist/app.css", "c"}}),
       "no `index.html` could be found in your Assets fs.FS, please make sure the embedded "
       "directory 'frontend/dist' is correct and contains your assets"},
      {NewMemoryTree({{"lonely.js", "a"}}),
       "no `index.html` could be found in your Assets fs.FS, please make sure the embedded "
       "directory '.' is correct and contains your assets"},
  };
  for (const auto& c : cases) {
    httpmodel::Handler files = newAssetFileServerFS(c.tree);
    // Two different URLs on one handler show that the stored reason is repeated and does not
    // depend on the path.
    for (const char* url : {"/", "/app.js"}) {
      httpmodel::ResponseRecorder w = fetch(files, url);
      EXPECT_EQ(w.Code(), 500) << url;
      EXPECT_EQ(w.Body(), std::string(c.reason) + "\n") << url;
    }
  }
}

// In the equal-length row "b" is listed first, yet "a" is expected: the map sorts its keys, and
// the result follows the walk, not the order written here. "myindex.html" matches because the
// suffix is compared as plain text, not as a whole path element.
TEST(FindPathToFile, TheShortestMatchWinsAndAnySuffixCounts) {
  const struct {
    std::map<std::string, std::string> files;
    const char* want;  // nullptr: not found
  } cases[] = {
      {{{"index.html", ""}, {"a/index.html", ""}}, "."},
      {{{"b/deep/index.html", ""}, {"a/index.html", ""}}, "a"},
      {{{"b/index.html", ""}, {"a/index.html", ""}}, "a"},  // equally short: the first walked
      {{{"x/myindex.html", ""}}, "x"},
      {{{"x/index.htm", ""}}, nullptr},
  };
  for (const auto& c : cases) {
    Result<std::string> dir = findPathToFile(*NewMemoryTree(c.files), "index.html");
    if (c.want == nullptr) {
      ASSERT_FALSE(dir);
      // Wrapping puts the searched name in front of the text and still lets errs::Is recognise
      // not-exist, which the constructor relies on to choose its message.
      EXPECT_EQ(dir.error().Text(), "index.html: file does not exist");
      EXPECT_TRUE(errs::Is(dir.error(), ErrNotExist()));
    } else {
      ASSERT_TRUE(dir) << dir.error().Text();
      EXPECT_EQ(*dir, c.want);
    }
  }
}

TEST(AssetFileServer, RangesOfAFileComeThroughTheWholeServer) {
  std::string big;
  // The repeating alphabet makes a shifted range visible: byte 50000 is 'c', since 50000 % 26 is
  // 2, and its neighbours differ.
  for (int i = 0; i < 100000; ++i) big += static_cast<char>('a' + i % 26);
  // The result is dereferenced without a check; Validate asks only for a Handler or a Middleware,
  // and a Handler is given.
  auto server = *NewAssetServer({.Handler = newAssetFileServerFS(NewMemoryTree(
                                     {{"index.html", "<p>i</p>"}, {"big.bin", big}}))});
  const auto size = std::to_string(big.size());
  // Ends are inclusive and the size is 100000. "-26" means the last 26 bytes, so it starts at
  // 99974; "99990-" gives 10 bytes. A start of 100000 is one past the last byte and gets 416,
  // while "5-1" ends before it starts and is ignored, giving the whole file.
  const struct {
    const char* range;
    int code;
    std::string contentRange;
    std::string body;
  } cases[] = {
      {"", 200, "", big},
      {"bytes=0-9", 206, "bytes 0-9/" + size, big.substr(0, 10)},
      {"bytes=99990-", 206, "bytes 99990-99999/" + size, big.substr(99990)},
      {"bytes=-26", 206, "bytes 99974-99999/" + size, big.substr(99974)},
      {"bytes=50000-50000", 206, "bytes 50000-50000/" + size, big.substr(50000, 1)},
      {"bytes=100000-", 416, "bytes */" + size, "Requested Range Not Satisfiable\n"},
      {"bytes=5-1", 200, "", big},
  };
  for (const auto& c : cases) {
    httpmodel::Request r;
    r.URL = "/big.bin";
    if (*c.range != '\0') r.Headers.Set("Range", c.range);
    httpmodel::ResponseRecorder w;
    server->ServeHTTP(w, r);
    EXPECT_EQ(w.Code(), c.code) << c.range;
    EXPECT_EQ(w.SentHeaders().Get("Content-Range"), c.contentRange) << c.range;
    // Compared inside EXPECT_TRUE so that a failure reports the size instead of printing up to
    // 100000 bytes.
    EXPECT_TRUE(w.Body() == c.body) << c.range << ": " << w.Body().size() << " bytes";
    // A 416 carries an error text, not file bytes, so these two headers are checked on the other
    // answers.
    if (c.code != 416) {
      EXPECT_EQ(w.SentHeaders().Get("Content-Length"), std::to_string(c.body.size())) << c.range;
      EXPECT_EQ(w.SentHeaders().Get("Accept-Ranges"), "bytes") << c.range;
    }
  }
}

TEST(AssetFileServer, LogsEachRequestAndEachFailureThroughTheServersLogger) {
  auto log = std::make_shared<logRecorder>();
  auto server = *NewAssetServer({.Handler = newAssetFileServerFS(
                                     NewMemoryTree({{"index.html", "i"}, {"dir/index.html", "d"}})),
                                 .Logger = log->logger()});
  httpmodel::Request r;
  // Picked so that the two attributes differ: "url" keeps the path as requested, "file" shows the
  // cleaned name looked up in the tree.
  r.URL = "/dir/../dir/index.html";
  httpmodel::ResponseRecorder ok;
  server->ServeHTTP(ok, r);
  std::optional<logging::Record> handled = log->find("[AssetFileServerFS] Handling request");
  ASSERT_TRUE(handled);
  EXPECT_EQ(handled->level, logging::Level::Info);
  EXPECT_EQ(attrText(*handled, "url"), "/dir/../dir/index.html");
  EXPECT_EQ(attrText(*handled, "file"), "dir/index.html");

  // The request can be used again because ServeHTTP works on its own copy. "/dir" is a directory
  // without its slash, which takes the error path and so produces the second record.
  r.URL = "/dir";
  httpmodel::ResponseRecorder failed;
  server->ServeHTTP(failed, r);
  std::optional<logging::Record> unable = log->find("[AssetFileServerFS] Unable to handle request");
  ASSERT_TRUE(unable);
  EXPECT_EQ(unable->level, logging::Level::Error);
  EXPECT_EQ(attrText(*unable, "url"), "/dir");
  EXPECT_TRUE(attrText(*unable, "err").starts_with("a directory has been requested"));
}

}  // namespace
}  // namespace fenro::internal::assetserver
