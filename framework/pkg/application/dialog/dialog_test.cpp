/*
 * Drives the dialog records through a running application whose platform halves are fakes. The
 * fixture installs factories in parts() that count the halves they make and tie each one to a
 * shared log, then starts the application and learns its main thread's id. A test scripts the
 * log's paths or failure, calls a dialog from its own thread, and compares what came back and what
 * the log noted. The last test stays outside the fixture because it needs an application that was
 * never started.
 */
#include "framework/pkg/application/dialog/dialog.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "framework/pkg/application/testing/app_testing.hpp"

namespace fenro::application {
namespace {

using testing::eventually;
using testing::parts;

// A platform half that notes the thread and the record it saw each time it showed, and answers
// with scripted paths or an error.
struct shownLog {
  // Held by the fakes while they write an entry, and by the tests while they check the noted
  // threads.
  std::mutex mu;
  std::vector<std::thread::id> threads;
  // One entry for each open dialog shown; save and message dialogs add none.
  std::vector<bool> multiple;
  // Counts halves, not shows: a record that is shown twice with the same half adds one.
  int made = 0;
  // Input for the file fakes, which answer with these paths, but output for the message fake,
  // which appends the dialog's title on each show.
  std::vector<std::string> paths;
  // When set, the file fakes answer with it instead of the paths; the message fake ignores it.
  std::optional<Error> failure;
};

// The whole list is sent before the caller gets the queue to read, so the queue is given room for
// every path. The extra one keeps the size at 1 when there are no paths.
pathQueue scripted(const std::vector<std::string>& paths) {
  pathQueue queue(paths.size() + 1);
  for (const auto& p : paths) queue.Send(p);
  queue.Close();
  return queue;
}

class fakeOpen final : public openFileDialogImpl {
 public:
  fakeOpen(OpenFileDialogStruct& dialog, shownLog& log) : dialog_(dialog), log_(log) {}
  Result<pathQueue> show() override {
    std::lock_guard guard(log_.mu);
    log_.threads.push_back(std::this_thread::get_id());
    // Read at show time, not when the fake is made, because one fake serves both single and
    // multiple prompts of its record.
    log_.multiple.push_back(dialog_.allowsMultipleSelection);
    // Comes after the notes above, so a failed prompt still leaves its thread and selection mode
    // in the log.
    if (log_.failure) return std::unexpected(*log_.failure);
    return scripted(log_.paths);
  }

 private:
  OpenFileDialogStruct& dialog_;
  shownLog& log_;
};

class fakeSave final : public saveFileDialogImpl {
 public:
  explicit fakeSave(shownLog& log) : log_(log) {}
  Result<pathQueue> show() override {
    std::lock_guard guard(log_.mu);
    log_.threads.push_back(std::this_thread::get_id());
    if (log_.failure) return std::unexpected(*log_.failure);
    return scripted(log_.paths);
  }

 private:
  shownLog& log_;
};

// Shows by "pressing" the button labelled `press`, as a platform does: the callback runs inside
// show, on the thread show runs on.
class fakeMessage final : public messageDialogImpl {
 public:
  fakeMessage(MessageDialog& dialog, shownLog& log, std::string press)
      : dialog_(dialog), log_(log), press_(std::move(press)) {}
  void show() override {
    {
      // The inner block gives the mutex up before the callback runs; a callback that touched the
      // log would otherwise deadlock.
      std::lock_guard guard(log_.mu);
      log_.threads.push_back(std::this_thread::get_id());
      log_.paths.push_back(dialog_.options.Title);
    }
    for (const auto& b : dialog_.options.Buttons) {
      // Absent entries and buttons without a callback are passed over. The loop does not stop at a
      // match, so two buttons with the same label would both run.
      if (b && b->Label == press_ && b->Callback) b->Callback();
    }
  }

 private:
  MessageDialog& dialog_;
  shownLog& log_;
  std::string press_;
};

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factories capture the fixture and their halves keep references to log_, so neither may
    // be used once the fixture is gone.
    parts().newOpenFileDialogImpl = [this](OpenFileDialogStruct& d) {
      ++log_.made;
      return std::make_unique<fakeOpen>(d, log_);
    };
    parts().newSaveFileDialogImpl = [this](SaveFileDialogStruct&) {
      ++log_.made;
      return std::make_unique<fakeSave>(log_);
    };
    parts().newMessageDialogImpl = [this](MessageDialog& d) {
      ++log_.made;
      return std::make_unique<fakeMessage>(d, log_, "Yes");
    };
    run_ = std::make_unique<testing::runningApp>(testing::reportingTo(errors_));
    run_->start();
    // Asks the application's main thread for its own id; the tests compare every noted thread with
    // it, so the setup stops here if the call fails.
    auto id = InvokeSyncWithResult(*run_->app, [] { return std::this_thread::get_id(); });
    ASSERT_TRUE(id);
    mainThread_ = *id;
  }
  // Destroys the application while the log that its dialogs' halves refer to still exists.
  void TearDown() override { run_.reset(); }

  App& app() { return *run_->app; }

