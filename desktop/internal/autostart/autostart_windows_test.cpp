/*
 * Checks Set against a real registry key and the system's own command-line splitter. The fixture
 * names a subkey after the process, hands it to the framework's manager and reads back what was
 * written; splitting that line must return the program and its arguments unchanged. Set receives
 * the path of the settings file, and the tests expect that file's folder as the profile. The last
 * test needs no registry: it uses the recording manager with the real working directory and
 * executable path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <windows.h>

#include <filesystem>
#include <memory>

#include "desktop/internal/autostart/autostart.hpp"
#include "desktop/internal/autostart/autostart_testing.hpp"
#include "framework/internal/autostart/autostart.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace koravel::autostart {
namespace {

using namespace testing;
using ::testing::ElementsAre;

namespace w32 = fenro::w32;

// A Run key of the test's own, so the real one is never touched.
class RunKeyTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no key outlives its test. The result is ignored because
  // a test may end before the key exists.
  ~RunKeyTest() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, w32::MustStringToUTF16(subKey).c_str());
  }

  // The data of the value `name`, or none.
  std::optional<std::string> value(std::string_view name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, w32::MustStringToUTF16(subKey).c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    wchar_t data[4096] = {};
    // One unit is held back from the size offered to the registry. Stored data need not end in a
    // zero, and the zeroed last unit then still ends the string for WideToUtf8.
    DWORD bytes = sizeof(data) - sizeof(wchar_t);
    const LSTATUS status = RegQueryValueExW(key, w32::MustStringToUTF16(name).c_str(), nullptr,
                                            nullptr, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return w32::WideToUtf8(data);
  }

  // How the system splits a command line.
  static std::vector<std::string> split(const std::string& line) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(w32::MustStringToUTF16(line).c_str(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(w32::WideToUtf8(argv[i]));
    // CommandLineToArgvW puts the pointers and their strings in one block, so a single LocalFree
    // releases them together, after they have been copied.
    LocalFree(argv);
    return args;
  }

  fenro::application::AutostartManager frameworkManager(std::string executable) {
    // The lambda holds its own copy of the path, because the manager goes on using it after this
    // function's parameter is gone.
    return fenro::application::AutostartManager(
        std::make_unique<fenro::internal::autostart::windowsAutostart>(
            "Koravel", [executable] { return Result<std::string>(executable); }, subKey));
  }

  // The process id keeps test runs that overlap from deleting or reading each other's entries.
  const std::string subKey = fmt::format("Software\\Koravel\\Tests\\Run-{}", GetCurrentProcessId());
};

TEST_F(RunKeyTest, TheEntryRoundTripsThroughTheFrameworksManager) {
  const std::string program = R"(C:\Program Files\Koravel\Koravel.exe)";
  fenro::application::AutostartManager framework = frameworkManager(program);
  FrameworkManager manager(framework);
  const auto executable = [&program] { return Result<std::string>(program); };
  // Blanks and quotes in the profile must come back as one argument.
  const std::string profile = R"(C:\Users\Me\Koravel "work" profile)";

  ASSERT_TRUE(Set(manager, true, profile + R"(\settings.json)", executable));
  Result<bool> enabled = manager.IsEnabled();
  ASSERT_TRUE(enabled && *enabled);
  const std::optional<std::string> line = value("Koravel");
  ASSERT_TRUE(line);
  EXPECT_THAT(split(*line), ElementsAre(program, "--autostart", "--profile", profile));

  // Written again for another profile: still one entry.
  ASSERT_TRUE(Set(manager, true, R"(C:\p\settings.json)", executable));
  EXPECT_THAT(split(*value("Koravel")),
              ElementsAre(program, "--autostart", "--profile", R"(C:\p)"));

  // A profile at a drive's root ends in a backslash, which must not swallow anything.
  ASSERT_TRUE(Set(manager, true, R"(C:\settings.json)", executable));
  // Inside quotes the root must be written as "C:\\"; with a single backslash the splitter would
  // take the closing quote as part of the argument.
  EXPECT_THAT(split(*value("Koravel")), ElementsAre(program, "--autostart", "--profile", R"(C:\)"));

  ASSERT_TRUE(Set(manager, false, R"(C:\p\settings.json)", executable));
  EXPECT_FALSE(value("Koravel"));
  enabled = manager.IsEnabled();
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(*enabled);
  // Turning it off with no entry left is not an error.
  EXPECT_TRUE(Set(manager, false, R"(C:\p\settings.json)", executable));
}

TEST_F(RunKeyTest, ATooLongCommandLineLeavesTheRunKeyAlone) {
  fenro::application::AutostartManager framework = frameworkManager(R"(C:\K.exe)");
  FrameworkManager manager(framework);
  const auto executable = [] { return Result<std::string>(R"(C:\K.exe)"); };
  // A valid entry is written first, so the final comparison can show that the refused call neither
  // replaced nor deleted it.
  ASSERT_TRUE(Set(manager, true, R"(C:\short\settings.json)", executable));
  const std::optional<std::string> before = value("Koravel");
  ASSERT_TRUE(before);

  const Result<> refused =
      Set(manager, true, "C:\\" + std::string(300, 'p') + "\\settings.json", executable);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "the app or profile path is too long for Windows startup; move the app to a shorter "
            "path");
  EXPECT_EQ(value("Koravel"), before);
}

TEST(AutostartWindows, ARelativeProfileIsMadeAbsoluteAndTheOwnExecutableIsFound) {
  recordingManager manager;
  ASSERT_TRUE(Set(manager, true, "settings.json"));
  ASSERT_EQ(manager.enabled.size(), 1u);
  const std::u8string cwd = std::filesystem::current_path().u8string();
  // A bare file name has no folder part, so the working directory is the profile expected here.
  EXPECT_EQ(manager.enabled[0].Arguments, entry(std::string(cwd.begin(), cwd.end())));

  Result<std::string> self = ownExecutable();
  ASSERT_TRUE(self) << self.error().Text();
  // Tied to the name of the test binary: renaming that target means changing this suffix.
  EXPECT_TRUE(self->ends_with("koravel_autostart_test.exe")) << *self;
}

}  // namespace
}  // namespace koravel::autostart
