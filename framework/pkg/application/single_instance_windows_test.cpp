/*
 * Tests the single-instance lock with a second process that is this same binary started with a
 * flag; a static initializer spots the flag, hands off and exits with a code that tells the
 * result. The window procedure puts incoming text in one queue shared by the process, so tests
 * that read it empty it first. The parent must serve messages while the child runs, since the
 * child's send completes only when the window's thread handles it.
 */
#include "framework/pkg/application/single_instance_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "framework/pkg/w32/utf16.hpp"

namespace fenro::application {
namespace {

constexpr std::string_view kChildFlag = "--fenro-second-instance";
// Kept apart from the child's failure codes 2 and 3 and from the 1 of a terminated child.
constexpr int kChildExitCode = 37;

// Computed alike in parent and child, so the key itself is never passed between them.
encryptionKey testKey() {
  encryptionKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

// Started by the tests below as a second process: "<exe> --fenro-second-instance <id> <sealed>
// <extra args...>". It hands off and exits before the test runner starts.
const bool kChildRan = [] {
  const std::vector<std::string> args = processArguments();
  // Without the flag this is a normal run and the tests follow. With it, the id is read from index
  // 2 and the mode from index 3.
  if (args.size() < 4 || args[1] != kChildFlag) return false;
  SingleInstanceOptions options;
  options.UniqueID = args[2];
  options.ExitCode = kChildExitCode;
  if (args[3] == "sealed") options.EncryptionKey = testKey();
  options.AdditionalData = {{"role", "second"}};
  auto lock = std::make_unique<windowsLock>(nullptr);
  Result<> acquired = lock->acquire(options.UniqueID);
  // The child is useful only if the parent already holds the mutex; any other outcome ends it with
  // 2.
  if (acquired || !errs::Is(acquired.error(), errAlreadyRunning())) std::_Exit(2);
  // Although refused, the lock can still notify: acquire stores the window's class and name before
  // it tries the mutex, and notify searches by these.
  singleInstanceManager manager(options, std::move(lock));
  if (!manager.notifyFirstInstance(args)) std::_Exit(3);
  std::_Exit(options.ExitCode);
}();

// The process id separates runs at the same time, as in "test-queue-4120". The child receives the
// result as an argument because its own process id would give another name.
std::string uniqueID(std::string_view what) {
  return fmt::format("test-{}-{}", what, GetCurrentProcessId());
}

void pumpFor(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
}

// The directory is copied from the request. A failed start leaves exit code 0, which no test
// accepts.
struct childResult {
  DWORD exitCode;
  std::string workingDir;
};

// Starts this test binary as a second instance in `workingDir`, serving this thread's messages
// (the receiving window lives here) until it exits.
childResult runSecondInstance(const std::string& id, bool sealed, const std::string& workingDir) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Splits into six arguments in the child, with "with blank" at index 4 and "--autostart" at
  // index 5.
  std::wstring commandLine = w32::MustStringToUTF16(
      fmt::format("\"{}\" {} {} {} \"with blank\" --autostart", w32::WideToUtf8(self), kChildFlag,
                  id, sealed ? "sealed" : "plain"));
  const std::wstring dir = w32::MustStringToUTF16(workingDir);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return {};
  }
  CloseHandle(process.hThread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Returns on the child's exit, on incoming messages or after 100 ms, so the loop can both
    // serve the window and watch its deadline.
    const DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (std::chrono::steady_clock::now() > deadline) {
      TerminateProcess(process.hProcess, 1);
      ADD_FAILURE() << "second instance did not finish";
      break;
    }
  }
  // A terminated process may take a moment to end, and its exit code is final only then.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return {code, workingDir};
}

// The trailing backslash from GetTempPathW is removed because the child's working directory is
// compared as an exact string.
std::string tempDir() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::wstring dir(buffer, n);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return w32::WideToUtf8(dir);
}

// The queue outlives each lock, so text left by an earlier test would otherwise be read as this
// one's or make the queue refuse a new one.
void drainQueue() {
  while (secondInstanceQueue().TryReceive()) {
  }
}

