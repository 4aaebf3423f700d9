// A Chromium against the stand-in runtime under Wine: the embedding road from the loader to a
// ready webview, its failures, and the page operations and events as the runtime sees them.

#include "framework/internal/webview2/pkg/edge/chromium_windows.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/webview2/pkg/edge/chromium_runtime_testing_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/dcomp/testing.hpp"
#include "harness/webview2/testing.hpp"

// A namespace of its own: the unity batch shares one translation unit with the binding tests.
namespace fenro::internal::webview2::edge::chromium_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace standin = ::harness::webview2;
using installed::clientDllIn;
using installed::runtimeFolder;
using standin::callKind;
using standin::eventKind;
using standin::pumpUntil;
using standin::readText;
using standin::setting;
using standin::standInControl;
using standin::viewField;

// Wine's DirectComposition makes no device: the stand-in's serves, from before the first use.
const bool servedDirectComposition = harness::dcomp::serveDirectComposition();

// Gives the code of a system error found through AsSystemError. When there is none the answer is a
// value that no test compares with, so an error of another sort fails the comparison and does not
// pass as code 0.
std::uint32_t codeOf(const Error& err) {
  const auto* sys = w32::AsSystemError(err);
  return sys != nullptr ? sys->Code() : 0xDEADBEEF;
}

// The process's standard error, caught in a file while the capture lives.
class capturedLog {
 public:
  // Duplicates descriptor 2 for later, then points descriptor 2 at the file. The file name holds
  // the process id, so test processes running side by side do not share it. Two captures in one
  // process would, so one has to end before the next begins.
  capturedLog()
      : path_(fs::temp_directory_path() /
              (L"fenro-chromium-log-" + std::to_wstring(GetCurrentProcessId()) + L".txt")) {
    // Text still buffered belongs to the old destination and has to leave before the descriptor
    // changes.
    std::fflush(stderr);
    saved_ = _dup(2);
    // Binary mode keeps "\n" as one byte. In text mode it would be written as "\r\n", and the
    // searches for a message with its line end would find nothing. Truncation drops what an
    // earlier capture left.
    const int file = _wopen(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    _dup2(file, 2);
    // Descriptor 2 is now a second handle to the same file, so this one can go without ending the
    // capture.
    _close(file);
  }
  capturedLog(const capturedLog&) = delete;
  capturedLog& operator=(const capturedLog&) = delete;
  // Descriptor 2 still holds the file open here, so it is pointed back before the file is removed.
  ~capturedLog() {
    restore();
    fs::remove(path_);
  }
  // Reads the file from its start on each call while the capture goes on, so a later call also
  // returns what an earlier one did.
  std::string text() {
    std::fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  // The negative value of saved_ marks a capture that has already ended; a second call then
  // changes nothing and closes no descriptor twice.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    _dup2(saved_, 2);
    _close(saved_);
    saved_ = -1;
  }
  fs::path path_;
  int saved_ = -1;
};

// The order in which a ready webview has its handlers.
const std::vector<eventKind> kRegistrationOrder = {
    eventKind::webMessageReceived,
    eventKind::permissionRequested,
    eventKind::webResourceRequested,
    eventKind::navigationStarting,
    eventKind::navigationCompleted,
    eventKind::processFailed,
    eventKind::containsFullScreenElementChanged,
    eventKind::acceleratorKeyPressed,
    eventKind::moveFocusRequested,
};

// Fixture for one record in one host window. SetUp leaves the record configured but not embedded,
// so that a test can first arrange the runtime's failures or change the configuration. A test with
// several rounds calls finish at the end of each round and open at the start of the next, since a
// record serves a single embedding.
class Embedding : public ::testing::Test {
 protected:
  void SetUp() override { open(false); }

  // Prepares a round against the newer or the old runtime. The control is looked up anew because
  // it belongs to the client library in the chosen folder. The window is made once and kept for
  // later rounds, while the record is new each time.
  void open(bool old) {
    control = standin::controlOf(clientDllIn(runtimeFolder(old)));
    control->reset();
    if (window == nullptr) {
      window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
      ASSERT_NE(window, nullptr);
    }
    chromium = NewChromium();
    // A fixed folder sends the record to the test runtime; left empty, BrowserPath would mean an
    // installed one.
    chromium->BrowserPath = standin::utf8Of(runtimeFolder(old));
    chromium->DataPath = standin::utf8Of(data.path());
  }

  // Everything the record took is given back once it goes.
  void finish() {
    // The record holds references to the runtime's objects, so it has to go before they are
    // counted.
    chromium.reset();
    // Without a control, as when SetUp stopped early, there is nothing to count.
    if (control == nullptr) return;
    // A completion still waiting is delivered by message dispatch and may keep objects alive. The
    // counts below mean something once the queue of completions is empty.
    EXPECT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
    EXPECT_EQ(control->outstandingReferences(), 0);
    EXPECT_EQ(control->liveObjects(), 0);
    EXPECT_EQ(control->beyondVersionCalls(), 0) << "a slot past the object's version was called";
    EXPECT_EQ(harness::dcomp::liveCompositionObjects(), 0) << "the window's visual tree was kept";
    // Call indexes and counts start again at zero, so a later round of the same test can expect
    // exact numbers.
    control->reset();
  }

  // The record is destroyed before the window that hosts it. After a test that already called
  // finish, the second pass finds no record and the counts are still zero.
  void TearDown() override {
    finish();
    if (window != nullptr) DestroyWindow(window);
  }

  // For tests that need a working webview: reports the error's text when embedding fails, and
  // checks that exactly one view came into being, which the helper view() below relies on.
  void embed() {
    auto embedded = chromium->EmbedWithError(window);
    ASSERT_TRUE(embedded) << embedded.error().Text();
    ASSERT_TRUE(chromium->IsReady());
    ASSERT_EQ(control->viewCount(), 1);
  }

