#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace brantwell::bench {

/// The console reporter that also keeps, per benchmark, the median of the
/// bytes per second over its repetitions (or the one run's figure when it
/// ran once), so that ratios can be taken within one run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  /// Colours its table only on a terminal.
  MedianReporter();

  void ReportRuns(const std::vector<Run>& runs) override;

  /// The median bytes per second of the benchmark named `name`, 0 when it did
  /// not run.
  double bytes_per_second(const std::string& name) const;

 private:
  std::map<std::string, double> rates_;
};

}  // namespace brantwell::bench