TEST(SingleInstanceWindows, SecondProcessHandsOffToTheFirst) {
  ASSERT_FALSE(kChildRan);
  for (bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "plain");
    drainQueue();
    SingleInstanceOptions options;
    options.UniqueID = uniqueID(sealed ? "sealed" : "plain");
    if (sealed) options.EncryptionKey = testKey();
    windowsLock lock(nullptr);
    ASSERT_TRUE(lock.acquire(options.UniqueID));

    const std::string dir = tempDir();
    childResult child = runSecondInstance(options.UniqueID, sealed, dir);
    EXPECT_EQ(child.exitCode, static_cast<DWORD>(kChildExitCode));

    // Handling the child's message queued the text before the pump loop ended, so an empty queue
    // here is a failure and not a matter of time.
    std::optional<std::string> text = secondInstanceQueue().TryReceive();
    ASSERT_TRUE(text);
    // Clear text is a JSON object and begins with a brace; encrypted text must not.
    EXPECT_EQ(text->starts_with("{"), !sealed) << *text;
    std::optional<SecondInstanceData> data = readHandOff(*text, options);
    ASSERT_TRUE(data) << *text;
    ASSERT_EQ(data->Args.size(), 6u);
    EXPECT_EQ(data->Args[1], kChildFlag);
    EXPECT_EQ(data->Args[4], "with blank");
    EXPECT_EQ(data->Args[5], "--autostart");
    EXPECT_EQ(w32::WideToUtf8(w32::MustStringToUTF16(data->WorkingDir)), dir);
    EXPECT_EQ(data->AdditionalData, (std::map<std::string, std::string>{{"role", "second"}}));
  }
}

// Checks the names built from the id and that release gives them up for the next lock.
TEST(SingleInstanceWindows, LockNamesAndRelease) {
  const std::string id = uniqueID("names");
  windowsLock first(nullptr);
  ASSERT_TRUE(first.acquire(id));
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"", nullptr), nullptr);
  const std::wstring className = w32::MustStringToUTF16("fenro-app-" + id + "-sic");
  const std::wstring windowName = w32::MustStringToUTF16("fenro-app-" + id + "-siw");
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, className.c_str(), windowName.c_str()),
            first.window());
  const std::wstring mutexName = w32::MustStringToUTF16("fenro-app-" + id + "-sim");
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_NE(opened, nullptr);
  // Any handle left open would keep the mutex in being, and the later acquire of the same id would
  // be refused.
  if (opened != nullptr) CloseHandle(opened);

  windowsLock second(nullptr);
  Result<> taken = second.acquire(id);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(errs::Is(taken.error(), errAlreadyRunning()));
  EXPECT_EQ(taken.error().Text(), "application is already running");

  // Closes the mutex and destroys the window, but the window class stays registered; the next
  // acquire of this id has to cope with that.
  first.release();
  // The "already exists" handle of the refused lock was closed, so the name is free now.
  windowsLock third(nullptr);
  EXPECT_TRUE(third.acquire(id));

  windowsLock empty(nullptr);
  Result<> noID = empty.acquire("");
  ASSERT_FALSE(noID);
  EXPECT_EQ(noID.error().Text(), "UniqueID is required for single instance lock");

  // A second process with nobody to notify.
  windowsLock lonely(nullptr);
  ASSERT_TRUE(lonely.acquire(uniqueID("lonely")));
  // Release keeps the stored class and window names, so notify still searches for the window and
  // fails because it is gone.
  lonely.release();
  Result<> sent = lonely.notify("{}");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Text(), "unable to notify other instance");
}

// Sends WM_COPYDATA from the window's own thread, which runs the procedure directly, so each
// effect can be checked right after the send.
TEST(SingleInstanceWindows, WindowOnlyQueuesTaggedHandOffsAndNeverBlocks) {
  drainQueue();
  std::vector<std::string> warnings;
  windowsLock lock([&](const std::string& w) { warnings.push_back(w); });
  ASSERT_TRUE(lock.acquire(uniqueID("queue")));

  auto send = [&](ULONG_PTR tag, const wchar_t* text) {
    COPYDATASTRUCT copy{};
    copy.dwData = tag;
    // Counted in bytes with the NUL: "second" is 7 units, 14 bytes.
    copy.cbData = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    copy.lpData = const_cast<wchar_t*>(text);
    return SendMessageW(lock.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  };
  EXPECT_EQ(send(7, L"other"), 0);
  EXPECT_FALSE(secondInstanceQueue().TryReceive());

  EXPECT_EQ(send(1542, L"first"), 0);
  EXPECT_EQ(send(1542, L"second"), 0);  // the queue is full: dropped, not waited for
  // The one warning is for "second". The foreign tag was ignored before the queue was tried, so it
  // caused none.
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(secondInstanceQueue().TryReceive(), std::optional<std::string>("first"));
  EXPECT_FALSE(secondInstanceQueue().TryReceive());

  // A text without its NUL is read no further than the bytes sent.
  COPYDATASTRUCT copy{};
  const wchar_t units[] = {L'a', L'b', L'c', L'd'};
  copy.dwData = 1542;
  // Three units and one odd byte, 7 in all: "abc" is read and the split fourth unit is not.
  copy.cbData = 3 * sizeof(wchar_t) + 1;
  copy.lpData = const_cast<wchar_t*>(units);
  SendMessageW(lock.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  EXPECT_EQ(secondInstanceQueue().TryReceive(), std::optional<std::string>("abc"));
  pumpFor(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace fenro::application
