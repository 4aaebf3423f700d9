/*
 * Runs the clipboard functions against the real system clipboard, so the tests replace whatever
 * the session had on it. Contention comes from inside the process: a second thread opens the
 * clipboard under a window of its own and keeps it while the test thread calls in. After a write
 * or read, a short-lived thread tries to open it once, which shows whether the call closed it
 * again. Between a test's write and its read nothing else may change the clipboard.
 */
#include "framework/pkg/w32/clipboard_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A window of its own for a thread that opens the clipboard: an opener with no window does not
// keep another opener without one out under every system.
UniqueWindow messageWindow() {
  // A message-only window, so nothing is shown. A window can be destroyed only by the thread that
  // created it, hence the threads below create and drop it within their own function.
  return UniqueWindow(
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
}

// Another thread holds the clipboard open until released (or for a fixed time), as a second
// program would.
class holder {
 public:
  // Returns only after the thread has reported its attempt, so once `held` is checked the
  // clipboard is known to be taken. The default duration means: hold until the destructor runs.
  explicit holder(milliseconds hold = milliseconds::max()) {
    std::promise<bool> opened;
    auto openedFuture = opened.get_future();
    thread_ = std::thread([this, hold, opened = std::move(opened)]() mutable {
      const UniqueWindow owner = messageWindow();
      const bool ok = owner && OpenClipboard(owner.get()) != 0;
      // Reported before any waiting and also on failure; otherwise the constructor would block in
      // get().
      opened.set_value(ok);
      if (!ok) return;
      if (hold == milliseconds::max()) {
        released_.wait();
      } else {
        // A program that lets go after a while, which an opener has to wait out.
        std::this_thread::sleep_for(hold);
      }
      // Closing has to happen on the thread that opened it. The window outlives this call, since
      // it is destroyed when the lambda ends.
      CloseClipboard();
    });
    held = openedFuture.get();
  }
  ~holder() {
    // The signal must come before the join, or a thread waiting on released_ would never end. With
    // a fixed hold nothing waits for the signal, and the join lasts until the sleep is over.
    release_.set_value();
    thread_.join();
  }

  bool held = false;

 private:
  std::promise<void> release_;
  // Initialised from release_, which therefore has to be declared before it.
  std::shared_future<void> released_ = release_.get_future().share();
  std::thread thread_;
};

// Whether another thread can open the clipboard at its first attempt.
bool othersCanOpen() {
  // The launch policy forces a separate thread, because the question is whether a thread other
  // than the caller can get in.
  return std::async(std::launch::async,
                    [] {
                      const UniqueWindow owner = messageWindow();
                      if (OpenClipboard(owner.get()) == 0) return false;
                      CloseClipboard();
                      return true;
                    })
      .get();
}

milliseconds since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

TEST(Clipboard, WritesAndReadsTextBack) {
  const std::string cases[] = {"hello", "grüße ✓ 日本 𝄞", "line one\r\nline two", ""};
  for (const std::string& text : cases) {
    ASSERT_TRUE(SetClipboardText(text).has_value()) << text;
    // Probed between write and read as well, so a write that left the clipboard open is not hidden
    // by the read that follows.
    EXPECT_TRUE(othersCanOpen()) << "left open after writing " << text;
    Result<std::string> read = GetClipboardText();
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(*read, text);
    EXPECT_TRUE(othersCanOpen()) << "left open after reading " << text;
  }
}

TEST(Clipboard, EmptyTextIsOneNulUnit) {
  ASSERT_TRUE(SetClipboardText("").has_value());
  ASSERT_NE(OpenClipboard(nullptr), 0);
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  const auto* units = static_cast<const wchar_t*>(GlobalLock(data));
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units[0], L'\0');
  // The system may round an allocation up, so two bytes, the single NUL unit, is a lower bound.
  EXPECT_GE(GlobalSize(data), 2u);
  GlobalUnlock(data);
  CloseClipboard();
}

