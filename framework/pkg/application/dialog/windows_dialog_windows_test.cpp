/*
 * Opens real dialogs and operates them from outside, as a user would. A test application runs on a
 * thread of its own; the dialog is shown from a second thread, while the test's thread finds its
 * window by a unique title and posts clicks or text to it. The callbacks record label and thread
 * id, which proves both the chosen button and that it ran on the main thread. Two tests need no
 * window: they compare the encoded structures and the role identifiers with the system's own
 * types.
 */
#include "framework/pkg/application/dialog/windows_dialog_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "framework/internal/cfd/cfd_windows.hpp"
#include "framework/pkg/application/core/windows_app_windows.hpp"
#include "framework/pkg/application/core/windows_platform_windows.hpp"
#include "framework/pkg/application/dialog/windows_dialog.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::application {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
namespace fs = std::filesystem;

// An application on the Windows platform whose Run (and so whose main thread) is a thread of its
// own; the platform is put back afterwards.
class dialogApp {
 public:
  // The platform has to be installed before the application is made, and the previous one is kept
  // for the destructor.
  dialogApp() : saved_(installPlatform(windowsPlatform())) {
    Options options;
    options.DisableDefaultSignalHandler = true;
    // Captures this, so the object must stay where it was built. Tests check the list to see that
    // nothing was reported on the way.
    options.ErrorHandler = [this](const Error& err) { errors.add(err.Text()); };
    // A window class name is registered per process, so each application gets its own number.
    static std::atomic<int> made{0};
    options.Windows.WndClass = fmt::format("FenroDialogTestClass{}", made++);
    app = newApplication(std::move(options), frameworkQueues{});
    // The thread that calls Run becomes the main thread. The wait below ends when the
    // implementation exists or when Run has already returned, so a failed start cannot spin
    // forever.
    main_ = std::thread([this] { result_.Set(app->Run()); });
    while (app->impl() == nullptr && result_.TryGet() == nullptr) std::this_thread::yield();
    // The tests need members that only the Windows implementation has, such as the main thread's
    // id.
    platform = dynamic_cast<windowsApp*>(app->impl());
    // An empty call sent through the main thread returns only once that thread handles calls, so
    // the tests start with a running application.
    EXPECT_TRUE(InvokeSync(*app, [] {}));
  }
  // The order matters: Run must have ended before the queues are closed and the platform is
  // replaced, as the main thread may use both until then.
  ~dialogApp() {
    app->Quit();
    main_.join();
    app->queues().closeAll();
    (void)installPlatform(saved_);
  }

  App* app = nullptr;
  windowsApp* platform = nullptr;
  testing::seenList<std::string> errors;

 private:
  std::shared_ptr<application::platform> saved_;
  std::thread main_;
  // Filled when Run returns; the constructor uses it to notice an early end.
  conc::Cell<Result<>> result_;
};

// Windows are looked up by title alone, so the process id keeps parallel test processes apart and
// the counter keeps dialogs within one process apart.
std::string uniqueTitle(std::string_view what) {
  static std::atomic<int> counter{0};
  return fmt::format("{} {}-{}", what, GetCurrentProcessId(), counter++);
}

// The visible top-level window of this title, once it is there.
HWND waitForWindow(const std::string& title) {
  const std::wstring wide = w32::MustStringToUTF16(title);
  HWND found = nullptr;
  (void)eventually([&] {
    // A window can be found before it is shown, so visibility is required too and the driver does
    // not act on a dialog still being set up.
    found = FindWindowW(nullptr, wide.c_str());
    return found != nullptr && IsWindowVisible(found);
  });
  return found;
}

std::wstring classOf(HWND window) {
  // Starts zeroed, so a failed call yields an empty name.
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// EnumChildWindows goes through nested children too, so controls deep inside a file dialog are
// found as well.
std::vector<HWND> visibleChildren(HWND parent, const std::wstring& className) {
  std::vector<HWND> found;
  // The system takes a plain function, which cannot capture, so the address of this lambda travels
  // as the LPARAM. It stays valid because the enumeration ends before this function returns.
  auto collect = [&](HWND child) {
    if (IsWindowVisible(child) && classOf(child) == className) found.push_back(child);
  };
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        (*reinterpret_cast<decltype(collect)*>(data))(child);
        // TRUE goes on to the next child; FALSE would stop at the first.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&collect));
  return found;
}

std::string textOf(HWND window) {
  // Holds 255 characters and the terminator; a longer text is cut, so the texts compared must be
  // shorter.
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return w32::WideToUtf8(text);
}

// The titles of the visible top-level windows of the thread, for a failure's message.
std::string windowsOf(DWORD thread) {
  std::string titles;
  auto add = [&](HWND window) {
    if (IsWindowVisible(window)) titles += " \"" + textOf(window) + "\"";
  };
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM data) -> BOOL {
        (*reinterpret_cast<decltype(add)*>(data))(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&add));
  return titles;
}

