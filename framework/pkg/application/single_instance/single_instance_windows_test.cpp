/*
 * Exercises the Windows single-instance lock with real second processes. The test binary starts
 * itself again with a flag, and a static initializer in that copy plays the later launch, hands
 * its arguments over and reports the outcome as its exit code. The parent holds the lock and must
 * keep serving messages meanwhile, because the hand-off arrives as WM_COPYDATA at a window owned
 * by one of its threads. The tests then read what arrived from a queue of their own, from the
 * launch callback or, for a whole application, from the output of a death test.
 */
#include "framework/pkg/application/single_instance/single_instance_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "framework/pkg/application/core/windows_app_windows.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/w32/copydata.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::application {
namespace {

constexpr std::string_view kChildFlag = "--fenro-second-instance";
// Differs from the codes 2, 3 and 4 that the child uses for its own failures and from the 1 of a
// terminated child, so 37 means the hand-off went through.
constexpr int kChildExitCode = 37;

// Both processes compute the same bytes, 0xA0, 0xA1 and so on by index, so the sealed mode needs
// no key on the command line.
encryptionKey testKey() {
  encryptionKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

// Started by the tests below as a second process: "<exe> --fenro-second-instance <id> <mode>
// <extra args...>", the mode "plain", "sealed" or "app" (through New, as a program starts). It
// hands off and exits before the test runner starts.
const bool kChildRan = [] {
  const std::vector<std::string> args = processArguments();
  // An ordinary test run ends here with false and goes on to the test runner. A child has at least
  // four arguments: the executable, the flag, the id and the mode.
  if (args.size() < 4 || args[1] != kChildFlag) return false;
  SingleInstanceOptions options;
  options.UniqueID = args[2];
  options.ExitCode = kChildExitCode;
  if (args[3] == "sealed") options.EncryptionKey = testKey();
  options.AdditionalData = {{"role", "second"}};
  if (args[3] == "app") {
    // The platform has to be installed before New, as in the first instance of the death test
    // below.
    installWindowsPlatform();
    Options app;
    app.SingleInstance = std::make_shared<SingleInstanceOptions>(options);
    (void)New(std::move(app));
    std::_Exit(4);  // New hands off and ends the process
  }
  auto lock = std::make_unique<windowsLock>(nullptr);
  // The parent holds this id, so being refused is the expected result here.
  Result<> acquired = lock->acquire(options.UniqueID, handOffQueue(1));
  // Exit code 2 covers both wrong outcomes: the lock was granted, or it failed for another reason
  // than a running instance.
  if (acquired || !errs::Is(acquired.error(), errAlreadyRunning())) std::_Exit(2);
  // The refused lock moves into the manager, which uses it to reach the first instance.
  singleInstanceManager manager(options, std::move(lock));
  if (!manager.notifyFirstInstance(args)) std::_Exit(3);
  // _Exit ends the process in the middle of static initialization, without running static
  // destructors or reaching main.
  std::_Exit(options.ExitCode);
}();

// The process id keeps runs at the same time from sharing a lock, for example "test-plain-4120". A
// child has another process id, so it is given the finished id as an argument and must not build
// its own.
std::string uniqueID(std::string_view what) {
  return fmt::format("test-{}-{}", what, GetCurrentProcessId());
}

// PeekMessageW also delivers messages sent from other threads, not just posted ones. The short
// sleep keeps the loop from spinning until the deadline.
void pumpFor(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(5);
  }
}

// The directory is the one asked for, not one read back from the child. A child that could not be
// started gives exit code 0, which the check for 37 rejects.
struct childResult {
  DWORD exitCode;
  std::string workingDir;
};

// Starts this test binary as a second instance in `workingDir`, serving this thread's messages
// (the receiving window lives here) until it exits.
childResult runSecondInstance(const std::string& id, std::string_view mode,
                              const std::string& workingDir) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The child sees six arguments: the executable, the flag, the id, the mode, "with blank" and
  // "--autostart". The quotes keep the fifth in one piece, which is why the tests look for it at
  // index 4.
  std::wstring commandLine = w32::MustStringToUTF16(fmt::format(
      "\"{}\" {} {} {} \"with blank\" --autostart", w32::WideToUtf8(self), kChildFlag, id, mode));
  const std::wstring dir = w32::MustStringToUTF16(workingDir);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line buffer, so it gets the mutable string's own data.
  // No handles are inherited.
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                      &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return {};
  }
  CloseHandle(process.hThread);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Wakes when the child exits or when input arrives, and at least every 100 ms so that the
    // deadline is checked. Waiting for the process alone would deadlock when this thread owns the
    // window: the child would wait for its message to be handled and this thread for the child.
    const DWORD wait = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT);
    if (wait == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (std::chrono::steady_clock::now() > deadline) {
      // The failure is recorded but the function carries on, so the handle is still closed and the
      // caller sees exit code 1.
      TerminateProcess(process.hProcess, 1);
      ADD_FAILURE() << "second instance did not finish";
      break;
    }
  }
  // Termination completes asynchronously. Without this wait the exit code could still read as that
  // of a running process.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return {code, workingDir};
}

