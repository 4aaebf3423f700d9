/*
 * Checks the path rules on their own, then the in-memory tree through its public functions:
 * listings, file details, the exact text and kind of each failure, and finally a walk and a
 * sub-tree over the same files. The trees are small maps whose keys are chosen to bring out
 * ordering and prefix cases.
 */
#include "framework/internal/assetserver/file_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenro::internal::assetserver {
namespace {

TEST(FilePaths, ValidFormsAndJoins) {
  for (const char* valid : {".", "a", "a/b", "a.b/c..d", "...", "a b"}) {
    EXPECT_TRUE(ValidPath(valid)) << valid;
  }
  // Strings rather than C strings, because the last case holds a NUL: with its length of 3 given
  // it stays "a", NUL, "b", where a C string would end as the valid name "a".
  for (const std::string& invalid : std::vector<std::string>{
           "", "/a", "a/", "a//b", "./a", "a/.", "..", "a/../b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(ValidPath(invalid)) << invalid;
  }
  EXPECT_EQ(JoinPath(".", "a"), "a");
  EXPECT_EQ(JoinPath("a", "."), "a");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(DirOf("a/b/index.html"), "a/b");
  EXPECT_EQ(DirOf("index.html"), ".");
}

// Marks directories with a trailing slash, so one comparison covers names, kinds and order.
std::vector<std::string> names(const std::vector<FileInfo>& entries) {
  std::vector<std::string> out;
  for (const FileInfo& e : entries) out.push_back(e.name + (e.dir ? "/" : ""));
  return out;
}

TEST(MemoryTree, DirectoriesAreThoseThePathsName) {
  auto tree = NewMemoryTree({{"a.txt", "x"}, {"a/b.txt", "yy"}, {"a/c/d", ""}, {"z", "1"}});
  EXPECT_TRUE(tree->BuiltIn());
  // "a/" comes first although the key "a.txt" sorts before "a/b.txt": entries are ordered by their
  // own names, and "a" is less than "a.txt".
  EXPECT_EQ(names(*tree->ReadDir(".")), (std::vector<std::string>{"a/", "a.txt", "z"}));
  EXPECT_EQ(names(*tree->ReadDir("a")), (std::vector<std::string>{"b.txt", "c/"}));
  Result<FileInfo> file = tree->Stat("a/b.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "b.txt");
  EXPECT_EQ(file->size, 2u);
  EXPECT_FALSE(file->dir);
  EXPECT_FALSE(file->modified) << "built in: no time of its own";
  EXPECT_TRUE(tree->Stat("a/c")->dir);
  // The first star opens the result, the second the shared pointer to the bytes.
  EXPECT_EQ(**tree->ReadFile("a/b.txt"), "yy");

  // A malformed name is an invalid argument, never a missing file. "a.txt/x" is well formed, and
  // as no key matches it or lies below it, it is simply missing.
  const struct {
    const char* name;
    const char* error;
    bool missing;
  } failures[] = {
      {"nothing", "stat nothing: file does not exist", true},
      {"a/", "stat a/: invalid argument", false},
      {"../a.txt", "stat ../a.txt: invalid argument", false},
      {"a.txt/x", "stat a.txt/x: file does not exist", true},
  };
  for (const auto& f : failures) {
    Result<FileInfo> info = tree->Stat(f.name);
    ASSERT_FALSE(info) << f.name;
    EXPECT_EQ(info.error().Text(), f.error);
    EXPECT_EQ(errs::Is(info.error(), ErrNotExist()), f.missing) << f.name;
    EXPECT_EQ(errs::Is(info.error(), ErrInvalid()), !f.missing) << f.name;
  }
  EXPECT_EQ(tree->ReadFile("a").error().Text(), "read a: is a directory");
  EXPECT_EQ(tree->ReadDir("a.txt").error().Text(), "readdir a.txt: not a directory");
}

TEST(MemoryTree, ASubTreeAndAWalkSeeTheSameFiles) {
  auto tree = NewMemoryTree({{"site/index.html", "i"}, {"site/img/a.png", "p"}, {"other", "o"}});
  std::vector<std::string> walked;
  ASSERT_TRUE(WalkTree(*tree, [&](const std::string& path, const FileInfo& info) {
    walked.push_back(path + (info.dir ? "/" : ""));
  }));
  // "site/img/" and its file come before "site/index.html" because the walk finishes a directory
  // before going on to the next entry.
  EXPECT_EQ(walked, (std::vector<std::string>{"other", "site/", "site/img/", "site/img/a.png",
                                              "site/index.html"}));

  Result<std::shared_ptr<FileTree>> site = SubTree(tree, "site");
  ASSERT_TRUE(site);
  EXPECT_EQ(**(*site)->ReadFile("img/a.png"), "p");
  EXPECT_TRUE((*site)->BuiltIn());
  EXPECT_EQ((*site)->Stat(".")->name, ".");
  EXPECT_FALSE((*site)->Stat("../other")) << "a sub-tree is a root of its own";
  EXPECT_FALSE(SubTree(tree, "other")) << "a file is no directory";
  EXPECT_FALSE(SubTree(tree, "missing"));
}

}  // namespace
}  // namespace fenro::internal::assetserver