  // Answers positions in the runtime's call log, not the calls' values. They are passed to
  // callNumber, callText or callViewAt to read one call, and they lose their meaning when the
  // control is reset.
  std::vector<std::int32_t> callsOf(callKind kind) const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < control->callCount(); ++i) {
      if (control->callKindAt(i) == static_cast<std::int32_t>(kind)) out.push_back(i);
    }
    return out;
  }
  // The argument which selects one of the texts stored with a call; readText supplies the buffer
  // and its size to the lambda.
  std::wstring callText(std::int32_t index, std::int32_t which) const {
    return readText(
        [&](wchar_t* b, std::int32_t c) { return control->callText(index, which, b, c); });
  }
  // The handler kinds the program tried to add, in order, and what each was answered.
  std::vector<std::pair<eventKind, std::int32_t>> additions() const {
    std::vector<std::pair<eventKind, std::int32_t>> out;
    // Number 0 of such a call is the event kind and number 1 the HRESULT given back. Refused
    // attempts are in the list too, which is how a test sees where the registrations stopped.
    for (const std::int32_t i : callsOf(callKind::handlerAdded)) {
      out.emplace_back(static_cast<eventKind>(control->callNumber(i, 0)),
                       static_cast<std::int32_t>(control->callNumber(i, 1)));
    }
    return out;
  }
  // Reads view 0. A round that makes a second view, as a late fallback from composition hosting
  // does, has to ask viewValue with the index.
  double view(viewField field) const { return control->viewValue(0, field); }

  standin::scratchFolder data;
  // Not owned. After open(true) it refers to the old runtime's control, so a pointer kept from
  // before would look at the wrong log.
  const standInControl* control = nullptr;
  HWND window = nullptr;
  // Null between finish and the next open.
  std::unique_ptr<Chromium> chromium;
};

// Checks the result of a successful embedding from both sides: what the runtime was asked for, and
// what the record then offers its owner.
TEST_F(Embedding, ReachesAReadyWebviewWithEveryHandlerInOrder) {
  chromium->AdditionalBrowserArgs = {"--lang=de", "--disable-gpu"};
  capturedLog log;
  embed();

  EXPECT_EQ(chromium->RuntimeVersion(), standin::standInVersion());
  ASSERT_EQ(control->creationCount(), 1);
  EXPECT_EQ(standin::recordedText(*control, 0, standin::creationText::userDataFolder),
            data.path().wstring());
  // The two separate arguments arrive as one string, joined by a single space.
  EXPECT_EQ(standin::recordedText(*control, 0, standin::creationText::additionalBrowserArguments),
            L"--lang=de --disable-gpu");
  EXPECT_EQ(control->creationNumber(0, standin::creationNumber::fromFixedFolder), 1);
  // View values are read as doubles, so the handle is converted the same way. Window handles use
  // 32 significant bits, which a double holds exactly.
  EXPECT_EQ(view(viewField::parentWindow),
            static_cast<double>(reinterpret_cast<std::uintptr_t>(window)));

  // Each kind is paired with 0, the S_OK answer, so this compares the order and the success of the
  // registrations in one step.
  std::vector<std::pair<eventKind, std::int32_t>> expected;
  for (const eventKind kind : kRegistrationOrder) expected.emplace_back(kind, 0);
  EXPECT_EQ(additions(), expected);
  for (const eventKind kind : kRegistrationOrder) {
    // The list above shows what was attempted; this shows that each handler is still registered,
    // and registered once.
    EXPECT_EQ(control->handlerCount(0, kind), 1) << static_cast<int>(kind);
  }

  // Window hosting counts in raw pixels.
  const auto modes = callsOf(callKind::boundsModeChanged);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(control->callNumber(modes[0], 0), 0);
  // The page shim is the first script of every document.
  const auto scripts = callsOf(callKind::scriptAdded);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(callText(scripts[0], 0), w32::MustStringToUTF16(std::string(kPageShim)));

  EXPECT_NE(chromium->Environment(), nullptr);
  EXPECT_NE(chromium->GetController(), nullptr);
  EXPECT_TRUE(chromium->GetICoreWebView2_3());
  EXPECT_NE(log.text().find("[WebView2] Environment created successfully\n"), std::string::npos)
      << log.text();
}

// Fails the first, the second and the last of the nine registrations in turn. With failing = 1 the
// log must hold webMessageReceived answered 0, then permissionRequested answered E_ACCESSDENIED,
// and no third entry.
TEST_F(Embedding, AFailedRegistrationStopsTheLaterOnesAndClosesTheRecord) {
  for (const std::size_t failing : {std::size_t{0}, std::size_t{1}, std::size_t{8}}) {
    SCOPED_TRACE(failing);
    // SetUp has already opened the first round; the later ones need a new record because finish
    // destroyed the last.
    if (failing != 0) open(false);
    control->setFailingRegistration(kRegistrationOrder[failing], E_ACCESSDENIED);
    auto embedded = chromium->EmbedWithError(window);
    ASSERT_FALSE(embedded);
    // Compared by code, so the test does not depend on the words around the runtime's error.
    EXPECT_EQ(codeOf(embedded.error()), static_cast<std::uint32_t>(E_ACCESSDENIED))
        << embedded.error().Text();
    EXPECT_FALSE(chromium->IsReady());

    std::vector<std::pair<eventKind, std::int32_t>> expected;
    for (std::size_t i = 0; i < failing; ++i) expected.emplace_back(kRegistrationOrder[i], 0);
    expected.emplace_back(kRegistrationOrder[failing], static_cast<std::int32_t>(E_ACCESSDENIED));
    EXPECT_EQ(additions(), expected) << "nothing after the failure was tried";

    // The runtime's log still describes the view after the record has dropped its references, so
    // the closing can be checked from outside.
    EXPECT_EQ(view(viewField::closed), 1) << "a failed embedding closes the controller";
    EXPECT_EQ(chromium->GetController(), nullptr);
    EXPECT_EQ(chromium->GetWebView(), nullptr);
    EXPECT_EQ(chromium->Environment(), nullptr);
    // Called in each round, so a reference leaked by one failing position is reported under that
    // position's trace.
    finish();
  }
}

