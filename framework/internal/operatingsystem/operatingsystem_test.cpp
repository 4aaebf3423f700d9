/*
 * Checks with fixed data how version values become a record and how a record becomes log
 * attributes. On Windows it also goes through the registry, once with the system's own key and
 * once with a key that cannot be opened.
 */
#include "framework/internal/operatingsystem/operatingsystem.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <cctype>
#include <memory>
#include <type_traits>
#endif

namespace fenro::internal::operatingsystem {
namespace {

TEST(OperatingSystem, RecordFromVersionValues) {
  struct Case {
    const char* name;
    versionValues values;
    OS expected;
  };
  // Values stand in the order product name, build number, display version, release id; the
  // expected record in the order ID, Name, Version, Branding. The branding is passed in
  // separately, so it survives even when no value was readable.
  const Case cases[] = {
      {"all values",
       {"Windows 10 Pro", "19045", "22H2", "2009"},
       {"22H2", "Windows 10 Pro", "2009 (Build: 19045)", "brand"}},
      {"no release id",
       {"Windows 10 Pro", "22631", "23H2", ""},
       {"23H2", "Windows 10 Pro", "(Build: 22631)", "brand"}},
      {"no display version",
       {"Windows 10 Enterprise", "17763", "", "1809"},
       {"1809", "Windows 10 Enterprise", "1809 (Build: 17763)", "brand"}},
      {"no build number",
       {"Windows 10 Pro", "", "22H2", "2009"},
       {"22H2", "Windows 10 Pro", "2009", "brand"}},
      {"nothing readable", {}, {"", "", "", "brand"}},
  };
  for (const auto& c : cases) {
    const OS os = fromVersionValues(c.values, "brand");
    EXPECT_EQ(os.ID, c.expected.ID) << c.name;
    EXPECT_EQ(os.Name, c.expected.Name) << c.name;
    EXPECT_EQ(os.Version, c.expected.Version) << c.name;
    EXPECT_EQ(os.Branding, c.expected.Branding) << c.name;
  }
}

TEST(OperatingSystem, LogSliceKeepsKeyOrder) {
  const OS os{.ID = "22H2",
              .Name = "Windows 10 Pro",
              .Version = "2009 (Build: 19045)",
              .Branding = "Windows 10 Pro"};
  // Compared as a whole vector, so a changed order fails as well as a changed text.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ID", "22H2"},
      {"Name", "Windows 10 Pro"},
      {"Version", "2009 (Build: 19045)"},
      {"Branding", "Windows 10 Pro"},
  };
  EXPECT_EQ(os.AsLogSlice(), expected);
}

// An empty field drops its key too, and the others keep their order; a record with no text at all
// gives an empty list.
TEST(OperatingSystem, LogSliceLeavesOutEmptyFields) {
  using slice = std::vector<std::pair<std::string, std::string>>;
  const struct {
    OS os;
    slice expected;
  } cases[] = {
      {{.ID = "", .Name = "Windows 10 Pro", .Version = "(Build: 18362)", .Branding = ""},
       {{"Name", "Windows 10 Pro"}, {"Version", "(Build: 18362)"}}},
      {{.ID = "22H2", .Name = "", .Version = "", .Branding = "Windows 11 Home"},
       {{"ID", "22H2"}, {"Branding", "Windows 11 Home"}}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.os.AsLogSlice(), c.expected) << c.os.Name;
}

#ifdef _WIN32

// Lets a unique_ptr own the module, so it is unloaded even when an assertion leaves the test
// early. The pointer does not call this for a null module.
struct freeLibrary {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

TEST(OperatingSystem, PlatformInfoReadsTheSystem) {
  const auto [os, err] = platformInfo();
  ASSERT_FALSE(err) << err->Text();
  EXPECT_FALSE(os.Name.empty());

  // "<release id> (Build: <digits>)", or without a release id "(Build: <digits>)"; no stray blank.
  const std::string marker = "(Build: ";
  // Searched from the end, since the build part comes last.
  const auto at = os.Version.rfind(marker);
  ASSERT_NE(at, std::string::npos) << os.Version;
  // The marker either opens the text or follows exactly one blank. In "2009 (Build: 19045)" it is
  // at 5, with the blank at 4 and the "9" at 3.
  EXPECT_TRUE(at == 0 || (at >= 2 && os.Version[at - 1] == ' ' && os.Version[at - 2] != ' '))
      << os.Version;
  ASSERT_EQ(os.Version.back(), ')') << os.Version;
  // Takes what lies between the marker and the closing bracket: for "2009 (Build: 19045)", 19 - 5
  // - 8 - 1 = 5 characters from position 13.
  const std::string build =
      os.Version.substr(at + marker.size(), os.Version.size() - at - marker.size() - 1);
  ASSERT_FALSE(build.empty()) << os.Version;
  for (const char ch : build) {
    // The cast matters because isdigit is undefined for negative char values other than EOF.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch))) << os.Version;
  }

  // Wine ships no branding library; where there is one, it names the system.
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, freeLibrary> winbrand(
      LoadLibraryExW(L"winbrand.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (winbrand && GetProcAddress(winbrand.get(), "BrandingFormatString") != nullptr) {
    EXPECT_FALSE(os.Branding.empty());
  } else {
    EXPECT_TRUE(os.Branding.empty()) << os.Branding;
  }
}

TEST(OperatingSystem, UnopenableKeyIsAnErrorWithAnEmptyRecord) {
  const auto [os, err] = readPlatformInfo(L"SOFTWARE\\Fenro\\NoSuchKey\\CurrentVersion");
  ASSERT_TRUE(err);
  EXPECT_NE(err->Text().find("opening HKLM\\SOFTWARE\\Fenro\\NoSuchKey\\CurrentVersion"),
            std::string::npos)
      << err->Text();
  EXPECT_EQ(os.ID, "");
  EXPECT_EQ(os.Name, "");
  EXPECT_EQ(os.Version, "");
  // Empty even where the system has a branding name, because a failed open returns before the
  // branding is asked for.
  EXPECT_EQ(os.Branding, "");
}

#endif

}  // namespace
}  // namespace fenro::internal::operatingsystem