// Runs `show` (which blocks while the dialog is open) on a thread of its own and `drive` on the
// dialog's window once it is up. A dialog that never comes up fails the test; whatever the
// driver leaves open on the main thread is closed so that the test ends.
void withDialog(DWORD mainThread, const std::string& title, const std::function<void()>& show,
                const std::function<void(HWND)>& drive) {
  // Written by the showing thread and polled by this one, hence atomic.
  std::atomic<bool> done{false};
  std::thread shower([&] {
    show();
    done = true;
  });
  HWND dialog = waitForWindow(title);
  // An expectation and not an assertion: returning here would destroy a thread that has not been
  // joined, which ends the whole process.
  EXPECT_NE(dialog, nullptr) << "no window titled " << title << "; the main thread shows"
                             << windowsOf(mainThread);
  if (dialog != nullptr) drive(dialog);
  // The driver only posts messages, so the dialog closes some time after it returns.
  if (!eventually([&] { return done.load(); }, 10s)) {
    ADD_FAILURE() << "the dialog " << title << " stayed open";
    // Repeated, because closing one window can uncover another, for instance a message on top of a
    // file dialog. Each round asks every visible top-level window of the main thread to close,
    // until show returns.
    while (!done) {
      EnumThreadWindows(
          mainThread,
          [](HWND window, LPARAM) -> BOOL {
            if (IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
          },
          0);
      std::this_thread::sleep_for(50ms);
    }
  }
  // The thread refers to local variables here and in the caller, so it must end before they go.
  shower.join();
}

void clickButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  // The assertion leaves only this helper; the dialog stays open and is closed later by
  // withDialog.
  ASSERT_NE(button, nullptr) << "no button " << id;
  // Posted, not sent: a sent click would hold this thread until the click is handled, including
  // any dialog it opens.
  PostMessageW(button, BM_CLICK, 0, 0);
}

// Compares whole structures byte by byte with the ones from the system header, which catches a
// wrong offset, width or order in a single check. The addresses are made up and are never
// followed.
TEST(WindowsTaskDialogConfig, EncodesTheSystemsOwnLayout) {
  static_assert(sizeof(TASKDIALOGCONFIG) == 160);
  static_assert(sizeof(TASKDIALOG_BUTTON) == 12);
  // Zeroed, so fields that are not set compare as the zero bytes the encoder writes.
  TASKDIALOGCONFIG expected{};
  expected.cbSize = sizeof(expected);
  expected.hwndParent = reinterpret_cast<HWND>(0x1234);
  expected.hInstance = reinterpret_cast<HINSTANCE>(0x5678);
  expected.dwFlags = 0x1008;
  expected.pszWindowTitle = reinterpret_cast<PCWSTR>(0x9abc);
  // Shares its place with the icon handle in a union, so the resource number 3 must appear where
  // hMainIcon is encoded.
  expected.pszMainIcon = MAKEINTRESOURCEW(3);
  expected.pszContent = reinterpret_cast<PCWSTR>(0xdef0);
  expected.cButtons = 2;
  expected.pButtons = reinterpret_cast<const TASKDIALOG_BUTTON*>(0x1357);
  expected.nDefaultButton = 1001;
  expected.pfCallback = reinterpret_cast<PFTASKDIALOGCALLBACK>(0x2468);
  auto encoded = encodeTaskDialogConfig({.hwndParent = 0x1234,
                                         .hInstance = 0x5678,
                                         .dwFlags = 0x1008,
                                         .pszWindowTitle = 0x9abc,
                                         .hMainIcon = 3,
                                         .pszContent = 0xdef0,
                                         .cButtons = 2,
                                         .pButtons = 0x1357,
                                         .nDefaultButton = 1001,
                                         .pfCallback = 0x2468},
                                        8);
  ASSERT_TRUE(encoded);
  // Reading the raw bytes is sound for a comparison because the packed structure has no padding
  // with undefined content.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&expected);
  EXPECT_EQ(*encoded, std::vector<std::uint8_t>(raw, raw + sizeof(expected)));

  // One entry is enough here: the 4-byte id must be followed directly by the 8-byte label address.
  TASKDIALOG_BUTTON button{1000, reinterpret_cast<PCWSTR>(0x42)};
  const encodedTaskDialogButton ours[] = {{1000, 0x42}};
  const auto* buttonBytes = reinterpret_cast<const std::uint8_t*>(&button);
  EXPECT_EQ(encodeTaskDialogButtons(ours),
            std::vector<std::uint8_t>(buttonBytes, buttonBytes + sizeof(button)));
}