TEST_F(Embedding, AQuitDuringTheWaitIsPostedAgainAndALateControllerIsOnlyClosed) {
  // With its completion held back, the controller cannot arrive, and the wait has to meet the quit
  // message first.
  control->holdControllerCompletions(1);
  // The quit is waiting in this thread's queue before embedding starts. The wait takes messages
  // from that same queue, so it would swallow the quit if it did not post it again with the same
  // exit code, 7.
  PostQuitMessage(7);
  auto embedded = chromium->EmbedWithError(window);
  ASSERT_FALSE(embedded);
  // InitTimeout was left at its default, which the text prints as 1m0s.
  EXPECT_EQ(embedded.error().Text(),
            "WebView2 controller did not complete initialisation within 1m0s");
  MSG msg;
  // The filter looks at WM_QUIT alone, and PM_REMOVE takes it out of the queue, so it is not left
  // over for the pumping below or for later tests.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
      << "the application's loop still sees the quit";
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(chromium->Environment(), nullptr) << "the record was closed";

  // The controller the runtime brings afterwards is closed, and nothing else happens.
  control->holdControllerCompletions(0);
  // The released completion is delivered by message dispatch, so the test has to pump before it
  // can look at the view.
  ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
  ASSERT_EQ(control->viewCount(), 1);
  EXPECT_EQ(view(viewField::closed), 1);
  // The late controller gets no event handlers, which shows that the closed record did not go on
  // with the set-up.
  EXPECT_TRUE(callsOf(callKind::handlerAdded).empty());
  EXPECT_FALSE(chromium->IsReady());
  EXPECT_EQ(chromium->GetController(), nullptr);
}

// A timer procedure is a plain function and cannot capture the record, so the record reaches it
// through this variable.
Chromium* shuttingDownByTimer = nullptr;

TEST_F(Embedding, ShuttingDownDuringTheWaitEndsIt) {
  control->holdControllerCompletions(1);
  shuttingDownByTimer = chromium.get();
  // Dispatched by the wait itself, as any other window's message would be.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    // The timer repeats every 50 ms. Taking the pointer out on the first tick makes ShuttingDown
    // run once and leaves later ticks nothing to reach.
    if (shuttingDownByTimer != nullptr) std::exchange(shuttingDownByTimer, nullptr)->ShuttingDown();
  });
  ASSERT_NE(timer, 0u);
  const auto started = std::chrono::steady_clock::now();
  auto embedded = chromium->EmbedWithError(window);
  // Stopped before the first assertion, so a failing test does not leave the timer running.
  KillTimer(nullptr, timer);
  ASSERT_FALSE(embedded);
  // The text names the configured limit, not the time that passed. The wait ended early here, and
  // the bound of 10 seconds below is what tells the two cases apart.
  EXPECT_EQ(embedded.error().Text(),
            "WebView2 controller did not complete initialisation within 1m0s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the wait did not run out";
  // Null means that the timer did fire while EmbedWithError was pumping, so the early end came
  // from ShuttingDown.
  EXPECT_EQ(shuttingDownByTimer, nullptr);
  control->holdControllerCompletions(0);
  ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
  EXPECT_EQ(view(viewField::closed), 1);
}

// Nothing but the clock can end this wait. The lower bound shows that it does not give up early;
// the upper one is generous, to allow for a slow machine.
TEST_F(Embedding, TheWaitEndsAtItsLimit) {
  control->holdControllerCompletions(1);
  chromium->InitTimeout = 200ms;
  const auto started = std::chrono::steady_clock::now();
  auto embedded = chromium->EmbedWithError(window);
  const auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(embedded);
  EXPECT_EQ(embedded.error().Text(),
            "WebView2 controller did not complete initialisation within 200ms");
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 5s);
  // The controller that comes after the limit must still be taken and closed, or it would show up
  // as a live object when finish counts.
  control->holdControllerCompletions(0);
  ASSERT_TRUE(pumpUntil([&] { return control->pendingCompletions() == 0; }));
  EXPECT_EQ(view(viewField::closed), 1);
}

// Calls the completion entry points directly, as the runtime would. E_ACCESSDENIED is 0x80070005,
// which appears in the returned text; the E_FAIL that followed leaves no trace in it.
TEST_F(Embedding, TheFirstErrorOfTheSetUpIsReturned) {
  // Both arrive before the wait; the second is dropped.
  (void)chromium->EnvironmentCompleted(E_ACCESSDENIED, nullptr);
  (void)chromium->CreateCoreWebView2ControllerCompleted(E_FAIL, nullptr);
  // An error recorded before the call counts as well: embedding does not clear it first.
  auto embedded = chromium->EmbedWithError(window);
  ASSERT_FALSE(embedded);
  EXPECT_EQ(embedded.error().Text(), "failed to create WebView2 environment: HRESULT 0x80070005");
}

TEST_F(Embedding, SetUpFailuresOfTheRuntimeAreReturned) {
  // Each case arranges one fault and gives the complete error text expected. The three faults
  // strike at different points: the environment's completion, the call that asks for a controller,
  // and the controller's completion. Refusal of the call is returned as the bare system error,
  // while a failed completion puts the code, 80004005 for E_FAIL, in front of it.
  const struct {
    const char* name;
    std::function<void(const standInControl&)> arrange;
    std::string text;
  } cases[] = {
      {"no environment",
       [](const standInControl& c) {
         // The completion reports success but brings no environment. That still counts as a
         // failure, and its text therefore shows the code as zero.
         c.setCompletion(standin::completionKind::nullEnvironment, 0);
       },
       "failed to create WebView2 environment: HRESULT 0x00000000"},
      {"controller creation refused",
       [](const standInControl& c) { c.setControllerCreation(E_ACCESSDENIED, 0, 1); },
       w32::NewSystemError(static_cast<std::uint32_t>(E_ACCESSDENIED)).Text()},
      {"no controller", [](const standInControl& c) { c.setControllerCreation(0, E_FAIL, 0); },
       "error creating controller with 80004005: " +
           w32::NewSystemError(static_cast<std::uint32_t>(E_FAIL)).Text()},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) open(false);
    first = false;
    c.arrange(*control);
    auto embedded = chromium->EmbedWithError(window);
    ASSERT_FALSE(embedded);
    EXPECT_EQ(embedded.error().Text(), c.text);
    finish();
  }
}

// Points the AppData variable at the scratch folder, so the default data folder is computed there
// and the user's real profile is not touched.
TEST_F(Embedding, WithoutADataPathTheExecutablesNameInsideAppDataIsUsed) {
  wchar_t saved[1024];
  // A length of 0 stands for a variable that was not set; the restore below then passes null,
  // which removes it again.
  const DWORD savedLength = GetEnvironmentVariableW(L"AppData", saved, 1024);
  ASSERT_TRUE(SetEnvironmentVariableW(L"AppData", data.path().c_str()));
  chromium->DataPath.clear();
  auto embedded = chromium->EmbedWithError(window);
  // Restored before the result is asserted, because a failed assertion leaves the test at once.
  SetEnvironmentVariableW(L"AppData", savedLength > 0 ? saved : nullptr);
  ASSERT_TRUE(embedded) << embedded.error().Text();

  wchar_t executable[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, executable, MAX_PATH), 0u);
  // The file name keeps its extension: an executable named app.exe gets the folder app.exe inside
  // AppData.
  EXPECT_EQ(standin::recordedText(*control, 0, standin::creationText::userDataFolder),
            (data.path() / fs::path(executable).filename()).wstring());
  EXPECT_TRUE(chromium->DataPath.empty()) << "the computed folder serves the one call";
}

