#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/browser/browser.hpp"
#include "framework/pkg/application/events/event_processor.hpp"
#include "framework/pkg/application/menu/context_menu.hpp"
#include "framework/pkg/application/testing/runtime_call_testing.hpp"

namespace fenro::application {
namespace {

using testing::runtimeCallApp;
using testing::seenList;
using testing::shown;

// Object 1: method 0 sets the text, method 1 reads it.
TEST(ClipboardObject, SetsAndReadsTheClipboardText) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  EXPECT_EQ(shown(calls.callFrom(*main, 1, 1)), "text ");  // nothing set: the empty text
  EXPECT_EQ(shown(calls.callFrom(*main, 1, 0, R"({"text":"copied"})")), "json {}");
  EXPECT_EQ(shown(calls.callFrom(*main, 1, 1)), "text copied");
  // A value that is not a string is turned into text rather than refused: 5 is stored as "5". A
  // missing key is an error, as the misspelt "txt" below shows.
  EXPECT_EQ(shown(calls.callFrom(*main, 1, 0, R"({"text":5})")), "json {}");
  EXPECT_EQ(shown(calls.callFrom(*main, 1, 1)), "text 5");
  EXPECT_EQ(shown(calls.callFrom(*main, 1, 0, R"({"txt":"x"})")),
            "error Invalid clipboard call: missing argument 'text'");
}

// Object 2: 0 and 1 answer {} like any acting method, 2 quits, and 3 lies just past the table. The
// quit call answers {} whether or not the quit goes through, so the answer alone says nothing
// about a veto.
TEST(ApplicationObject, QuitAnswersAndThenTheApplicationEnds) {
  // Shared ownership lets the callback, which moves into the application with the options, and the
  // test use the same two atomics: the test flips the verdict while the application runs.
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto allow = std::make_shared<std::atomic<bool>>(false);
  Options options;
  options.ShouldQuit = [asked, allow] {
    asked->fetch_add(1);
    return allow->load();
  };
  runtimeCallApp calls(std::move(options));
  EXPECT_EQ(shown(calls.call(2, 0)), "json {}");
  EXPECT_EQ(shown(calls.call(2, 1)), "json {}");
  EXPECT_EQ(shown(calls.call(2, 3)), "error Invalid application call: unknown method 3");
  // Vetoed: the application runs on.
  EXPECT_EQ(shown(calls.call(2, 2)), "json {}");
  // The answer may come before ShouldQuit has been asked, so the test waits for the count to reach
  // 1. Without that wait, isRunning() could be true merely because the veto had not happened yet,
  // and the later allow could reach the first request.
  ASSERT_TRUE(testing::eventually([&] { return asked->load() == 1; }));
  EXPECT_TRUE(calls.app().isRunning());
  allow->store(true);
  EXPECT_EQ(shown(calls.call(2, 2)), "json {}");
  EXPECT_TRUE(calls.running().wait());
}

// Object 3, method 0 answers whether the event was cancelled: false for "saved", true for
// "vetoed", whose hook cancels it.
TEST(EventsObject, EmitsThePagesEventWithTheWindowAsSender) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  seenList<std::string> seen;
  calls.app().Event.On("saved", [&](const std::shared_ptr<CustomEvent>& e) {
    seen.add(e->Name + " " + e->Data.dump() + " from " + e->Sender);
  });
  calls.app().customEventProcessor->RegisterHook(
      "vetoed", [](const std::shared_ptr<CustomEvent>& e) { e->Cancel(); });
  // Field names match whatever their case: "Name" here, "name" below. The number 2 reaches the
  // listener as 2.0, so page numbers arrive as floating point even when written whole.
  EXPECT_EQ(shown(calls.callFrom(*main, 3, 0, R"({"Name":"saved","data":{"n":2,"ok":true}})")),
            "json false");
  ASSERT_TRUE(seen.waitSize(1));
  EXPECT_EQ(seen.get()[0], R"(saved {"n":2.0,"ok":true} from main)");
  EXPECT_EQ(shown(calls.call(3, 0, R"({"name":"vetoed"})")), "json true");