TEST(Clipboard, TextWithNulIsRefusedAndLeavesTheClipboardEmptyAndClosed) {
  ASSERT_TRUE(SetClipboardText("before").has_value());
  // The explicit length of 3 keeps the NUL and the 'b'; built from the literal alone, the string
  // would end after the 'a'.
  Result<> written = SetClipboardText(std::string("a\0b", 3));
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(errs::Is(written.error(), ErrInvalidArgument())) << written.error().Text();
  EXPECT_TRUE(othersCanOpen());
  EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT), 0) << "the old text is gone";
  EXPECT_FALSE(GetClipboardText().has_value());
}

TEST(Clipboard, ReadingWithoutTextFailsWithoutOpening) {
  ASSERT_NE(OpenClipboard(nullptr), 0);
  ASSERT_NE(EmptyClipboard(), 0);
  HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
  // With a bitmap on it the clipboard is not empty, yet it offers no text.
  ASSERT_NE(SetClipboardData(CF_BITMAP, bitmap), nullptr);  // the clipboard owns it now
  ASSERT_NE(CloseClipboard(), 0);

  // Held by another: a read that tried to open would wait a whole second.
  holder busy;
  ASSERT_TRUE(busy.held);
  const auto start = steady_clock::now();
  Result<std::string> read = GetClipboardText();
  EXPECT_LT(since(start), milliseconds(200));
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().Text().find("no text on the clipboard"), std::string::npos);
}

TEST(Clipboard, WaitsUpToASecondForAnotherHolder) {
  ASSERT_TRUE(SetClipboardText("waiting").has_value());
  // Set around the one-second retry: a 300 ms hold ends in time, so the read succeeds after
  // roughly 300 ms, while a 2000 ms hold outlasts it and the read gives up after roughly 1000 ms.
  // The bounds leave room for scheduling.
  struct {
    milliseconds hold;
    bool succeeds;
    milliseconds atLeast;
    milliseconds below;
  } cases[] = {
      {milliseconds(300), true, milliseconds(250), milliseconds(900)},
      {milliseconds(2000), false, milliseconds(950), milliseconds(1600)},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each round, which waits out the rest of the hold, so the next round
    // starts with a free clipboard.
    holder busy(c.hold);
    ASSERT_TRUE(busy.held);
    const auto start = steady_clock::now();
    Result<std::string> read = GetClipboardText();
    const milliseconds took = since(start);
    EXPECT_EQ(read.has_value(), c.succeeds) << "held " << c.hold.count() << " ms";
    EXPECT_GE(took, c.atLeast) << "held " << c.hold.count() << " ms";
    EXPECT_LT(took, c.below) << "held " << c.hold.count() << " ms";
    if (read) {
      EXPECT_EQ(*read, "waiting");
    } else {
      const SystemError* cause = AsSystemError(read.error());
      ASSERT_NE(cause, nullptr) << read.error().Text();
      EXPECT_NE(cause->Code(), 0u) << "the open's own refusal";
    }
  }
}

TEST(Clipboard, ABusyClipboardRefusesAWriteAndKeepsItsText) {
  ASSERT_TRUE(SetClipboardText("kept").has_value());
  {
    // The inner scope ends the hold before the text is read back below.
    holder busy;
    ASSERT_TRUE(busy.held);
    EXPECT_FALSE(SetClipboardText("lost").has_value());
  }
  Result<std::string> read = GetClipboardText();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "kept");
}

TEST(Clipboard, ReadsAtMostTheLimit) {
  // An 'a' is one byte in UTF-8 and one unit in UTF-16, so the byte size of the result can be
  // compared with the unit limit directly.
  const std::string limit(kMaxClipboardTextUnits, 'a');
  ASSERT_TRUE(SetClipboardText(limit + "tail").has_value());
  Result<std::string> read = GetClipboardText();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), kMaxClipboardTextUnits);
  // Compared as a bool, so a mismatch does not print two strings of a million characters.
  EXPECT_TRUE(*read == limit);
}

}  // namespace
}  // namespace fenro::w32
