/*
 * Runs the Windows notifier against the current user's registry, the icon file and a toast
 * platform installed by the harness, and checks what lands in each. The fixture enters an
 * apartment and wipes the test application's registration, so a test begins as a first start. A
 * test then starts a notifier, bare or inside a service whose callback records responses, sends
 * toasts, and reads or activates them through an action centre object. Tests that count toasts
 * clear that action centre first. The last test spans processes: another program registers itself,
 * ends, and is started again by COM for an activation.
 */
#include "framework/pkg/services/notifications/notifier_windows.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/testing/host_testing.hpp"
#include "framework/pkg/services/notifications/registry_windows.hpp"
#include "framework/pkg/services/notifications/toast_component_windows.hpp"
#include "framework/pkg/services/notifications/toast_interfaces_windows.hpp"
#include "framework/pkg/services/notifications/toast_xml.hpp"
#include "framework/pkg/w32/apartment_windows.hpp"
#include "framework/pkg/w32/handles_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/toasts/testing.hpp"

namespace fenro::services::notifications {
namespace {

namespace fs = std::filesystem;

// The name doubles as the AppUserModelID, as a key name in two registry branches and as the icon's
// folder name. Some assertions spell it out as a wide literal, so those must change with it.
constexpr char appName[] = "FenroToastTest";

// The path is relative to the current user's hive, which is where deleteUserTree applies it.
std::string activatorKey() {
  return std::string("Software\\Classes\\AppUserModelId\\") + appName;
}

// A missing key, a failed read and a missing value all come back as nullopt, so a test can compare
// with nullopt to say that nothing is stored, but cannot tell the three apart.
std::optional<std::string> userValue(const std::string& key, const std::string& name) {
  auto opened = registry::openKey(key, KEY_QUERY_VALUE);
  if (!opened) return std::nullopt;
  auto value = registry::readText(opened->get(), name);
  return value ? *value : std::nullopt;
}

// Both results are ignored, so a key that does not exist is no error. SetUp relies on this when
// nothing was ever registered.
void deleteUserTree(const std::string& key) {
  RegDeleteTreeW(HKEY_CURRENT_USER, w32::MustStringToUTF16(key).c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, w32::MustStringToUTF16(key).c_str());
}

// The shell allocates the folder string and the caller must free it, so it is copied into the path
// before CoTaskMemFree.
fs::path iconFile() {
  PWSTR folder = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder), S_OK);
  fs::path path = fs::path(folder) / appName / L"notifications" / L"icon.png";
  CoTaskMemFree(folder);
  return path;
}

// Binary mode keeps the bytes as written, with no line-end translation. A file that cannot be
// opened gives an empty vector, which then fails the comparison with the expected icon.
std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tests compare this with the registered server command, which must name the program the
// notifier runs in.
std::string thisExecutable() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return w32::WideToUtf8(path);
}

using application::testing::recordingHost;
using internal::testsupport::eventually;

// What a service's response callback received.
struct responses {
  // Guards seen. Code that reads the vector directly must hold it, and must not call size()
  // meanwhile, because size() takes the same non-recursive mutex.
  std::mutex lock;
  std::vector<NotificationResult> seen;
  std::size_t size() {
    std::lock_guard guard(lock);
    return seen.size();
  }
};

// A service around a notifier of its own, whose callback notes what reaches it.
struct listeningService {
  // Shared with the callback, and declared before the service so that it is destroyed after it.
  std::shared_ptr<responses> seen = std::make_shared<responses>();
  std::unique_ptr<NotificationService> service =
      std::make_unique<NotificationService>(newWindowsNotifier());
  // The callback captures a copy of the shared pointer instead of this, so the record lives as
  // long as either side needs it.
  listeningService() {
    service->OnNotificationResponse([seen = seen](const NotificationResult& r) {
      std::lock_guard guard(seen->lock);
      seen->seen.push_back(r);
    });
  }
};