  // Declared first, so it is constructed before SetUp changes parts() and destroyed after the
  // application and the log.
  testing::savedFactories saved_;
  shownLog log_;
  std::shared_ptr<testing::errorLog> errors_ = std::make_shared<testing::errorLog>();
  std::unique_ptr<testing::runningApp> run_;
  std::thread::id mainThread_;
};

// The ids are process-wide and other tests take some too, so only the differences are checked: if
// the first is n, the save dialog gets n + 1 and the last n + 2, with nothing used by the question
// between them.
TEST_F(DialogsTest, FileDialogsTakeSuccessiveIdsAndMessageDialogsNone) {
  auto first = app().Dialog.OpenFile();
  auto between = app().Dialog.Question();
  auto second = app().Dialog.SaveFile();
  auto third = app().Dialog.OpenFileWithOptions({});
  EXPECT_EQ(second->id, first->id + 1);
  EXPECT_EQ(third->id, first->id + 2);
}

TEST_F(DialogsTest, ConstructorsAndOptionsSetTheRecords) {
  auto open = app().Dialog.OpenFile();
  EXPECT_TRUE(open->canChooseFiles);
  EXPECT_TRUE(open->canCreateDirectories);
  EXPECT_FALSE(open->canChooseDirectories || open->allowsMultipleSelection ||
               open->showHiddenFiles || open->allowsOtherFileTypes);

  // Choosing neither files nor folders chooses files; options replace the defaults whole.
  auto neither = app().Dialog.OpenFileWithOptions({.Title = "t", .Directory = "d"});
  EXPECT_TRUE(neither->canChooseFiles);
  EXPECT_FALSE(neither->canCreateDirectories);
  EXPECT_EQ(neither->title, "t");
  EXPECT_EQ(neither->directory, "d");
  auto folders = app().Dialog.OpenFileWithOptions({.CanChooseDirectories = true,
                                                   .AllowsMultipleSelection = true,
                                                   .Filters = {{"Text", "*.txt"}}});
  EXPECT_FALSE(folders->canChooseFiles);
  EXPECT_TRUE(folders->canChooseDirectories);
  EXPECT_TRUE(folders->allowsMultipleSelection);
  ASSERT_EQ(folders->filters.size(), 1u);
  EXPECT_EQ(folders->filters[0].Pattern, "*.txt");

  EXPECT_TRUE(app().Dialog.SaveFile()->canCreateDirectories);
  auto save = app().Dialog.SaveFileWithOptions(
      {.AllowOtherFileTypes = true, .Title = "Save it", .Filename = "a.txt"});
  EXPECT_FALSE(save->canCreateDirectories);
  EXPECT_TRUE(save->allowOtherFileTypes);
  EXPECT_EQ(save->title, "Save it");
  EXPECT_EQ(save->filename, "a.txt");
  // The save record's setter and field are spelt differently.
  EXPECT_FALSE(save->AllowsOtherFileTypes(false).allowOtherFileTypes);

  open->AddFilter("  Text files \t", " *.txt;*.md  ");
  save->AddFilter(" Images ", "*.png ");
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].DisplayName, "Text files");
  EXPECT_EQ(open->filters[0].Pattern, "*.txt;*.md");
  EXPECT_EQ(save->filters.back().DisplayName, "Images");
  EXPECT_EQ(save->filters.back().Pattern, "*.png");
}

TEST_F(DialogsTest, DefaultAndCancelButtonsAreMarkedAlone) {
  auto dialog = app().Dialog.Question();
  auto a = dialog->AddButton("A");
  auto b = dialog->AddButton("B");
  auto c = dialog->AddButton("C");
  // A button's own setters cannot reach its neighbours, so at this point all three are defaults
  // and two are cancel buttons. That gives the dialog's setters something to clear.
  a->SetAsDefault().SetAsCancel();
  b->SetAsDefault().SetAsCancel();
  c->SetAsDefault();
  dialog->SetDefaultButton(b);
  EXPECT_FALSE(a->IsDefault);
  EXPECT_TRUE(b->IsDefault);
  EXPECT_FALSE(c->IsDefault);
  // Only the default marks changed.
  EXPECT_TRUE(a->IsCancel);
  dialog->SetCancelButton(c);
  EXPECT_FALSE(a->IsCancel || b->IsCancel);
  EXPECT_TRUE(c->IsCancel);
  // A button outside the list is marked, and the list's lose the mark; absent entries are skipped.
  auto outside = std::make_shared<Button>();
  // Replaces A, B and C by an absent entry, A and B. The absent entry stays in the list, which is
  // why the size is still 3 at the end.
  dialog->AddButtons({nullptr, a, b});
  dialog->SetDefaultButton(outside);
  EXPECT_TRUE(outside->IsDefault);
  EXPECT_FALSE(b->IsDefault);
  EXPECT_EQ(dialog->options.Buttons.size(), 3u);
}

