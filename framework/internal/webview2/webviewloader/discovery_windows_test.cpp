#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::internal::webview2::webviewloader {
namespace {

namespace fs = std::filesystem;
namespace standin = ::harness::webview2;
using standin::registryRoot;
using standin::utf8Of;

// The path the loader is expected to build below a runtime folder, in UTF-8 as its results are.
std::string clientDllOf(const fs::path& folder) {
  return utf8Of(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
}

class Discovery : public ::testing::Test {
 protected:
  // A runtime folder under the scratch folder, with the stand-in's DLL unless told otherwise.
  fs::path runtime(const std::wstring& name, bool withDll = true) {
    const fs::path folder = scratch.path() / name;
    fs::create_directories(folder);
    if (withDll) standin::installClientDll(folder, standin::standInDll());
    return folder;
  }
  void install(registryRoot root, int channel, const fs::path& folder) {
    keys.setFolder(root, channel, folder.wstring());
  }

  standin::updaterKeys keys;
  standin::scratchFolder scratch;
};

TEST_F(Discovery, FindsEachChannelUnderEitherRootWithItsName) {
  // Indexed by channel number: 0 is stable and carries no suffix, 1 beta, 2 dev, 3 canary.
  const char* texts[] = {"120.0.2210.91", "120.0.2210.91 beta", "120.0.2210.91 dev",
                         "120.0.2210.91 canary"};
  for (const registryRoot root : {registryRoot::machine, registryRoot::user}) {
    for (int channel = 0; channel < 4; ++channel) {
      // An entry left from the previous round would win: with channel 0 still present, the search
      // for channel 1 would stop there.
      keys.clear();
      // The version is the same in each round, so the separate parent folder is what proves that
      // the right entry was followed.
      const fs::path folder = runtime(L"ch" + std::to_wstring(channel) + L"\\120.0.2210.91");
      install(root, channel, folder);
      auto found = findInstalledClientDll(false);
      ASSERT_TRUE(found) << channel << ": " << found.error().Text();
      EXPECT_EQ(found->clientDll, clientDllOf(folder));
      EXPECT_EQ(found->found.String(), texts[channel]);
      auto text = GetAvailableCoreWebView2BrowserVersionString("");
      ASSERT_TRUE(text) << text.error().Text();
      EXPECT_EQ(*text, texts[channel]);
    }
  }
}

TEST_F(Discovery, ChannelOrderComesBeforeRootOrder) {
  const fs::path userStable = runtime(L"user\\121.0.0.1");
  const fs::path machineStable = runtime(L"machine\\122.0.0.1");
  const fs::path machineBeta = runtime(L"beta\\123.0.0.1");
  const fs::path machineCanary = runtime(L"canary\\124.0.0.1");
  // The user's stable 121 is expected to win over the machine's beta 123 and canary 124, so
  // neither the root nor a higher version outranks the channel.
  install(registryRoot::user, 0, userStable);
  install(registryRoot::machine, 1, machineBeta);
  install(registryRoot::machine, 3, machineCanary);

  auto found = findInstalledClientDll(false);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->clientDll, clientDllOf(userStable));
  EXPECT_EQ(found->found.String(), "121.0.0.1");

  // With stable now under both roots, the machine's entry is expected to come first.
  install(registryRoot::machine, 0, machineStable);
  found = findInstalledClientDll(false);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->clientDll, clientDllOf(machineStable));

  // Preferring canary turns the channel order round, not the root order.
  found = findInstalledClientDll(true);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->clientDll, clientDllOf(machineCanary));
  EXPECT_EQ(found->found.String(), "124.0.0.1 canary");
}

TEST_F(Discovery, UnusableRuntimesAreSkipped) {
  // Each unusable stable entry leaves the search to the beta runtime.
  const struct {
    const char* what;
    std::wstring folder;
    bool withDll;
  } cases[] = {
      {"below the minimum", L"old\\85.0.564.70", true},
      {"folder is no version", L"named\\latest", true},
      {"client DLL missing", L"empty\\120.0.2210.91", false},
      {"folder missing", L"", false},
  };
  // Made once and registered anew in each round, since clearing the keys does not touch the
  // scratch folder.
  const fs::path beta = runtime(L"beta\\119.0.0.5");
  for (const auto& c : cases) {
    keys.clear();
    // The row without a folder name gets a path that is never created. Its last part is a
    // well-formed version, so only the missing folder can rule it out.
    const fs::path stable =
        c.folder.empty() ? scratch.path() / L"nowhere\\120.0.0.0" : runtime(c.folder, c.withDll);
    // The unusable entry goes under both roots, so the search must pass stable twice before it
    // reaches beta.
    install(registryRoot::machine, 0, stable);
    install(registryRoot::user, 0, stable);
    install(registryRoot::machine, 1, beta);
    auto found = findInstalledClientDll(false);
    ASSERT_TRUE(found) << c.what << ": " << found.error().Text();
    EXPECT_EQ(found->clientDll, clientDllOf(beta)) << c.what;
    EXPECT_EQ(found->found.String(), "119.0.0.5 beta") << c.what;
  }
}

TEST_F(Discovery, NothingUsableIsNotFound) {
  auto found = findInstalledClientDll(false);
  ASSERT_FALSE(found);
  EXPECT_TRUE(errs::Is(found.error(), errRuntimeNotFound())) << found.error().Text();
  // The same absence is an error from the search but a success with empty text from the version
  // query.
  auto text = GetAvailableCoreWebView2BrowserVersionString("");
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "");

  keys.setFolder(registryRoot::machine, 0, L"");
  found = findInstalledClientDll(false);
  ASSERT_FALSE(found);
  EXPECT_TRUE(errs::Is(found.error(), errRuntimeNotFound())) << found.error().Text();
}

