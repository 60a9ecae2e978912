/*
 * Prints the runs as usual, then keeps from them the throughput that bytes_per_second() looks up
 * later.
 */
#include "median_reporter.hpp"

#include <unistd.h>

namespace brantwell::bench {

namespace {

/// Whether `run` measured nothing: an error, or (from Benchmark 1.8, which
/// replaced `error_occurred` by `skipped`) a skip.
template <class Run>
bool skipped(const Run& run) {
  // The test is made at compile time, so the member this library version lacks is never compiled.
  if constexpr (requires { run.skipped; }) {
    return run.skipped != decltype(run.skipped){};  // NotSkipped
  } else {
    return run.error_occurred;
  }
}

}  // namespace

MedianReporter::MedianReporter()
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // With 5 repetitions the five single runs fail this test and only their median aggregate
    // passes.
    const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (skipped(run) || !(single || median)) continue;
    if (auto rate = run.counters.find("bytes_per_second"); rate != run.counters.end()) {
      // The function name leaves out the arguments, so among several argument sets the last one
      // reported wins.
      rates_[run.run_name.function_name] = rate->second.value;
    }
  }
}

double MedianReporter::bytes_per_second(const std::string& name) const {
  auto rate = rates_.find(name);
  return rate == rates_.end() ? 0.0 : rate->second;
}

}  // namespace brantwell::bench
