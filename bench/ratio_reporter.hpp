#pragma once

// Runs the benchmarks of a program and, after the usual table, prints how many times its baseline
// each measured benchmark took (real time per iteration, averaged over repetitions).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fenro::bench {

// A measured benchmark and its baseline, by function name.
using ratioPair = std::pair<std::string, std::string>;

class ratioReporter : public benchmark::ConsoleReporter {
 public:
  // Coloured only on a terminal, as the library's own reporter is.
  explicit ratioReporter(std::vector<ratioPair> pairs)
      : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular),
        pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      timing& t = times_[run.run_name.function_name];
      t.sum += run.GetAdjustedRealTime();
      ++t.count;
      t.unit = benchmark::GetTimeUnitString(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, baseline] : pairs_) {
      auto m = times_.find(measured);
      auto b = times_.find(baseline);
      if (m == times_.end() || b == times_.end() || m->second.unit != b->second.unit) continue;
      const double mean = m->second.sum / m->second.count;
      const double base = b->second.sum / b->second.count;
      if (base <= 0) continue;
      std::printf("%s %.0f %s, %s %.0f %s: %.2fx\n", measured.c_str(), mean, m->second.unit.c_str(),
                  baseline.c_str(), base, b->second.unit.c_str(), mean / base);
    }
    std::fflush(stdout);
  }

 private:
  struct timing {
    double sum = 0;
    int count = 0;
    std::string unit;
  };
  std::vector<ratioPair> pairs_;
  std::map<std::string, timing> times_;
};

inline int runWithRatios(int argc, char** argv, std::vector<ratioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace fenro::bench
