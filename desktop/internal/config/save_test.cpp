#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desktop/internal/config/config.hpp"
#include "desktop/internal/config/config_testing.hpp"
#include "desktop/internal/config/files.hpp"

namespace koravel::config {
namespace {

namespace errs = fenro::errs;
using fenro::Error;
using fenro::Result;
using testing::leftovers;
using testing::readAll;
using testing::scratchFolder;
using testing::writeAll;

constexpr std::string_view kDefaultsText = R"({
  "server": "",
  "notifications": false,
  "notificationChoiceMade": false,
  "showUnreadBadge": true,
  "closeToTray": true,
  "chatInWindow": false,
  "alwaysShowScrollbars": false,
  "startWithWindows": false,
  "startupMode": "tray",
  "mainWidth": 1280,
  "mainHeight": 850,
  "chatWidth": 980,
  "chatHeight": 720,
  "mainWindow": {
    "x": 0,
    "y": 0,
    "width": 0,
    "height": 0,
    "positioned": false,
    "maximized": false
  },
  "chatWindow": {
    "x": 0,
    "y": 0,
    "width": 0,
    "height": 0,
    "positioned": false,
    "maximized": false
  },
  "settingsWindow": {
    "x": 0,
    "y": 0,
    "width": 0,
    "height": 0,
    "positioned": false,
    "maximized": false
  }
})";

Config sample() {
  Config cfg;
  cfg.Server = "https://koravel.example";
  cfg.Notifications = true;
  cfg.NotificationChoiceMade = true;
  cfg.StartupMode = "taskbar";
  cfg.MainWidth = 1600;
  cfg.ChatWindow = {.X = -1200,
                    .Y = 40,
                    .Width = 980,
                    .Height = 720,
                    .Screen = "65537",
                    .Positioned = true,
                    .Maximized = false,
                    .Minimized = true};
  return cfg;
}

TEST(ConfigSave, WritesTheFileFormatAndReadsItBack) {
  scratchFolder folder;
  const auto path = folder / "settings.json";
  ASSERT_TRUE(Save(path, Config{}));
  EXPECT_EQ(readAll(path), kDefaultsText);

  const Config cfg = sample();
  ASSERT_TRUE(Save(path, cfg));
  const std::string text = readAll(path);
  EXPECT_NE(text.find(R"(    "height": 720,
    "screen": "65537",
    "positioned": true,
    "maximized": false,
    "minimized": true
  },)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
  auto [loaded, err] = Load(path);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(loaded, cfg);
  EXPECT_TRUE(leftovers(folder.path()).empty());
}

TEST(ConfigSave, TextThatIsNotUTF8IsWrittenReplaced) {
  scratchFolder folder;
  const auto path = folder / "settings.json";
  Config cfg;
  cfg.MainWindow.Screen = "\xff";
  ASSERT_TRUE(Save(path, cfg));
  auto [loaded, err] = Load(path);
  ASSERT_FALSE(err) << err->Text();
  EXPECT_EQ(loaded.MainWindow.Screen, "\xEF\xBF\xBD");
}

TEST(ConfigSave, CreatesTheMissingFolders) {
  scratchFolder folder;
  const auto path = folder / "profile/nested/settings.json";
  ASSERT_TRUE(Save(path, sample()));
  EXPECT_EQ(Load(path).first, sample());
}

// The real file system with one step made to fail, and a record of the steps in their order.
enum class step { none, makeDirectories, create, write, flush, close, replace, folderFlush };

class faultyFiles : public fileSystem {
 public:
  explicit faultyFiles(step failing) : failing_(failing) {}

  std::vector<std::string> calls;
  const Error injected{"injected failure"};