  // A null name counts as missing, while a name of the wrong type is a parsing error that quotes
  // the field and the value.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"data":1})", "error Invalid events call: missing event name"},
      {R"({"name":null})", "error Invalid events call: missing event name"},
      {R"({"name":5})",
       "error Invalid events call: error parsing event: field \"name\": cannot "
       "read 5 as string"},
      {R"(["saved"])",
       "error Invalid events call: error parsing event: cannot read a JSON array "
       "as the record event"},
  };
  for (const auto& [args, want] : refused) EXPECT_EQ(shown(calls.call(3, 0, args)), want) << args;
}

TEST(ContextMenuObject, OpensTheRegisteredMenuAtThePagesPointWithItsData) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  auto menu = calls.app().ContextMenu.New();
  menu->Add("Copy link");
  menu->Add("Open in new tab");
  calls.app().ContextMenu.Add("link", menu);
  auto& native = calls.native(*main);

  EXPECT_EQ(
      shown(calls.callFrom(*main, 4, 0, R"({"id":"link","x":100,"y":40,"data":"https://a"})")),
      "json {}");
  EXPECT_EQ(
      native.callsStartingWith("openContextMenu"),
      std::vector<std::string>{"openContextMenu link 100 40 https://a Copy link,Open in new tab"});
  // An unknown menu is the window's to report; the page gets its answer.
  EXPECT_EQ(shown(calls.callFrom(*main, 4, 0, R"({"id":"none"})")), "json {}");
  // The failure lands in the application's error list while the page still got {}. Badly typed
  // arguments differ: the call below is refused before any menu is looked up.
  EXPECT_EQ(calls.errors(),
            std::vector<std::string>{"in window 'main': no context menu found for id: none"});
  EXPECT_EQ(shown(calls.callFrom(*main, 4, 0, R"({"id":"link","x":"100"})")),
            "error Invalid context menu call: error parsing parameters: field \"x\": cannot read a "
            "JSON string as int64");
}

// A message dialog that notes what it shows and answers with the button labelled `choice`.
class choosingDialog final : public messageDialogImpl {
 public:
  // The dialog and the list are held by reference and must outlive this object; the choice is
  // copied, so a later change affects the next dialog created, not this one.
  choosingDialog(MessageDialog& dialog, std::string choice, seenList<std::string>& shown)
      : dialog_(dialog), choice_(std::move(choice)), shown_(shown) {}
  void show() override {
    const MessageDialogOptions& o = dialog_.options;
    std::string labels;
    // Marks the default button with * and the cancel button with !, so Yes as default and No as
    // cancel read "Yes*,No!,".
    for (const auto& b : o.Buttons) {
      labels += b->Label + (b->IsDefault ? "*" : "") + (b->IsCancel ? "!" : "") + ",";
    }
    shown_.add(fmt::format("{} {}|{}|{}|{}", static_cast<int>(o.DialogType), o.Title, o.Message,
                           o.window ? o.window->Name() : "detached", labels));
    // Runs the callback of the matching button before show() returns. If no label matches, no
    // callback runs, which is how a dialog closed without a choice is played.
    for (const auto& b : o.Buttons) {
      if (b->Label == choice_ && b->Callback) b->Callback();
    }
  }

 private:
  MessageDialog& dialog_;
  std::string choice_;
  seenList<std::string>& shown_;
};

TEST(DialogObject, AMessageDialogAnswersTheLabelOfTheButtonChosen) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  std::string choice = "No";
  seenList<std::string> dialogs;
  // Captures by reference, so each new dialog takes the value choice has at that moment; the test
  // changes it between calls.
  testing::parts().newMessageDialogImpl = [&](MessageDialog& dialog) {
    return std::make_unique<choosingDialog>(dialog, choice, dialogs);
  };
  const std::string question =
      R"({"Title":"Koravel","message":"Allow?","Buttons":[{"Label":"Yes","IsDefault":true},)"
      R"(null,{"label":"No","isCancel":true}],"DialogType":2})";
  // Method 3 decides the type, not the page's "DialogType":2: the dialog records type 1. The null
  // entry among the buttons is dropped, and "label" and "isCancel" are read like their capitalised
  // forms.
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 3, question)), "text No");
  choice = "Yes";
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 0,
                                 R"({"Title":"T","Buttons":[{"Label":"Yes"}],"Detached":true})")),
            "text Yes");
  // No button of the page was chosen: the empty label.
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 2, R"({"Message":"Failed"})")), "text ");
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 1, "{}")), "text ");
  // Methods 3, 0, 2 and 1, in call order, give types 1, 0, 3 and 2. "Detached":true leaves the
  // dialog without an owner; the others belong to the calling window.
  EXPECT_EQ(dialogs.get(),
            (std::vector<std::string>{"1 Koravel|Allow?|main|Yes*,No!,", "0 T||detached|Yes,",
                                      "3 |Failed|main|", "2 ||main|"}));
  // "DialogType" does not choose the type, yet a string there is still refused, since the options
  // are parsed as a whole. An array in place of the options object fails the same way.
  for (const std::string bad : {R"({"Title":1})", R"({"Buttons":{}})", R"({"DialogType":"x"})",
                                R"({"Buttons":[{"IsDefault":"yes"}]})", "[]"}) {
    EXPECT_TRUE(shown(calls.callFrom(*main, 5, 0, bad))
                    .starts_with("error Invalid dialog call: error parsing dialog options: "))
        << bad;
  }
}

