/*
 * Exercises the Win32 wrappers against real windows, messages, menus and device contexts on the
 * running system. A shared fixture registers one window class whose procedure records what it
 * receives in a per-test record, and the tests compare that record with what they sent. Messages
 * posted to a queue need a pump on the thread that made the window, while those sent from that
 * same thread reach the procedure at once. One test starts this binary again as a second process,
 * which a namespace-scope initialiser turns into a sender before any test runs.
 */
#include "framework/pkg/w32/window_windows.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/panics/panics.hpp"
#include "framework/pkg/w32/copydata.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

using internal::testsupport::eventually;
using ::testing::HasSubstr;

// WM_APP starts the range left to applications, so no system message can be mistaken for a ping.
constexpr UINT kPing = WM_APP + 1;

// What the test class's window procedure saw.
struct seen {
  std::vector<std::pair<WPARAM, LPARAM>> pings;
  std::vector<std::string> handOffs;
  std::vector<ULONG_PTR> otherTags;
  std::vector<WPARAM> timers;
  int paints = 0;
};
// The record belongs to one thread because a window procedure runs on the thread that created the
// window. A window made on another thread finds null here and goes straight to the default
// handling, so it never writes to a test's record from outside.
thread_local seen* current = nullptr;

// Pings and copy-data messages are recorded and answered here. Timers and paints are counted and
// still passed on: DefWindowProc validates the update region, and without that the system would
// keep producing WM_PAINT and a loop that drains the queue would not end.
LRESULT CALLBACK testProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (current != nullptr && message == kPing) {
    current->pings.emplace_back(wParam, lParam);
    return 0;
  }
  if (current != nullptr && message == WM_COPYDATA) {
    // The sender's block is valid just while this message is being handled, so the text is put
    // into a string of its own instead of the pointer being kept.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData == kSingleInstanceCopyDataTag) {
      current->handOffs.push_back(readCopyDataText(data->lpData, data->cbData));
    } else {
      current->otherTags.push_back(data->dwData);
    }
    // The reply is 0 even for a hand-off that was taken, and the tests still expect
    // SendMessageToWindow to succeed. Success therefore means delivered, not that the receiver
    // answered with something other than zero.
    return 0;
  }
  if (current != nullptr && message == WM_TIMER) current->timers.push_back(wParam);
  if (current != nullptr && message == WM_PAINT) ++current->paints;
  return w32::DefWindowProc(window, message, wParam, lParam);
}

// Dispatches what this thread's queue holds.
void pumpMessages() {
  // A null window filter takes messages for all windows of this thread. The loop returns as soon
  // as the queue is empty, so waiting for something later needs repeated calls, as the timer and
  // paint tests do through eventually.
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The same name is spelled as a wide literal where the class is registered and unregistered; the
// two spellings must stay equal or window creation fails.
constexpr const char* kClass = "FenroW32TestWindow";

constexpr const wchar_t* kSendToVariable = L"FENRO_W32_TEST_SEND_TO";
// Quotes, backslashes, a space and non-ASCII letters are all in the text, so a mistake in quoting
// or in the conversion to and from UTF-16 shows up when the receiver compares it.
constexpr const char* kHandOffText =
    "{\"args\":[\"C:\\\\A B\\\\k.exe\",\"--autostart\"],\"x\":\"Grüße\"}";

// Started again by the two-process test, this binary is the second instance: it hands the text to
// the window named in the environment and exits before any test runs.
const bool secondInstance = [] {
  wchar_t target[32] = {};
  // A return of 0 means the variable is not set, which is the normal run: the lambda gives false
  // and the tests go on.
  if (GetEnvironmentVariableW(kSendToVariable, target, 32) == 0) return false;
  // The handle travels as a decimal number, the form the parent writes with to_wstring. A 64-bit
  // value has at most 20 digits, so the 32-character buffer has room for it and the terminator.
  // Window handles mean the same window in both processes.
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(wcstoull(target, nullptr, 10)));
  // These 20 seconds are shorter than the parent's 30-second deadline, so a send that times out
  // still ends as exit code 2 before the parent gives up waiting.
  auto sent = w32::SendMessageToWindow(window, kHandOffText, std::chrono::milliseconds(20000));
  ExitProcess(sent ? 0 : 2);
}();

// Holds what the tests share: the window class for the whole suite, and a fresh record for each
// test, since GoogleTest builds a new fixture object every time. Tests create their windows
// through make, or directly when they need an extended style.
class Windows : public ::testing::Test {
 protected:
  // Registration happens once for the suite because the system refuses a class name that is
  // already registered, which FailuresCarryTheLastError relies on. The background brush is left
  // null by the zero initialisation.
  static void SetUpTestSuite() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = testProc;
    windowClass.hInstance = GetApplicationHandle();
    windowClass.lpszClassName = L"FenroW32TestWindow";
    auto atom = w32::RegisterClassEx(windowClass);
    ASSERT_TRUE(atom) << atom.error().Text();
  }
  static void TearDownTestSuite() {
    // A class cannot be unregistered while one of its windows exists. The tests keep their windows
    // in local owners, so those are gone by now.
    UnregisterClassW(L"FenroW32TestWindow", GetApplicationHandle());
  }
  void SetUp() override { current = &seen_; }
  // Runs after the test body and its local windows are finished, so messages sent during their
  // destruction are still recorded. Clearing the pointer keeps it from outliving seen_.
  void TearDown() override { current = nullptr; }

  // Creates a 300 by 200 window at 10, 10 on the calling thread. On failure it records a test
  // failure and returns an empty owner, so callers check the result with ASSERT_TRUE before using
  // the handle.
  static UniqueWindow make(std::string_view title = "fenro test", DWORD style = WS_OVERLAPPEDWINDOW,
                           HWND parent = nullptr) {
    auto window = w32::CreateWindowEx(0, kClass, title, style, 10, 10, 300, 200, parent, nullptr,
                                      GetApplicationHandle(), nullptr);
    // EXPECT is used because ASSERT returns without a value and cannot be used in a function that
    // returns one. The streamed error is evaluated just when the check fails, so error() is not
    // asked of a good result.
    EXPECT_TRUE(window) << window.error().Text();
    return window ? std::move(*window) : UniqueWindow();
  }

  seen seen_;
};