// Each test gets a clean registration and an apartment on the test's own thread, which plays the
// application's main thread.
class WindowsNotifier : public ::testing::Test {
 protected:
  void SetUp() override {
    // The apartment comes first because the class factory is to be registered on this thread, and
    // COM needs an initialised thread for that.
    auto entered = w32::InitializeApartment(COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(entered.has_value()) << entered.error().Text();
    // Kept in the fixture so that the apartment outlasts SetUp and the notifiers that are local to
    // a test body.
    apartment_ = std::move(*entered);
    // A fresh registration: no activator, no categories.
    if (auto guid = userValue(activatorKey(), "CustomActivator")) {
      // The class key can be found only through the CustomActivator value, so it is deleted before
      // the key that holds that value. In the other order it would stay behind.
      deleteUserTree("Software\\Classes\\CLSID\\" + *guid);
    }
    deleteUserTree(activatorKey());
    // Stored categories live below this key; leftovers would put buttons on toasts that a test
    // expects to be plain.
    deleteUserTree(std::string("SOFTWARE\\") + appName);
    harness::toasts::installToastPlatform();
  }

  // This test's application, whose main thread is this thread.
  static std::shared_ptr<recordingHost> host(std::vector<std::uint8_t> icon = {1, 2, 3}) {
    return std::make_shared<recordingHost>(appName, std::move(icon));
  }

  static std::unique_ptr<platformNotifier> notifier() { return newWindowsNotifier(); }

  // The default gives every call a fresh host. A test passes its own when it has to read the log
  // or run the queued main-thread calls.
  static Result<> start(platformNotifier& n, std::shared_ptr<recordingHost> with = host()) {
    return n.Startup(conc::Background(), {.Host = std::move(with)});
  }

  w32::ComApartment apartment_;
};

TEST_F(WindowsNotifier, FirstStartWritesTheRegistrationAndASecondKeepsTheClassID) {
  auto first = notifier();
  ASSERT_TRUE(start(*first, host({0x89, 'P', 'N', 'G'})).has_value());

  const std::optional<std::string> guid = userValue(activatorKey(), "CustomActivator");
  ASSERT_TRUE(guid.has_value());
  // The pattern is a braced, lower-case, version 4 GUID: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *guid,
      std::regex(R"(\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\})")))
      << *guid;
  EXPECT_EQ(userValue(activatorKey(), "DisplayName"), appName);
  EXPECT_EQ(userValue(activatorKey(), "IconUri"), w32::WideToUtf8(iconFile().wstring()));
  // The quotes keep a path with spaces in one piece when Windows splits the command line.
  EXPECT_EQ(userValue("Software\\Classes\\CLSID\\" + *guid + "\\LocalServer32", ""),
            "\"" + thisExecutable() + "\" %1");
  EXPECT_EQ(fileBytes(iconFile()), (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));

  // A changed icon path is put right, and the icon rewritten, at the next start.
  {
    // The inner scope closes the key before the next start reads it.
    auto key = registry::openKey(activatorKey(), KEY_SET_VALUE);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(registry::writeText(key->get(), "IconUri", "C:\\elsewhere.png").has_value());
  }
  // The first notifier is still alive and was not shut down, so this start also runs beside
  // another one in the same process.
  auto second = notifier();
  ASSERT_TRUE(start(*second, host({7, 7})).has_value());
  // The class ID must stay the same across starts, while the icon path and the icon bytes are
  // brought back to the current values.
  EXPECT_EQ(userValue(activatorKey(), "CustomActivator"), guid);
  EXPECT_EQ(userValue(activatorKey(), "IconUri"), w32::WideToUtf8(iconFile().wstring()));
  EXPECT_EQ(fileBytes(iconFile()), (std::vector<std::uint8_t>{7, 7}));
}