  Result<std::optional<std::string>> readFile(const std::filesystem::path& path,
                                              std::size_t limit) override {
    return systemFiles().readFile(path, limit);
  }
  Result<> makeDirectories(const std::filesystem::path& folder) override {
    calls.push_back("makeDirectories");
    if (failing_ == step::makeDirectories) return std::unexpected(injected);
    return systemFiles().makeDirectories(folder);
  }
  Result<std::unique_ptr<newFile>> createTemporary(const std::filesystem::path& folder,
                                                   std::string_view prefix) override {
    calls.push_back("create");
    if (failing_ == step::create) return std::unexpected(injected);
    auto file = systemFiles().createTemporary(folder, prefix);
    if (!file) return file;
    return std::make_unique<faultyFile>(*this, std::move(*file));
  }
  Result<> replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    calls.push_back("replace");
    if (failing_ == step::replace) return std::unexpected(injected);
    if (auto replaced = systemFiles().replace(from, to); !replaced) return replaced;
    // Moved, and then the folder would not flush.
    if (failing_ == step::folderFlush) return std::unexpected(notFlushed(injected));
    return {};
  }
  Result<> remove(const std::filesystem::path& path) override {
    calls.push_back("remove");
    return systemFiles().remove(path);
  }

 private:
  class faultyFile : public newFile {
   public:
    faultyFile(faultyFiles& owner, std::unique_ptr<newFile> real)
        : owner_(owner), real_(std::move(real)) {}
    const std::filesystem::path& path() const override { return real_->path(); }
    Result<> write(std::string_view bytes) override {
      owner_.calls.push_back("write");
      if (owner_.failing_ == step::write) {
        // A disk that fills up half way.
        if (auto half = real_->write(bytes.substr(0, bytes.size() / 2)); !half) return half;
        return std::unexpected(owner_.injected);
      }
      return real_->write(bytes);
    }
    Result<> flush() override {
      owner_.calls.push_back("flush");
      if (owner_.failing_ == step::flush) return std::unexpected(owner_.injected);
      return real_->flush();
    }
    Result<> close() override {
      owner_.calls.push_back("close");
      if (owner_.failing_ == step::close) return std::unexpected(owner_.injected);
      return real_->close();
    }

   private:
    faultyFiles& owner_;
    std::unique_ptr<newFile> real_;
  };

  step failing_;
};

TEST(ConfigSave, TheNewFileIsOnTheDiskBeforeItReplacesTheOld) {
  scratchFolder folder;
  faultyFiles files(step::none);
  ASSERT_TRUE(save(files, folder / "settings.json", sample()));
  EXPECT_EQ(files.calls, (std::vector<std::string>{"makeDirectories", "create", "write", "flush",
                                                   "close", "replace"}));
  EXPECT_EQ(Load(folder / "settings.json").first, sample());
}

// Whichever step fails, the error comes back and the folder holds the old file whole (or still no
// file), never a part of the new one and no temporary file.
TEST(ConfigSave, AFailedStepLeavesTheOldFile) {
  const struct {
    step failing;
    const char* name;
    bool created;  // the temporary file existed and must have been removed
  } cases[] = {
      {step::makeDirectories, "create the folder", false},
      {step::create, "create the temporary file", false},
      {step::write, "write", true},
      {step::flush, "flush", true},
      {step::close, "close", true},
      {step::replace, "replace", true},
  };
  const std::string old = R"({"server":"https://old.koravel.example","closeToTray":false})";
  for (const bool hadFile : {true, false}) {
    for (const auto& c : cases) {
      scratchFolder folder;
      const auto path = folder / "settings.json";
      if (hadFile) writeAll(path, old);
      faultyFiles files(c.failing);
      Result<> saved = save(files, path, sample());
      ASSERT_FALSE(saved) << c.name;
      EXPECT_TRUE(errs::Is(saved.error(), files.injected))
          << c.name << ": " << saved.error().Text();
      EXPECT_FALSE(errs::Is(saved.error(), ErrNotFlushed())) << c.name;
      if (hadFile) {
        EXPECT_EQ(readAll(path), old) << c.name;
      } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
      }
      EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{}) << c.name;
      EXPECT_EQ(std::ranges::count(files.calls, "remove"), c.created ? 1 : 0) << c.name;
      EXPECT_EQ(std::ranges::count(files.calls, "replace"), c.failing == step::replace ? 1 : 0)
          << c.name << ": a step after the failed one ran";
    }
  }
}