// A file dialog that notes its owner and settings and answers the paths given.
template <class Dialog, class Impl>
class answeringFileDialog final : public Impl {
 public:
  answeringFileDialog(Dialog& dialog, std::vector<std::string> paths, seenList<std::string>& seen)
      : dialog_(dialog), paths_(std::move(paths)), seen_(seen) {}
  // Records the dialog first, so a cancelled one is noted too. The queue has room for exactly the
  // paths given, so no TrySend finds it full, and closing it marks the end of the selection for
  // the reader. No paths means the user cancelled.
  Result<pathQueue> show() override {
    std::string filters;
    for (const auto& f : dialog_.filters) filters += f.DisplayName + "=" + f.Pattern + ";";
    seen_.add(fmt::format("{}|{}|{}", dialog_.title,
                          dialog_.window ? dialog_.window->Name() : "detached", filters));
    if (paths_.empty()) return std::unexpected(Error("cancelled by user"));
    pathQueue queue(paths_.size());
    for (const auto& p : paths_) (void)queue.TrySend(p);
    queue.Close();
    return queue;
  }

 private:
  Dialog& dialog_;
  std::vector<std::string> paths_;
  seenList<std::string>& seen_;
};

TEST(DialogObject, FileDialogsAnswerThePathsChosen) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  std::vector<std::string> paths = {"C:\\a.txt", "C:\\b.txt"};
  seenList<std::string> seen;
  testing::parts().newOpenFileDialogImpl = [&](OpenFileDialogStruct& dialog) {
    return std::make_unique<answeringFileDialog<OpenFileDialogStruct, openFileDialogImpl>>(
        dialog, paths, seen);
  };
  testing::parts().newSaveFileDialogImpl = [&](SaveFileDialogStruct& dialog) {
    return std::make_unique<answeringFileDialog<SaveFileDialogStruct, saveFileDialogImpl>>(
        dialog, paths, seen);
  };
  // With multiple selection the answer is a JSON array, even though the same two paths give plain
  // text below: a single selection answers just the first, C:\a.txt.
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 4,
                                 R"({"Title":"Open","AllowsMultipleSelection":true,)"
                                 R"("Filters":[{"DisplayName":"Text","Pattern":"*.txt"}]})")),
            R"(json ["C:\\a.txt","C:\\b.txt"])");
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 4, R"({"Detached":true})")), "text C:\\a.txt");
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 5, R"({"Title":"Save","Filename":"x.txt"})")),
            "text C:\\a.txt");
  EXPECT_EQ(seen.get(),
            (std::vector<std::string>{"Open|main|Text=*.txt;", "|detached|", "Save|main|"}));

  paths.clear();
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 4, R"({"AllowsMultipleSelection":true})")),
            "error Invalid dialog call: Dialog.OpenFile failed: error getting selection: cancelled "
            "by user");
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 4, "{}")),
            "error Invalid dialog call: Dialog.OpenFile failed, error getting selection: cancelled "
            "by user");
  EXPECT_EQ(shown(calls.callFrom(*main, 5, 5, "{}")),
            "error Invalid dialog call: Dialog.SaveFile failed: error getting selection: cancelled "
            "by user");
  // The owner is the calling window; a page cannot name another.
  for (std::int64_t method : {4, 5}) {
    EXPECT_EQ(shown(calls.callFrom(*main, 5, method, R"({"window":{"name":"other"}})")),
              "error Invalid dialog call: error parsing dialog options: field \"Window\": a window "
              "cannot be read from JSON");
  }
}