TEST_F(WindowsNotifier, AToastShownReachesTheActionCentreAsItsDocument) {
  const harness::toasts::actionCentre centre;
  centre.clear();
  auto n = notifier();
  ASSERT_TRUE(start(*n).has_value());
  const NotificationOptions options{
      .ID = "42", .Title = "Tom & \"Jerry\"", .Body = "<b>hi</b>", .Data = {{"room", "general"}}};
  ASSERT_TRUE(n->SendNotification(options).has_value());

  const auto toasts = centre.toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].appID, L"FenroToastTest");
  Result<std::string> launch = encodePayload("DEFAULT_ACTION", options);
  ASSERT_TRUE(launch.has_value());
  // The expected document comes from the same builder, so equality alone would miss an escaping
  // mistake in it. The literal search below covers that: the ampersand becomes an entity, while
  // quotes in element text stay as they are.
  Result<std::string> want = buildToastXML(options, *launch, std::nullopt);
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(w32::WideToUtf8(toasts[0].xml), *want);
  EXPECT_NE(toasts[0].xml.find(L"<text hint-maxLines=\"1\">Tom &amp; \"Jerry\"</text>"),
            std::wstring::npos);

  // A toast whose text no document can hold is refused before it reaches the platform.
  Result<> refused = n->SendNotification({.ID = "43", .Title = "bad\x01"});
  ASSERT_FALSE(refused.has_value());
  // The byte position counts from zero: "bad" fills bytes 0 to 2, so the control character is at
  // 3.
  EXPECT_EQ(refused.error().Text(),
            "failed to marshal toast xml: text of <text>: text holds U+0001, which XML does not "
            "allow (byte 3)");
  // The byte 0xFF cannot occur in UTF-8. The error names the payload, not the document, because
  // the data already fails when the payload is encoded.
  Result<> badData = n->SendNotification({.ID = "44", .Title = "A", .Data = {{"k", "\xff"}}});
  ASSERT_FALSE(badData.has_value());
  EXPECT_EQ(badData.error().Text(),
            "failed to encode notification payload: text is not valid UTF-8");
  // Still one toast, so neither refused send got through.
  EXPECT_EQ(centre.toasts().size(), 1u);
}

TEST_F(WindowsNotifier, ActivationsFromTheActionCentreReachTheResponseCallback) {
  const harness::toasts::actionCentre centre;
  centre.clear();
  listeningService listening;
  NotificationService& n = *listening.service;
  ASSERT_TRUE(n.ServiceStartup(conc::Background(), {.Host = host()}).has_value());
  // Registered before the send, so that the toast carries the "open" button and the reply field.
  ASSERT_TRUE(n.RegisterNotificationCategory({.ID = "chat",
                                              .Actions = {{.ID = "open", .Title = "Open"}},
                                              .HasReplyField = true,
                                              .ReplyPlaceholder = "Reply",
                                              .ReplyButtonTitle = "Send"})
                  .has_value());
  const NotificationOptions options{.ID = "7",
                                    .Title = "A",
                                    .Body = "B",
                                    .CategoryID = "chat",
                                    .Data = {{"room", "general"}, {"n", 2}}};
  ASSERT_TRUE(n.SendNotificationWithActions(options).has_value());
  ASSERT_EQ(centre.toasts().size(), 1u);

  // Index -1 activates the toast itself, 0 its first action and 1 the reply button, which follows
  // the single action. The responses are read right after these calls without waiting, so the test
  // relies on each call returning only once the callback has run.
  EXPECT_EQ(centre.activate(0, -1), S_OK);
  EXPECT_EQ(centre.activate(0, 0), S_OK);
  // The extra "other" input shows that only userText becomes the reply text.
  EXPECT_EQ(centre.activate(0, 1, {{L"other", L"x"}, {L"userText", L"hello \u00e9"}}), S_OK);

  auto& seen = listening.seen;
  // Held to the end of the test, which is why the vector's own size is read here and not the
  // locking size().
  std::lock_guard guard(seen->lock);
  ASSERT_EQ(seen->seen.size(), 3u);
  // The integer 2 in the data is expected back as 2.0, because the data travels as text in the
  // launch argument and returns as a double.
  const NotificationResponse base{.ID = "7",
                                  .CategoryID = "chat",
                                  .Title = "A",
                                  .Body = "B",
                                  .UserInfo = {{"room", "general"}, {"n", 2.0}}};
  NotificationResponse clicked = base;
  clicked.ActionIdentifier = "DEFAULT_ACTION";
  NotificationResponse button = base;
  button.ActionIdentifier = "open";
  NotificationResponse reply = base;
  reply.ActionIdentifier = "TEXT_REPLY";
  // These two bytes are the UTF-8 form of U+00E9, which was typed as UTF-16.
  reply.UserText = "hello \xc3\xa9";
  for (const auto& r : seen->seen) EXPECT_FALSE(r.Error.has_value());
  EXPECT_EQ(seen->seen[0].Response, clicked);
  EXPECT_EQ(seen->seen[1].Response, button);
  EXPECT_EQ(seen->seen[2].Response, reply);
}

