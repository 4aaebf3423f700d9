// The delivery rate of the stream manager: handlers on one and on 64 connections of a page's
// session send small messages, which one poller takes from the session, against the same
// producers handing the same messages to one consumer through a bare bounded queue. Prints the
// ratios at the end.

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "framework/pkg/application/streams/stream_manager.hpp"
#include "framework/pkg/application/streams/stream_session.hpp"
#include "framework/pkg/conc/queue.hpp"

namespace {

namespace application = fenro::application;
namespace conc = fenro::conc;

// Messages per iteration, over all connections, and the size of each.
constexpr int kMessages = 8192;
constexpr std::size_t kMessageSize = 64;

// Starts `connections` producers that send their share of the messages through `send`, and ends
// when all have.
template <class Send>
std::vector<std::thread> producers(int connections, Send send) {
  std::vector<std::thread> threads;
  threads.reserve(connections);
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([c, connections, send] {
      const std::string message(kMessageSize, static_cast<char>('a' + c % 26));
      for (int i = c; i < kMessages; i += connections) send(c, message);
    });
  }
  return threads;
}

template <int Connections>
void BM_StreamDelivery(benchmark::State& state) {
  auto manager = application::streamManager::make(nullptr);
  manager->HandleStream("bench", [](const std::shared_ptr<application::StreamConn>& conn) {
    (void)conn->Context().Done().Receive();
  });
  auto session = manager->sessionWithAdmission("bench", 1, 1, true).session;
  std::vector<std::shared_ptr<application::StreamConn>> conns;
  for (int c = 0; c < Connections; ++c) {
    if (!session->open(static_cast<std::uint32_t>(c + 1), "bench")) {
      state.SkipWithError("an open failed");
      return;
    }
    conns.push_back(session->conn(static_cast<std::uint32_t>(c + 1)));
  }
  (void)session->awaitFrames(conc::Background(), std::chrono::seconds(0), 1u << 20);
  for (auto _ : state) {
    std::vector<std::thread> threads =
        producers(Connections, [&conns](int c, const std::string& message) {
          (void)conns[static_cast<std::size_t>(c)]->Send(message);
        });
    int received = 0;
    while (received < kMessages) {
      application::streamSession::polled got =
          session->awaitFrames(conc::Background(), std::chrono::seconds(5), 1u << 20);
      if (got.frames.empty()) {
        state.SkipWithError("a poll came back empty");
        break;
      }
      received += static_cast<int>(got.frames.size());
      benchmark::DoNotOptimize(got.frames.data());
    }
    for (std::thread& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  manager->close();
}

// The same producers and messages into one bounded queue (as many messages as a session holds),
// and one consumer taking them one by one.
template <int Connections>
void BM_QueueHandOff(benchmark::State& state) {
  conc::Queue<std::string> queue(256);
  for (auto _ : state) {
    std::vector<std::thread> threads = producers(
        Connections, [&queue](int, const std::string& message) { (void)queue.Send(message); });
    for (int received = 0; received < kMessages; ++received) {
      std::optional<std::string> message = queue.Receive();
      benchmark::DoNotOptimize(message);
    }
    for (std::thread& t : threads) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_StreamDelivery<1>)->Name("BM_StreamDelivery1")->UseRealTime();
BENCHMARK(BM_QueueHandOff<1>)->Name("BM_QueueHandOff1")->UseRealTime();
BENCHMARK(BM_StreamDelivery<64>)->Name("BM_StreamDelivery64")->UseRealTime();
BENCHMARK(BM_QueueHandOff<64>)->Name("BM_QueueHandOff64")->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(
      argc, argv,
      {{"BM_StreamDelivery1", "BM_QueueHandOff1"}, {"BM_StreamDelivery64", "BM_QueueHandOff64"}});
}
