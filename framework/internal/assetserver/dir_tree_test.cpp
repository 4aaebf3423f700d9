/*
 * Tests the folder tree on real files in a temporary folder, mostly through a whole AssetServer,
 * so that URL decoding and name checks are tried together. The fixture puts a secret file beside
 * the served root, and each attempt checks both the status and that the secret is not in the body.
 * Expected codes differ by platform where Windows gives a name a special meaning. The name rules
 * for Windows are also tested directly, on every platform.
 */
#include "framework/internal/assetserver/dir_tree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/asset_server.hpp"

namespace fenro::internal::assetserver {
namespace {

namespace fs = std::filesystem;

// Searched for in the bodies, so its text must not occur in any file that is meant to be served.
constexpr std::string_view secret = "THE SECRET BESIDE THE ROOT";

// A folder of the test's own, gone with everything in it at the end.
class scratch {
 public:
  scratch() {
    static std::atomic<int> made{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter separates folders made within one process, and the clock's stamp separates those
    // of different runs.
    path_ = fs::temp_directory_path() /
            ("fenro-dir-tree-" + std::to_string(stamp) + "-" + std::to_string(made++));
    fs::create_directories(path_);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    std::error_code ec;
    // The form with an error code does not throw for a failed removal, which matters in a
    // destructor. Links are removed themselves and not followed, so a link to a parent folder does
    // no harm.
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of the statement, so the content is written before
  // the caller goes on.
  std::ofstream(file, std::ios::binary) << content;
}

std::string utf8(const fs::path& p) {
  // The generic form has forward slashes on Windows too, so the path can be placed in a URL.
  const std::u8string text = p.generic_u8string();
  return std::string(text.begin(), text.end());
}

// A folder to serve with a secret file beside it.
class DirTree : public ::testing::Test {
 protected:
  void SetUp() override {
    write(base_.path() / "secret.txt", secret);
    write(root() / "index.html", "<p>home</p>");
    write(root() / "sub" / "file.txt", "in the tree");
    Result<std::shared_ptr<FileTree>> tree = NewDirTree(root());
    // A fatal failure in SetUp skips the test body, so no test runs with a null tree or server.
    ASSERT_TRUE(tree) << tree.error().Text();
    tree_ = *tree;
    server_ = *NewAssetServer({.Handler = newAssetFileServerFS(tree_)});
  }
  [[nodiscard]] fs::path root() const { return base_.path() / "root"; }

  httpmodel::ResponseRecorder get(const std::string& url) {
    httpmodel::Request r;
    r.URL = url;
    httpmodel::ResponseRecorder w;
    server_->ServeHTTP(w, r);
    return w;
  }

  struct attempt {
    std::string url;
    int code;
  };
  void expectAnswers(const std::vector<attempt>& attempts) {
    for (const attempt& a : attempts) {
      httpmodel::ResponseRecorder w = get(a.url);
      EXPECT_EQ(w.Code(), a.code) << a.url << ": " << w.Body();
      EXPECT_EQ(w.Body().find(secret), std::string::npos) << a.url << " read the secret";
    }
  }

  scratch base_;
  std::shared_ptr<FileTree> tree_;
  std::shared_ptr<AssetServer> server_;
};

TEST_F(DirTree, NoFormOfAPathReadsOutsideTheRoot) {
  // On POSIX this begins with a slash, so one more in front leaves a name that still starts with a
  // slash and is refused. On Windows it begins with a drive, whose colon is refused.
  const std::string absolute = utf8(base_.path() / "secret.txt");
#ifdef _WIN32
  // A backslash, a drive or a stream never reach the system.
  constexpr int separatorCode = 500;
#else
  constexpr int separatorCode = 404;  // a backslash is a plain character of a name here
#endif
  // 500 means that the name itself was refused, 404 that it was acceptable but names no file. The
  // escaped forms show that the check runs after decoding.
  expectAnswers({
      {"/../secret.txt", 500},
      {"/sub/../../secret.txt", 500},
      {"/%2e%2e/secret.txt", 500},
      {"/%2E%2E%2Fsecret.txt", 500},
      {"/sub/%2e%2e/%2e%2e/secret.txt", 500},
      {"/%252e%252e/secret.txt", 404},  // decoded once: a name of its own, which is not there
      {"/..%5csecret.txt", separatorCode},
      {"/sub/..%5c..%5csecret.txt", separatorCode},
      {"/" + absolute, absolute.starts_with('/') ? 500 : separatorCode},
      {"//" + absolute, 500},
      {"/index.html%00.txt", 500},
      {"/%00", 500},
  });
  // Ordinary files still answer, so the refusals above do not come from a server that refuses
  // everything.
  EXPECT_EQ(get("/index.html").Body(), "<p>home</p>");
  EXPECT_EQ(get("/sub/file.txt").Body(), "in the tree");
}

TEST_F(DirTree, DeviceNamesOpenNoDevice) {
#ifdef _WIN32
  constexpr int deviceCode = 500;
#else
  constexpr int deviceCode = 404;     // ordinary names, of files that are not there
#endif
  expectAnswers({
      {"/CON", deviceCode},
      {"/nul.txt", deviceCode},
      {"/sub/aux.html", deviceCode},
      {"/COM1", deviceCode},
      {"/lpt9.js", deviceCode},
      {"/conin$", deviceCode},
      {"/index.html::$DATA", deviceCode},
  });
}

TEST(RefusedOnWindows, SeparatorsDrivesStreamsAndDeviceNames) {
  // The function is plain text work and compiled everywhere, so these cases run on each platform.
  // They cover mixed case, extensions, blanks before an extension, inner elements and a
  // superscript digit.
  for (const char* refused : {"a\\b", "C:/x", "index.html::$DATA", "CON", "con", "Nul.txt",
                              "aux.tar.gz", "PRN", "COM1", "com9.js", "LPT0", "lpt5", "CONIN$",
                              "conout$.x", "sub/NUL", "a/b/com3.txt", "COM\xC2\xB9", "CON  .txt"}) {
    EXPECT_TRUE(refusedOnWindows(refused)) << refused;
  }
  // Names that only resemble devices: two digits after "com", no digit at all, or a device name
  // that is just part of a longer element.
  for (const char* allowed : {"index.html", "console.js", "com10", "COM", "lpt", "nullish.txt",
                              "sub/auxiliary/x", "aconn", "a b/c"}) {
    EXPECT_FALSE(refusedOnWindows(allowed)) << allowed;
  }
}

TEST_F(DirTree, FilesCarryTheirTimeAndSize) {
  Result<FileInfo> info = tree_->Stat("sub/file.txt");
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ(info->name, "file.txt");
  // "in the tree" has 11 bytes.
  EXPECT_EQ(info->size, 11u);
  ASSERT_TRUE(info->modified);
  // File times may count from another epoch than the system clock. A wide bound of one hour
  // catches a wrong conversion without depending on how fast the test runs.
  EXPECT_LT(std::chrono::system_clock::now() - *info->modified, std::chrono::hours(1));
  EXPECT_FALSE(get("/sub/file.txt").SentHeaders().Get("Last-Modified").empty());
  // The cause must remain recognisable inside the error that adds the operation and the name.
  EXPECT_TRUE(errs::Is(tree_->Stat("sub/none").error(), ErrNotExist()));
  EXPECT_FALSE(NewDirTree(base_.path() / "missing"));
  EXPECT_FALSE(NewDirTree(base_.path() / "secret.txt")) << "a file is no folder";
}

#ifndef _WIN32
// Links on Windows: Wine answers success to making one and makes nothing (checked with Wine 8),
// so they are tried here only. On Windows their refusal goes through the same check of the real
// path, the final path of the opened file.
TEST_F(DirTree, ALinkIsFollowedOnlyWhileItStaysInsideTheRoot) {
  fs::create_symlink(base_.path() / "secret.txt", root() / "leak.txt");
  // Leads to the parent of the root, so /up/root/index.html leaves the tree and enters it again.
  fs::create_directory_symlink(base_.path(), root() / "up");
  fs::create_directory_symlink(root() / "sub", root() / "inner");
  expectAnswers({
      {"/leak.txt", 500},
      {"/up/secret.txt", 500},
      {"/up/root/index.html", 200},  // out and back in: the real path is the tree's
  });
  // The refusal comes from the first Stat, before anything is read, and names the link as asked
  // for, not where it leads.
  EXPECT_EQ(get("/leak.txt").Body(), "stat leak.txt: path escapes from parent\n");
  httpmodel::ResponseRecorder inner = get("/inner/file.txt");
  EXPECT_EQ(inner.Code(), 200);
  EXPECT_EQ(inner.Body(), "in the tree");
}

TEST(DirTreeLinks, TheSearchForIndexHtmlNeverFollowsALinkOut) {
  scratch base;
  write(base.path() / "secret.txt", secret);
  write(base.path() / "site" / "pages" / "index.html", "<p>found</p>");
  // Leads to a folder that holds both the secret and the site itself, so a search that followed it
  // would leave the tree and could go round in circles. By name it sorts before "pages", so the
  // search meets it first.
  fs::create_directory_symlink(base.path(), base.path() / "site" / "escape");
  auto tree = NewDirTree(base.path() / "site");
  ASSERT_TRUE(tree);
  httpmodel::Handler files = newAssetFileServerFS(*tree);
  httpmodel::Request r;
  r.URL = "/";
  httpmodel::ResponseRecorder w;
  // The file handler is called directly, without an AssetServer, whose fallback page would also
  // answer 200 if the search found nothing.
  files(w, r);
  EXPECT_EQ(w.Code(), 200);
  EXPECT_EQ(w.Body(), "<p>found</p>");
}
#endif

}  // namespace
}  // namespace fenro::internal::assetserver
