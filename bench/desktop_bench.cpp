// Page packets through the client: the raw message handler queues each one, the command loop
// decodes and checks it and hands its notice to the inbox. Against the same work done plainly: the
// same packets, as the same commands, through a queue of the same size to a thread that parses
// each as JSON, checks its version, nonce and type, and hands its notice to a plain function.
// Both send batches that fit the queue and wait for each batch's end, so neither drops. Prints
// the ratio of the two at the end.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "desktop/internal/desktop/desktop_testing.hpp"
#include "framework/pkg/conc/sync.hpp"

namespace {

using koravel::desktop::command;
using koravel::desktop::desktopApp;
using koravel::desktop::windowRef;
namespace testing = koravel::desktop::testing;

constexpr int kBatch = 200;  // below the queue's 256
constexpr int kDistinct = 1 << 16;

// Rooms that do nothing: the loop's own work is what is measured.
class quietRooms final : public koravel::desktop::clientWindows,
                         public koravel::desktop::clientSettings,
                         public koravel::desktop::clientTray,
                         public koravel::desktop::clientMenus,
                         public koravel::desktop::clientToasts,
                         public koravel::desktop::clientBadges,
                         public koravel::desktop::clientSession,
                         public koravel::desktop::clientBrowser {
 public:
  windowRef newWindow(desktopApp&, std::string_view, std::string_view, std::string_view,
                      std::int64_t, std::int64_t) override {
    return nullptr;
  }
  void openMain(desktopApp&, std::string_view) override {}
  void openChatView(desktopApp&) override {}
  void openChatTab(desktopApp&) override {}
  void openPageTab(desktopApp&, std::string_view, bool) override {}
  void openChatWindow(desktopApp&, bool) override {}
  void closeChatWindow(desktopApp&) override {}
  void rememberChatWindow(desktopApp&, bool) override {}
  void updateWindowTitles(desktopApp&) override {}
  void saveSizes(desktopApp&) override {}
  void refreshScreens(desktopApp&) override {}
  void showSettings(desktopApp&) override {}
  void refreshSettings(desktopApp&) override {}
  void configure(desktopApp&, const koravel::desktop::packet&) override {}
  void updateTray(desktopApp&) override { ++trayUpdates; }
  void showChatMenuItems(desktopApp&, bool) override {}
  void showTabMenu(desktopApp&, const windowRef&, std::int64_t, std::int64_t, std::string_view,
                   std::int64_t, bool) override {}
  void showAppMenu(desktopApp&, const windowRef&, std::int64_t, std::int64_t) override {}
  void removeTabMenu(desktopApp&, const windowRef&) override {}
  void deliver(desktopApp&, const koravel::inbox::Notice&) override {}
  void testNotification(desktopApp&, bool) override {}
  void maybeAskForNotifications(desktopApp&) override {}
  void authorizeNotifications(desktopApp&, std::function<void(desktopApp&)>) override {}
  void reportNotificationError(desktopApp&, const fenro::Error&) override {}
  void initializeNotifications(desktopApp&) override {}
  void updateBadges(desktopApp&) override {}
  void preserveSession(desktopApp&) override {}
  void scheduleSessionSave(desktopApp&) override {}
  fenro::Result<> enableLinkTabs(desktopApp&, const windowRef&) override { return {}; }
  void watchSessionResponses(desktopApp&, const windowRef&) override {}
  void quit(desktopApp&, std::string_view) override {}
  void saveBeforeSessionEnd(desktopApp&, std::function<void()> saved) override { saved(); }
  void openURL(const std::string&) override {}

  std::uint64_t trayUpdates = 0;  // read only on the loop
};

// Notice packets of the signed-in session, each with an id of its own.
std::vector<std::string> noticePackets() {
  std::vector<std::string> out;
  out.reserve(kDistinct);
  for (int i = 0; i < kDistinct; ++i) {
    out.push_back(testing::clientFixture::packetText(
        "notice", R"("session":"s","notice":{"id":")" + std::to_string(i) +
                      R"(","kind":"notification","title":"New comment","body":"On the plan",)"
                      R"("path":"/acme/tasks/)" +
                      std::to_string(i) + R"("})"));
  }
  return out;
}

