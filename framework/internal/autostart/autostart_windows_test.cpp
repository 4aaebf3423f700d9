/*
 * Runs windowsAutostart against the real per-user Run key of the machine. The fixture gives each
 * test a made-up executable path and tagged value names, and since entries are matched by
 * executable, find skips whatever else is registered there. Values are read and written through
 * separate registry helpers, so the class is not checked against itself. A further test asks for
 * the path of the running test binary.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "framework/internal/autostart/autostart.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::internal::autostart {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Each test works on values and an executable of its own, so parallel runs never see each other's
// entries, and removes every value it may have written.
class WindowsAutostart : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    // The process id separates parallel processes, the tick count separates runs that reuse an id,
    // and the counter separates tests within one process.
    tag_ = fmt::format("{}-{}-{}", GetCurrentProcessId(), GetTickCount64(), counter++);
    executable_ = fmt::format(R"(C:\Program Files\Fenro Test {}\Kor app.exe)", tag_);
  }
  void TearDown() override {
    for (const auto& name : written_) deleteValue(name);
  }

  // Notes the name for removal before anything is written, so TearDown cleans up even when an
  // assertion ends the test early. Values not named through here must be added to written_ by
  // hand.
  std::string name(std::string_view base) {
    std::string full = fmt::format("{}-{}", base, tag_);
    written_.push_back(full);
    return full;
  }

  // The callback captures the fixture and reads executable_ at call time, so the manager must not
  // outlive the test.
  windowsAutostart manager(std::string appName = "Fenro Test") {
    return windowsAutostart(std::move(appName),
                            [this]() -> Result<std::string> { return executable_; });
  }

  // Gives nothing for a missing value, a value of another type, or text that does not fit the 2048
  // units including its NUL.
  static std::optional<std::string> readValue(const std::string& name) {
    wchar_t buffer[2048];
    DWORD bytes = sizeof(buffer);
    const std::wstring key = w32::MustStringToUTF16(kRunSubKey);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), w32::MustStringToUTF16(name).c_str(),
                     RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return w32::UTF16PtrToString(buffer);
  }

  // A failed ASSERT in here leaves just this helper; the calling test is marked as failed but goes
  // on.
  static void writeValue(const std::string& name, const std::string& data) {
    const std::wstring key = w32::MustStringToUTF16(kRunSubKey);
    const std::wstring text = w32::MustStringToUTF16(data);
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), w32::MustStringToUTF16(name).c_str(),
                              REG_SZ, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  static void deleteValue(const std::string& name) {
    const std::wstring key = w32::MustStringToUTF16(kRunSubKey);
    // The result is ignored because the value may already be gone, as it is after a successful
    // disable.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), w32::MustStringToUTF16(name).c_str());
  }

  std::string tag_;
  std::string executable_;
  std::vector<std::string> written_;
};

TEST_F(WindowsAutostart, EnablesReportsAndDisables) {
  auto autostart = manager();
  const std::string value = name("Koravel");
  // This argument needs all the quoting rules at once: the blank calls for outer quotes, the inner
  // quotes are escaped, and the last backslash is doubled so it does not escape the closing quote.
  ASSERT_TRUE(autostart.enable(value, {"--autostart", "--profile", R"(C:\Users\A B\say "hi"\)"}));

  EXPECT_EQ(readValue(value),
            fmt::format(R"("{}" --autostart --profile "C:\Users\A B\say \"hi\"\\")", executable_));
  auto status = autostart.status();
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(*status, enabledStatus(kRunSubKey, value));
  EXPECT_EQ(status->Path, R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run\)" + value);

  // Enabling again rewrites the same value.
  ASSERT_TRUE(autostart.enable(value, {}));
  // The path contains blanks, so it is quoted even without arguments.
  EXPECT_EQ(readValue(value), "\"" + executable_ + "\"");

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(readValue(value), std::nullopt);
  status = autostart.status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, AutostartStatus{});
  // Nothing left to disable is no error.
  EXPECT_TRUE(autostart.disable());
}

// Both enable calls use the same executable, so the second finds the first one's value and deletes
// it. The stranger's command line starts another program and therefore does not match.
TEST_F(WindowsAutostart, ARenamedRegistrationReplacesTheOldOne) {
  auto autostart = manager();
  const std::string oldName = name("Old");
  const std::string newName = name("New");
  const std::string stranger = name("Stranger");
  writeValue(stranger, R"("C:\Other Program\other.exe" --x)");
  ASSERT_TRUE(autostart.enable(oldName, {}));
  ASSERT_TRUE(autostart.enable(newName, {"--autostart"}));

  EXPECT_EQ(readValue(oldName), std::nullopt);
  EXPECT_TRUE(readValue(newName).has_value());
  EXPECT_TRUE(readValue(stranger).has_value()) << "another program's entry must stay";
  EXPECT_EQ(autostart.status()->Path, enabledStatus(kRunSubKey, newName).Path);
}

// The entry is written directly, in upper case, as another tool might have left it. disable must
// then remove it under the name find reports.
TEST_F(WindowsAutostart, RecognisesItsEntryWhateverTheLetterCase) {
  const std::string value = name("Upper");
  std::string upper = executable_;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  writeValue(value, "\"" + upper + "\" --autostart");

  auto autostart = manager();
  auto found = autostart.find();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Name, value);
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(readValue(value), std::nullopt);
}

TEST_F(WindowsAutostart, NamesTheValueAfterTheApplicationWithoutAnIdentifier) {
  auto autostart = manager(fmt::format("Fenro Test {}!", tag_));
  // The slug is built by the code under test, so its value is listed for removal here. The tag
  // consists of digits and hyphens, which pass through unchanged, and the final exclamation mark
  // is dropped.
  written_.push_back("fenro-test-" + tag_);
  ASSERT_TRUE(autostart.enable("", {}));
  EXPECT_EQ(autostart.status()->Path, enabledStatus(kRunSubKey, "fenro-test-" + tag_).Path);
  EXPECT_TRUE(readValue("fenro-test-" + tag_).has_value());
}

TEST_F(WindowsAutostart, RefusesBadIdentifiersWithoutWriting) {
  auto autostart = manager();
  auto refused = autostart.enable("has blank", {});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Text(), HasSubstr("invalid character ' '"));
  // No value with this test's own executable exists, so a disabled status shows that nothing was
  // written for it.
  EXPECT_EQ(autostart.status()->Enabled, false);
}

// Only status and disable are called, since enable would create the key.
TEST_F(WindowsAutostart, AMissingKeyMeansNoEntry) {
  windowsAutostart autostart(
      "Fenro Test", [this]() -> Result<std::string> { return executable_; },
      fmt::format(R"(Software\Fenro Test Missing {})", tag_));
  auto status = autostart.status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->Enabled);
  EXPECT_TRUE(autostart.disable());
}

// The message arrives unchanged, without a further prefix, from the callback through enable.
// status and disable fail too, because find needs the executable before it can look for an entry.
TEST_F(WindowsAutostart, PassesOnTheExecutableError) {
  windowsAutostart autostart("Fenro Test", []() -> Result<std::string> {
    return std::unexpected(Error("autostart: get executable path: boom"));
  });
  EXPECT_EQ(autostart.enable(name("Never"), {}).error().Text(),
            "autostart: get executable path: boom");
  EXPECT_FALSE(autostart.status());
  EXPECT_FALSE(autostart.disable());
}

TEST(ResolvedExecutable, IsTheRunningProgram) {
  auto path = resolvedExecutable();
  ASSERT_TRUE(path) << path.error().Text();
  std::string lower = *path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Ties the test to the name of its binary: renaming the build target breaks it.
  EXPECT_THAT(lower, EndsWith("autostart_test.exe"));
  EXPECT_EQ(path->find("\\\\?\\"), std::string::npos) << *path;
  EXPECT_EQ(GetFileAttributesW(w32::MustStringToUTF16(*path).c_str()) == INVALID_FILE_ATTRIBUTES,
            false);
}

}  // namespace
}  // namespace fenro::internal::autostart
