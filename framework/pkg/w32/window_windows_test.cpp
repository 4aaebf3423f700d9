#include "framework/pkg/w32/window_windows.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include "framework/internal/panics/panics.hpp"
#include "framework/pkg/w32/copydata.hpp"
#include "framework/pkg/w32/shell_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

using ::testing::HasSubstr;

constexpr UINT kPing = WM_APP + 1;

// What the test class's window procedure saw.
struct seen {
  std::vector<std::pair<WPARAM, LPARAM>> pings;
  std::vector<std::string> handOffs;
  std::vector<ULONG_PTR> otherTags;
};
thread_local seen* current = nullptr;

LRESULT CALLBACK testProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (current != nullptr && message == kPing) {
    current->pings.emplace_back(wParam, lParam);
    return 0;
  }
  if (current != nullptr && message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData == kSingleInstanceCopyDataTag) {
      current->handOffs.push_back(readCopyDataText(data->lpData, data->cbData));
    } else {
      current->otherTags.push_back(data->dwData);
    }
    return 0;
  }
  return w32::DefWindowProc(window, message, wParam, lParam);
}

constexpr const char* kClass = "FenroW32TestWindow";

constexpr const wchar_t* kSendToVariable = L"FENRO_W32_TEST_SEND_TO";
constexpr const char* kHandOffText =
    "{\"args\":[\"C:\\\\A B\\\\k.exe\",\"--autostart\"],\"x\":\"Grüße\"}";

// Started again by the two-process test, this binary is the second instance: it hands the text to
// the window named in the environment and exits before any test runs.
const bool secondInstance = [] {
  wchar_t target[32] = {};
  if (GetEnvironmentVariableW(kSendToVariable, target, 32) == 0) return false;
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(wcstoull(target, nullptr, 10)));
  auto sent = w32::SendMessageToWindow(window, kHandOffText, std::chrono::milliseconds(20000));
  ExitProcess(sent ? 0 : 2);
}();

class Windows : public ::testing::Test {
 protected:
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
    UnregisterClassW(L"FenroW32TestWindow", GetApplicationHandle());
  }
  void SetUp() override { current = &seen_; }
  void TearDown() override { current = nullptr; }

  static UniqueWindow make(std::string_view title = "fenro test", DWORD style = WS_OVERLAPPEDWINDOW,
                           HWND parent = nullptr) {
    auto window = w32::CreateWindowEx(0, kClass, title, style, 10, 10, 300, 200, parent, nullptr,
                                      GetApplicationHandle(), nullptr);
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
  ASSERT_TRUE(w32::SetWindowText(handle, std::string("a\0b", 3)));
  GetWindowTextW(handle, title, 32);
  EXPECT_STREQ(title, L"ab");

  UniqueWindow moved = std::move(window);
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
  w32::PostQuitMessage(5);
  MSG message{};
  for (;;) {
    auto more = w32::GetMessage(message, nullptr, 0, 0);
    ASSERT_TRUE(more) << more.error().Text();
    if (!*more) break;
    w32::TranslateMessage(message);
    w32::DispatchMessage(message);
  }
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 5u);
  ASSERT_EQ(seen_.pings.size(), 1u);
  EXPECT_EQ(seen_.pings[0], (std::pair<WPARAM, LPARAM>{7, -3}));

  auto registered = w32::RegisterWindowMessage("FenroV0.TestMessage");
  ASSERT_TRUE(registered);
  EXPECT_GE(*registered, 0xC000u);
  EXPECT_EQ(w32::RegisterWindowMessage("FenroV0.TestMessage").value(), *registered);
}

