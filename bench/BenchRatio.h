#pragma once
// Runs the registered benchmarks and prints, for each pair (project path, raw baseline),
// the ratio of their times per iteration: "ratio <name>: 1.23x".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// pairs: {label, {project benchmark name, baseline benchmark name}}
inline int RunWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [label, names] : pairs) {
    auto a = reporter.times.find(names.first);
    auto b = reporter.times.find(names.second);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      std::printf("ratio %s: %.2fx\n", label.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