const fenro::application::OriginInfo kOrigin{.Origin = std::string(testing::kServer) + "/acme",
                                             .TopOrigin = std::string(testing::kServer) + "/",
                                             .IsMainFrame = true};

void BM_PacketRoad(benchmark::State& state) {
  const auto packets = noticePackets();
  quietRooms rooms;
  desktopApp app;
  app.windows = &rooms;
  app.settingsPage = &rooms;
  app.tray = &rooms;
  app.menus = &rooms;
  app.notifier = &rooms;
  app.badges = &rooms;
  app.login = &rooms;
  app.browser = &rooms;
  app.cfg.Server = std::string(testing::kServer);
  app.nonce = std::string(testing::kNonce);
  auto main = std::make_shared<testing::recordingWindow>("main");
  app.main = main;
  app.session = "s";
  (void)app.state.Session("s");
  std::thread loop([&] { app.loop(); });

  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      app.rawMessage(main, packets[next], kOrigin);
      next = (next + 1) % packets.size();
    }
    fenro::conc::Cell<std::uint64_t> end;
    app.enqueue({.inspect = [end](desktopApp& a) {
      end.Set(static_cast<std::uint64_t>(a.state.Counts().Notifications));
    }});
    benchmark::DoNotOptimize(end.Wait());
  }
  app.closeDone();
  loop.join();
  // Every packet was new to the inbox and reached the tray.
  if (rooms.trayUpdates != static_cast<std::uint64_t>(state.iterations()) * kBatch)
    state.SkipWithError("packets were lost on the road");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PacketRoad)->UseRealTime();

// Where the plain decode hands each notice.
[[gnu::noinline]] void takeNotice(koravel::inbox::Notice notice, std::uint64_t& taken) {
  benchmark::DoNotOptimize(notice.ID.data());
  ++taken;
}

// The notice of a notice packet with the client's nonce, as a plain JSON decode reads it.
std::optional<koravel::inbox::Notice> plainDecode(const std::string& raw) {
  const nlohmann::json p = nlohmann::json::parse(raw, nullptr, false);
  if (!p.is_object() || p.value("version", 0) != 1 || p.value("nonce", "") != testing::kNonce ||
      p.value("type", "") != "notice" || p.value("session", "") != "s") {
    return std::nullopt;
  }
  const auto notice = p.find("notice");
  if (notice == p.end() || !notice->is_object()) return std::nullopt;
  return koravel::inbox::Notice{.ID = notice->value("id", ""),
                                .Kind = notice->value("kind", ""),
                                .Title = notice->value("title", ""),
                                .Body = notice->value("body", ""),
                                .Path = notice->value("path", "")};
}

void BM_PlainDecodeAndHandOff(benchmark::State& state) {
  const auto packets = noticePackets();
  windowRef main = std::make_shared<testing::recordingWindow>("main");
  fenro::conc::Queue<command> queue(koravel::desktop::kCommandCapacity);
  std::uint64_t taken = 0;
  desktopApp idle;  // what the batch-end closure is handed, as on the loop
  std::thread consumer([&] {
    while (auto cmd = queue.Receive()) {
      if (cmd->inspect) {
        cmd->inspect(idle);
        continue;
      }
      if (std::optional<koravel::inbox::Notice> notice = plainDecode(cmd->raw))
        takeNotice(std::move(*notice), taken);
    }
  });

  std::size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      (void)queue.TrySend(
          {.action = "message", .window = main, .raw = packets[next], .origin = kOrigin});
      next = (next + 1) % packets.size();
    }
    fenro::conc::Cell<void> end;
    (void)queue.TrySend({.inspect = [end](desktopApp&) { end.Set(); }});
    end.Wait();
  }
  queue.Close();
  consumer.join();
  if (taken != static_cast<std::uint64_t>(state.iterations()) * kBatch)
    state.SkipWithError("packets were lost in the hand-off");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainDecodeAndHandOff)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(argc, argv, {{"BM_PacketRoad", "BM_PlainDecodeAndHandOff"}});
}