TEST(ScreensObject, AnswersTheScreensOfTheLayout) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  ASSERT_TRUE(calls.app().Screen.LayoutScreens(
      {testing::testScreen("1", 0, 1920, true), testing::testScreen("2", 1920, 1280, false)}));
  // Joins the IDs of a screen list or of one screen, which is wrapped in an array first. The
  // answer must be a successful JSON one, as it is dereferenced unchecked.
  auto ids = [](const Result<CallAnswer>& answer) {
    std::string text;
    const auto& json = std::get<nlohmann::json>(*answer);
    for (const auto& s : json.is_array() ? json : nlohmann::json::array({json})) {
      text += s["ID"].get<std::string>() + ";";
    }
    return text;
  };
  EXPECT_EQ(ids(calls.callFrom(*main, 7, 0)), "1;2;");
  EXPECT_EQ(ids(calls.callFrom(*main, 7, 1)), "1;");
  // An id may be a number: 2 finds the screen "2". An index counts from zero, so 1 is the second
  // screen and, with two screens, -1 and 2 are out of range; unlike an id, it may not be a string.
  EXPECT_EQ(ids(calls.callFrom(*main, 7, 3, R"({"id":2})")), "2;");
  EXPECT_EQ(ids(calls.callFrom(*main, 7, 4, R"({"index":1})")), "2;");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"id":"3"})", "screen not found: 3"},
      {R"({})", "missing or invalid argument 'id'"},
  };
  for (const auto& [args, want] : refused) {
    EXPECT_EQ(shown(calls.callFrom(*main, 7, 3, args)), "error Invalid screens call: " + want);
  }
  for (const std::string index : {"-1", "2"}) {
    EXPECT_EQ(shown(calls.callFrom(*main, 7, 4, R"({"index":)" + index + "}")),
              "error Invalid screens call: screen not found at index: " + index);
  }
  EXPECT_EQ(shown(calls.callFrom(*main, 7, 4, R"({"index":"1"})")),
            "error Invalid screens call: missing or invalid argument 'index'");

  // The current window's screen; none before a window was activated.
  EXPECT_EQ(shown(calls.callFrom(*main, 7, 2)), "error Invalid screens call: no current window");
  // Both steps are needed: the native window must report a screen, and the platform must name that
  // window as current. The call before them fails because no window is current yet.
  calls.native(*main).change([](testing::recordingWebviewImpl::state& s) {
    s.screen = std::make_shared<Screen>(testing::testScreen("2", 1920, 1280, false));
  });
  calls.running().platform->currentWindowID = main->ID();
  EXPECT_EQ(ids(calls.callFrom(*main, 7, 2)), "2;");
}

