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

// A ratio of two benchmarks' times each divided by its own amount of work (ships, units),
// so that "per item" costs are compared. The worst of a group is printed under the
// group's own label as well.
struct PerItemRatio {
  std::string label;
  std::string a, b;
  double itemsA = 1, itemsB = 1;
  // Counted for the worst of the group.
  bool grouped = false;
};
inline int RunWithPerItemRatios(int argc, char** argv, const std::vector<PerItemRatio>& ratios,
                                const std::string& worstLabel) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double worst = -1;
  for (const PerItemRatio& r : ratios) {
    auto a = reporter.times.find(r.a);
    auto b = reporter.times.find(r.b);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
    const double ratio = (a->second / r.itemsA) / (b->second / r.itemsB);
    std::printf("ratio %s: %.2fx\n", r.label.c_str(), ratio);
    if (r.grouped && ratio > worst) worst = ratio;
  }
  if (worst >= 0 && !worstLabel.empty()) std::printf("ratio %s: %.2fx\n", worstLabel.c_str(), worst);
  benchmark::Shutdown();
  return 0;
}