TEST(WindowsFileDialogRoles, BecomeTheClientGUIDOfTheirIdentifier) {
  // The same identifier as the text form 5af87399-d6a3-5b65-af6e-2b1591fc5252: the first three
  // groups are stored as integers, the last two as single bytes.
  const GUID pickFolder = {
      0x5af87399, 0xd6a3, 0x5b65, {0xaf, 0x6e, 0x2b, 0x15, 0x91, 0xfc, 0x52, 0x52}};
  EXPECT_TRUE(internal::cfd::roleGUID("PickFolder") == pickFolder);
  // Role names are case-sensitive, so a changed letter would give another remembered folder.
  EXPECT_FALSE(internal::cfd::roleGUID("pickfolder") == pickFolder);
}

// The consent question's shape: "Yes", then "No" as default and cancel.
struct consent {
  std::shared_ptr<MessageDialog> dialog;
  std::shared_ptr<Button> yes, no;
  // The callbacks write here through a pointer, so the record must not move while a dialog is in
  // use.
  testing::seenList<std::string> chosen;
};

// Returned by unique pointer, so handing the record over leaves the list at the address the
// callbacks hold.
std::unique_ptr<consent> consentQuestion(App& app, const std::string& title) {
  auto c = std::make_unique<consent>();
  c->dialog = app.Dialog.Question();
  c->dialog->SetTitle(title).SetMessage("Allow notifications?");
  auto* chosen = &c->chosen;
  c->yes = c->dialog->AddButton("Yes");
  // The thread id is part of the entry, so one comparison checks both who answered and where the
  // callback ran.
  c->yes->OnClick([chosen] { chosen->add("Yes " + std::to_string(GetCurrentThreadId())); });
  c->no = c->dialog->AddButton("No");
  c->no->SetAsDefault().SetAsCancel().OnClick(
      [chosen] { chosen->add("No " + std::to_string(GetCurrentThreadId())); });
  return c;
}

TEST(WindowsMessageDialogs, AQuestionWithButtonsIsATaskDialogWhoseButtonRunsOnTheMainThread) {
  dialogApp run;
  const std::string mainThread = std::to_string(run.platform->mainThreadID());

  const std::string title = uniqueTitle("Consent");
  auto question = consentQuestion(*run.app, title);
  // Show is called from the helper's thread, yet the callback is expected to report the main
  // thread's id.
  withDialog(
      run.platform->mainThreadID(), title, [&] { question->dialog->Show(); },
      [&](HWND dialog) {
        // The custom buttons, with their labels, are the task dialog's own.
        EXPECT_EQ(textOf(GetDlgItem(dialog, 1000)), "Yes");
        EXPECT_EQ(textOf(GetDlgItem(dialog, 1001)), "No");
        // Topmost from its creation on.
        EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
        // Presses the button by its id, 1000 for "Yes", without looking for its control.
        PostMessageW(dialog, TDM_CLICK_BUTTON, 1000, 0);
      });
  // The callback has run by the time Show returned.
  EXPECT_EQ(question->chosen.get(), std::vector<std::string>{"Yes " + mainThread});

  // Closed without a choice (the close button, Escape): the cancel button's callback.
  const std::string again = uniqueTitle("Consent");
  auto cancelled = consentQuestion(*run.app, again);
  // The dialog accepts being closed only because a button answers cancel. The result is then 2,
  // which stands for "No".
  withDialog(
      run.platform->mainThreadID(), again, [&] { cancelled->dialog->Show(); },
      [](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); });
  EXPECT_EQ(cancelled->chosen.get(), std::vector<std::string>{"No " + mainThread});
  EXPECT_EQ(run.errors.size(), 0u);
}