TEST_F(WindowsNotifier, CategoriesAreStoredAndComeBackAtTheNextStart) {
  const harness::toasts::actionCentre centre;
  centre.clear();
  {
    // This notifier is destroyed without a Shutdown call, so the category must already be stored
    // when registering returns.
    auto n = notifier();
    ASSERT_TRUE(start(*n).has_value());
    ASSERT_TRUE(
        n->RegisterNotificationCategory({.ID = "c", .Actions = {{.ID = "a", .Title = "Go"}}})
            .has_value());
  }
  const std::optional<std::string> stored =
      userValue(std::string("SOFTWARE\\") + appName + "\\NotificationCategories", "Categories");
  // The text is compared exactly, so key order matters, and fields left at their defaults must not
  // appear.
  EXPECT_EQ(stored, R"({"c":{"actions":[{"id":"a","title":"Go"}],"id":"c"}})");

  auto later = notifier();
  ASSERT_TRUE(start(*later).has_value());
  ASSERT_TRUE(
      later->SendNotificationWithActions({.ID = "1", .Title = "A", .CategoryID = "c"}).has_value());
  // An unknown category is not an error: the toast is shown without actions.
  ASSERT_TRUE(later->SendNotificationWithActions({.ID = "2", .Title = "A", .CategoryID = "none"})
                  .has_value());
  const auto toasts = centre.toasts();
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_NE(toasts[0].xml.find(L"<action content=\"Go\""), std::wstring::npos);
  EXPECT_EQ(toasts[1].xml.find(L"<actions>"), std::wstring::npos);

  // Removing the last category removes it for the next start too.
  ASSERT_TRUE(later->RemoveNotificationCategory("c").has_value());
  ASSERT_TRUE(later->Shutdown().has_value());
  // The value itself must be gone, not merely hold an empty object.
  EXPECT_EQ(
      userValue(std::string("SOFTWARE\\") + appName + "\\NotificationCategories", "Categories"),
      std::nullopt);
  auto third = notifier();
  ASSERT_TRUE(start(*third).has_value());
  ASSERT_TRUE(
      third->SendNotificationWithActions({.ID = "3", .Title = "A", .CategoryID = "c"}).has_value());
  // The action centre keeps the two earlier toasts, so the new one is the third, at index 2.
  ASSERT_EQ(centre.toasts().size(), 3u);
  EXPECT_EQ(centre.toasts()[2].xml.find(L"<actions>"), std::wstring::npos);
}