// A value of the wrong type is an error, not an entry to skip. The user's stable key is read
// before the machine's beta, so the usable beta runtime is never reached, and the version query
// passes the same error on.
TEST_F(Discovery, ANumberValueEndsTheSearch) {
  install(registryRoot::machine, 1, runtime(L"beta\\120.0.0.1"));
  keys.setNumber(registryRoot::user, 0, 120);
  auto found = findInstalledClientDll(false);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().Text(), "unexpected key value type");
  auto text = GetAvailableCoreWebView2BrowserVersionString("");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Text(), "unexpected key value type");
}

TEST_F(Discovery, AnExpandableValueIsTakenLiterally) {
  SetEnvironmentVariableW(L"FENRO_STANDIN_ELSEWHERE", (scratch.path() / L"other").c_str());
  runtime(L"other\\120.0.0.2");
  // The folder on disk has the percent signs in its name, so its DLL is found only if the registry
  // value is used unexpanded.
  const fs::path literal = runtime(L"%FENRO_STANDIN_ELSEWHERE%\\120.0.0.3");
  keys.setFolder(registryRoot::machine, 0, literal.wstring(), true);
  auto found = findInstalledClientDll(false);
  // Unset before the assertions, because a failing ASSERT leaves the test at once and the variable
  // would stay set for later ones.
  SetEnvironmentVariableW(L"FENRO_STANDIN_ELSEWHERE", nullptr);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->clientDll, clientDllOf(literal));
  EXPECT_EQ(found->found.String(), "120.0.0.3");
}

TEST_F(Discovery, FixedFolderReadsTheDllsOwnVersion) {
  // A fixed folder is never compared with the minimum: the old copy is used as it is.
  const fs::path current = scratch.path() / L"current";
  const fs::path old = scratch.path() / L"old";
  standin::installClientDll(current, standin::standInDll());
  standin::installClientDll(old, standin::oldStandInDll());
  // An installed runtime must not be consulted when a folder is named.
  install(registryRoot::machine, 0, runtime(L"installed\\125.0.0.1"));

  const struct {
    fs::path folder;
    std::string version;
  } cases[] = {
      {current, standin::standInVersion()},
      {old, standin::oldStandInVersion()},
      {scratch.path() / L"missing", ""},
  };
  for (const auto& c : cases) {
    auto text = GetAvailableCoreWebView2BrowserVersionString(utf8Of(c.folder));
    ASSERT_TRUE(text) << utf8Of(c.folder) << ": " << text.error().Text();
    EXPECT_EQ(*text, c.version) << utf8Of(c.folder);
  }
  // The version query above answers a missing folder with empty text; the finder beneath reports
  // it as an error.
  auto missing = findEmbeddedClientDll(utf8Of(scratch.path() / L"missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errs::Is(missing.error(), errRuntimeNotFound())) << missing.error().Text();
}

TEST_F(Discovery, RelativeFixedFolderIsTakenFromTheExecutablesFolder) {
  wchar_t exe[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  // The process id keeps test processes running at the same time from sharing a folder beside the
  // executable.
  const std::wstring name = L"standin-runtime-" + std::to_wstring(GetCurrentProcessId());
  const fs::path folder = fs::path(exe).parent_path() / name;
  standin::installClientDll(folder, standin::standInDll());

  auto dll = findEmbeddedClientDll(w32::WideToUtf8(L".\\" + name));
  auto text = GetAvailableCoreWebView2BrowserVersionString(w32::WideToUtf8(name));
  std::error_code ignored;
  // This folder lies outside the scratch folder, so it is removed before any assertion can end the
  // test early.
  fs::remove_all(folder, ignored);
  ASSERT_TRUE(dll) << dll.error().Text();
  EXPECT_EQ(*dll, clientDllOf(folder));
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, standin::standInVersion());
}

TEST(VersionResource, AFileWithoutOneIsAnError) {
  const standin::scratchFolder scratch;
  const fs::path plain = scratch.path() / L"plain.dll";
  { std::ofstream(plain) << "no version here"; }
  // The stream above is closed at the end of its block, so the text is on disk before the file is
  // read. The error must carry a system error, not just a message.
  auto text = findEmbeddedBrowserVersion(utf8Of(plain));
  ASSERT_FALSE(text);
  EXPECT_NE(w32::AsSystemError(text.error()), nullptr) << text.error().Text();
}

TEST(VersionResource, AGlobalCopyTheSystemDoesNotFreePanics) {
  // Turns the outcome into text: the panic's message, or an empty string when the call returns
  // normally.
  const auto panicOf = [](void* copy) -> std::string {
    try {
      freeGlobalCopy(copy);
    } catch (const panics::PanicError& panic) {
      return panic.error().Text();
    }
    return "";
  };
  // A genuine global block is freed by the call itself, so nothing is left to release here.
  EXPECT_EQ(panicOf(GlobalAlloc(0, 64)), "");
  // An address of no global block: the system refuses to free it.
  alignas(16) char notGlobal[32] = {};
  EXPECT_EQ(panicOf(notGlobal), "globalFree failed");
}

}  // namespace
}  // namespace fenro::internal::webview2::webviewloader
