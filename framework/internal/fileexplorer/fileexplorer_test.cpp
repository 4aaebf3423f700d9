/*
 * Checks how a path becomes the file manager's command line, without starting a program. The
 * fixture swaps the process-wide runner for one that records each line and its limit, and puts
 * real files in a fresh folder, because OpenFileManager decides by what exists on disk. It also
 * changes the current directory and TEMP, so its tests must not run beside others in the same
 * process. The two plain tests at the end call the quoting and the expansion directly and need no
 * folder.
 */
#include "framework/internal/fileexplorer/fileexplorer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fenro::internal::fileexplorer {
namespace {

namespace fs = std::filesystem;

// In C++20 u8string() holds char8_t, which does not convert to std::string, so the units are
// copied over. On Windows path::string() would give the active code page instead of UTF-8.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Giving nullopt unsets the variable, so whatever variable() saved can be put back, even "was not
// set".
void setVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    // The 1 lets the new value replace an old one; with 0 a TEMP that is already set would stay.
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// Keeps an unset variable apart from an empty one. The value is copied, because a later
// setVariable may invalidate the pointer from getenv.
std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A folder of its own as the current directory and as TEMP, holding a.txt and sub/; the runner
// only records what it would have run.
class OpenFileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // All three are saved before the first change, since TearDown restores from these copies.
    savedRunner_ = runner();
    savedCwd_ = fs::current_path();
    savedTemp_ = variable("TEMP");
    std::random_device random;
    const fs::path made =
        fs::temp_directory_path() / ("fenro-fileexplorer-" + std::to_string(random()));
    fs::create_directories(made / "sub");
    std::ofstream(made / "a.txt") << "x";
    // The temporary folder may be reached through a symbolic link, while the current directory is
    // reported by its real path. Expected lines are compared as text, so root_ must be the real
    // path too.
    root_ = fs::canonical(made);
    fs::current_path(root_);
    setVariable("TEMP", utf8(root_));
    // Captures the fixture, so it must be replaced before the fixture goes away; TearDown does
    // that first.
    runner() = [this](const std::string& line, std::chrono::milliseconds limit) {
      lines_.push_back(line);
      limits_.push_back(limit);
    };
  }
  void TearDown() override {
    runner() = savedRunner_;
    // Windows does not remove a folder that is the current directory, so the old one comes back
    // before remove_all.
    fs::current_path(savedCwd_);
    setVariable("TEMP", savedTemp_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The absolute form of `name` inside the folder, with the platform's separator.
  [[nodiscard]] std::string inRoot(const std::string& name) const {
    return utf8(root_) + static_cast<char>(fs::path::preferred_separator) + name;
  }

  fs::path root_;
  std::vector<std::string> lines_;
  std::vector<std::chrono::milliseconds> limits_;

 private:
  commandRunner savedRunner_;
  fs::path savedCwd_;
  std::optional<std::string> savedTemp_;
};

TEST_F(OpenFileManagerTest, RunsTheFileManagerOnTheResolvedPath) {
  struct testCase {
    std::string path;
    bool select;
    std::string expected;  // the command line, with R for the folder's absolute path
  };
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  // As an example, "./sub//../a.txt" loses its "." and the doubled separator, then "sub" and ".."
  // cancel out, which leaves a.txt under R.
  const std::vector<testCase> cases = {
      {"a.txt", true, "explorer.exe /select,\"R" + sep + "a.txt\""},
      {"a.txt", false, "explorer.exe \"R" + sep + "a.txt\""},
      // A folder is opened even when selection is asked for.
      {"sub", true, "explorer.exe \"R" + sep + "sub\""},
      {"sub/", false, "explorer.exe \"R" + sep + "sub\""},
      {".", true, "explorer.exe \"R\""},
      {"./sub//../a.txt", true, "explorer.exe /select,\"R" + sep + "a.txt\""},
      {"sub/.././/a.txt", false, "explorer.exe \"R" + sep + "a.txt\""},
      {"$TEMP/a.txt", true, "explorer.exe /select,\"R" + sep + "a.txt\""},
      {"${TEMP}/sub", true, "explorer.exe \"R" + sep + "sub\""},
      {"${TEMP}", false, "explorer.exe \"R\""},
      // An unset variable gives nothing.
      {"${FENRO_FILEEXPLORER_UNSET}a.txt", true, "explorer.exe /select,\"R" + sep + "a.txt\""},
#ifdef _WIN32
      {"sub\\..\\a.txt", true, "explorer.exe /select,\"R\\a.txt\""},
      {"sub\\/\\", false, "explorer.exe \"R\\sub\""},
#endif
  };
  const std::string absolute = inRoot("a.txt");
  for (const auto& c : cases) {
    lines_.clear();
    ASSERT_TRUE(OpenFileManager(c.path, c.select)) << c.path;
    std::string expected = c.expected;
    // Replaces the first R only. The fixed text before it has no capital R, and one in the
    // folder's own path has to stay.
    expected.replace(expected.find('R'), 1, utf8(root_));
    // Comparing with a list of one also proves that the runner was called exactly once.
    EXPECT_EQ(lines_, std::vector<std::string>{expected}) << c.path;
  }
  // A path that is already absolute must come out unchanged, with no current directory put in
  // front.
  lines_.clear();
  ASSERT_TRUE(OpenFileManager(absolute, false));
  EXPECT_EQ(lines_, std::vector<std::string>{"explorer.exe \"" + absolute + "\""});
}

TEST_F(OpenFileManagerTest, AnExistingPathReachesTheFileManagerAsWritten) {
  // Names as the system's own folders and shares have them, and names that a shell would read.
  fs::create_directories(root_ / "$Recycle.Bin" / "S-1-5");
  std::ofstream(root_ / "$Recycle.Bin" / "$I1.txt") << "x";
  fs::create_directories(root_ / "%TEMP%");
  fs::create_directories(root_ / "50% off & more");
  fs::create_directories(root_ / "${TEMP}");
  // TEMP names root_, so expanding first would open root_ itself for this name. Since $TEMP is a
  // file here, "$TEMP/50% off & more" does not exist as written and only then is expanded.
  std::ofstream(root_ / "$TEMP") << "x";
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  struct testCase {
    std::string path;
    bool select;
    std::string reached;  // the item inside the folder, with the platform's separator
    bool selected;
  };
  const std::vector<testCase> cases = {
      {"$Recycle.Bin", true, "$Recycle.Bin", false},
      {"$Recycle.Bin/$I1.txt", true, "$Recycle.Bin" + sep + "$I1.txt", true},
      {"$Recycle.Bin/S-1-5", false, "$Recycle.Bin" + sep + "S-1-5", false},
      {"%TEMP%", true, "%TEMP%", false},
      {"50% off & more", false, "50% off & more", false},
      // What exists as written wins over what the references would name.
      {"${TEMP}", false, "${TEMP}", false},
      {"$TEMP", true, "$TEMP", true},
      // Missing as written: expanded, and the value is taken as it stands.
      {"$TEMP/50% off & more", false, "50% off & more", false},
      {"${TEMP}/%TEMP%", false, "%TEMP%", false},
  };
  for (const auto& c : cases) {
    lines_.clear();
    ASSERT_TRUE(OpenFileManager(c.path, c.select)) << c.path;
    // Built with inRoot rather than an R marker, because names such as $Recycle.Bin contain an R
    // themselves.
    const std::string expected = std::string("explorer.exe ") + (c.selected ? "/select," : "") +
                                 "\"" + inRoot(c.reached) + "\"";
    EXPECT_EQ(lines_, std::vector<std::string>{expected}) << c.path;
  }
}

TEST_F(OpenFileManagerTest, TheWaitLeftToTheFileManagerIsWithinTheTimeLimit) {
  ASSERT_TRUE(OpenFileManager("a.txt", true));
  // Stops the test here if nothing was recorded, as limits_[0] would then be out of bounds.
  ASSERT_EQ(limits_.size(), 1u);
  EXPECT_LE(limits_[0], kTimeLimit);
  // With kTimeLimit at 10 s, more than 5 s must be left for the wait, which gives a slow machine
  // almost 5 s to resolve the path.
  EXPECT_GT(limits_[0], kTimeLimit - std::chrono::seconds(5));
}

TEST_F(OpenFileManagerTest, PathsThatCannotBeResolvedOrAccessedStartNothing) {
  struct testCase {
    std::string path;
    std::string prefix;
  };
  // The prefix tells which step failed. An unset variable expands to an empty path, which fails in
  // resolving just as "" does and is not taken for the current directory.
  const std::vector<testCase> cases = {
      {"missing.txt", "failed to access the specified path: "},
      {"a.txt/x", "failed to access the specified path: "},
      // Only $ references are expanded.
      {"%TEMP%", "failed to access the specified path: "},
      {"%TEMP%/a.txt", "failed to access the specified path: "},
      {"$FENRO_FILEEXPLORER_UNSET", "failed to resolve the absolute path: "},
      {"", "failed to resolve the absolute path: "},
  };
  for (const auto& c : cases) {
    auto result = OpenFileManager(c.path, true);
    ASSERT_FALSE(result) << c.path;
    const std::string text = result.error().Text();
    EXPECT_EQ(text.substr(0, c.prefix.size()), c.prefix) << c.path << ": " << text;
    // The cause is kept after the message.
    ASSERT_NE(result.error().Cause(), nullptr) << c.path;
    EXPECT_FALSE(result.error().Cause()->Text().empty()) << c.path;
  }
  // The list is not cleared between cases, so this one check covers them all.
  EXPECT_TRUE(lines_.empty());
}

TEST_F(OpenFileManagerTest, APathWithADoubleQuoteNeverReachesTheCommandLine) {
  // Windows refuses such a name itself; elsewhere the file can exist, and only the refusal keeps
  // its name from closing the quoted path and adding arguments of its own.
  const std::string name = "q\" /root,\"x.txt";
#ifndef _WIN32
  // The slash in the name is a separator, so this makes a folder `q" ` with a folder `root,"x.txt`
  // inside it.
  fs::create_directories(root_ / "q\" " / "root,\"x.txt");
  ASSERT_TRUE(fs::exists(root_ / name));
#endif
  for (const bool select : {true, false}) {
    EXPECT_FALSE(OpenFileManager(name, select));
    // With the reference in front the path is missing as written, so this one meets the refusal
    // after expansion.
    EXPECT_FALSE(OpenFileManager("${TEMP}/" + name, select));
  }
  EXPECT_TRUE(lines_.empty());
}

TEST(FileManagerCommandLine, RefusesQuotesAndNulCharacters) {
  // The length 3 keeps the NUL and the b; from the pointer alone the string would end after "a".
  const std::string bad[] = {"a\"b", "\"", std::string("a\0b", 3)};
  for (const auto& text : bad) {
    // A path built from char8_t reads the bytes as UTF-8 on every platform.
    const std::u8string units(text.begin(), text.end());
    EXPECT_FALSE(fileManagerCommandLine(fs::path(units), true));
    EXPECT_FALSE(fileManagerCommandLine(fs::path(units), false));
  }
  // U+00FC comes out as the two bytes C3 BC, while the space and the comma stay as they are inside
  // the quotes.
  EXPECT_EQ(fileManagerCommandLine(fs::path(u8"a b,c\u00fc"), true).value(),
            "explorer.exe /select,\"a b,c\xc3\xbc\"");
}

TEST(ExpandEnvironment, ReplacesDollarReferencesOnly) {
  const std::map<std::string, std::string> values = {
      {"A", "va"}, {"A_1", "under"}, {"ProgramFiles(x86)", "C:\\pf"}, {"X Y", "spaced"}};
  auto lookup = [&](const std::string& name) {
    auto it = values.find(name);
    return it != values.end() ? it->second : std::string();
  };
  // A name without braces runs as far as its characters allow: "$Ax" asks for Ax and gives
  // nothing, while "$A_1.txt" stops at the dot. In "$$A" the first "$" has no name after it and
  // stays, giving "$va".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain\\path", "plain\\path"},
      {"$A", "va"},
      {"$A/x", "va/x"},
      {"${A}x", "vax"},
      {"$Ax", ""},
      {"$A$A", "vava"},
      {"$A_1.txt", "under.txt"},
      {"${ProgramFiles(x86)}\\x", "C:\\pf\\x"},
      {"${X Y}", "spaced"},
      {"$UNSET/x", "/x"},
      {"%A%", "%A%"},
      {"%A%$A", "%A%va"},
      {"$", "$"},
      {"a$", "a$"},
      {"$/x", "$/x"},
      {"\\\\srv\\C$\\d", "\\\\srv\\C$\\d"},
      {"${}", "${}"},
      {"${A", "${A"},
      {"$$A", "$va"},
      {"\xc3\xbc$A\xc3\xbc", "\xc3\xbcva\xc3\xbc"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(expandEnvironment(input, lookup), expected) << input;
  }
  // A value is taken as it stands, never expanded again.
  EXPECT_EQ(expandEnvironment("$B", [](const std::string&) { return std::string("$A"); }), "$A");
}

}  // namespace
}  // namespace fenro::internal::fileexplorer