// GetTempPathW returns a path ending in a backslash, while the working directory the child reports
// has none. The ending is cut so that the two can be compared as plain strings.
std::string tempDir() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::wstring dir(buffer, n);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return w32::WideToUtf8(dir);
}

// Covers the whole route, from command line through window message and queue to decoded data, once
// in clear and once encrypted.
TEST(SingleInstanceWindows, SecondProcessHandsOffToTheFirst) {
  ASSERT_FALSE(kChildRan);
  for (bool sealed : {false, true}) {
    const char* mode = sealed ? "sealed" : "plain";
    SCOPED_TRACE(mode);
    SingleInstanceOptions options;
    options.UniqueID = uniqueID(mode);
    if (sealed) options.EncryptionKey = testKey();
    windowsLock lock(nullptr);
    // The test owns this queue and makes a new one for each mode, so nothing left by the first
    // round can be taken for the second.
    handOffQueue received(1);
    ASSERT_TRUE(lock.acquire(options.UniqueID, received));

    const std::string dir = tempDir();
    childResult child = runSecondInstance(options.UniqueID, mode, dir);
    EXPECT_EQ(child.exitCode, static_cast<DWORD>(kChildExitCode));

    // The message was handled while runSecondInstance pumped this thread, so the text is already
    // queued and no wait is needed.
    std::optional<std::string> text = received.TryReceive();
    ASSERT_TRUE(text);
    // A plain hand-off is a JSON object and starts with a brace; a sealed one must not show that.
    EXPECT_EQ(text->starts_with("{"), !sealed) << *text;
    Result<SecondInstanceData> data = readHandOff(*text, options);
    ASSERT_TRUE(data) << *text << ": " << data.error().Text();
    ASSERT_EQ(data->Args.size(), 6u);
    EXPECT_EQ(data->Args[1], kChildFlag);
    EXPECT_EQ(data->Args[4], "with blank");
    EXPECT_EQ(data->Args[5], "--autostart");
    EXPECT_EQ(w32::WideToUtf8(w32::MustStringToUTF16(data->WorkingDir)), dir);
    EXPECT_EQ(data->AdditionalData, (std::map<std::string, std::string>{{"role", "second"}}));
  }
}