TEST_F(WindowsNotifier, ADelayedToastWaitsAndAnImmediateOneWithItsIdReplacesIt) {
  const harness::toasts::actionCentre centre;
  centre.clear();
  auto n = notifier();
  ASSERT_TRUE(start(*n).has_value());
  const NotificationOptions later{
      .ID = "9", .Title = "later", .Schedule = NotificationSchedule{.DelaySeconds = 60}};
  ASSERT_TRUE(n->SendNotification(later).has_value());
  // A second delayed toast with a pending ID must be accepted and still show nothing yet.
  ASSERT_TRUE(n->SendNotification(later).has_value());
  // Sixty seconds is far longer than the test takes, so a toast listed here would have ignored its
  // delay.
  EXPECT_TRUE(centre.toasts().empty());
  ASSERT_TRUE(n->SendNotification({.ID = "9", .Title = "now"}).has_value());
  // A time already past means now.
  ASSERT_TRUE(
      n->SendNotification({.ID = "10", .Title = "past", .Schedule = NotificationSchedule{.At = 1}})
          .has_value());
  const auto toasts = centre.toasts();
  // Two toasts, not three or four: the immediate "now" and the overdue "past", with neither copy
  // of "later" among them.
  ASSERT_EQ(toasts.size(), 2u);
  EXPECT_NE(toasts[0].xml.find(L">now</text>"), std::wstring::npos);
  EXPECT_NE(toasts[1].xml.find(L">past</text>"), std::wstring::npos);
  EXPECT_TRUE(n->Shutdown().has_value());
}

TEST_F(WindowsNotifier, AfterShutdownAnActivationIsRefusedAndReachesNoOne) {
  const harness::toasts::actionCentre centre;
  centre.clear();
  listeningService listening;
  NotificationService& n = *listening.service;
  ASSERT_TRUE(n.ServiceStartup(conc::Background(), {.Host = host()}).has_value());
  const NotificationOptions options{.ID = "1", .Title = "A"};
  ASSERT_TRUE(n.SendNotification(options).has_value());
  const std::optional<std::string> guid = userValue(activatorKey(), "CustomActivator");
  ASSERT_TRUE(guid.has_value());
  CLSID activatorClass{};
  ASSERT_EQ(CLSIDFromString(w32::MustStringToUTF16(*guid).c_str(), &activatorClass), S_OK);
  // An activator made before the shut-down, as a delivery under way holds one.
  w32::ComPtr<winrt::INotificationActivationCallback> early;
  // Works because the started service has its class object registered: COM finds it by class ID
  // and hands out an activator that stays referenced through the shut-down.
  ASSERT_EQ(CoCreateInstance(activatorClass, nullptr, CLSCTX_LOCAL_SERVER,
                             winrt::IID_INotificationActivationCallback,
                             reinterpret_cast<void**>(early.put())),
            S_OK);
  // Proves that activations do arrive before the shut-down, so the unchanged count of one at the
  // end means something.
  ASSERT_EQ(centre.activate(0, -1), S_OK);
  ASSERT_EQ(listening.seen->size(), 1u);

  ASSERT_TRUE(n.ServiceShutdown().has_value());
  // With no class object running, the platform would start the registered server command (this
  // program): without one it has nothing to start.
  deleteUserTree("Software\\Classes\\CLSID\\" + *guid);
  EXPECT_EQ(centre.activate(0, -1), REGDB_E_CLASSNOTREG) << "the class object is still there";
  Result<std::string> launch = encodePayload("DEFAULT_ACTION", options);
  ASSERT_TRUE(launch.has_value());
  // The class object is gone, but this activator still exists, so it has to refuse the call itself
  // instead of passing it on.
  EXPECT_EQ(early->Activate(L"FenroToastTest", w32::MustStringToUTF16(*launch).c_str(), nullptr, 0),
            CO_E_SERVER_STOPPING);
  EXPECT_EQ(listening.seen->size(), 1u) << "an activation after the shut-down reached the callback";
}