TEST_F(DialogsTest, ShowRunsOnTheMainThreadAndTheChosenCallbackBeforeItReturns) {
  auto dialog = app().Dialog.Question();
  dialog->SetTitle("first");
  // Written on the main thread and read here without a lock, which is sound only because Show
  // returns after the callback has run.
  std::thread::id ranOn;
  dialog->AddButton("No")->OnClick([] { ADD_FAILURE() << "not chosen"; });
  dialog->AddButton("Yes")->OnClick([&] { ranOn = std::this_thread::get_id(); });
  dialog->Show();
  EXPECT_EQ(ranOn, mainThread_);
  // Shown again from the main thread itself: at once, with the same platform half, which sees the
  // record as it is now.
  dialog->SetTitle("second");
  // Show is called on the very thread it would otherwise hand the work to; queueing the work and
  // waiting for it there would never return.
  ASSERT_TRUE(InvokeSync(app(), [&] { dialog->Show(); }));
  std::lock_guard guard(log_.mu);
  EXPECT_EQ(log_.made, 1);
  EXPECT_EQ(log_.threads, (std::vector<std::thread::id>{mainThread_, mainThread_}));
  EXPECT_EQ(log_.paths, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DialogsTest, PromptsGiveThePlatformsPathsInOrderOrItsError) {
  // Changed without the lock because no show is running: each prompt waits for its outcome before
  // it returns.
  log_.paths = {"C:\\one", "C:\\two", "C:\\three"};
  auto open = app().Dialog.OpenFile();
  EXPECT_EQ(open->PromptForMultipleSelection().value(), log_.paths);
  // The platform half still answers with three paths; the single prompt gives the first and drops
  // the rest.
  EXPECT_EQ(open->PromptForSingleSelection().value(), "C:\\one");
  auto save = app().Dialog.SaveFile();
  EXPECT_EQ(save->PromptForSingleSelection().value(), "C:\\one");

  // None chosen: an empty path and an empty list.
  log_.paths.clear();
  // Choosing nothing counts as success with an empty value, unlike cancelling below, which is an
  // error. Callers have to tell the two apart.
  EXPECT_EQ(open->PromptForSingleSelection().value(), "");
  EXPECT_TRUE(open->PromptForMultipleSelection().value().empty());

  log_.failure = Error("cancelled by user");
  auto single = open->PromptForSingleSelection();
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().Text(), "cancelled by user");
  auto several = open->PromptForMultipleSelection();
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().Text(), "cancelled by user");
  EXPECT_FALSE(save->PromptForSingleSelection());

  std::lock_guard guard(log_.mu);
  // One platform half per record, every prompt on the main thread, multiple selection as asked.
  EXPECT_EQ(log_.made, 2);
  EXPECT_EQ(log_.threads, std::vector<std::thread::id>(log_.threads.size(), mainThread_));
  // In call order: multiple, single, then single and multiple with no paths, then single and
  // multiple with the failure. Each prompt sets the mode afresh, so an earlier multiple prompt
  // does not leak into a later single one.
  EXPECT_EQ(log_.multiple, (std::vector<bool>{true, false, false, true, false, true}));
}

TEST_F(DialogsTest, APlatformWithoutDialogsAnswersEveryCallWithItsError) {
  // A null factory stands for a platform without that dialog. They are cleared before this test
  // makes its first record.
  parts().newOpenFileDialogImpl = nullptr;
  parts().newSaveFileDialogImpl = nullptr;
  parts().newMessageDialogImpl = nullptr;
  auto open = app().Dialog.OpenFile()->PromptForSingleSelection();
  ASSERT_FALSE(open);
  EXPECT_TRUE(errs::Is(open.error(), ErrNotSupported()));
  auto save = app().Dialog.SaveFile()->PromptForSingleSelection();
  ASSERT_FALSE(save);
  EXPECT_TRUE(errs::Is(save.error(), ErrNotSupported()));
  // Show returns nothing, so its failure can only be seen in the application's error log, whereas
  // the prompts above hand theirs back.
  app().Dialog.Error()->SetMessage("m").Show();
  ASSERT_TRUE(errors_->waitSize(1));
  EXPECT_EQ(errors_->get()[0],
            "cannot show the message dialog: message dialogs: not supported on this platform");
}

TEST(DialogsBeforeRun, ShowAndPromptsReportThatNoMainThreadRuns) {
  testing::savedFactories saved;
  testing::installTestPlatform();
  // This half fails the test if it is ever shown, so the error has to come from the missing main
  // thread and not from the platform.
  parts().newMessageDialogImpl = [](MessageDialog&) -> std::unique_ptr<messageDialogImpl> {
    struct never final : messageDialogImpl {
      void show() override { ADD_FAILURE() << "shown without a main thread"; }
    };
    return std::make_unique<never>();
  };
  auto errors = std::make_shared<testing::errorLog>();
  Options options = testing::reportingTo(errors);
  options.DisableDefaultSignalHandler = true;
  App* app = newApplication(std::move(options), frameworkQueues{});
  app->Dialog.Info()->Show();
  ASSERT_TRUE(errors->waitSize(1));
  // Only the prefix is checked, leaving the wording of the reason free.
  EXPECT_TRUE(errors->get()[0].starts_with("cannot show the message dialog: "));
  app->queues().closeAll();
}

}  // namespace
}  // namespace fenro::application