// Follows one id through its life: taken, refused to a second lock, released and taken again.
TEST(SingleInstanceWindows, LockNamesAndRelease) {
  const std::string id = uniqueID("names");
  windowsLock first(nullptr);
  ASSERT_TRUE(first.acquire(id, handOffQueue(1)));
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"", nullptr), nullptr);
  const std::wstring className = w32::MustStringToUTF16("fenro-app-" + id + "-sic");
  const std::wstring windowName = w32::MustStringToUTF16("fenro-app-" + id + "-siw");
  // A message-only window is found just by searching under HWND_MESSAGE, and the match must be the
  // lock's own window.
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, className.c_str(), windowName.c_str()),
            first.window());
  const std::wstring mutexName = w32::MustStringToUTF16("fenro-app-" + id + "-sim");
  // OpenMutexW never creates a mutex, so a handle here proves that the lock made one under this
  // name.
  HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_NE(opened, nullptr);
  // A handle left open would keep the mutex alive after first.release(), and the third lock would
  // then be refused.
  if (opened != nullptr) CloseHandle(opened);

  windowsLock second(nullptr);
  // Being in the same process makes no difference: it is the existence of the named mutex that
  // counts, not which thread owns it.
  Result<> taken = second.acquire(id, handOffQueue(1));
  ASSERT_FALSE(taken);
  EXPECT_TRUE(errs::Is(taken.error(), errAlreadyRunning()));
  EXPECT_EQ(taken.error().Text(), "application is already running");

  first.release();
  // The "already exists" handle of the refused lock was closed, so the name is free now.
  windowsLock third(nullptr);
  EXPECT_TRUE(third.acquire(id, handOffQueue(1)));

  windowsLock empty(nullptr);
  Result<> noID = empty.acquire("", handOffQueue(1));
  ASSERT_FALSE(noID);
  EXPECT_EQ(noID.error().Text(), "UniqueID is required for single instance lock");

  // A second process with nobody to notify.
  windowsLock lonely(nullptr);
  ASSERT_TRUE(lonely.acquire(uniqueID("lonely"), handOffQueue(1)));
  // Acquiring gave this lock its id and releasing took its window away, so notify has a target to
  // look for and finds none.
  lonely.release();
  Result<> sent = lonely.notify("{}");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Text(), "unable to notify other instance");
}