TEST_F(WindowsNotifier, AStoredActivatorThatIsNotAClassIdIsReplacedAndLogged) {
  // The four cases are plain text, a relative path, a GUID with 11 digits in its last group
  // instead of 12, and a complete GUID followed by a further key name. The last one shows that a
  // valid beginning is not enough.
  for (const std::string stored :
       {"not a class id", "..\\..\\Fenro", "{00000000-0000-4000-8000-00000000000}",
        "{00000000-0000-4000-8000-000000000000}\\x"}) {
    SCOPED_TRACE(stored);
    {
      // Creates the key instead of opening it, because in the first round SetUp has just deleted
      // it.
      auto key = registry::createKey(activatorKey(), KEY_SET_VALUE);
      ASSERT_TRUE(key.has_value());
      ASSERT_TRUE(registry::writeText(key->get(), "CustomActivator", stored).has_value());
    }
    // A new host each round, so the log must hold exactly the one warning of this start.
    auto application = host();
    auto n = notifier();
    Result<> started = start(*n, application);
    ASSERT_TRUE(started.has_value()) << started.error().Text();

    const std::optional<std::string> guid = userValue(activatorKey(), "CustomActivator");
    ASSERT_TRUE(guid.has_value());
    EXPECT_TRUE(
        std::regex_match(*guid, std::regex(R"(\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\})")))
        << *guid;
    EXPECT_EQ(userValue("Software\\Classes\\CLSID\\" + *guid + "\\LocalServer32", ""),
              "\"" + thisExecutable() + "\" %1");
    // Nothing may be registered under the rejected text, not even in addition to the new class ID.
    EXPECT_EQ(userValue("Software\\Classes\\CLSID\\" + stored + "\\LocalServer32", ""),
              std::nullopt);
    const std::vector<std::string> lines = application->logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("level=WARN"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("not a class id"), std::string::npos) << lines[0];
    // The next round overwrites CustomActivator, after which SetUp could no longer find this class
    // key.
    deleteUserTree("Software\\Classes\\CLSID\\" + *guid);
  }
}

TEST_F(WindowsNotifier, AnIconFileThatCannotBeWrittenFailsWithTheSystemsOwnError) {
  // A folder where the icon file belongs.
  std::error_code ec;
  fs::remove_all(iconFile(), ec);
  // A directory of the same name makes writing the icon file fail in the system call itself.
  ASSERT_TRUE(fs::create_directories(iconFile(), ec)) << ec.message();
  auto n = notifier();
  Result<> started = start(*n);
  // Removed before the assertions, since a failing one would leave the test and the folder would
  // block the icon in later starts.
  fs::remove_all(iconFile(), ec);
  ASSERT_FALSE(started.has_value());
  const w32::SystemError* system = w32::AsSystemError(started.error());
  ASSERT_NE(system, nullptr) << started.error().Text();
  // The caller must get the bare system error: no cause beneath it, and the same text as an error
  // made afresh from its code.
  EXPECT_EQ(started.error().Cause(), nullptr) << "wrapped: " << started.error().Text();
  EXPECT_EQ(started.error().Text(), w32::NewSystemError(system->Code()).Text());
}

TEST_F(WindowsNotifier, StartupHoldsNoLockWhileItWaitsForTheMainThread) {
  auto application = host();
  auto n = notifier();
  // Written by the starting thread and read only after the join, so it needs no lock.
  Result<> started;
  std::thread starting([&] { started = start(*n, application); });
  // One pending call means that start-up has queued its work for the main thread and is now
  // waiting, since this thread has not run it.
  EXPECT_TRUE(eventually([&] { return application->pendingCalls() == 1; }))
      << "the class factory is registered on the main thread";
  // Meanwhile the main thread, or a task it waits for, changes the categories.
  std::atomic<bool> registered = false;
  // Runs on its own thread so that a blocked registration makes the check below fail, while this
  // thread stays free to release the start-up.
  std::thread registering([&] {
    EXPECT_TRUE(n->RegisterNotificationCategory({.ID = "c"}).has_value());
    registered = true;
  });
  EXPECT_TRUE(eventually([&] { return registered.load(); }))
      << "a category change waited for the start-up";
  // Must come before the joins: the starting thread waits for this queued call, and joining it
  // first would deadlock.
  application->runPending();
  starting.join();
  registering.join();
  EXPECT_TRUE(started.has_value()) << started.error().Text();
}