TEST(SystemObject, AnswersTheEnvironmentCapabilitiesAndFlags) {
  Options options;
  options.Flags = {{"theme", "dark"}};
  runtimeCallApp calls(std::move(options));
  // Replaced after the application was built, yet seen in the answer: the probe runs when the page
  // asks, not at start.
  testing::parts().probeOperatingSystem = [] {
    return internal::operatingsystem::OS{"22H2", "Windows 10 Pro", "2009 (Build: 19045)",
                                         "Windows 10"};
  };
  testing::parts().platformEnvironment = [](const Options&) {
    return std::map<std::string, nlohmann::json>{{"WebView2", "120.0"}};
  };
  calls.app().setCapabilities({.HasNativeDrag = true, .GTKVersion = 0, .WebKitVersion = ""});
  // Keys stand in alphabetical order, as nlohmann::json writes them. The x delimiter is needed
  // because the text contains a parenthesis followed by a quote, which would end a plain raw
  // string early.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "json false"},
      {1, R"(json {"Arch":"amd64","Debug":false,"OS":"windows","OSInfo":{"Branding":"Windows 10",)"
          R"x("ID":"22H2","Name":"Windows 10 Pro","Version":"2009 (Build: 19045)"},)x"
          R"("PlatformInfo":{"WebView2":"120.0"}})"},
      {2, R"(json {"GTKVersion":0,"HasNativeDrag":true,"WebKitVersion":""})"},
      {3, R"(json {"theme":"dark"})"},
  };
  for (const auto& [method, want] : cases) EXPECT_EQ(shown(calls.call(8, method)), want) << method;
}

// The command factory is process-wide, so it is saved and put back around each test. The
// replacement captures the fixture; restoring it in TearDown keeps it from being called after the
// fixture is gone.
class BrowserObject : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = internal::browser::commandFactory(); }
  void TearDown() override { internal::browser::commandFactory() = saved_; }
  // Opens run `program` and note the address they were given.
  void opensWith(std::string program) {
    internal::browser::commandFactory() = [this, program](const std::string& target) {
      opened_.add(target);
      return internal::browser::Command{program, {}, {}};
    };
  }

  seenList<std::string> opened_;

 private:
  internal::browser::CommandFactory saved_;
};

TEST_F(BrowserObject, OpensOnlyAddressesThatPassTheCheck) {
  runtimeCallApp calls;
  auto main = calls.window("main");
  opensWith("true");
  // The address is normalised before it is opened: the scheme "HTTPS" reaches the opener as
  // "https".
  EXPECT_EQ(shown(calls.callFrom(*main, 9, 0, R"({"url":"HTTPS://example.com/a"})")), "json {}");
  EXPECT_EQ(shown(calls.callFrom(*main, 9, 0, R"({"url":"file:///C:/x.exe"})")),
            "error Invalid browser call: invalid URL: scheme not allowed");
  EXPECT_EQ(shown(calls.callFrom(*main, 9, 0, R"({"address":"https://a"})")),
            "error Invalid browser call: missing argument 'url'");
  // Must come before the failing opener below, because the factory notes an address before its
  // program is started. One entry proves that neither refused call got that far.
  EXPECT_EQ(opened_.get(), std::vector<std::string>{"https://example.com/a"});

  opensWith("/nonexistent/opener");
  EXPECT_EQ(shown(calls.callFrom(*main, 9, 0, R"({"url":"https://example.com/"})")),
            "error Invalid browser call: OpenURL failed: starting /nonexistent/opener: No such "
            "file or directory");
  EXPECT_NE(calls.log().find("OpenURL: invalid URL - starting /nonexistent/opener"),
            std::string::npos);
}

}  // namespace
}  // namespace fenro::application
