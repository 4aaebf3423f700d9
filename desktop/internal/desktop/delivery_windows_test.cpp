/*
 * Sends real toast documents through the client's worker and the framework's Windows notifier into
 * the test harness's action centre, then follows activations back to the app. The fixture's thread
 * plays the main thread: it enters a COM apartment and runs the calls that the toast service
 * queues on the host. An activation reaches the response callback, which only queues a command;
 * the test receives that command and runs it. The registration is removed before each test, so
 * each starts without the previous one's registry keys.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/internal/desktop/desktop_testing.hpp"
#include "desktop/internal/desktop/notification_worker.hpp"
#include "desktop/internal/desktop/notifications.hpp"
#include "framework/internal/testsupport/eventually.hpp"
#include "framework/pkg/application/testing/host_testing.hpp"
#include "framework/pkg/services/notifications/registry_windows.hpp"
#include "framework/pkg/services/notifications/toast_xml.hpp"
#include "framework/pkg/w32/apartment_windows.hpp"
#include "framework/pkg/w32/utf16.hpp"
#include "harness/toasts/testing.hpp"

namespace koravel::desktop {
namespace {

using fenro::internal::testsupport::eventually;
namespace registry = fenro::services::notifications::registry;
namespace w32 = fenro::w32;
using namespace std::chrono_literals;

// Serves both as the host's name and in the registry paths below, and is the application ID that
// the shown toasts must carry.
constexpr char kApp[] = "KoravelToastTest";

void deleteUserTree(const std::string& key) {
  // The results are ignored, since a key that does not exist is already what the caller wants.
  RegDeleteTreeW(HKEY_CURRENT_USER, w32::MustStringToUTF16(key).c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, w32::MustStringToUTF16(key).c_str());
}

// A fresh toast registration for the test's application.
void forgetRegistration() {
  const std::string key = std::string("Software\\Classes\\AppUserModelId\\") + kApp;
  // The activator's class ID is stored under the application's key, so it must be read before that
  // key is deleted. Reading can fail and the value can be absent, hence the two checks and the
  // double dereference.
  if (auto opened = registry::openKey(key, KEY_QUERY_VALUE)) {
    auto guid = registry::readText(opened->get(), "CustomActivator");
    if (guid && guid->has_value()) deleteUserTree("Software\\Classes\\CLSID\\" + **guid);
  }
  deleteUserTree(key);
  deleteUserTree(std::string("SOFTWARE\\") + kApp);
}

// The "launch" attribute of a toast's document.
std::string launchOf(const std::wstring& xml) {
  std::smatch found;
  // The match refers into this string, so it must be a named local that lives until the result is
  // copied. The attribute comes back as it stands in the document, and a document without one
  // gives an empty text.
  const std::string text = w32::WideToUtf8(xml);
  if (!std::regex_search(text, found, std::regex("launch=\"([^\"]*)\""))) return {};
  return found[1];
}

class ToastRoad : public ::testing::Test, public testing::clientFixture {
 protected:
  ToastRoad() {
    // COM is entered before anything else, because the toast service registers its class factory
    // on this thread.
    auto entered = w32::InitializeApartment(COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(entered.has_value()) << entered.error().Text();
    if (entered) apartment_ = std::move(*entered);
    forgetRegistration();
    harness::toasts::installToastPlatform();
    centre.clear();
    app.notifier = &toasts;
    app.session = "login-1";
    // Both settings must be on, or deliverNotice would refuse before reaching the worker.
    app.cfg.NotificationChoiceMade = true;
    app.cfg.Notifications = true;
    // The application's response callback, as start-up registers it.
    service->OnNotificationResponse([this](const notifications::NotificationResult& r) {
      if (auto click = notificationClick(r)) app.enqueue(std::move(*click));
    });
    EXPECT_TRUE(worker->ServiceStartup(fenro::conc::Background(), {.Host = host}));
  }
  // The result is ignored because a test may already have shut the worker down.
  ~ToastRoad() override { (void)worker->ServiceShutdown(); }

  // The worker starts the toast service; its class factory is registered on this, the main,
  // thread.
  void startToasts() {
    fenro::Result<> started;
    // initialize waits for a call on the main thread, which is this one, so it has to be asked
    // from another thread; calling it here would block for good.
    std::thread asking([&] { started = worker->initialize(); });
    // The call must be queued before it can be run. Running the pending calls too early would do
    // nothing and leave the other thread waiting.
    EXPECT_TRUE(eventually([&] { return host->pendingCalls() == 1; }));
    host->runPending();
    asking.join();
    ASSERT_TRUE(started) << started.error().Text();
  }

  // Declared first and so destroyed last: the service and the worker go away while the thread's
  // COM apartment still exists.
  w32::ComApartment apartment_;
  const harness::toasts::actionCentre centre;
  std::shared_ptr<fenro::application::testing::recordingHost> host =
      std::make_shared<fenro::application::testing::recordingHost>(
          kApp, std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
  std::shared_ptr<notifications::NotificationService> service =
      std::make_shared<notifications::NotificationService>(notifications::newPlatformNotifier());
  std::shared_ptr<notificationLifecycle> worker =
      std::make_shared<notificationLifecycle>(toastBackend(service));
  toastNotifications toasts{worker};
};

TEST_F(ToastRoad, ANoticesToastReachesTheActionCentreAndItsClickComesBackToTheLoop) {
  startToasts();
  const struct {
    inbox::Notice notice;
    std::string path;
    std::string opened;
  } cases[] = {
      {{.ID = "7",
        .Kind = "notification",
        .Title = "Tom & \"Jerry\"",
        .Body = "<b>hi</b>",
        .Path = "/n/7?tab=1"},
       "/n/7?tab=1",
       "openMain /n/7?tab=1"},
      {{.ID = "8",
        .Kind = "chat",
        .Title = "Ann",
        .Body = "lunch?",
        .Path = "https://elsewhere.example/c"},
       "/",
       "openChatView"},
  };
  // The action centre keeps the toasts of earlier cases, so case i finds i + 1 of them and its own
  // at position i.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.notice.ID);
    ASSERT_TRUE(toasts.deliverNotice(app, c.notice));
    const auto shown = centre.toasts();
    ASSERT_EQ(shown.size(), i + 1);
    EXPECT_EQ(shown[i].appID, L"KoravelToastTest");

    // The framework's document of the client's toast, whose launch data carries the click road's
    // values.
    const notifications::NotificationOptions options =
        toastOptions(testing::kServer, "login-1", c.notice);
    // The expected document is built by the framework from the same options. Decoding the shown
    // one afterwards checks it against the case's own values, not merely against the same encoder.
    auto launch = notifications::encodePayload("DEFAULT_ACTION", options);
    ASSERT_TRUE(launch);
    auto xml = notifications::buildToastXML(options, *launch, std::nullopt);
    ASSERT_TRUE(xml);
    EXPECT_EQ(w32::WideToUtf8(shown[i].xml), *xml);
    auto payload = notifications::decodePayload(launchOf(shown[i].xml));
    ASSERT_TRUE(payload) << payload.error().Text();
    EXPECT_EQ(payload->Action, "DEFAULT_ACTION");
    EXPECT_EQ(payload->Options.ID, c.notice.Kind + ":" + c.notice.ID);
    EXPECT_EQ(payload->Options.Data,
              (notifications::DataMap{
                  {"kind", c.notice.Kind}, {"path", c.path}, {"session", "login-1"}}));

    // The user clicks it in the action centre.
    ASSERT_EQ(centre.activate(static_cast<std::int32_t>(i), -1), S_OK);
    auto click = app.commands.ReceiveFor(20s);
    ASSERT_EQ(click.status, fenro::conc::RecvStatus::Item);
    EXPECT_EQ(click.value->action, "notification-click");
    EXPECT_EQ(click.value->raw, "login-1");
    EXPECT_EQ(click.value->notice.Kind, c.notice.Kind);
    EXPECT_EQ(click.value->notice.Path, c.path);
    clearCalls();
    app.run(*click.value);
    // The kind decides what opens: a notification takes its path to the main window, while the
    // chat toast, whose foreign path became "/", opens the chat view.
    EXPECT_EQ(rooms.calls(), std::vector<std::string>{c.opened});
  }
}

TEST_F(ToastRoad, TheShutdownEndsTheToastServiceWithoutWaitingOutItsDeadline) {
  startToasts();
  ASSERT_TRUE(toasts.deliverNotice(app, {.ID = "1", .Kind = "notification", .Title = "A"}));
  // The framework shuts services down on the main thread; the toast service's own shut-down needs
  // that thread too.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker->ServiceShutdown());
  // A shut-down that held this thread while waiting for work on it would last the full deadline;
  // ending at least half a second earlier rules that out.
  EXPECT_LT(std::chrono::steady_clock::now() - began, kWorkerShutdownWait - 500ms);
  EXPECT_EQ(host->pendingCalls(), 0u) << "the toast service's shut-down is still waiting";
}

}  // namespace
}  // namespace koravel::desktop
