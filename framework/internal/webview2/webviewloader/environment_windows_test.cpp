/*
 * Exercises environment creation against a client DLL from the test harness, whose control object
 * records each creation and can be told how to answer. A test builds options, starts the creation,
 * pumps messages until its recording handler is called, and then compares what the handler and the
 * control saw. The fixture resets the control around each test and checks that no completion,
 * reference or object is left over. The start-up test needs no DLL and looks only at the process
 * environment.
 */
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/internal/webview2/webviewloader/environment.hpp"
#include "framework/internal/webview2/webviewloader/loader.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/webview2/testing.hpp"

namespace fenro::internal::webview2::webviewloader {
namespace {

namespace fs = std::filesystem;
namespace standin = ::harness::webview2;
using standin::utf8Of;
namespace com = edge::com;
using standin::creationNumber;
using standin::creationText;
using standin::recordedText;

// Notes what a completion delivered so that the test can check it after pumping. When built with
// keep it takes a reference of its own, which the test has to release through kept; otherwise it
// leaves the environment's count as it found it.
class recordingHandler final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  explicit recordingHandler(bool keep = false) : keep_(keep) {}
  HRESULT EnvironmentCompleted(HRESULT errorCode,
                               com::ICoreWebView2Environment* environment) override {
    ++calls;
    code = errorCode;
    gotEnvironment = environment != nullptr;
    if (environment != nullptr) {
      // The environment must answer its own interface and its version.
      void* again = nullptr;
      // A successful query adds a reference, which is released straight away so that the fixture's
      // leak check still comes out at 0.
      answersEnvironment = environment->vtbl->QueryInterface(
                               environment, &com::IID_ICoreWebView2Environment, &again) == S_OK;
      if (again != nullptr)
        static_cast<com::ICoreWebView2Environment*>(again)->vtbl->Release(
            static_cast<com::ICoreWebView2Environment*>(again));
      if (keep_) {
        environment->vtbl->AddRef(environment);
        kept = environment;
      }
    }
    return S_OK;
  }
  int calls = 0;
  // Starts at a value that no case expects, so a handler that was never called cannot be mistaken
  // for one that received S_OK.
  HRESULT code = -1;
  bool gotEnvironment = false;
  bool answersEnvironment = false;
  com::ICoreWebView2Environment* kept = nullptr;

 private:
  bool keep_;
};

// Delivers the thread's messages until the handler was called or five seconds have passed.
void pumpUntil(const recordingHandler& handler) {
  // Measured on the steady clock, so a change of the system time neither shortens nor stretches
  // the five seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (handler.calls == 0 && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    // Empties the whole queue before waiting, since the wait below wakes for new input and not for
    // messages already looked at.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Waits at most 50 ms at a time, so the deadline is checked again even if no message arrives,
    // and not at all once the handler has been called.
    if (handler.calls == 0) MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, 0);
  }
}

// A variable of this process's environment, or none when it is not set at all.
std::optional<std::wstring> variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  // An empty variable and a missing one both give length 0 and differ only in the last error, so a
  // leftover code must be cleared first.
  SetLastError(0);
  const DWORD length =
      GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  // On success the length leaves out the terminating zero, so this cuts the buffer to the value
  // alone. It relies on the value being shorter than the 256 characters provided.
  value.resize(length);
  return value;
}

