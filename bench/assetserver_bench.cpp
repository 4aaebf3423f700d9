// A 1 MB file through the asset server's whole chain (the sniffer, the index and service routing,
// the file server over files built into the program), against the ranged content serving alone.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ratio_reporter.hpp"
#include "framework/internal/assetserver/asset_file_server.hpp"
#include "framework/internal/assetserver/asset_server.hpp"
#include "framework/internal/httpmodel/content.hpp"

namespace {

namespace assetserver = fenro::internal::assetserver;
namespace httpmodel = fenro::internal::httpmodel;

// Two benchmarks fetch the same large payload in memory, one by calling the content function
// directly and one by sending the request through a server built once before timing starts. Both
// take their request from one helper and compare each recorded response with the one shared
// payload, so their byte rates cover equal work. The main function then hands the pair of names to
// the ratio reporter.
const std::string& largeFile() {
  static const std::string bytes = [] {
    std::string b(1024 * 1024, '\0');
    // Values run from 0 to 250 and start again, so offset 251 holds 0 and offset 256 holds 5: the
    // pattern does not line up with 256-byte blocks.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i % 251);
    return b;
  }();
  return bytes;
}

httpmodel::Request fileRequest() {
  httpmodel::Request r;
  r.URL = "/big.bin";
  return r;
}

// A run that did not send the whole file measures nothing.
void expectWhole(benchmark::State& state, const httpmodel::ResponseRecorder& w) {
  // Compares status and length, not the bytes, which keeps the check cheap inside the timed loop.
  if (w.Code() != 200 || w.Body().size() != largeFile().size()) {
    state.SkipWithError("the file was not served whole");
  }
}

void BM_ServeContent(benchmark::State& state) {
  const httpmodel::Request r = fileRequest();
  for (auto _ : state) {
    // A new recorder for each iteration, so no status, header or body carries over.
    httpmodel::ResponseRecorder w;
    w.Headers().Set("Content-Type", "application/octet-stream");
    httpmodel::ServeContent(w, r, "big.bin", largeFile());
    expectWhole(state, w);
    benchmark::DoNotOptimize(w.Body().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeFile().size()));
}
BENCHMARK(BM_ServeContent)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AssetServerFile(benchmark::State& state) {
  auto server = assetserver::NewAssetServer({
      .Handler = assetserver::newAssetFileServerFS(assetserver::NewMemoryTree({
          {"index.html", "<p>index</p>"},
          {"big.bin", largeFile()},
      })),
  });
  // Returns before the loop, as there is no server to dereference.
  if (!server) {
    state.SkipWithError(server.error().Text().c_str());
    return;
  }
  const httpmodel::Request r = fileRequest();
  for (auto _ : state) {
    httpmodel::ResponseRecorder w;
    (*server)->ServeHTTP(w, r);
    expectWhole(state, w);
    benchmark::DoNotOptimize(w.Body().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(largeFile().size()));
}
BENCHMARK(BM_AssetServerFile)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(argc, argv, {{"BM_AssetServerFile", "BM_ServeContent"}});
}
