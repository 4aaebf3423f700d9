#pragma once

// Runs the benchmarks of a program and, after the usual table, prints how many times its baseline
// each measured benchmark took (real time per iteration, averaged over repetitions). A pair that
// cannot be divided fails the run (exit status 1, with the reason): one whose units differ, or
// one whose two benchmarks the filter selects and one of which did not run or failed. A ratio that
// is not printed would otherwise pass for a good one.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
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
      if (run.run_type != Run::RT_Iteration) continue;
      timing& t = times_[run.run_name.function_name];
      if (run.error_occurred) {
        t.error = run.error_message;
        continue;
      }
      t.sum += run.GetAdjustedRealTime();
      ++t.count;
      t.unit = benchmark::GetTimeUnitString(run.time_unit);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [measured, baseline] : pairs_) {
      if (!selected(measured) || !selected(baseline)) continue;
      const timing* m = figureOf(measured);
      const timing* b = figureOf(baseline);
      if (m == nullptr || b == nullptr) continue;
      if (m->unit != b->unit) {
        failPair(measured, baseline,
                 measured + " is in " + m->unit + " and " + baseline + " in " + b->unit);
        continue;
      }
      const double mean = m->sum / m->count;
      const double base = b->sum / b->count;
      if (base <= 0) {
        failPair(measured, baseline, baseline + " took no time");
        continue;
      }
      std::printf("%s %.0f %s, %s %.0f %s: %.2fx\n", measured.c_str(), mean, m->unit.c_str(),
                  baseline.c_str(), base, b->unit.c_str(), mean / base);
    }
    std::fflush(stdout);
  }

  [[nodiscard]] bool failed() const { return failed_; }

 private:
  struct timing {
    double sum = 0;
    int count = 0;
    std::string unit;
    std::string error;
  };

  // Whether the run's filter (a regular expression, or its negation after a '-') selects the
  // benchmark, as the library matches it.
  static bool selected(const std::string& name) {
    std::string filter = benchmark::GetBenchmarkFilter();
    if (filter.empty() || filter == "all") return true;
    const bool negated = filter.front() == '-';
    if (negated) filter.erase(0, 1);
    const bool matches = std::regex_search(name, std::regex(filter, std::regex::extended));
    return matches != negated;
  }

  // The benchmark's figure; none, after failing the run, when it is selected but did not run or
  // failed.
  const timing* figureOf(const std::string& name) {
    auto found = times_.find(name);
    if (found == times_.end() || found->second.count == 0) {
      const std::string why = found == times_.end() ? "did not run" : found->second.error;
      fail(name + " has no figure for its ratio: " + why);
      return nullptr;
    }
    return &found->second;
  }

  void failPair(const std::string& measured, const std::string& baseline, const std::string& why) {
    fail("no ratio of " + measured + " to " + baseline + ": " + why);
  }

  void fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
    failed_ = true;
  }

  std::vector<ratioPair> pairs_;
  std::map<std::string, timing> times_;
  bool failed_ = false;
};

inline int runWithRatios(int argc, char** argv, std::vector<ratioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

}  // namespace fenro::bench