TEST(StartUp, NeutralisesTheVariablesThatCouldRedirectTheRuntime) {
  const struct {
    const wchar_t* name;
    const wchar_t* given;
    const wchar_t* after;
  } cases[] = {
      {L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"pipe", L""},
      {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=1", L""},
      {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1", L"0"},
      {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\other-runtime", L""},
      {L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\elsewhere", L""},
      // Any other variable is left alone.
      {L"WEBVIEW2_OTHER_SETTING", L"kept", L"kept"},
  };
  // Everything is set before the single call and checked after it, so each expected value is the
  // outcome of that call and not of what the process inherited.
  for (const auto& c : cases) ASSERT_TRUE(SetEnvironmentVariableW(c.name, c.given));
  preventEnvAndRegistryOverrides();
  for (const auto& c : cases) {
    EXPECT_EQ(variable(c.name), std::optional<std::wstring>(c.after)) << w32::WideToUtf8(c.name);
  }
  // Null removes the variable, so the one that the call leaves alone does not carry over into
  // later tests.
  SetEnvironmentVariableW(L"WEBVIEW2_OTHER_SETTING", nullptr);
}

// Ties each test to a fresh harness runtime and its control. Checking for leftovers in TearDown
// means that a leaked reference fails the very test that caused it, even if its own expectations
// hold.
class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    control = standin::controlOf(runtime.clientDll());
    control->reset();
  }
  void TearDown() override {
    // Whatever a test did, the stand-in holds nothing of the program and vice versa.
    EXPECT_EQ(control->pendingCompletions(), 0);
    // Compared before the reset below, which prepares the control for the next test.
    EXPECT_EQ(control->outstandingReferences(), 0);
    EXPECT_EQ(control->liveObjects(), 0);
    control->reset();
  }

  // Constructed with the fixture and thus before SetUp, which needs the DLL's path to look up the
  // control.
  standin::installedStandIn runtime;
  const standin::standInControl* control = nullptr;
};

TEST_F(Environment, InstalledRuntimeGetsTheCallersArgumentsAndNeutralVariables) {
  // Whatever the process was started with, creation sees the variables emptied.
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", L"C:\\elsewhere");
  SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\other-runtime");
  SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=1");
  SetEnvironmentVariableW(L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"pipe");
  SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1");

  auto handler = std::make_shared<recordingHandler>();
  // The user data folder is given twice to show that the later option wins, and the empty browser
  // folder must still lead to the search for an installed runtime.
  auto created = CreateCoreWebView2EnvironmentWithOptions(
      handler, {WithUserDataFolder("C:\\data\\program.exe"),
                WithAdditionalBrowserArguments("--a --b=\xc3\xa9"), WithBrowserExecutableFolder(""),
                WithUserDataFolder("C:\\data\\app.exe")});
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(handler->calls, 0) << "the environment arrives through the message loop";
  pumpUntil(*handler);
  ASSERT_EQ(handler->calls, 1);
  EXPECT_EQ(handler->code, S_OK);
  EXPECT_TRUE(handler->gotEnvironment);
  EXPECT_TRUE(handler->answersEnvironment);

  ASSERT_EQ(control->creationCount(), 1);
  EXPECT_EQ(fs::path(*recordedText(*control, 0, creationText::clientDll)), runtime.clientDll());
  EXPECT_EQ(control->creationNumber(0, creationNumber::firstArgument), 1);
  // The DLL came from the search and not from a named folder, so the flag is 0.
  EXPECT_EQ(control->creationNumber(0, creationNumber::fromFixedFolder), 0);
  EXPECT_EQ(control->creationNumber(0, creationNumber::userDataFolderNull), 0);
  EXPECT_EQ(recordedText(*control, 0, creationText::userDataFolder), L"C:\\data\\app.exe");
  // The two UTF-8 bytes c3 a9 must arrive as the single UTF-16 unit 00e9, which shows that the
  // text was converted and not widened byte by byte.
  EXPECT_EQ(recordedText(*control, 0, creationText::additionalBrowserArguments), L"--a --b=\u00e9");
  EXPECT_EQ(recordedText(*control, 0, creationText::language), L"");
  // No target version was given, so the options object answers with the minimum runtime version.
  EXPECT_EQ(recordedText(*control, 0, creationText::targetCompatibleBrowserVersion), L"86.0.616.0");
  EXPECT_EQ(control->creationNumber(0, creationNumber::allowSingleSignOn), 0);
  EXPECT_EQ(control->creationNumber(0, creationNumber::exclusiveUserDataFolderAccess), 0);

  const struct {
    creationText variable;
    const wchar_t* value;
  } variables[] = {
      {creationText::pipeForScriptDebugger, L""},
      {creationText::envAdditionalBrowserArguments, L""},
      {creationText::releaseChannelPreference, L"0"},
      {creationText::browserExecutableFolder, L""},
      {creationText::envUserDataFolder, L""},
  };
  for (const auto& v : variables) {
    // A variable that was missing during creation shows up as <unset>, so it cannot pass for one
    // that was present with a neutral value.
    EXPECT_EQ(recordedText(*control, 0, v.variable).value_or(L"<unset>"), v.value)
        << static_cast<int>(v.variable);
  }
}

TEST_F(Environment, FixedFolderIsUsedWhateverItsVersionAndAnEmptyDataFolderStaysAText) {
  const standin::scratchFolder scratch;
  // The named folder gets an old DLL while a newer one stays installed, so whichever control
  // recorded the creation tells which of the two was loaded.
  standin::installClientDll(scratch.path(), standin::oldStandInDll());
  auto handler = std::make_shared<recordingHandler>();
  auto created = CreateCoreWebView2EnvironmentWithOptions(
      handler, {WithBrowserExecutableFolder(utf8Of(scratch.path()))});
  ASSERT_TRUE(created) << created.error().Text();
  pumpUntil(*handler);
  EXPECT_EQ(handler->calls, 1);

  // The old copy recorded the call; the installed one saw nothing.
  const auto* old =
      standin::controlOf(scratch.path() / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  EXPECT_EQ(control->creationCount(), 0);
  ASSERT_EQ(old->creationCount(), 1);
  EXPECT_EQ(old->creationNumber(0, creationNumber::fromFixedFolder), 1);
  // An empty folder must be passed as a pointer to an empty text; a null pointer would set this
  // number to 1.
  EXPECT_EQ(old->creationNumber(0, creationNumber::userDataFolderNull), 0);
  EXPECT_EQ(recordedText(*old, 0, creationText::userDataFolder), L"");
  // TearDown looks only at the installed DLL's control, so the old copy has to be checked and
  // reset here.
  EXPECT_EQ(old->outstandingReferences(), 0);
  old->reset();
}

TEST_F(Environment, AFixedFolderWithoutTheDllIsNotFoundWithoutSearching) {
  const standin::scratchFolder scratch;
  auto handler = std::make_shared<recordingHandler>();
  auto created = CreateCoreWebView2EnvironmentWithOptions(
      handler, {WithBrowserExecutableFolder(utf8Of(scratch.path()))});
  ASSERT_FALSE(created);
  EXPECT_TRUE(errs::Is(created.error(), errRuntimeNotFound())) << created.error().Text();
  EXPECT_EQ(created.error().Text(), "no webview2 found");
  // A usable runtime is installed all the while, so a count of 0 proves that the failed folder did
  // not fall back to it.
  EXPECT_EQ(control->creationCount(), 0);
}

TEST_F(Environment, CompletionsReachTheHandlerAsTheRuntimeSentThem) {
  const struct {
    standin::completionKind kind;
    HRESULT sent;
    HRESULT want;
    bool environment;
  } cases[] = {
      {standin::completionKind::environment, S_OK, S_OK, true},
      {standin::completionKind::nullEnvironment, E_FAIL, E_FAIL, false},
      // An object that is no environment is passed on as none, with the refusal's code.
      {standin::completionKind::refusingEnvironment, S_OK, E_NOINTERFACE, false},
  };
  for (const auto& c : cases) {
    control->setCompletion(c.kind, c.sent);
    // A new handler for each case, so the call count and the recorded code start afresh.
    auto handler = std::make_shared<recordingHandler>();
    auto created = CreateCoreWebView2EnvironmentWithOptions(handler, {});
    ASSERT_TRUE(created) << created.error().Text();
    pumpUntil(*handler);
    ASSERT_EQ(handler->calls, 1) << static_cast<int>(c.kind);
    EXPECT_EQ(handler->code, c.want) << static_cast<int>(c.kind);
    EXPECT_EQ(handler->gotEnvironment, c.environment) << static_cast<int>(c.kind);
    // Checked inside the loop so that a leak is pinned to its case; TearDown would only see the
    // total.
    EXPECT_EQ(control->outstandingReferences(), 0) << static_cast<int>(c.kind);
  }
}

TEST_F(Environment, AKeptEnvironmentLivesUntilItsLastRelease) {
  auto handler = std::make_shared<recordingHandler>(true);
  ASSERT_TRUE(CreateCoreWebView2EnvironmentWithOptions(handler, {}));
  pumpUntil(*handler);
  ASSERT_NE(handler->kept, nullptr);
  // The references taken during the completion have been released by now; the one the handler took
  // with AddRef is all that keeps the object alive.
  EXPECT_EQ(control->liveObjects(), 1);
  EXPECT_EQ(control->outstandingReferences(), 1);
  LPWSTR version = nullptr;
  ASSERT_EQ(handler->kept->vtbl->GetBrowserVersionString(handler->kept, &version), S_OK);
  EXPECT_EQ(w32::UTF16PtrToString(version), standin::standInVersion());
  // The version text was allocated for the caller, who has to free it with CoTaskMemFree.
  CoTaskMemFree(version);
  handler->kept->vtbl->Release(handler->kept);
  EXPECT_EQ(control->liveObjects(), 0);
  // The creator's reference exists without an AddRef but still needs a Release, so three AddRef
  // calls would be matched by four Release calls.
  EXPECT_EQ(control->addRefCalls(), control->releaseCalls() - 1)
      << "every reference but the creator's was taken with AddRef";
}

// Each call gets one stage further than the one before: path check, load, export lookup, folder
// conversion and finally the creation itself.
TEST_F(Environment, FailuresBeforeTheRuntimeAnswersAreReturned) {
  auto handler = std::make_shared<recordingHandler>();
  const std::string dll = utf8Of(runtime.clientDll());

  auto relative =
      createWebViewEnvironmentWithClientDll("EBWebView\\x64\\x.dll", false, "", {}, handler);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().Text(), "lpLibFileName must be absolute");

  auto missing = createWebViewEnvironmentWithClientDll(
      utf8Of(runtime.runtimeFolder() / "missing.dll"), false, "", {}, handler);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text().starts_with("Loading DLL failed: ")) << missing.error().Text();
  EXPECT_NE(w32::AsSystemError(missing.error()), nullptr);

  // A system DLL loads without trouble but lacks the creation export, so the failure comes from
  // the lookup and not from the load.
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  auto noExport = createWebViewEnvironmentWithClientDll(utf8Of(fs::path(system) / "version.dll"),
                                                        false, "", {}, handler);
  ASSERT_FALSE(noExport);
  EXPECT_TRUE(noExport.error().Text().starts_with(
      "Unable to find CreateWebViewEnvironmentWithOptionsInternal entrypoint: "))
      << noExport.error().Text();

  // The explicit length of 6 keeps the zero and the b after it; built from the literal alone, the
  // string would end at C:\a.
  auto nul =
      createWebViewEnvironmentWithClientDll(dll, false, std::string("C:\\a\0b", 6), {}, handler);
  ASSERT_FALSE(nul);
  EXPECT_TRUE(errs::Is(nul.error(), w32::ErrInvalidArgument())) << nul.error().Text();

  control->setCreationResult(static_cast<HRESULT>(0x80070005));
  auto refused = createWebViewEnvironmentWithClientDll(dll, false, "", {}, handler);
  ASSERT_FALSE(refused);
  ASSERT_NE(w32::AsSystemError(refused.error()), nullptr) << refused.error().Text();
  // The whole 32-bit code is expected back, not just its low part, 5.
  EXPECT_EQ(w32::AsSystemError(refused.error())->Code(), 0x80070005u);

  EXPECT_EQ(control->creationCount(), 0);
  // None of the five failures may reach the handler as well: an error that is returned is not
  // reported a second time.
  EXPECT_EQ(handler->calls, 0);
}

}  // namespace
}  // namespace fenro::internal::webview2::webviewloader