using EmbeddingDeathTest = Embedding;

// Embed ends the process, so the statement runs in a child process. There the owner's handler
// writes to standard error, which is the stream the expected text is matched against.
TEST_F(EmbeddingDeathTest, EmbedReportsToTheOwnersHandlerAndEndsTheProcess) {
  // A missing browser folder fails early, before the runtime is asked for anything, which makes it
  // a simple way to get an error.
  chromium->BrowserPath = standin::utf8Of(data.path() / L"absent");
  chromium->SetErrorCallback([](const Error& err) {
    std::fprintf(stderr, "owner heard: %s\n", err.Text().c_str());
    std::fflush(stderr);
  });
  // Both parts matter: the text shows that the owner's handler ran before the end, and the exit
  // code shows that it was Embed's own exit with status 1.
  EXPECT_EXIT(chromium->Embed(window), ::testing::ExitedWithCode(1),
              "owner heard: invalid browser path");
}

TEST_F(Embedding, AMissingBrowserFolderFailsBeforeAnyEnvironment) {
  chromium->BrowserPath = standin::utf8Of(data.path() / L"absent");
  auto embedded = chromium->EmbedWithError(window);
  ASSERT_FALSE(embedded);
  // The path is quoted with its backslashes escaped.
  std::string quoted;
  // The expected text is built the way the message quotes a path: C:\absent appears in it as
  // C:\\absent.
  for (const char c : chromium->BrowserPath)
    quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // Compares the beginning alone, since the reason after the colon comes from the system.
  EXPECT_EQ(embedded.error().Text().rfind("invalid browser path \"" + quoted + "\": ", 0), 0u)
      << embedded.error().Text();
  // No environment was requested, so the path is checked before the runtime is started.
  EXPECT_EQ(control->creationCount(), 0);
  EXPECT_TRUE(chromium->RuntimeVersion().empty());
}

TEST_F(Embedding, CompositionWithoutEnvironment3FallsBackToWindowHosting) {
  // Takes one interface out of the offered set and keeps the others. The composition controller is
  // created through this interface, so composition hosting cannot start, while window hosting can.
  control->setOfferedInterfaces(control->offeredInterfaces() & ~standin::offersEnvironment3);
  chromium->CompositionControllerEnabled = true;
  capturedLog log;
  embed();
  // The owner asked for composition hosting; the cleared flag is how it learns which hosting it
  // got.
  EXPECT_FALSE(chromium->CompositionControllerEnabled);
  EXPECT_FALSE(chromium->CompositionControllerReady());
  EXPECT_NE(log.text().find("[WebView2] Composition hosting unavailable, falling back to HWND "
                            "controller: composition controller setup failed: unsupported "
                            "capability\n"),
            std::string::npos)
      << log.text();
  // Window hosting: raw pixels, no hit tests, no composition input.
  EXPECT_EQ(callsOf(callKind::boundsModeChanged).size(), 1u);
  auto region = chromium->GetNonClientRegionAtPoint(5, 5);
  ASSERT_TRUE(region);
  // A hit test without composition hosting succeeds with an empty answer, whereas mouse input
  // below is an error. Callers have to treat the two differently.
  EXPECT_FALSE(region->has_value());
  auto mouse = chromium->SendMouseInput(0x200, 0, 0, POINT{1, 2});
  ASSERT_FALSE(mouse);
  EXPECT_EQ(mouse.error().Text(), "webview2 composition controller is not initialized");
}

TEST_F(Embedding, CompositionHostingRendersIntoTheWindowsVisualAndTakesItsInput) {
  // Without a composition device the record would fall back to window hosting, and the checks
  // below would fail for a reason unrelated to it.
  ASSERT_TRUE(servedDirectComposition) << "the stand-in DirectComposition could not be loaded";
  chromium->CompositionControllerEnabled = true;
  capturedLog log;
  embed();
  ASSERT_TRUE(chromium->CompositionControllerReady()) << log.text();
  EXPECT_TRUE(chromium->CompositionControllerEnabled);
  EXPECT_EQ(log.text().find("falling back"), std::string::npos) << log.text();
  EXPECT_EQ(view(viewField::isComposition), 1);
  const auto targets = callsOf(callKind::rootVisualTargetChanged);
  ASSERT_EQ(targets.size(), 1u);
  // Number 0 of this call is the visual handed over and number 1 the runtime's answer. A zero
  // visual would mean that the view was detached instead of attached.
  EXPECT_NE(control->callNumber(targets[0], 0), 0);
  EXPECT_EQ(control->callNumber(targets[0], 1), S_OK);
  EXPECT_EQ(view(viewField::rootVisualTarget), control->callNumber(targets[0], 0))
      << "the runtime keeps the window's visual";

  // The runtime's own bounds mode stays; CursorChanged comes after every other handler.
  EXPECT_TRUE(callsOf(callKind::boundsModeChanged).empty());
  std::vector<std::pair<eventKind, std::int32_t>> expected;
  for (const eventKind kind : kRegistrationOrder) expected.emplace_back(kind, 0);
  // Composition hosting registers the same nine handlers in the same order and adds this one at
  // the end.
  expected.emplace_back(eventKind::cursorChanged, 0);
  EXPECT_EQ(additions(), expected);

  // Mouse input reaches the runtime as sent; a wheel's delta keeps its sign.
  ASSERT_TRUE(chromium->SendMouseInput(WM_MOUSEWHEEL, MK_CONTROL,
                                       static_cast<std::uint32_t>(-WHEEL_DELTA), POINT{-3, 40}));
  const auto inputs = callsOf(callKind::mouseInputSent);
  ASSERT_EQ(inputs.size(), 1u);
  const double sent[] = {WM_MOUSEWHEEL, MK_CONTROL, -WHEEL_DELTA, -3, 40};
  for (std::int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(control->callNumber(inputs[0], i), sent[i]) << "number " << i;
  }

  // The cursor the page asks for reaches the owner: a handle, or a system cursor's id.
  std::vector<std::pair<HCURSOR, std::uint32_t>> cursors;
  chromium->SetCursorChangedCallback(
      [&](HCURSOR cursor, std::uint32_t id) { cursors.emplace_back(cursor, id); });
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(control->fireCursorChanged(0, reinterpret_cast<std::uintptr_t>(arrow), 0), 1);
  EXPECT_EQ(control->fireCursorChanged(0, 0, 32649), 1);
  // The two forms exclude each other here: a handle comes with id 0, and an id comes with a null
  // handle.
  const std::vector<std::pair<HCURSOR, std::uint32_t>> asked = {{arrow, 0}, {nullptr, 32649}};
  EXPECT_EQ(cursors, asked);

  // Closing hands the visual back before the window's tree goes.
  chromium->Close();
  // The view is marked closed and its visual target is zero, so the runtime no longer refers to
  // the tree that Close releases.
  EXPECT_EQ(view(viewField::closed), 1);
  EXPECT_EQ(view(viewField::rootVisualTarget), 0);
}