// The registered server command: started by COM for an activation that no running instance takes.
TEST_F(WindowsNotifier, AnActivationWithNoRunningInstanceStartsTheRegisteredCommand) {
  // A separate application name keeps this registration apart from the fixture's. SetUp does not
  // clear it, so the test removes its old keys itself.
  const std::string server = "FenroToastServerTest";
  const std::string serverKey = "Software\\Classes\\AppUserModelId\\" + server;
  if (auto guid = userValue(serverKey, "CustomActivator")) {
    deleteUserTree("Software\\Classes\\CLSID\\" + *guid);
  }
  deleteUserTree(serverKey);
  deleteUserTree("SOFTWARE\\" + server);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path record = fs::path(temp) / L"fenro-toast-server.jsonl";
  // The lines are counted below, so a record from an earlier run must go.
  fs::remove(record);
  // Set before the process is created, because the child inherits this process's environment at
  // that moment.
  SetEnvironmentVariableW(L"FENRO_TOAST_SERVER_APP", w32::MustStringToUTF16(server).c_str());
  SetEnvironmentVariableW(L"FENRO_TOAST_SERVER_RECORD", record.c_str());

  // The program registers itself as the application's toast sender and ends.
  const std::wstring program = harness::toasts::toastServerProgram().wstring();
  // Not const, because CreateProcessW may write into the command-line buffer.
  std::wstring command = L"\"" + program + L"\" --register";
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
  // Starts as a failure, so an exit code that cannot be read does not pass for success.
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_EQ(exitCode, 0u) << "see " << record.string();
  const std::optional<std::string> guid = userValue(serverKey, "CustomActivator");
  ASSERT_TRUE(guid.has_value());
  EXPECT_EQ(userValue("Software\\Classes\\CLSID\\" + *guid + "\\LocalServer32", ""),
            "\"" + w32::WideToUtf8(program) + "\" %1");

  // A toast of that application, shown while it no longer runs, is activated.
  const harness::toasts::actionCentre centre;
  centre.clear();
  const NotificationOptions options{.ID = "5", .Title = "A", .Data = {{"k", "v"}}};
  Result<std::string> launch = encodePayload("DEFAULT_ACTION", options);
  ASSERT_TRUE(launch.has_value());
  Result<std::string> xml = buildToastXML(options, *launch, std::nullopt);
  ASSERT_TRUE(xml.has_value());
  // Pushed directly, without a notifier in this process: a started one would not leave the
  // activation to the registered command.
  ASSERT_TRUE(toasts::push(server, *xml).has_value());
  ASSERT_EQ(centre.activate(0, -1, {{L"userText", L"typed"}}), S_OK);

  std::ifstream in(record);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  // The start by COM: the registered command with COM's own argument after it.
  const std::string started = lines[1].value("commandLine", "");
  EXPECT_TRUE(started.starts_with("\"" + w32::WideToUtf8(program) + "\" %1")) << started;
  ASSERT_TRUE(lines[2].contains("response")) << lines[2].dump();
  Result<NotificationResponse> response = responseFromJSON(lines[2]["response"]);
  ASSERT_TRUE(response.has_value());
  // The typed text arrives although the toast itself was activated, and the fields that were not
  // set come back empty.
  EXPECT_EQ(*response, (NotificationResponse{.ID = "5",
                                             .ActionIdentifier = "DEFAULT_ACTION",
                                             .Title = "A",
                                             .UserText = "typed",
                                             .UserInfo = {{"k", "v"}}}));
}

}  // namespace
}  // namespace fenro::services::notifications