// Plays the sender by hand to check what the window procedure accepts, drops and reads.
TEST(SingleInstanceWindows, WindowOnlyQueuesTaggedHandOffsAndNeverBlocks) {
  std::vector<std::string> warnings;
  // A plain vector is enough because the window procedure, and so this callback, runs on the
  // test's own thread.
  windowsLock lock([&](const std::string& w) { warnings.push_back(w); });
  handOffQueue received(1);
  ASSERT_TRUE(lock.acquire(uniqueID("queue"), received));

  // Sending to a window of the same thread calls its procedure directly, so the queue and the
  // warnings can be checked as soon as this returns. The size is in bytes and counts the NUL:
  // "first" is 6 units, 12 bytes.
  auto send = [&](ULONG_PTR tag, const wchar_t* text) {
    COPYDATASTRUCT copy{};
    copy.dwData = tag;
    copy.cbData = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
    copy.lpData = const_cast<wchar_t*>(text);
    return SendMessageW(lock.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  };
  // A foreign tag is ignored without a warning; 1542 below is the tag that the window takes.
  EXPECT_EQ(send(7, L"other"), 0);
  EXPECT_FALSE(received.TryReceive());

  EXPECT_EQ(send(1542, L"first"), 0);
  EXPECT_EQ(send(1542, L"second"), 0);  // the queue is full: dropped, not waited for
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(received.TryReceive(), std::optional<std::string>("first"));
  EXPECT_FALSE(received.TryReceive());

  // A text without its NUL is read no further than the bytes sent.
  COPYDATASTRUCT copy{};
  const wchar_t units[] = {L'a', L'b', L'c', L'd'};
  copy.dwData = 1542;
  // Seven bytes hold three whole units and half of the fourth. The expected "abc" shows that the
  // half unit is left out.
  copy.cbData = 3 * sizeof(wchar_t) + 1;
  copy.lpData = const_cast<wchar_t*>(units);
  SendMessageW(lock.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  EXPECT_EQ(received.TryReceive(), std::optional<std::string>("abc"));
  pumpFor(std::chrono::milliseconds(10));
}

// Sends three hand-offs that must be refused and two that must arrive, through the manager and its
// callback instead of a bare queue.
TEST(SingleInstanceWindows, OversizedAndDeepHandOffsAreRefusedOnceEachAndALaunchStillArrives) {
  // The callbacks share ownership of both lists and can run on another thread than the test, which
  // therefore waits on the lists instead of reading them at once.
  auto warnings = std::make_shared<testing::seenList<std::string>>();
  auto launches = std::make_shared<testing::seenList<std::vector<std::string>>>();
  const handOffWarning warn = [warnings](const std::string& w) { warnings->add(w); };
  SingleInstanceOptions options;
  options.UniqueID = uniqueID("refusals");
  options.OnSecondInstanceLaunch = [launches](const SecondInstanceData& d) {
    launches->add(d.Args);
  };
  // The same warning function goes to the lock and to the manager, so refusals by the window and
  // by the receiving task end up in one list, in order.
  singleInstanceStart start =
      newSingleInstanceManager(options, std::make_unique<windowsLock>(warn), warn);
  ASSERT_TRUE(start.acquired) << start.acquired.error().Text();
  HWND window = dynamic_cast<windowsLock&>(start.manager->lock()).window();
  // Sent on this thread, the window procedure gets the sender's own buffer.
  auto send = [&](const void* data, std::size_t bytes) {
    COPYDATASTRUCT copy{};
    copy.dwData = w32::kSingleInstanceCopyDataTag;
    copy.cbData = static_cast<DWORD>(bytes);
    copy.lpData = const_cast<void*>(data);
    SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
  };

  // 64 MiB announced and one page of it there, without a NUL: a receiver that read before
  // refusing would fault past the page.
  constexpr std::size_t kAnnounced = std::size_t{64} << 20;
  // This reserves addresses without memory behind them, so touching any part not committed below
  // faults.
  void* region = VirtualAlloc(nullptr, kAnnounced, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(region, nullptr);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  // Commits the first page alone; the rest of the 64 MiB stays unreadable.
  auto* page =
      static_cast<wchar_t*>(VirtualAlloc(region, system.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(page, nullptr);
  // Filling the page completely leaves no NUL at which a reader could stop early.
  std::fill_n(page, system.dwPageSize / sizeof(wchar_t), L'a');
  send(region, kAnnounced);
  // MEM_RELEASE takes the base address and a size of zero, and frees the committed page along with
  // the reservation.
  VirtualFree(region, 0, MEM_RELEASE);

  // A hand-off of exactly the bound is taken, one unit more is not.
  const struct {
    // Bytes announced to the window, with the final NUL counted.
    std::size_t bytes;
    // Sent as the one argument of the launch, so the callback's list shows which of the two sizes
    // got through.
    const char* arg;
    bool taken;
  } sizes[] = {{kMaxHandOffBytes, "at the bound", true}, {kMaxHandOffBytes + 2, "past it", false}};
  for (const auto& c : sizes) {
    std::u16string units = w32::Utf8ToUtf16(encodeSecondInstanceData({{c.arg}, "", {}}));
    // For the bound of 1048576 bytes this gives 524287 units, and the NUL makes it 524288 units of
    // two bytes. Blanks after a JSON value keep it valid, so size alone decides.
    units.resize(c.bytes / sizeof(char16_t) - 1, u' ');  // blanks after the value; then the NUL
    send(units.c_str(), c.bytes);
    // Waiting for the callback shows that this hand-off has left the queue. A later one sent while
    // it was still queued would be dropped as busy and never reach the check it is meant for.
    if (c.taken) {
      ASSERT_TRUE(launches->waitSize(1)) << c.arg;
    }
  }

  // Within the size but nested far deeper than a hand-off: the receiving task refuses it.
  const std::string deep =
      R"({"args":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
  const std::u16string deepUnits = w32::Utf8ToUtf16(deep);
  // The text is 400009 units, or 800020 bytes with its NUL, so it passes the size check and fails
  // on depth alone.
  send(deepUnits.c_str(), (deepUnits.size() + 1) * sizeof(char16_t));
  // The two size refusals and this one make three. The wait also keeps the real launch below from
  // meeting a hand-off still in the queue.
  ASSERT_TRUE(warnings->waitSize(3)) << warnings->size();

  // A genuine launch after all that still arrives.
  childResult child = runSecondInstance(options.UniqueID, "plain", tempDir());
  EXPECT_EQ(child.exitCode, static_cast<DWORD>(kChildExitCode));
  ASSERT_TRUE(launches->waitSize(2));
  const std::vector<std::vector<std::string>> got = launches->get();
  // Exactly two launches: the one at the bound and the real child. None of the refused texts
  // reached the callback.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::vector<std::string>{"at the bound"});
  ASSERT_EQ(got[1].size(), 6u);
  EXPECT_EQ(got[1][4], "with blank");
  // The sizes reported are 67108864 for the reserved region and 1048578 for the text one unit past
  // the bound. Comparing the whole list also shows that neither accepted launch caused a warning.
  EXPECT_EQ(warnings->get(),
            (std::vector<std::string>{
                fmt::format("second instance launch refused: its {} bytes are more than 1048576",
                            kAnnounced),
                "second instance launch refused: its 1048578 bytes are more than 1048576",
                "second instance launch refused: invalid second instance data: JSON nests deeper "
                "than 4 levels",
            }));
}

// New builds the one application of a process: the first instance is a child process of its own.
TEST(SingleInstanceWindowsDeathTest, ALaterLaunchReachesTheCallbackThroughNewAndRun) {
  // The block below runs in a process of its own, which exits with 0 when Run succeeded and 2 when
  // it failed. What happened inside is printed to stderr, the stream that EXPECT_EXIT matches.
  ASSERT_FALSE(kChildRan);
  EXPECT_EXIT(
      {
        installWindowsPlatform();
        const std::string id = uniqueID("app");
        auto launches = std::make_shared<testing::seenList<SecondInstanceData>>();
        Options options;
        options.DisableDefaultSignalHandler = true;
        options.SingleInstance = std::make_shared<SingleInstanceOptions>();
        options.SingleInstance->UniqueID = id;
        options.SingleInstance->OnSecondInstanceLaunch = [launches](const SecondInstanceData& d) {
          launches->add(d);
        };
        App* app = New(std::move(options));
        // The hand-off reaches the lock's window only while Run pumps this thread's messages.
        std::thread launcher([&] {
          // Runs off the main thread because it blocks until the second instance has exited, while
          // the main thread has to be in Run.
          const childResult child = runSecondInstance(id, "app", tempDir());
          // The second instance can exit before the callback has run. Quitting without this wait
          // could end the application first and lose the launch.
          const bool arrived = launches->waitSize(1);
          fmt::print(stderr, "second instance exited {}, arrived {}; ", child.exitCode, arrived);
          app->Quit();
        });
        const Result<> ran = app->Run();
        launcher.join();
        for (const SecondInstanceData& d : launches->get()) {
          // Joined with ", " so that the pattern below can check the order of the arguments.
          std::string args;
          for (const std::string& arg : d.Args) args += (args.empty() ? "" : ", ") + arg;
          fmt::print(stderr, "launch: {}; role={}; ", args,
                     d.AdditionalData.contains("role") ? d.AdditionalData.at("role") : "");
        }
        std::fflush(stderr);
        std::_Exit(ran ? 0 : 2);
      },
      ::testing::ExitedWithCode(0),
      "second instance exited 37, arrived true; launch: .*, --fenro-second-instance, .*, app, "
      "with blank, --autostart; role=second; $");
}

}  // namespace
}  // namespace fenro::application
