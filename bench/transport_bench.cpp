// Runtime calls through the HTTP transport's handler. A small call (System.IsDarkMode) is set
// against a plain handler that does the same work with no framework: it parses the same request's
// body as JSON, hands its object and method to a plain function and writes the same reply; a
// 16 MiB call body sent in 1 MiB parts is set against the same body in one request. Prints the
// ratios at the end.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "framework/internal/httpmodel/request.hpp"
#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/application/testing/app_testing.hpp"
#include "framework/pkg/application/transport/http_transport.hpp"

namespace {

namespace application = fenro::application;
namespace httpmodel = fenro::internal::httpmodel;

constexpr std::size_t kLargeBody = std::size_t{16} << 20;

// A running application (its logger discards) and a started transport's handler.
class transportRoad {
 public:
  transportRoad() : app_({}) {
    app_.start();
    (void)transport_->Start(fenro::conc::Background(), *app_.app->messageProcessor);
    handler_ = transport_->Handler()(nullptr);
  }
  void serve(httpmodel::ResponseWriter& w, const httpmodel::Request& r) { handler_(w, r); }

 private:
  application::testing::runningApp app_;
  std::shared_ptr<application::HTTPTransport> transport_ =
      application::NewHTTPTransport({application::HTTPTransportWithLogger({})});
  httpmodel::Handler handler_;
};

httpmodel::Request smallCall() {
  return {.Method = "POST", .URL = "/fenro/runtime", .Body = R"({"object":8,"method":0})"};
}

void BM_SmallCallThroughTransport(benchmark::State& state) {
  transportRoad road;
  const httpmodel::Request r = smallCall();
  for (auto _ : state) {
    httpmodel::ResponseRecorder w;
    road.serve(w, r);
    if (w.Code() != httpmodel::StatusOK) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(w.Body().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallCallThroughTransport)->UseRealTime();

// The answer of the small call, as the application's test double gives it.
[[gnu::noinline]] bool plainCall(std::int64_t object, std::int64_t method) {
  benchmark::DoNotOptimize(object);
  benchmark::DoNotOptimize(method);
  return false;
}

// The path check, the body read within its limit and parsed as JSON, the call and its reply as
// the transport writes it.
void BM_SmallCallPlainHandler(benchmark::State& state) {
  const httpmodel::Handler plain = [](httpmodel::ResponseWriter& w, const httpmodel::Request& r) {
    if (r.Path() != application::runtimeCallPath) return;
    const fenro::Result<std::string> body = r.Body.Read(application::runtimeBodyLimit);
    const nlohmann::json call =
        body ? nlohmann::json::parse(*body, nullptr, false) : nlohmann::json();
    if (!call.is_object() || !call.contains("object") || !call.contains("method")) {
      w.WriteHeader(httpmodel::StatusBadRequest);
      return;
    }
    const nlohmann::json answer(
        plainCall(call["object"].get<std::int64_t>(), call["method"].get<std::int64_t>()));
    w.Headers().Set("Content-Type", "application/json");
    w.WriteHeader(httpmodel::StatusOK);
    w.Write(answer.dump());
  };
  const httpmodel::Request r = smallCall();
  {
    transportRoad road;
    httpmodel::ResponseRecorder expected, got;
    road.serve(expected, r);
    plain(got, r);
    if (got.Code() != expected.Code() || got.Body() != expected.Body() ||
        got.SentHeaders().Get("Content-Type") != expected.SentHeaders().Get("Content-Type")) {
      state.SkipWithError("the plain reply is not the transport's");
      return;
    }
  }
  for (auto _ : state) {
    httpmodel::ResponseRecorder w;
    plain(w, r);
    if (w.Code() != httpmodel::StatusOK) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(w.Body().data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallCallPlainHandler)->UseRealTime();

std::string largeBody() {
  const std::string head = R"({"object":8,"method":0,"args":")";
  const std::string tail = "\"}";
  return head + std::string(kLargeBody - head.size() - tail.size(), 'a') + tail;
}

void BM_LargeBodyInParts(benchmark::State& state) {
  transportRoad road;
  const std::string body = largeBody();
  const std::size_t total =
      (body.size() + application::runtimeChunkLimit - 1) / application::runtimeChunkLimit;
  std::vector<httpmodel::Request> parts;
  for (std::size_t i = 0; i < total; ++i) {
    httpmodel::Request r{
        .Method = "POST",
        .URL = "/fenro/runtime",
        .Body = body.substr(i * application::runtimeChunkLimit, application::runtimeChunkLimit)};
    r.Headers.Set("x-fenro-chunk-id", "large");
    r.Headers.Set("x-fenro-chunk-index", std::to_string(i));
    r.Headers.Set("x-fenro-chunk-total", std::to_string(total));
    parts.push_back(std::move(r));
  }
  for (auto _ : state) {
    for (const httpmodel::Request& r : parts) {
      httpmodel::ResponseRecorder w;
      road.serve(w, r);
      if (w.Code() != httpmodel::StatusOK) state.SkipWithError("a part failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_LargeBodyInParts)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LargeBodyAtOnce(benchmark::State& state) {
  transportRoad road;
  const httpmodel::Request r{.Method = "POST", .URL = "/fenro/runtime", .Body = largeBody()};
  for (auto _ : state) {
    httpmodel::ResponseRecorder w;
    road.serve(w, r);
    if (w.Code() != httpmodel::StatusOK) state.SkipWithError("the call failed");
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(r.Body.Length().value_or(0)));
}
BENCHMARK(BM_LargeBodyAtOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return fenro::bench::runWithRatios(argc, argv,
                                     {{"BM_SmallCallThroughTransport", "BM_SmallCallPlainHandler"},
                                      {"BM_LargeBodyInParts", "BM_LargeBodyAtOnce"}});
}
