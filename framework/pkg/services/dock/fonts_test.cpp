/*
 * Runs FontManager against real files in a temporary folder and a registry held in memory. The
 * fixture makes one system and one user folder; a test adds files and registry values and then
 * looks fonts up. Since found paths are cached in each manager, a test that needs a fresh search
 * asks the fixture for another manager.
 */
#include "framework/pkg/services/dock/fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fenro::services::dock {
namespace {

namespace fs = std::filesystem;

using values = std::vector<std::pair<std::string, std::string>>;

// Both lists start as nullopt, which stands for a key that cannot be opened; a test assigns the
// ones it needs.
class fakeRegistry final : public fontRegistry {
 public:
  std::optional<values> textValues(root where) override {
    return where == root::localMachine ? machine : user;
  }
  std::optional<values> machine;
  std::optional<values> user;
};

class FontManagerTest : public ::testing::Test {
 protected:
  FontManagerTest() {
    // The test's name keeps the folders of different tests apart, and remove_all clears what an
    // interrupted run may have left.
    root = fs::temp_directory_path() /
           ("fonts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "system");
    fs::create_directories(root / "user");
  }
  ~FontManagerTest() override { fs::remove_all(root); }

  std::string make(const fs::path& path) {
    std::ofstream(path) << "font";
    return path.string();
  }
  // Each manager starts with an empty cache but shares the fixture's registry.
  FontManager manager() {
    return FontManager({(root / "system").string(), (root / "user").string()}, registry);
  }

  fs::path root;
  std::shared_ptr<fakeRegistry> registry = std::make_shared<fakeRegistry>();
};

TEST_F(FontManagerTest, SearchesTheFoldersInOrderThenTheRegistry) {
  const std::string system = make(root / "system" / "a.ttf");
  make(root / "user" / "a.ttf");
  const std::string userOnly = make(root / "user" / "UserFont.ttf");
  // The directory is reachable both through the folder search and through the machine's key, so
  // both routes have to turn it down.
  fs::create_directories(root / "system" / "folder.ttf");
  registry->machine = values{{"Folder (TrueType)", "folder.ttf"}, {"Other", "zzz.ttf"}};
  registry->user = values{{"User Font (TrueType)", "UserFont.ttf"}};
  FontManager fonts = manager();

  EXPECT_EQ(fonts.FindFont("a.ttf"), system);
  // No folder holds "Font.ttf" itself; the user's key names a file that ends so.
  EXPECT_EQ(fonts.FindFont("Font.ttf"), userOnly)
      << "a bare file name in the user's key resolves into the user's font folder";
  Result<std::string> folder = fonts.FindFont("folder.ttf");
  ASSERT_FALSE(folder.has_value()) << "a folder is not a font";
  EXPECT_EQ(folder.error().Text(), "font not found: folder.ttf");
}

TEST_F(FontManagerTest, UsesRegistryDataWithABackslashAsAPath) {
#ifdef _WIN32
  fs::create_directories(root / "elsewhere");
  const std::string full = make(root / "elsewhere" / "Wide.ttf");
#else
  // A backslash is an ordinary character in a host file name, which lets the path stand as it is.
  const std::string full = make(root / R"(elsewhere\Wide.ttf)");
#endif
  registry->user = std::nullopt;  // the user's key cannot be opened
  registry->machine = values{{"Wide", full}};
  // The registry comparison ignores case, so the path ending in "Wide.ttf" matches and is returned
  // in its stored spelling.
  EXPECT_EQ(manager().FindFont("WIDE.TTF"), full);
}

TEST_F(FontManagerTest, CachesFoundPathsByNameInAnyCaseButNotFailures) {
  FontManager fonts = manager();
  EXPECT_FALSE(fonts.FindFont("late.ttf").has_value());
  const std::string late = make(root / "user" / "late.ttf");
  EXPECT_EQ(fonts.FindFont("late.ttf"), late) << "a font installed later is found";
  // With the file gone, only the cache can still answer; a cached path is not checked again.
  fs::remove(late);
  EXPECT_EQ(fonts.FindFont("LATE.TTF"), late) << "answered from the cache";
}

TEST_F(FontManagerTest, FallsBackToTheDefaultFonts) {
  FontManager none = manager();
  EXPECT_EQ(none.FindFontOrDefault("missing.ttf"), "");
  const std::string arial = make(root / "system" / "arialbd.ttf");
  EXPECT_EQ(manager().FindFontOrDefault("missing.ttf"), arial);
  const std::string segoe = make(root / "user" / "segoeuib.ttf");
  // The order of names outweighs the order of folders: segoeuib.ttf in the user's folder wins over
  // arialbd.ttf in the system's.
  EXPECT_EQ(manager().FindFontOrDefault("missing.ttf"), segoe);
  // A name that is found is returned before any default is tried.
  EXPECT_EQ(manager().FindFontOrDefault("arialbd.ttf"), arial);
}

}  // namespace
}  // namespace fenro::services::dock