// Breaks composition hosting at four points, from the creation call to the attaching of the
// visual. In each case embedding must still succeed with a window-hosted controller, and the log
// must name the cause.
TEST_F(Embedding, AFailedCompositionStepFallsBackToWindowHostingThatStillNavigates) {
  const auto systemText = [](HRESULT code) {
    return w32::NewSystemError(static_cast<std::uint32_t>(code)).Text();
  };
  // The third case completes with S_OK but without a controller, so a success code alone is not
  // accepted as success.
  const struct {
    standin::compositionStep step;
    HRESULT code;
    std::string cause;
  } cases[] = {
      {standin::compositionStep::creationCall, E_ACCESSDENIED,
       "composition controller setup failed: " + systemText(E_ACCESSDENIED)},
      {standin::compositionStep::completion, E_FAIL,
       "error creating composition controller with 80004005: " + systemText(E_FAIL)},
      {standin::compositionStep::completion, S_OK,
       "composition controller completed without a controller"},
      {standin::compositionStep::rootVisualTarget, E_INVALIDARG,
       "attaching composition controller failed: " + systemText(E_INVALIDARG)},
  };
  ASSERT_TRUE(servedDirectComposition) << "the stand-in DirectComposition could not be loaded";
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    if (!first) open(false);
    first = false;
    control->setCompositionFailure(c.step, c.code);
    // Set again in each round, because a new record starts with window hosting.
    chromium->CompositionControllerEnabled = true;
    // A new capture empties the file, so the cause found below was logged in this round.
    capturedLog log;
    auto embedded = chromium->EmbedWithError(window);
    ASSERT_TRUE(embedded) << embedded.error().Text();
    ASSERT_TRUE(chromium->IsReady());
    EXPECT_FALSE(chromium->CompositionControllerEnabled);
    EXPECT_FALSE(chromium->CompositionControllerReady());
    EXPECT_NE(log.text().find("[WebView2] Composition hosting unavailable, falling back to HWND "
                              "controller: " +
                              c.cause + "\n"),
              std::string::npos)
        << log.text();

    // A composition controller that came is closed with its visual; the window-hosted one is the
    // last view and the only one open.
    const std::int32_t hosted = control->viewCount() - 1;
    ASSERT_GE(hosted, 0);
    // Attaching the visual is the one step that fails after a composition controller exists. That
    // round has view 0 for composition and view 1 for the window, so hosted is 1; in the other
    // rounds the window-hosted view is view 0 and the loop below has nothing to check.
    EXPECT_EQ(hosted, c.step == standin::compositionStep::rootVisualTarget ? 1 : 0);
    for (std::int32_t i = 0; i < hosted; ++i) {
      EXPECT_EQ(control->viewValue(i, viewField::isComposition), 1);
      EXPECT_EQ(control->viewValue(i, viewField::closed), 1);
      EXPECT_EQ(control->viewValue(i, viewField::rootVisualTarget), 0);
    }
    EXPECT_EQ(control->viewValue(hosted, viewField::isComposition), 0);
    EXPECT_EQ(control->viewValue(hosted, viewField::closed), 0);
    EXPECT_EQ(callsOf(callKind::boundsModeChanged).size(), 1u) << "window hosting's raw pixels";

    chromium->Navigate("https://fallback.test/");
    const auto navigations = callsOf(callKind::navigate);
    ASSERT_EQ(navigations.size(), 1u);
    // The navigation must go to the view that stayed open, not to the one that was closed.
    EXPECT_EQ(control->callViewAt(navigations[0]), hosted);
    EXPECT_EQ(callText(navigations[0], 0), L"https://fallback.test/");
    finish();
  }
}