TEST(WindowsMessageDialogs, OtherDialogsAreMessageBoxesMappedBackToButtons) {
  dialogApp run;
  const std::string mainThread = std::to_string(run.platform->mainThreadID());
  testing::seenList<std::string> chosen;
  // The label is copied into the callback, as it outlives this call; the list is referred to and
  // must outlive the dialogs.
  auto note = [&chosen](std::string what) {
    return [&chosen, what] { chosen.add(what + " " + std::to_string(GetCurrentThreadId())); };
  };

  // An information box confirmed: the button named OK, whatever its case and blanks.
  const std::string info = uniqueTitle("Information");
  auto dialog = run.app->Dialog.Info();
  dialog->SetTitle(info).SetMessage("Saved.");
  // Added first on purpose: choosing by position would run this callback, choosing by name must
  // not.
  dialog->AddButton("Close")->OnClick(note("Close"));
  dialog->AddButton("ok ")->OnClick(note("ok"));
  withDialog(
      run.platform->mainThreadID(), info, [&] { dialog->Show(); },
      [](HWND box) {
        // An information box has no Yes button, which shows that the custom buttons did not change
        // its style.
        EXPECT_EQ(GetDlgItem(box, IDYES), nullptr);
        clickButton(box, IDOK);
      });
  EXPECT_EQ(chosen.get(), std::vector<std::string>{"ok " + mainThread});

  // A question without buttons is a Yes/No box; no answer runs anything.
  chosen.clear();
  const std::string bare = uniqueTitle("Question");
  // Without buttons the task dialog is not tried, and the style stays at the plain Yes and No
  // question.
  auto question = run.app->Dialog.Question();
  question->SetTitle(bare).SetMessage("Really?");
  withDialog(
      run.platform->mainThreadID(), bare, [&] { question->Show(); },
      [](HWND box) {
        EXPECT_NE(GetDlgItem(box, IDNO), nullptr);
        clickButton(box, IDYES);
      });
  EXPECT_EQ(chosen.size(), 0u);

  // A warning shown from the main thread itself, with an icon asked for: the executable's icon
  // resource when it has one, the plain box otherwise.
  const std::string warning = uniqueTitle("Warning");
  auto warn = run.app->Dialog.Warning();
  // Any bytes will do: that the icon is not empty is what selects the box with the icon.
  warn->SetTitle(warning).SetMessage("Careful.").SetIcon({1, 2, 3});
  warn->AddButton("OK")->OnClick(note("OK"));
  // The showing thread waits in InvokeSync while the box runs its own message loop on the main
  // thread. The posted click is still handled there, so this must not deadlock.
  withDialog(
      run.platform->mainThreadID(), warning,
      [&] { ASSERT_TRUE(InvokeSync(*run.app, [&] { warn->Show(); })); },
      [](HWND box) { clickButton(box, IDOK); });
  EXPECT_EQ(chosen.get(), std::vector<std::string>{"OK " + mainThread});
  EXPECT_EQ(run.errors.size(), 0u);
}

TEST(WindowsMessageDialogs, TheAboutBoxShowsTheNameAndDescription) {
  dialogApp run;
  // The about box uses the name as its title, so the name has to be unique for the window to be
  // found.
  const std::string name = uniqueTitle("Koravel");
  withDialog(
      run.platform->mainThreadID(), name,
      [&] {
        run.platform->showAboutDialog(name, "Koravel desktop and chat", {0x89, 'P'});
      },
      [](HWND box) {
        // The box can hold more than one static control, such as one for an icon, so it is enough
        // that one of them has the text.
        std::vector<HWND> texts = visibleChildren(box, L"Static");
        bool described = false;
        for (HWND t : texts) described = described || textOf(t) == "Koravel desktop and chat";
        EXPECT_TRUE(described);
        clickButton(box, IDOK);
      });
}

// A folder of its own with two files and a sub-folder.
class WindowsFileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps runs at the same time out of each other's folders.
    std::random_device random;
    const fs::path made = fs::temp_directory_path() / ("fenro-dialogs-" + std::to_string(random()));
    fs::create_directories(made / "sub");
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    std::ofstream(made / "a.txt") << "a";
    std::ofstream(made / "b.txt") << "b";
    // The results are compared as text, so links or short names in the temporary path have to be
    // resolved first; this works only once the folder exists.
    folder_ = fs::canonical(made);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error code variant does not throw, so a file still in use cannot turn a passed test into
    // a failure.
    fs::remove_all(folder_, ignored);
  }

  [[nodiscard]] std::string in(const std::string& name) const { return utf8(folder_ / name); }
  static std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
  }

  // Types `name` into the dialog's file name box and presses its default button.
  static void choose(HWND dialog, const std::string& name) {
    // Visible edit boxes only; the last one found is taken as the box for the name.
    std::vector<HWND> edits = visibleChildren(dialog, L"Edit");
    ASSERT_FALSE(edits.empty()) << "no file name box";
    // Sent, not posted: the text is in place before the click is queued, and the temporary string
    // lives until the call returns.
    SendMessageW(edits.back(), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(w32::MustStringToUTF16(name).c_str()));
    clickButton(dialog, IDOK);
  }

  fs::path folder_;
};