// The new file did replace the old one; only the folder's flush failed. The caller hears that the
// new settings are in place, which "not saved" would deny, and nothing is removed after the fact.
TEST(ConfigSave, AReplaceWhoseFolderFlushFailsIsSavedAndSaysSo) {
  scratchFolder folder;
  const auto path = folder / "settings.json";
  writeAll(path, R"({"closeToTray":false})");
  faultyFiles files(step::folderFlush);
  Result<> saved = save(files, path, sample());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(errs::Is(saved.error(), ErrNotFlushed())) << saved.error().Text();
  EXPECT_TRUE(errs::Is(saved.error(), files.injected)) << saved.error().Text();
  EXPECT_NE(saved.error().Text().find(pathText(path)), std::string::npos) << saved.error().Text();
  EXPECT_EQ(Load(path).first, sample());
  EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
  EXPECT_EQ(std::ranges::count(files.calls, "remove"), 0);
}

// A save killed before its rename leaves its temporary file; the next save removes it, and only
// names a save makes: other files, folders and other folders' files stay.
TEST(ConfigSave, TheNextSaveRemovesTheTemporaryFilesOfAKilledOne) {
  scratchFolder folder;
  const auto path = folder / "settings.json";
  for (const char* left : {".settings-0123456789abcdef", ".settings-fedcba9876543210"}) {
    writeAll(folder / left, R"({"server":)");
  }
  const std::vector<std::string> others = {
      ".settings-notes",
      ".settings-0123456789abcdeg",
      ".settings-0123456789abcdef.bak",
      ".settings-0123456789abcde",
      ".settings-00112233445566ff",  // a folder
  };
  for (const std::string& name : others) {
    if (name != others.back()) writeAll(folder / name, "keep");
  }
  std::filesystem::create_directory(folder / others.back());
  std::filesystem::create_directory(folder / "other");
  writeAll(folder / "other/.settings-aaaaaaaaaaaaaaaa", "not in the profile folder");

  ASSERT_TRUE(Save(path, sample()));
  std::vector<std::string> left = leftovers(folder.path());
  std::ranges::sort(left);
  std::vector<std::string> expected = others;
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
  EXPECT_EQ(readAll(folder / ".settings-notes"), "keep");
  EXPECT_TRUE(std::filesystem::exists(folder / "other/.settings-aaaaaaaaaaaaaaaa"));
  EXPECT_EQ(Load(path).first, sample());
}

TEST(ConfigSave, ARealReplaceFailureLeavesWhatWasThere) {
  scratchFolder folder;
  // A folder with content where the file should go: the system refuses to replace it.
  const auto path = folder / "settings.json";
  std::filesystem::create_directories(path / "inside");
  Result<> saved = Save(path, sample());
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().Text().find(pathText(path)), std::string::npos) << saved.error().Text();
  EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
  EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>{});
}

TEST(ConfigSave, AFileInTheWayOfTheFolderIsAnError) {
  scratchFolder folder;
  writeAll(folder / "profile", "a file, not a folder");
  Result<> saved = Save(folder / "profile/settings.json", sample());
  ASSERT_FALSE(saved);
  EXPECT_EQ(readAll(folder / "profile"), "a file, not a folder");
}

TEST(ConfigSave, TemporaryNamesAreRandom) {
  std::set<std::string> names;
  for (int i = 0; i < 64; ++i) {
    const std::string suffix = randomSuffix();
    EXPECT_EQ(suffix.size(), 16u);
    EXPECT_EQ(suffix.find_first_not_of("0123456789abcdef"), std::string::npos) << suffix;
    names.insert(suffix);
  }
  EXPECT_EQ(names.size(), 64u);
}

}  // namespace
}  // namespace koravel::config