TEST_F(Embedding, PageOperationsReachTheRuntime) {
  // Before the webview exists the operations skip or say so.
  chromium->Focus();
  chromium->Navigate("https://early.test/");
  // Bounds has no error to return, so a missing controller shows as an empty value; the calls
  // below give an error text instead.
  EXPECT_EQ(chromium->Bounds(), std::nullopt);
  EXPECT_EQ(chromium->GetSettings().error().Text(), "webview2 is not initialized");
  EXPECT_EQ(chromium->SetBackgroundColourWithError(1, 2, 3, 4).error().Text(),
            "webview2 controller is not initialized");
  EXPECT_EQ(chromium->GetCookieManager().error().Text(), "webview not initialized");
  EXPECT_FALSE(chromium->GetICoreWebView2_3());
  embed();

  chromium->Navigate("https://example.test/");
  chromium->NavigateToString("<p>hi</p>");
  chromium->Init("window.a=1");
  chromium->Eval("1+1");
  chromium->AddWebResourceRequestedFilter("https://assets.test/*", 0);
  chromium->Focus();
  auto navigations = callsOf(callKind::navigate);
  // One navigation, not two: the early one was dropped and not kept for later.
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(callText(navigations[0], 0), L"https://example.test/");
  ASSERT_EQ(callsOf(callKind::navigateToString).size(), 1u);
  EXPECT_EQ(callText(callsOf(callKind::navigateToString)[0], 0), L"<p>hi</p>");
  // The page shim added during embedding is script 0, so the script given to Init is number 1.
  ASSERT_EQ(callsOf(callKind::scriptAdded).size(), 2u);
  EXPECT_EQ(callText(callsOf(callKind::scriptAdded)[1], 0), L"window.a=1");
  ASSERT_EQ(callsOf(callKind::scriptExecuted).size(), 1u);
  EXPECT_EQ(callText(callsOf(callKind::scriptExecuted)[0], 0), L"1+1");
  ASSERT_EQ(callsOf(callKind::filterAdded).size(), 1u);
  EXPECT_EQ(callText(callsOf(callKind::filterAdded)[0], 0), L"https://assets.test/*");
  ASSERT_EQ(callsOf(callKind::focusMoved).size(), 1u);
  EXPECT_EQ(control->callNumber(callsOf(callKind::focusMoved)[0], 0), 0);

  // Colour: alphas between the ends become opaque.
  chromium->SetBackgroundColour(0x11, 0x22, 0x33, 128);
  // The colour is read as one number with alpha in the lowest byte, then red, green and blue:
  // 0x33, 0x22, 0x11, 0xFF from the top. Alpha 128 has become 0xFF.
  EXPECT_EQ(view(viewField::defaultBackgroundColor), 0x332211FF);
  chromium->SetBackgroundColour(0x11, 0x22, 0x33, 0);
  // Alpha 0 is kept, so full transparency remains possible.
  EXPECT_EQ(view(viewField::defaultBackgroundColor), 0x33221100);

  // Bounds, and padding within the client area.
  chromium->SetSize(1, 2, 300, 400);
  ASSERT_TRUE(chromium->Bounds());
  EXPECT_EQ(chromium->Bounds()->Right, 300);
  EXPECT_EQ(view(viewField::boundsBottom), 400);
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  // Setting the padding resizes at once, from the window's client area and not from the bounds
  // given to SetSize. A client area of 600 by 440 would give left 10, top 20, right 570 and bottom
  // 400.
  chromium->SetPadding(Rect{10, 20, 30, 40});
  EXPECT_EQ(view(viewField::boundsLeft), 10);
  EXPECT_EQ(view(viewField::boundsTop), 20);
  EXPECT_EQ(view(viewField::boundsRight), client.right - 30);
  EXPECT_EQ(view(viewField::boundsBottom), client.bottom - 40);
  const auto resized = callsOf(callKind::boundsChanged).size();
  chromium->SetPadding(Rect{10, 20, 30, 40});
  EXPECT_EQ(callsOf(callKind::boundsChanged).size(), resized) << "the same padding does not resize";

  ASSERT_TRUE(chromium->Hide());
  EXPECT_EQ(view(viewField::isVisible), 0);
  ASSERT_TRUE(chromium->Show());
  EXPECT_EQ(view(viewField::isVisible), 1);
  chromium->PutZoomFactor(1.5);
  EXPECT_EQ(view(viewField::zoomFactor), 1.5);
  ASSERT_TRUE(chromium->NotifyParentWindowPositionChanged());
  EXPECT_EQ(callsOf(callKind::parentWindowPositionChanged).size(), 1u);

  // Settings behind their gates.
  ASSERT_TRUE(chromium->PutIsSwipeNavigationEnabled(false));
  EXPECT_EQ(control->settingValue(0, setting::isSwipeNavigationEnabled), 0);
  // The fallback is the opposite of the expected value, so an error from the getter fails the
  // check as well.
  EXPECT_EQ(chromium->GetIsSwipeNavigationEnabled().value_or(true), false);
  ASSERT_TRUE(chromium->PutIsGeneralAutofillEnabled(false));
  EXPECT_EQ(control->settingValue(0, setting::isGeneralAutofillEnabled), 0);
  ASSERT_TRUE(chromium->PutIsPasswordAutosaveEnabled(true));
  EXPECT_EQ(control->settingValue(0, setting::isPasswordAutosaveEnabled), 1);
  ASSERT_TRUE(chromium->AllowExternalDrag(false));
  EXPECT_EQ(view(viewField::allowExternalDrop), 0);
  EXPECT_EQ(chromium->GetAllowExternalDrag().value_or(true), false);
  // This runtime is older than page-defined non-client regions.
  auto regions = chromium->PutIsNonClientRegionSupportEnabled(true);
  ASSERT_FALSE(regions);
  EXPECT_TRUE(isUnsupportedCapability(regions.error()));
  EXPECT_FALSE(isUnsupportedCapability(Error("unsupported capability")))
      << "the shared value is told by identity, not by text";
  // The refused call did not change the setting in the runtime.
  EXPECT_EQ(control->settingValue(0, setting::isNonClientRegionSupportEnabled), 0);
  EXPECT_TRUE(chromium->GetCookieManager());

  // Shutting down makes the page operations skip.
  chromium->ShuttingDown();
  // The total of all logged calls is compared, so a call of any kind that slipped through after
  // shutting down would be noticed.
  const auto before = control->callCount();
  chromium->Navigate("https://late.test/");
  chromium->Eval("2");
  chromium->SetBackgroundColour(1, 2, 3, 255);
  // After shutting down Hide answers success although it does nothing, so an owner that is closing
  // has no error to handle.
  ASSERT_TRUE(chromium->Hide());
  chromium->Focus();
  EXPECT_EQ(control->callCount(), before);
}

TEST_F(Embedding, AnOldRuntimeKeepsItsGatesShut) {
  // SetUp made this record for the newer runtime. It has to go, and that runtime's control has to
  // be reset, before open(true) replaces the pointer to the control.
  chromium.reset();
  control->reset();
  open(true);
  embed();
  EXPECT_EQ(chromium->RuntimeVersion(), standin::oldStandInVersion());
  // Each of these calls would switch a feature off, so one that got past its gate would change a
  // value checked below.
  for (auto result :
       {chromium->PutIsSwipeNavigationEnabled(false), chromium->PutIsGeneralAutofillEnabled(false),
        chromium->AllowExternalDrag(false)}) {
    ASSERT_FALSE(result);
    EXPECT_TRUE(isUnsupportedCapability(result.error())) << result.error().Text();
  }
  // Still 1, the value from before the refused calls.
  EXPECT_EQ(control->settingValue(0, setting::isSwipeNavigationEnabled), 1);
  EXPECT_EQ(view(viewField::allowExternalDrop), 1);

  // Below the additional-objects runtime a message with files still reaches the plain callback.
  std::vector<std::string> plain, withObjects;
  chromium->MessageCallback = [&](const std::string& m, ICoreWebView2*, auto*) {
    plain.push_back(m);
  };
  chromium->MessageWithAdditionalObjectsCallback = [&](const std::string& m, ICoreWebView2*,
                                                       auto*) { withObjects.push_back(m); };
  // The message carries a file, which on the newer runtime would send it to the callback for
  // additional objects.
  const wchar_t* files[] = {L"C:\\drop.txt"};
  EXPECT_EQ(control->fireWebMessage(0, L"https://a.test/", nullptr, L"\"drop\"", L"drop", files, 1),
            1);
  EXPECT_EQ(plain, std::vector<std::string>{"drop"});
  EXPECT_TRUE(withObjects.empty());
}