TEST_F(WindowsFileDialogs, AnOpenDialogGivesTheChosenFileOrTheCancellation) {
  dialogApp run;
  const std::string title = uniqueTitle("Open");
  auto open = run.app->Dialog.OpenFile();
  // The start folder is what makes the bare name "b.txt" typed later resolve to the file in the
  // test's folder.
  open->SetTitle(title).SetDirectory(utf8(folder_)).AddFilter("Text", "*.txt");
  Result<std::string> chosen;
  withDialog(
      run.platform->mainThreadID(), title, [&] { chosen = open->PromptForSingleSelection(); },
      [](HWND dialog) { choose(dialog, "b.txt"); });
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(*chosen, in("b.txt"));

  // The same record again, cancelled.
  withDialog(
      run.platform->mainThreadID(), title, [&] { chosen = open->PromptForSingleSelection(); },
      [](HWND dialog) { clickButton(dialog, IDCANCEL); });
  // The variable held a path from the first round, so this also shows that the second prompt
  // replaced it.
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().Text(), "cancelled by user");

  // Several names are typed in quotes, separated by a blank, and each comes back as a full path.
  std::vector<std::string> several;
  withDialog(
      run.platform->mainThreadID(), title,
      [&] {
        auto got = open->PromptForMultipleSelection();
        EXPECT_TRUE(got) << got.error().Text();
        if (got) several = *got;
      },
      [](HWND dialog) { choose(dialog, "\"a.txt\" \"b.txt\""); });
  EXPECT_EQ(several, (std::vector<std::string>{in("a.txt"), in("b.txt")}));
}

TEST_F(WindowsFileDialogs, ASaveDialogGivesTheNameWithTheFirstFiltersExtension) {
  dialogApp run;
  const std::string title = uniqueTitle("Save");
  // The proposed name "draft" must give way to the typed "report".
  auto save = run.app->Dialog.SaveFileWithOptions(
      {.Title = title, .Directory = utf8(folder_), .Filename = "draft"});
  // The first pattern, "*.md", supplies the extension: "report" comes back as "report.md", not
  // with the later ".txt".
  save->AddFilter("Notes", "*.md;*.txt");
  Result<std::string> chosen;
  withDialog(
      run.platform->mainThreadID(), title, [&] { chosen = save->PromptForSingleSelection(); },
      [](HWND dialog) { choose(dialog, "report"); });
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(*chosen, in("report.md"));

  withDialog(
      run.platform->mainThreadID(), title, [&] { chosen = save->PromptForSingleSelection(); },
      [](HWND dialog) { clickButton(dialog, IDCANCEL); });
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().Text(), "cancelled by user");
}

TEST_F(WindowsFileDialogs, AStartFolderIsMadeAbsoluteAndMustExist) {
  dialogApp run;
  // Relative to the current directory.
  const fs::path saved = fs::current_path();
  // The current directory belongs to the whole process, so the main thread sees the change as
  // well. It must be in place when the dialog is shown, because the start folder is made absolute
  // then.
  fs::current_path(folder_);
  const std::string title = uniqueTitle("Folder");
  // "sub/.." leads back to the test's folder, so typing "sub" must give its sub-folder. Files are
  // allowed as well, yet a folder dialog appears.
  auto pick = run.app->Dialog.OpenFileWithOptions({.CanChooseDirectories = true,
                                                   .CanChooseFiles = true,
                                                   .Title = title,
                                                   .Directory = "sub/.."});
  Result<std::string> chosen;
  withDialog(
      run.platform->mainThreadID(), title, [&] { chosen = pick->PromptForSingleSelection(); },
      [](HWND dialog) { choose(dialog, "sub"); });
  // Restored before the assertions, which may leave the test early: Windows does not delete a
  // folder that is a process's current directory, so TearDown would fail to remove it.
  fs::current_path(saved);
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(*chosen, in("sub"));

  // No dialog comes up for a folder that is not there.
  auto missing = run.app->Dialog.SaveFileWithOptions({.Directory = in("missing")});
  // Called without a driver, so a dialog that did open would block the test here.
  EXPECT_FALSE(missing->PromptForSingleSelection());
  auto missingOpen = run.app->Dialog.OpenFileWithOptions({.Directory = in("missing")});
  EXPECT_FALSE(missingOpen->PromptForMultipleSelection());
}

}  // namespace
}  // namespace fenro::application