TEST_F(Windows, TheOwnerDestroysTheWindow) {
  UniqueWindow window = make("Grüße");
  ASSERT_TRUE(window);
  HWND handle = window.get();
  EXPECT_TRUE(IsWindow(handle));
  wchar_t title[32] = {};
  GetWindowTextW(handle, title, 32);
  EXPECT_STREQ(title, L"Grüße");
  // The length 3 is given because the literal alone would end at the embedded NUL. The title read
  // back is "ab": the NUL is dropped and the text after it kept, rather than the title being cut
  // to "a".
  ASSERT_TRUE(w32::SetWindowText(handle, std::string("a\0b", 3)));
  GetWindowTextW(handle, title, 32);
  EXPECT_STREQ(title, L"ab");

  UniqueWindow moved = std::move(window);
  // Moving leaves the source empty, so one owner remains and the window is destroyed once, by the
  // reset below.
  EXPECT_FALSE(window);
  EXPECT_TRUE(IsWindow(handle));
  moved.reset();
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(Windows, FailuresCarryTheLastError) {
  auto window = w32::CreateWindowEx(0, "FenroNoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    GetApplicationHandle(), nullptr);
  ASSERT_FALSE(window);
  // Windows answers "cannot find window class", Wine "class does not exist".
  EXPECT_THAT(AsSystemError(window.error())->Code(),
              ::testing::AnyOf(static_cast<std::uint32_t>(ERROR_CANNOT_FIND_WND_CLASS),
                               static_cast<std::uint32_t>(ERROR_CLASS_DOES_NOT_EXIST)));

  // A second registration of the same class is refused.
  WNDCLASSEXW again{};
  again.cbSize = sizeof(again);
  again.lpfnWndProc = testProc;
  again.hInstance = GetApplicationHandle();
  again.lpszClassName = L"FenroW32TestWindow";
  auto atom = w32::RegisterClassEx(again);
  ASSERT_FALSE(atom);
  EXPECT_EQ(AsSystemError(atom.error())->Code(),
            static_cast<std::uint32_t>(ERROR_CLASS_ALREADY_EXISTS));

  auto posted = w32::PostMessage(reinterpret_cast<HWND>(0x1234), kPing, 0, 0);
  ASSERT_FALSE(posted);
  EXPECT_EQ(AsSystemError(posted.error())->Code(),
            static_cast<std::uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(w32::GetWindowRect(nullptr));
}

TEST_F(Windows, APostedMessageComesBackThroughTheLoop) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  ASSERT_TRUE(w32::PostMessage(window.get(), kPing, 7, -3));
  // WM_QUIT is handed out after the posted messages already in the queue, so the loop meets the
  // ping first even though the quit is requested before the loop starts.
  w32::PostQuitMessage(5);
  MSG message{};
  for (;;) {
    // The result has three outcomes: an error, true for an ordinary message, and false for
    // WM_QUIT. The error is checked first because dereferencing is valid just for a result that
    // holds a value.
    auto more = w32::GetMessage(message, nullptr, 0, 0);
    ASSERT_TRUE(more) << more.error().Text();
    if (!*more) break;
    w32::TranslateMessage(message);
    w32::DispatchMessage(message);
  }
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 5u);
  ASSERT_EQ(seen_.pings.size(), 1u);
  // The negative value checks that lParam keeps its sign on the way through the queue.
  EXPECT_EQ(seen_.pings[0], (std::pair<WPARAM, LPARAM>{7, -3}));

  auto registered = w32::RegisterWindowMessage("FenroV0.TestMessage");
  ASSERT_TRUE(registered);
  // Registered messages get numbers from 0xC000 up, clear of the WM_APP range, and the same name
  // gives the same number for the whole session.
  EXPECT_GE(*registered, 0xC000u);
  EXPECT_EQ(w32::RegisterWindowMessage("FenroV0.TestMessage").value(), *registered);
}

TEST_F(Windows, CopyDataReachesAnotherWindow) {
  UniqueWindow receiver = make();
  ASSERT_TRUE(receiver);
  // Receiver and sender share this thread, so the procedure runs inside the call and the hand-off
  // is recorded on return without any pumping.
  ASSERT_TRUE(w32::SendMessageToWindow(receiver.get(), "{\"args\":[\"ab\"]}"));
  ASSERT_TRUE(w32::SendMessageToWindow(receiver.get(), std::string("x\0y", 3),
                                       std::chrono::milliseconds(2000)));
  // An empty text is still a message: it arrives as an empty string and counts as the third
  // hand-off.
  ASSERT_TRUE(w32::SendMessageToWindow(receiver.get(), ""));
  EXPECT_EQ(seen_.handOffs, (std::vector<std::string>{"{\"args\":[\"ab\"]}", "xy", ""}));

  // Another tag is not a hand-off.
  const wchar_t other[] = L"zz";
  // The size is in bytes and includes the terminator: three UTF-16 units, so 6.
  COPYDATASTRUCT data{.dwData = 7, .cbData = sizeof(other), .lpData = const_cast<wchar_t*>(other)};
  // The send is synchronous, so the block and the text it points to may live on this stack.
  w32::SendMessage(receiver.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(seen_.otherTags, (std::vector<ULONG_PTR>{7}));
  EXPECT_EQ(seen_.handOffs.size(), 3u);
}

// The parent owns the receiving window, passes its handle in an environment variable and starts
// itself again. The child's initialiser sends the text and exits, while the parent pumps messages
// so that the send can complete.
TEST_F(Windows, CopyDataReachesAWindowOfAnotherProcess) {
  UniqueWindow receiver = make();
  ASSERT_TRUE(receiver);
  wchar_t self[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The path is quoted because it may contain spaces. The flag is a backstop: a child that got as
  // far as GoogleTest would list the tests instead of running them and starting yet another child.
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  const std::wstring target = std::to_wstring(reinterpret_cast<std::uintptr_t>(receiver.get()));
  // The child inherits the variable; this process never reads it again.
  ASSERT_TRUE(SetEnvironmentVariableW(kSendToVariable, target.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  // CreateProcessW may write to its command line buffer, which is why commandLine is a non-const
  // string passed through data().
  const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child);
  // Cleared before the check on started, so the variable does not remain when the launch fails.
  // The child received its own copy of the environment at creation.
  SetEnvironmentVariableW(kSendToVariable, nullptr);
  ASSERT_TRUE(started);
  // CreateProcessW hands over two handles, and these owners close both on every way out of the
  // test, including a failed ASSERT.
  const UniqueKernelHandle process(child.hProcess);
  const UniqueKernelHandle thread(child.hThread);

  // The hand-off is delivered while this thread pumps its messages.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // Wakes for the child's exit, for input, or after 100 ms. The short limit lets the deadline
    // below be checked even when nothing arrives.
    const DWORD woke = MsgWaitForMultipleObjects(1, &child.hProcess, FALSE, 100, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    // A message sent from another process is delivered inside PeekMessageW, which calls the window
    // procedure itself and does not return that message. Without this call the child's send would
    // wait until it timed out, even if no posted message were ever seen here.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second process did not finish";
  }
  // 99 is neither of the child's own codes, 0 for sent and 2 for failed.
  DWORD exitCode = 99;
  ASSERT_TRUE(GetExitCodeProcess(child.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(seen_.handOffs, std::vector<std::string>{kHandOffText});
}

TEST_F(Windows, AHungReceiverEndsTheSendAtTheTimeOut) {
  // A window whose thread stops pumping messages, as a hung first instance would.
  std::promise<HWND> created;
  std::promise<void> finish;
  std::thread owner([&] {
    // The window has to be created on this thread, because its messages wait for the thread that
    // made it. It is also destroyed here, when the lambda ends, since DestroyWindow does not work
    // from another thread.
    UniqueWindow window = make("hung");
    created.set_value(window.get());
    // Blocking on the future handles no window messages, which is what makes the window look hung
    // to the sender.
    finish.get_future().wait();
  });
  HWND hung = created.get_future().get();
  ASSERT_NE(hung, nullptr);
  const auto start = std::chrono::steady_clock::now();
  auto sent = w32::SendMessageToWindow(hung, "hello", std::chrono::milliseconds(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The owner is released and joined before the result is checked. An ASSERT that failed earlier
  // would leave the function with the thread still joinable, and its destructor would end the
  // process.
  finish.set_value();
  owner.join();
  ASSERT_FALSE(sent);
  EXPECT_EQ(AsSystemError(sent.error())->Code(), static_cast<std::uint32_t>(ERROR_TIMEOUT));
  // The bound is far above the 300 ms asked for, so a busy machine does not fail the test, yet a
  // send that ignored its time-out would.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(Windows, MessageOnlyWindowsAreFoundAmongThemselves) {
  // HWND_MESSAGE as the parent makes a message-only window, which is never shown and is not among
  // the top-level windows.
  UniqueWindow window = make("fenro-app-w32test-siw", 0, HWND_MESSAGE);
  ASSERT_TRUE(window);
  EXPECT_EQ(w32::FindMessageOnlyWindow(kClass, "fenro-app-w32test-siw"), window.get());
  // Only message-only windows are searched: a top-level window of the same class is not found.
  UniqueWindow topLevel = make("fenro-app-w32test-top");
  EXPECT_EQ(w32::FindMessageOnlyWindow(kClass, "fenro-app-w32test-top"), nullptr);
  EXPECT_EQ(w32::FindWindowW(kClass, "fenro-app-w32test-top"), topLevel.get());
  EXPECT_EQ(w32::FindMessageOnlyWindow(kClass, "nobody"), nullptr);
  const auto [thread, process] = w32::GetWindowThreadProcessId(window.get());
  EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
}

TEST_F(Windows, CentresOnTheWorkAreaOfItsMonitor) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  ASSERT_TRUE(w32::CenterWindow(window.get()));
  // The system's structure has lower-case fields and the wrappers' RECT has capitalised ones;
  // fromRECT converts the first to the second so that the two can be compared.
  const RECT work = fromRECT(GetMonitorInfoForWindow(window.get()).rcWork);
  const RECT bounds = w32::GetWindowRect(window.get()).value();
  // Centring moves the window and must leave its 300 by 200 size alone.
  EXPECT_EQ(bounds.Right - bounds.Left, 300);
  EXPECT_EQ(bounds.Bottom - bounds.Top, 200);
  EXPECT_EQ((POINT{bounds.Left, bounds.Top}), centredPosition(work, 300, 200));
  EXPECT_TRUE(RectInRect(bounds, work));
  const RECT client = w32::GetClientRect(window.get()).value();
  // Client coordinates start at the client area's own corner, so the left edge is 0 wherever the
  // window stands, and the right edge is the width that the frame leaves.
  EXPECT_EQ(client.Left, 0);
  EXPECT_LE(client.Right, 300);
}

TEST_F(Windows, ProgrammingErrorsPanic) {
  // One byte short of the 256 that the call needs, the nearest size that must be refused.
  std::array<BYTE, 255> shortBuffer{};
  try {
    (void)w32::GetKeyboardState(shortBuffer);
    ADD_FAILURE() << "a short buffer must panic";
  } catch (const panics::PanicError& panic) {
    EXPECT_EQ(panic.error().Text(), "keyState slice must have a size of 256 bytes");
  }
  std::array<BYTE, 256> keys{};
  EXPECT_TRUE(w32::GetKeyboardState(keys));

  // The low byte is the virtual key and the high byte the shift state, so the mask keeps the key
  // alone. Letter keys use the code of the capital.
  EXPECT_EQ(w32::VkKeyScan(u'a') & 0xFF, 'A');
}

// A resize can arrive after its window is gone; the client area of a window that is not there
// is an error for the caller, not the end of the process.
TEST_F(Windows, ClientAreaOfAWindowThatIsNotThereIsAnError) {
  UniqueWindow destroyed = make();
  ASSERT_TRUE(destroyed);
  const HWND gone = destroyed.get();
  destroyed.reset();
  ASSERT_FALSE(IsWindow(gone));

  // Two ways for a window to be missing: a made-up handle, and one that was valid until its owner
  // destroyed it.
  for (HWND window : {reinterpret_cast<HWND>(0x4321), gone}) {
    // The handle appears in the message as a decimal number: 0x4321 gives the prefix
    // "GetClientRect(17185): ". The check below then finds the system code in the same error
    // despite that prefix.
    const auto handle = reinterpret_cast<std::uintptr_t>(window);
    Result<RECT> client = w32::GetClientRect(window);
    ASSERT_FALSE(client) << handle;
    EXPECT_THAT(client.error().Text(),
                ::testing::StartsWith(fmt::format("GetClientRect({}): ", handle)));
    EXPECT_TRUE(errs::Is(client.error(), NewSystemError(ERROR_INVALID_WINDOW_HANDLE)))
        << client.error().Text();
  }
}

// The system's refusals reach the caller as its own error codes.
TEST_F(Windows, HotKeysAreRegisteredOnceAndFailWithTheSystemsCode) {
  UniqueWindow first = make();
  UniqueWindow second = make();
  ASSERT_TRUE(first && second);
  constexpr UINT kModifiers = MOD_CONTROL | MOD_ALT | MOD_SHIFT;
  // Hot keys are system-wide, so this needs a combination that no running program has taken. The
  // id 7 has meaning just together with the window.
  ASSERT_TRUE(w32::RegisterHotKey(first.get(), 7, kModifiers, VK_F12));

  // Window and id both differ from the first registration; the refusal comes from the key
  // combination alone.
  Result<> taken = w32::RegisterHotKey(second.get(), 8, kModifiers, VK_F12);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(errs::Is(taken.error(), NewSystemError(ERROR_HOTKEY_ALREADY_REGISTERED)))
      << taken.error().Text();

  ASSERT_TRUE(w32::UnregisterHotKey(first.get(), 7));
  Result<> again = w32::UnregisterHotKey(first.get(), 7);
  ASSERT_FALSE(again);
  EXPECT_TRUE(errs::Is(again.error(), NewSystemError(ERROR_HOTKEY_NOT_REGISTERED)))
      << again.error().Text();
  // Released, the combination is free for the other window.
  ASSERT_TRUE(w32::RegisterHotKey(second.get(), 8, kModifiers, VK_F12));
  EXPECT_TRUE(w32::UnregisterHotKey(second.get(), 8));
}

TEST_F(Windows, OwnersReleaseMenusBrushesAndDeviceContexts) {
  auto menu = w32::NewPopupMenu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(IsMenu(menu->get()));
  // Copied first because reset empties the owner, and the check needs the old value.
  HMENU handle = menu->get();
  menu->reset();
  EXPECT_FALSE(IsMenu(handle));

  UniqueWindow window = make();
  auto dc = w32::GetDC(window.get());
  ASSERT_TRUE(dc) << dc.error().Text();
  auto memory = w32::CreateCompatibleDC(dc->get());
  ASSERT_TRUE(memory);
  auto brush = w32::CreateSolidBrush(rgb(0x11, 0x22, 0x33));
  ASSERT_TRUE(brush);
  LOGBRUSH described{};
  ASSERT_EQ(GetObjectW(brush->get(), sizeof(described), &described),
            static_cast<int>(sizeof(described)));
  // A COLORREF holds red in the lowest byte, then green, then blue, so 0x11, 0x22, 0x33 reads back
  // as 0x00332211.
  EXPECT_EQ(described.lbColor, 0x00332211u);
  // The previous object is kept so that it can be selected again before the brush is deleted; a
  // GDI object should not be deleted while a device context has it selected.
  HGDIOBJ previous = w32::SelectObject(memory->get(), brush->get());
  EXPECT_NE(previous, nullptr);
  (void)w32::SelectObject(memory->get(), previous);
  HBRUSH brushHandle = brush->get();
  brush->reset();
  EXPECT_EQ(GetObjectType(brushHandle), 0u);
  EXPECT_GT(w32::GetDeviceCaps(dc->get(), BITSPIXEL), 0);
}

TEST_F(Windows, TheCloseButtonIsDisabledAndEnabledThroughTheSystemMenu) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  EXPECT_TRUE(w32::DisableCloseButton(window.get()));
  // FALSE asks for the window's current system menu. TRUE would reset the menu to its default and
  // lose the state being checked.
  EXPECT_EQ(GetMenuState(GetSystemMenu(window.get(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED,
            static_cast<UINT>(MF_GRAYED));
  EXPECT_TRUE(w32::EnableCloseButton(window.get()));
  EXPECT_EQ(GetMenuState(GetSystemMenu(window.get(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED,
            0u);
  // A WS_CHILD window without WS_SYSMENU has no system menu, so there is no close item to disable
  // and the call reports false.
  UniqueWindow child = make("child", WS_CHILD, window.get());
  EXPECT_FALSE(w32::DisableCloseButton(child.get()));
}

}  // namespace
}  // namespace fenro::w32

namespace fenro::w32 {
namespace {

TEST_F(Windows, ATimerPostsWmTimerUntilItIsKilled) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  auto timer = w32::SetTimer(window.get(), 42, std::chrono::milliseconds(10));
  ASSERT_TRUE(timer) << timer.error().Text();
  EXPECT_EQ(*timer, 42u);
  // The ticks arrive through this thread's queue, so each try has to pump before it counts.
  // Waiting for two shows that the timer repeats.
  ASSERT_TRUE(eventually([&] {
    pumpMessages();
    return seen_.timers.size() >= 2;
  }));
  EXPECT_EQ(seen_.timers[0], 42u);
  ASSERT_TRUE(w32::KillTimer(window.get(), 42));
  // Gone once killed: a second kill is refused, and no WM_TIMER is left in the queue.
  EXPECT_FALSE(w32::KillTimer(window.get(), 42));
  MSG left{};
  EXPECT_FALSE(PeekMessageW(&left, window.get(), WM_TIMER, WM_TIMER, PM_REMOVE));

  UniqueWindow gone = make();
  const HWND handle = gone.get();
  gone.reset();
  auto refused = w32::SetTimer(handle, 1, std::chrono::milliseconds(10));
  ASSERT_FALSE(refused);
  // Windows answers invalid window handle, Wine invalid handle.
  EXPECT_THAT(AsSystemError(refused.error())->Code(),
              ::testing::AnyOf(static_cast<std::uint32_t>(ERROR_INVALID_WINDOW_HANDLE),
                               static_cast<std::uint32_t>(ERROR_INVALID_HANDLE)));
}

TEST_F(Windows, WaitingForMessagesWakesForHandlesInputAndTheTimeOut) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  // A manual-reset event that starts unsignalled. Once set it stays set, so a wait does not use it
  // up.
  const UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  const std::array<HANDLE, 1> handles{event.get()};

  EXPECT_EQ(w32::MsgWaitForMultipleObjectsEx(handles, 0, QS_ALLINPUT, 0).value(),
            static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(w32::PostMessage(window.get(), kPing, 1, 2));
  // The result is an index: handles come first and input takes the place after them. With one
  // handle, WAIT_OBJECT_0 is the event and WAIT_OBJECT_0 + 1 is a message.
  EXPECT_EQ(w32::MsgWaitForMultipleObjectsEx(handles, 5000, QS_ALLPOSTMESSAGE, 0).value(),
            static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  std::thread setter([&] { SetEvent(event.get()); });
  // Joining before the next wait means the event is certainly signalled by then, so the result
  // does not depend on thread timing.
  setter.join();
  // A signalled handle comes before the input still waiting.
  EXPECT_EQ(w32::MsgWaitForMultipleObjectsEx(handles, 5000, QS_ALLINPUT, 0).value(),
            static_cast<DWORD>(WAIT_OBJECT_0));
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  // The waits report a message without removing it, so the one ping is still there to be
  // dispatched.
  EXPECT_EQ(seen_.pings.size(), 1u);

  const std::array<HANDLE, 1> bad{reinterpret_cast<HANDLE>(0x4444)};
  auto failed = w32::MsgWaitForMultipleObjectsEx(bad, 0, QS_ALLINPUT, 0);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(errs::Is(failed.error(), NewSystemError(ERROR_INVALID_HANDLE)))
      << failed.error().Text();
}

TEST_F(Windows, PlacementSurvivesAFullscreenRoundTrip) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  auto saved = w32::GetWindowPlacement(window.get());
  ASSERT_TRUE(saved) << saved.error().Text();
  const RECT before = w32::GetWindowRect(window.get()).value();
  // rcNormalPosition uses workspace coordinates, which equal the screen coordinates of
  // GetWindowRect while the primary work area starts at 0, 0. For the window from make, both are
  // 10, 10, 310, 210.
  EXPECT_EQ(fromRECT(saved->rcNormalPosition), before);

  // What fullscreen does to the window, then what leaving it does.
  const LONG_PTR style = w32::GetWindowLongPtr(window.get(), GWL_STYLE);
  ASSERT_TRUE(w32::SetWindowLongPtr(
      window.get(), GWL_STYLE,
      (style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW)) | WS_POPUP | WS_VISIBLE));
  const RECT monitor = fromRECT(GetMonitorInfoForWindow(window.get()).rcMonitor);
  // SWP_FRAMECHANGED makes the system work out the frame again; after a style change alone the
  // window would keep its old one.
  ASSERT_TRUE(w32::SetWindowPos(window.get(), HWND_TOP, monitor.Left, monitor.Top,
                                monitor.Right - monitor.Left, monitor.Bottom - monitor.Top,
                                SWP_NOOWNERZORDER | SWP_FRAMECHANGED));
  EXPECT_EQ(w32::GetWindowRect(window.get()).value(), monitor);

  // The old style goes back before the placement, so the saved rectangle is applied to a window
  // that has its normal frame again.
  ASSERT_TRUE(w32::SetWindowLongPtr(window.get(), GWL_STYLE, style));
  ASSERT_TRUE(w32::SetWindowPlacement(window.get(), *saved));
  EXPECT_EQ(w32::GetWindowRect(window.get()).value(), before);

  // A moved normal position is where the window goes.
  WINDOWPLACEMENT moved = *saved;
  // The width goes from 300 to 400 and the height from 200 to 300, so the size is seen to follow
  // the placement as well as the position.
  moved.rcNormalPosition = toRECT(RECT{.Left = 40, .Top = 50, .Right = 440, .Bottom = 350});
  ASSERT_TRUE(w32::SetWindowPlacement(window.get(), moved));
  EXPECT_EQ(w32::GetWindowRect(window.get()).value(),
            (RECT{.Left = 40, .Top = 50, .Right = 440, .Bottom = 350}));

  const HWND gone = window.get();
  window.reset();
  auto missing = w32::GetWindowPlacement(gone);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errs::Is(missing.error(), NewSystemError(ERROR_INVALID_WINDOW_HANDLE)));
  EXPECT_FALSE(w32::SetWindowPlacement(gone, *saved));
}

// A previous value of 0 is a value, not a failure; only the last error tells them apart.
TEST_F(Windows, WindowSlotsReportTheValueBeforeAndFailOnlyForMissingWindows) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  auto first = w32::SetWindowLongPtr(window.get(), GWLP_USERDATA, 0x1234);
  ASSERT_TRUE(first) << first.error().Text();
  // A new window's user data is 0. The system call also returns 0 on failure, so this is the case
  // where the wrapper has to tell the two apart.
  EXPECT_EQ(*first, 0);
  EXPECT_EQ(w32::SetWindowLongPtr(window.get(), GWLP_USERDATA, 0).value(), 0x1234);
  EXPECT_EQ(w32::GetWindowLongPtr(window.get(), GWLP_USERDATA), 0);

  const LONG_PTR exStyle = w32::GetWindowLongPtr(window.get(), GWL_EXSTYLE);
  ASSERT_TRUE(w32::SetWindowLongPtr(window.get(), GWL_EXSTYLE, exStyle | WS_EX_TOOLWINDOW));
  EXPECT_NE(w32::GetWindowLongPtr(window.get(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

  const HWND gone = window.get();
  window.reset();
  auto missing = w32::SetWindowLongPtr(gone, GWLP_USERDATA, 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errs::Is(missing.error(), NewSystemError(ERROR_INVALID_WINDOW_HANDLE)));
  EXPECT_FALSE(w32::setClassLongPtr(gone, GCLP_HBRBACKGROUND, 0));
}

TEST_F(Windows, TheClassBackgroundTakesTheColourAndDropsItsPreviousBrush) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  // Reads the brush from the class, not the window: all windows of the class share it, so a change
  // made here would carry over into later tests.
  auto background = [&] {
    return reinterpret_cast<HBRUSH>(GetClassLongPtrW(window.get(), GCLP_HBRBACKGROUND));
  };
  const HBRUSH original = background();
  ASSERT_TRUE(w32::SetBackgroundColour(window.get(), 0x11, 0x22, 0x33));
  const HBRUSH first = background();
  LOGBRUSH described{};
  ASSERT_EQ(GetObjectW(first, sizeof(described), &described), static_cast<int>(sizeof(described)));
  EXPECT_EQ(described.lbColor, 0x00332211u);

  ASSERT_TRUE(w32::SetBackgroundColour(window.get(), 0xFF, 0x00, 0x80));
  const HBRUSH second = background();
  ASSERT_GT(GetObjectW(second, sizeof(described), &described), 0);
  // Red 0xFF is in the low byte and blue 0x80 in the third, giving 0x008000FF.
  EXPECT_EQ(described.lbColor, 0x008000FFu);
  // The class owned the first brush alone; it is deleted rather than left behind.
  EXPECT_EQ(GetObjectType(first), 0u);

  // The original brush is put back before the second is deleted. In the other order the class
  // would for a moment hold a deleted brush, and without the restore it would keep one for the
  // rest of the suite.
  SetClassLongPtrW(window.get(), GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(original));
  DeleteObject(second);
}

TEST_F(Windows, LayeredAttributesReadBackAndNeedALayeredWindow) {
  UniqueWindow plain = make();
  ASSERT_TRUE(plain);
  // The window was made without WS_EX_LAYERED, so the system refuses the attributes.
  EXPECT_FALSE(w32::SetLayeredWindowAttributes(plain.get(), 0, 128, LWA_ALPHA));

  auto layered = w32::CreateWindowEx(WS_EX_LAYERED, kClass, "layered", WS_POPUP, 10, 10, 64, 32,
                                     nullptr, nullptr, GetApplicationHandle(), nullptr);
  ASSERT_TRUE(layered) << layered.error().Text();
  ASSERT_TRUE(
      w32::SetLayeredWindowAttributes(layered->get(), rgb(1, 2, 3), 128, LWA_ALPHA | LWA_COLORKEY));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(layered->get(), &key, &alpha, &flags));
  EXPECT_EQ(key, rgb(1, 2, 3));
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY));
}

// The shape-mask road: a 32-bit bitmap in a memory device context, given to a layered window with
// per-pixel alpha.
TEST_F(Windows, ALayeredWindowTakesItsPixelsFromADeviceContext) {
  auto layered = w32::CreateWindowEx(WS_EX_LAYERED, kClass, "mask", WS_POPUP, 10, 10, 64, 32,
                                     nullptr, nullptr, GetApplicationHandle(), nullptr);
  ASSERT_TRUE(layered) << layered.error().Text();
  auto screen = w32::GetDC(nullptr);
  ASSERT_TRUE(screen) << screen.error().Text();
  auto memory = w32::CreateCompatibleDC(screen->get());
  ASSERT_TRUE(memory);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 64;
  // A negative height makes the bitmap top-down, with the first row at the start of bits.
  info.bmiHeader.biHeight = -32;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  // The call also sets bits to the pixel memory, which belongs to the bitmap and is valid as long
  // as the bitmap is.
  const UniqueBitmap bitmap(
      CreateDIBSection(screen->get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(bitmap);
  // Fills all 2048 pixels. AC_SRC_ALPHA expects colours already multiplied by alpha, so no channel
  // may exceed it: alpha is 0x80, with red 0x40, green 0x20 and blue 0x10.
  std::fill_n(static_cast<std::uint32_t*>(bits), 64 * 32, 0x80402010u);

  // Declared after the bitmap and the device context, so it is destroyed before them and the
  // bitmap is no longer selected when it is deleted.
  SelectionGuard selected(memory->get(), bitmap.get());
  ASSERT_TRUE(selected);
  const SIZE size{.cx = 64, .cy = 32};
  const POINT origin{};
  const BLENDFUNCTION blend{.BlendOp = AC_SRC_OVER,
                            .BlendFlags = 0,
                            .SourceConstantAlpha = 255,
                            .AlphaFormat = AC_SRC_ALPHA};
  // The null position leaves the window where it is. A constant alpha of 255 adds no fading, so
  // the pixels' own alpha decides.
  Result<> updated = w32::UpdateLayeredWindow(layered->get(), screen->get(), nullptr, &size,
                                              memory->get(), &origin, 0, &blend, ULW_ALPHA);
  EXPECT_TRUE(updated) << updated.error().Text();
  // A window that is not layered is refused.
  UniqueWindow plain = make();
  EXPECT_FALSE(w32::UpdateLayeredWindow(plain.get(), screen->get(), nullptr, &size, memory->get(),
                                        &origin, 0, &blend, ULW_ALPHA));
  EXPECT_TRUE(selected.Restore());
  EXPECT_NE(GetCurrentObject(memory->get(), OBJ_BITMAP), bitmap.get());
}

TEST_F(Windows, FillingPaintsTheRectangleAndTheSelectionIsGivenBack) {
  auto screen = w32::GetDC(nullptr);
  ASSERT_TRUE(screen);
  auto memory = w32::CreateCompatibleDC(screen->get());
  ASSERT_TRUE(memory);
  // Made from the screen's context, because a new memory context holds a monochrome bitmap. One
  // compatible with that would also be monochrome, and the red pixel could not be read back.
  const UniqueBitmap bitmap(CreateCompatibleBitmap(screen->get(), 8, 8));
  ASSERT_TRUE(bitmap);
  const HGDIOBJ stock = GetCurrentObject(memory->get(), OBJ_BITMAP);
  {
    // The inner block ends the guard's life, so the check after it sees that the destructor alone
    // puts the stock bitmap back.
    SelectionGuard selected(memory->get(), bitmap.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(GetCurrentObject(memory->get(), OBJ_BITMAP), bitmap.get());
    auto brush = w32::CreateSolidBrush(rgb(0xFF, 0, 0));
    ASSERT_TRUE(brush);
    // Pixels 2 to 5 are filled in each direction, so 3, 3 is red while 1, 1 and 6, 6 are not.
    ASSERT_TRUE(w32::FillRect(memory->get(), RECT{.Left = 2, .Top = 2, .Right = 6, .Bottom = 6},
                              brush->get()));
    EXPECT_EQ(GetPixel(memory->get(), 3, 3), rgb(0xFF, 0, 0));
    // The right and bottom edges are outside.
    EXPECT_NE(GetPixel(memory->get(), 6, 6), rgb(0xFF, 0, 0));
    EXPECT_NE(GetPixel(memory->get(), 1, 1), rgb(0xFF, 0, 0));
  }
  EXPECT_EQ(GetCurrentObject(memory->get(), OBJ_BITMAP), stock);
  // A selection that fails restores nothing.
  SelectionGuard refused(memory->get(), nullptr);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(refused.Restore());

  UniqueWindow window = make();
  auto whole = w32::GetWindowDC(window.get());
  ASSERT_TRUE(whole) << whole.error().Text();
}

TEST_F(Windows, RedrawingAndInvalidatingBringAPaint) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  w32::ShowWindow(window.get(), SW_SHOWNOACTIVATE);
  // Handles the paint caused by showing the window, so the count taken next is a settled baseline
  // and no area is left invalid.
  ASSERT_TRUE(w32::UpdateWindow(window.get()));
  const int painted = seen_.paints;
  // RDW_UPDATENOW has WM_PAINT handled before the call returns, so the count has gone up by
  // exactly one without pumping.
  ASSERT_TRUE(w32::RedrawWindow(window.get(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
  EXPECT_EQ(seen_.paints, painted + 1);

  const RECT part{.Left = 1, .Top = 2, .Right = 30, .Bottom = 40};
  // This merely marks the area. The paint comes later through the queue, which leaves time to read
  // the update rectangle; it equals part because everything else was already validated.
  ASSERT_TRUE(w32::InvalidateRect(window.get(), &part, false));
  ::RECT update{};
  ASSERT_TRUE(GetUpdateRect(window.get(), &update, FALSE));
  EXPECT_EQ(fromRECT(update), part);
  ASSERT_TRUE(eventually([&] {
    pumpMessages();
    return seen_.paints == painted + 2;
  }));

  const HWND gone = window.get();
  window.reset();
  EXPECT_FALSE(w32::InvalidateRect(gone, nullptr, true));
  EXPECT_FALSE(w32::RedrawWindow(gone, nullptr, nullptr, RDW_INVALIDATE));
}

TEST_F(Windows, AMenuBarIsAttachedDrawnAndDetached) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  auto bar = w32::CreateMenu();
  ASSERT_TRUE(bar);
  AppendMenuW(bar->get(), MF_STRING, 11, L"File");
  EXPECT_EQ(w32::GetMenu(window.get()), nullptr);
  ASSERT_TRUE(w32::SetMenu(window.get(), bar->get()));
  EXPECT_EQ(w32::GetMenu(window.get()), bar->get());
  EXPECT_TRUE(w32::DrawMenuBar(window.get()));

  // A themed background and the reset to the default one.
  auto brush = w32::CreateSolidBrush(rgb(0x21, 0x21, 0x21));
  ASSERT_TRUE(brush);
  MENUINFO themed{};
  themed.fMask = MIM_BACKGROUND | MIM_APPLYTOSUBMENUS;
  themed.hbrBack = brush->get();
  // Passed with cbSize still 0, unlike the direct GetMenuInfo call below, which needs its size
  // filled in by the caller.
  ASSERT_TRUE(w32::SetMenuInfo(bar->get(), themed));
  MENUINFO read{};
  read.cbSize = sizeof(read);
  read.fMask = MIM_BACKGROUND;
  ASSERT_TRUE(GetMenuInfo(bar->get(), &read));
  EXPECT_EQ(read.hbrBack, brush->get());
  // With MIM_BACKGROUND still in the mask, a null brush means going back to the default. It also
  // stops the menu from referring to the brush when its owner deletes it at the end of the test.
  themed.hbrBack = nullptr;
  ASSERT_TRUE(w32::SetMenuInfo(bar->get(), themed));
  ASSERT_TRUE(GetMenuInfo(bar->get(), &read));
  EXPECT_EQ(read.hbrBack, nullptr);
  EXPECT_FALSE(w32::SetMenuInfo(reinterpret_cast<HMENU>(0x4321), themed));
  // A window destroys the menu attached to it, so detaching leaves bar as the one owner. The check
  // below shows that detaching does not destroy the menu.
  ASSERT_TRUE(w32::SetMenu(window.get(), nullptr));
  EXPECT_EQ(w32::GetMenu(window.get()), nullptr);
  EXPECT_TRUE(IsMenu(bar->get()));

  // A child window cannot have a menu bar.
  UniqueWindow child = make("child", WS_CHILD, window.get());
  Result<> refused = w32::SetMenu(child.get(), bar->get());
  EXPECT_FALSE(refused);
  EXPECT_EQ(w32::GetSystemMenu(child.get(), false), nullptr);
  EXPECT_NE(w32::GetSystemMenu(window.get(), false), nullptr);
}

TEST_F(Windows, EnablingAndTheStateQueries) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  EXPECT_TRUE(w32::IsWindowEnabled(window.get()));
  // The return value is the state before the call, true if the window was disabled: false here on
  // an enabled window, true when it is enabled again below.
  EXPECT_FALSE(w32::EnableWindow(window.get(), false));
  EXPECT_FALSE(w32::IsWindowEnabled(window.get()));
  EXPECT_NE(w32::GetWindowLongPtr(window.get(), GWL_STYLE) & WS_DISABLED, 0);
  EXPECT_TRUE(w32::EnableWindow(window.get(), true));
  EXPECT_TRUE(w32::IsWindowEnabled(window.get()));

  EXPECT_FALSE(w32::IsZoomed(window.get()));
  w32::ShowWindow(window.get(), SW_MAXIMIZE);
  EXPECT_TRUE(w32::IsZoomed(window.get()));
  EXPECT_TRUE(w32::BringWindowToTop(window.get()));
  w32::ShowWindow(window.get(), SW_HIDE);

  auto monitor =
      w32::GetMonitorInfo(w32::MonitorFromWindow(window.get(), MONITOR_DEFAULTTOPRIMARY));
  ASSERT_TRUE(monitor) << monitor.error().Text();
  EXPECT_TRUE(RectInRect(fromRECT(monitor->rcWork), fromRECT(monitor->rcMonitor)));
  EXPECT_FALSE(w32::GetMonitorInfo(nullptr));
}

TEST_F(Windows, DwmAnswersForItsAttributesAndMessages) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  // A refusal is the HRESULT itself: systems before Windows 11 refuse the caption colour, and Wine
  // has no extended frame bounds (E_NOTIMPL).
  auto refusedWithItsHresult = [](const Result<>& result) {
    // A failed HRESULT has its top bit set, as in E_NOTIMPL, 0x80004001. An ordinary Win32 code
    // such as 6 does not, so this rejects an error taken from the last error instead.
    const SystemError* code = result ? nullptr : AsSystemError(result.error());
    return code != nullptr && (code->Code() & 0x80000000u) != 0;
  };
  Result<> coloured = w32::DwmSetWindowAttributeDWORD(window.get(), 35, rgb(0x20, 0x30, 0x40));
  EXPECT_TRUE(coloured || refusedWithItsHresult(coloured)) << coloured.error().Text();
  ::RECT frame{};
  Result<> bounds =
      w32::DwmGetWindowAttribute(window.get(), DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof(frame));
  if (bounds) {
    // The visible frame can be smaller than the window rectangle, which also counts the invisible
    // resize borders, so the test asks for containment and not equality.
    EXPECT_TRUE(RectInRect(fromRECT(frame), w32::GetWindowRect(window.get()).value()));
  } else {
    EXPECT_TRUE(refusedWithItsHresult(bounds)) << bounds.error().Text();
  }

  // Without an extended frame DWM handles no hit test.
  const auto [result, handled] = w32::DwmDefWindowProc(window.get(), WM_NCHITTEST, 0, 0);
  EXPECT_FALSE(handled);
  EXPECT_EQ(result, 0);
}

TEST_F(Windows, PopupMenuChoiceIsTheCommandAndDismissalIsZero) {
  UniqueWindow owner = make();
  ASSERT_TRUE(owner);
  w32::ShowWindow(owner.get(), SW_SHOW);
  w32::SetForegroundWindow(owner.get());
  auto menu = w32::NewPopupMenu();
  ASSERT_TRUE(menu);
  AppendMenuW(menu->get(), MF_STRING, 11, L"One");
  AppendMenuW(menu->get(), MF_STRING, 12, L"Two");

  // The menu's loop reads the keys this thread's queue already holds: down twice, then enter.
  for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
    // The keys are posted before the menu opens because the call below does not return until the
    // menu closes. The first down selects "One", the second "Two", and enter chooses it, hence 12.
    ASSERT_TRUE(w32::PostMessage(owner.get(), WM_KEYDOWN, key, 0));
  }
  EXPECT_EQ(w32::TrackPopupMenuCommand(menu->get(), TPM_RIGHTBUTTON, 100, 100, owner.get()), 12u);

  // Dismissed from a timer while it is open: no command.
  ASSERT_TRUE(w32::SetTimer(owner.get(), 5, std::chrono::milliseconds(50)));
  // Stands in for the window procedure while the menu is open: the menu's own loop dispatches the
  // timer message to the owner, and EndMenu closes the menu from inside. Messages are then passed
  // to testProc, so recording goes on as before.
  struct closer {
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_TIMER) EndMenu();
      return testProc(window, message, wParam, lParam);
    }
  };
  // No message is pumped between setting the timer and this replacement, so the new procedure sees
  // the first tick. The old one is kept and put back after the menu closes.
  const auto previous =
      ::SetWindowLongPtrW(owner.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&closer::proc));
  EXPECT_EQ(w32::TrackPopupMenuCommand(menu->get(), TPM_RIGHTBUTTON, 100, 100, owner.get()), 0u);
  ::SetWindowLongPtrW(owner.get(), GWLP_WNDPROC, previous);
  EXPECT_TRUE(w32::KillTimer(owner.get(), 5));
}

}  // namespace
}  // namespace fenro::w32

namespace fenro::w32 {
namespace {

TEST_F(Windows, DisplayAffinityReadsBackAsAskedOrAsItsFallBack) {
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  w32::ShowWindow(window.get(), SW_SHOWNOACTIVATE);
  for (std::uint32_t asked : {kAffinityMonitor, kAffinityExcludeFromCapture, 0u}) {
    SCOPED_TRACE(asked);
    Result<> set = w32::SetWindowDisplayAffinity(window.get(), asked);
    if (!set) {
      // Wine's stub refuses every affinity with ERROR_NOT_ENOUGH_MEMORY.
      const SystemError* code = AsSystemError(set.error());
      ASSERT_NE(code, nullptr) << set.error().Text();
      ASSERT_NE(code->Code(), 0u);
      // The skip leaves the test at the first refusal, so the remaining affinities are not tried.
      // The checks above first make sure that the refusal carries a real system code.
      GTEST_SKIP() << "this system refuses display affinity: " << set.error().Text();
    }
    DWORD affinity = 99;
    ASSERT_TRUE(GetWindowDisplayAffinity(window.get(), &affinity));
    // The expected value depends on the running version of Windows, since an affinity that the
    // system lacks is replaced by its fall-back.
    EXPECT_EQ(affinity, displayAffinityFor(asked, WindowsVersion()));
  }
}

TEST_F(Windows, TheAccentPolicyIsSetWhereTheSystemHasIt) {
  // The function is not present on every system, so its presence is checked before anything is
  // called.
  if (!HasSetWindowCompositionAttributeFunc()) {
    GTEST_SKIP() << "this system has no SetWindowCompositionAttribute";
  }
  UniqueWindow window = make();
  ASSERT_TRUE(window);
  ACCENT_POLICY accent{.AccentState = 3, .AccentFlags = 0, .GradientColor = 0, .AnimationId = 0};
  // Four fields of 4 bytes each. The size is passed to the system as cbData, so padding or a
  // changed field type would alter what it reads.
  static_assert(sizeof(accent) == 16);
  WINDOWCOMPOSITIONATTRIBDATA data{.Attrib = 19, .pvData = &accent, .cbData = sizeof(accent)};
  Result<> set = w32::SetWindowCompositionAttribute(window.get(), data);
  // Just the "not implemented" code leads to a skip; any other error goes on to fail the check
  // below.
  if (!set && errs::Is(set.error(), NewSystemError(ERROR_CALL_NOT_IMPLEMENTED))) {
    GTEST_SKIP() << "this system's SetWindowCompositionAttribute is a stub";
  }
  EXPECT_TRUE(set) << set.error().Text();
}

}  // namespace
}  // namespace fenro::w32