TEST_F(Embedding, WebMessagesReachTheOwnerAndAreEchoedToThePage) {
  embed();
  std::vector<std::string> plain, withObjects;
  // Starts at a number the log does not reach here, so a callback that did not run cannot be
  // mistaken for one that saw no posts.
  std::size_t postsSeenByCallback = 99;
  chromium->MessageCallback = [&](const std::string& m, ICoreWebView2* sender, auto* args) {
    EXPECT_NE(sender, nullptr);
    EXPECT_NE(args, nullptr);
    // Taken inside the callback, this fixes the order of callback and echo, which the log could
    // not show afterwards.
    postsSeenByCallback = callsOf(callKind::messagePostedAsString).size();
    plain.push_back(m);
  };
  chromium->MessageWithAdditionalObjectsCallback = [&](const std::string& m, ICoreWebView2*,
                                                       auto*) { withObjects.push_back(m); };

  // The message is given in two forms, as JSON text with its quotes and as the plain string. The
  // owner and the echo both get the plain one.
  EXPECT_EQ(control->fireWebMessage(0, L"https://a.test/", nullptr, L"\"hi\"", L"hi", nullptr, 0),
            1);
  EXPECT_EQ(plain, std::vector<std::string>{"hi"});
  EXPECT_EQ(postsSeenByCallback, 0u) << "the callback sees the message before it is echoed";
  auto posts = callsOf(callKind::messagePostedAsString);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(callText(posts[0], 0), L"hi");

  const wchar_t* files[] = {L"C:\\drop.txt"};
  control->fireWebMessage(0, L"https://a.test/", nullptr, L"\"drop\"", L"drop", files, 1);
  EXPECT_EQ(withObjects, std::vector<std::string>{"drop"});
  // A message with files goes to one callback, not to both: the plain list still holds just "hi".
  EXPECT_EQ(plain.size(), 1u);

  {
    capturedLog log;
    // This message is a JSON object, so there is no plain string to give and the null stands in
    // its place.
    control->fireWebMessage(0, L"https://a.test/", nullptr, L"{\"a\":1}", nullptr, nullptr, 0);
    EXPECT_NE(log.text().find("[WebView2] dropping malformed web message: "), std::string::npos)
        << log.text();
  }
  EXPECT_EQ(plain.size(), 1u);
  // The two posts are "hi" and "drop", so a message with files is echoed like any other string.
  EXPECT_EQ(callsOf(callKind::messagePostedAsString).size(), 2u) << "a non-string is not echoed";

  chromium->ShuttingDown();
  control->fireWebMessage(0, L"https://a.test/", nullptr, L"\"late\"", L"late", nullptr, 0);
  EXPECT_EQ(plain.size(), 1u);
  posts = callsOf(callKind::messagePostedAsString);
  ASSERT_EQ(posts.size(), 3u) << "shut down, the message is still echoed";
  EXPECT_EQ(callText(posts[2], 0), L"late");
}

TEST_F(Embedding, KeysFocusPermissionsAndNavigationReachTheOwner) {
  embed();
  std::vector<UINT> keys;
  chromium->AcceleratorKeyCallback = [&](UINT key) {
    keys.push_back(key);
    return true;
  };
  // Sends one key event and gives back the handled mark the runtime ended up with. It starts at
  // -1, which tells an answer of 0 from no answer at all.
  const auto fireKey = [&](std::uint32_t kind, std::int32_t wasDown) {
    standin::acceleratorKeyEvent event{kind, 0x41, 0, 1, 30, 0, 0, wasDown, 0};
    std::int32_t handled = -1;
    EXPECT_EQ(control->fireAcceleratorKeyPressed(0, &event, &handled), 1);
    return handled;
  };
  EXPECT_EQ(fireKey(0, 0), 1) << "a first key-down takes the callback's answer";
  EXPECT_EQ(fireKey(0, 1), 0) << "an auto-repeat is left unmarked";
  EXPECT_EQ(fireKey(1, 0), 0) << "a key-up is not handled";
  EXPECT_EQ(fireKey(2, 0), 1);
  // Of the four events two reached the callback. The auto-repeat and the key-up were decided
  // without asking it, though it answers true to everything.
  EXPECT_EQ(keys, (std::vector<UINT>{0x41, 0x41}));

  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> reasons;
  chromium->MoveFocusRequestedCallback = [&](COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    reasons.push_back(reason);
    return true;
  };
  std::int32_t handled = -1;
  control->fireMoveFocusRequested(0, 2, &handled);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(reasons, std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON>{2});

  // Fires one permission request of the given kind and reads the state that this request was left
  // with.
  const auto answer = [&](std::uint32_t kind) {
    std::int32_t request = -1;
    control->firePermissionRequested(0, L"https://a.test/", kind, 1, &request);
    return control->permissionState(request);
  };
  chromium->SetPermission(2, 1);
  EXPECT_EQ(answer(2), 1);
  EXPECT_EQ(answer(3), 0) << "a kind without an answer is left to the runtime";
  // The global answer goes before the one set for a kind: kind 2 had state 1 and is now answered
  // with 2.
  chromium->SetGlobalPermission(2);
  EXPECT_EQ(answer(2), 2);
  EXPECT_EQ(answer(3), 2);

  std::vector<std::wstring> requested;
  chromium->WebResourceRequestedCallback = [&](ICoreWebView2WebResourceRequest* request, auto*) {
    auto uri = request->GetUri();
    // A failed read shows up as a text of its own in the comparison below.
    requested.push_back(w32::MustStringToUTF16(uri.value_or("<failed>")));
  };
  std::int32_t request = -1;
  control->fireWebResourceRequested(0, L"GET", L"https://assets.test/a.css", L"", nullptr, 0, 0,
                                    &request);
  EXPECT_EQ(requested, std::vector<std::wstring>{L"https://assets.test/a.css"});

  int starts = 0, completions = 0, failures = 0, fullScreens = 0;
  chromium->NavigationStartingCallback = [&](ICoreWebView2*) { ++starts; };
  chromium->NavigationCompletedCallback = [&](ICoreWebView2*, auto*) { ++completions; };
  chromium->ProcessFailedCallback = [&](ICoreWebView2*, auto*) { ++failures; };
  chromium->ContainsFullScreenElementChangedCallback = [&](ICoreWebView2*, auto*) {
    ++fullScreens;
  };
  const auto fireAll = [&] {
    std::int32_t cancel = 0;
    control->fireNavigationStarting(0, L"https://b.test/", 1, &cancel);
    control->fireNavigationCompleted(0, 1, 0, 1);
    control->fireProcessFailed(0, 1);
    control->fireContainsFullScreenElementChanged(0, 1);
  };
  fireAll();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(fullScreens, 1);

  // Shut down, the events reach no owner and focus moves are not handled.
  chromium->ShuttingDown();
  fireAll();
  handled = -1;
  control->fireMoveFocusRequested(0, 2, &handled);
  // With the callback cleared the event is still answered, with 0, so the runtime goes on with its
  // own focus handling.
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(fireKey(0, 0), 0);
  // The sum is still the four calls from the first round, one for each event.
  EXPECT_EQ(starts + completions + failures + fullScreens, 4);
  EXPECT_EQ(reasons.size(), 1u);
  EXPECT_EQ(keys.size(), 2u);
}