TEST_F(Windows, CopyDataReachesAnotherWindow) {
  UniqueWindow receiver = make();
  ASSERT_TRUE(receiver);
  ASSERT_TRUE(w32::SendMessageToWindow(receiver.get(), "{\"args\":[\"ab\"]}"));
  ASSERT_TRUE(w32::SendMessageToWindow(receiver.get(), std::string("x\0y", 3),
                                       std::chrono::milliseconds(2000)));
  ASSERT_TRUE(w32::SendMessageToWindow(receiver.get(), ""));
  EXPECT_EQ(seen_.handOffs, (std::vector<std::string>{"{\"args\":[\"ab\"]}", "xy", ""}));

  // Another tag is not a hand-off.
  const wchar_t other[] = L"zz";
  COPYDATASTRUCT data{.dwData = 7, .cbData = sizeof(other), .lpData = const_cast<wchar_t*>(other)};
  w32::SendMessage(receiver.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  EXPECT_EQ(seen_.otherTags, (std::vector<ULONG_PTR>{7}));
  EXPECT_EQ(seen_.handOffs.size(), 3u);
}

TEST_F(Windows, CopyDataReachesAWindowOfAnotherProcess) {
  UniqueWindow receiver = make();
  ASSERT_TRUE(receiver);
  wchar_t self[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  const std::wstring target = std::to_wstring(reinterpret_cast<std::uintptr_t>(receiver.get()));
  // The child inherits the variable; this process never reads it again.
  ASSERT_TRUE(SetEnvironmentVariableW(kSendToVariable, target.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child);
  SetEnvironmentVariableW(kSendToVariable, nullptr);
  ASSERT_TRUE(started);
  const UniqueKernelHandle process(child.hProcess);
  const UniqueKernelHandle thread(child.hThread);

  // The hand-off is delivered while this thread pumps its messages.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &child.hProcess, FALSE, 100, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second process did not finish";
  }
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
    UniqueWindow window = make("hung");
    created.set_value(window.get());
    finish.get_future().wait();
  });
  HWND hung = created.get_future().get();
  ASSERT_NE(hung, nullptr);
  const auto start = std::chrono::steady_clock::now();
  auto sent = w32::SendMessageToWindow(hung, "hello", std::chrono::milliseconds(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  finish.set_value();
  owner.join();
  ASSERT_FALSE(sent);
  EXPECT_EQ(AsSystemError(sent.error())->Code(), static_cast<std::uint32_t>(ERROR_TIMEOUT));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(Windows, MessageOnlyWindowsAreFoundAmongThemselves) {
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
  const RECT work = fromRECT(GetMonitorInfoForWindow(window.get()).rcWork);
  const RECT bounds = w32::GetWindowRect(window.get()).value();
  EXPECT_EQ(bounds.Right - bounds.Left, 300);
  EXPECT_EQ(bounds.Bottom - bounds.Top, 200);
  EXPECT_EQ((POINT{bounds.Left, bounds.Top}), centredPosition(work, 300, 200));
  EXPECT_TRUE(RectInRect(bounds, work));
  const RECT client = w32::GetClientRect(window.get()).value();
  EXPECT_EQ(client.Left, 0);
  EXPECT_LE(client.Right, 300);
}

TEST_F(Windows, ProgrammingErrorsPanic) {
  std::array<BYTE, 255> shortBuffer{};
  try {
    (void)w32::GetKeyboardState(shortBuffer);
    ADD_FAILURE() << "a short buffer must panic";
  } catch (const internal::panics::PanicError& panic) {
    EXPECT_EQ(panic.error().Text(), "keyState slice must have a size of 256 bytes");
  }
  std::array<BYTE, 256> keys{};
  EXPECT_TRUE(w32::GetKeyboardState(keys));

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

  for (HWND window : {reinterpret_cast<HWND>(0x4321), gone}) {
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
  ASSERT_TRUE(w32::RegisterHotKey(first.get(), 7, kModifiers, VK_F12));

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
  EXPECT_EQ(described.lbColor, 0x00332211u);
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
  EXPECT_EQ(GetMenuState(GetSystemMenu(window.get(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED,
            static_cast<UINT>(MF_GRAYED));
  EXPECT_TRUE(w32::EnableCloseButton(window.get()));
  EXPECT_EQ(GetMenuState(GetSystemMenu(window.get(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED,
            0u);
  UniqueWindow child = make("child", WS_CHILD, window.get());
  EXPECT_FALSE(w32::DisableCloseButton(child.get()));
}

}  // namespace
}  // namespace fenro::w32