// The request-cancellation code reaches the DevTools channel through the record.
TEST_F(Embedding, TheDevToolsChannelNeedsTheWebviewAndThenReachesIt) {
  // Called through the base class, as the request-cancellation code does, so the record's
  // overrides are what is tested.
  requestCancellationDevTools& channel = *chromium;
  int completions = 0;
  auto count = [&](std::string, std::optional<Error>) { ++completions; };
  // A refused call returns its error and does not run the completion as well. The counter is
  // checked at the end of the test, after messages have been pumped, so a late completion would be
  // seen too.
  EXPECT_FALSE(channel.CallDevTools("Fetch.enable", "{}", count));
  EXPECT_FALSE(channel.OnDevTools("Fetch.requestPaused", [](auto, auto, auto) {}));

  embed();
  // The prepared result belongs to view 0, so it is set once embedding has created that view.
  control->setDevToolsResult(0, L"{}");
  std::optional<std::string> result;
  auto made =
      channel.CallDevTools("Fetch.enable", "{}", [&](std::string r, std::optional<Error> e) {
        EXPECT_FALSE(e.has_value());
        result = std::move(r);
      });
  ASSERT_TRUE(made) << made.error().Text();
  // The answer comes through message dispatch; accepting the call does not mean that it has
  // completed.
  ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
  EXPECT_EQ(*result, "{}");
  EXPECT_EQ(completions, 0) << "a refused call completed";
}

TEST_F(Embedding, KoravelInitReportsTheRegistrationOnce) {
  std::vector<std::string> outcomes;
  auto record = [&](std::optional<Error> err) {
    outcomes.push_back(err ? err->Text() : "registered");
  };
  chromium->KoravelInit("window.early=1", record);
  // Without a webview the outcome is reported inside the call itself, unlike the later case below.
  EXPECT_EQ(outcomes, std::vector<std::string>{"webview unavailable"});

  embed();
  chromium->KoravelInit("window.koravel=1", record);
  EXPECT_EQ(outcomes.size(), 1u) << "the runtime answers later, from its message dispatch";
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[1], "registered");
  const auto added = callsOf(callKind::scriptAdded);
  ASSERT_FALSE(added.empty());
  // The script stands last in the log because the page shim was added during embedding.
  EXPECT_EQ(callText(added.back(), 0), L"window.koravel=1");

  chromium->ShuttingDown();
  chromium->KoravelInit("window.late=1", record);
  EXPECT_EQ(outcomes.back(), "webview unavailable");
  // Nothing was registered after shutting down, and the outcome was again reported without
  // pumping.
  EXPECT_EQ(callsOf(callKind::scriptAdded).size(), added.size());
}

TEST(CompositionHost, AnIncompleteHostRefusesToAttachAndReleasesOnce) {
  compositionHost empty;
  // The host checks its own parts before it looks at the controller, so passing null is enough to
  // reach this error.
  auto attached = empty.attachController(nullptr);
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error().Text(), "direct composition host is not initialized");
  empty.release();
  empty.release();  // finds nothing
  EXPECT_FALSE(empty.device);
}

TEST(CompositionHost, HoldsTheWindowsTreeOrNothing) {
  HWND window = CreateWindowExW(0, L"STATIC", L"composed", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto host = newCompositionHost(window);
  // E_NOTIMPL means that the system cannot make a composition device, which skips the test. Other
  // errors fall through to the assertion and fail it.
  if (!host && codeOf(host.error()) == static_cast<std::uint32_t>(E_NOTIMPL)) {
    DestroyWindow(window);
    GTEST_SKIP() << "this system's DirectComposition makes no device: " << host.error().Text();
  }
  ASSERT_TRUE(host) << host.error().Text();
  EXPECT_TRUE((*host)->device);
  EXPECT_TRUE((*host)->target);
  EXPECT_TRUE((*host)->visual);
  // Without a visual nothing reaches the controller.
  (*host)->visual.reset();
  // The device and the target still exist here, so one missing part is enough to refuse.
  EXPECT_EQ((*host)->attachController(nullptr).error().Text(),
            "direct composition host is not initialized");
  (*host)->release();
  // Release also works on a host that has lost its visual, and it lets go of the device and the
  // target before the window is destroyed.
  EXPECT_FALSE((*host)->device);
  EXPECT_FALSE((*host)->target);
  DestroyWindow(window);
}

}  // namespace
}  // namespace fenro::internal::webview2::edge::chromium_test
