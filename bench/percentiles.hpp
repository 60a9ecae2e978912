#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace brantwell::bench {

/// The median and the 99th percentile of some samples.
struct Percentiles {
  double median = 0;
  double p99 = 0;
};

/// The percentiles of `samples` (nearest rank), which must not be empty.
inline Percentiles percentiles(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
  return {median, samples[std::max<std::size_t>(rank, 1) - 1]};
}

/// The percentiles of `durations` in microseconds; they must not be empty.
inline Percentiles percentiles_in_microseconds(
    const std::vector<std::chrono::nanoseconds>& durations) {
  std::vector<double> microseconds;
  microseconds.reserve(durations.size());
  for (const std::chrono::nanoseconds duration : durations) {
    microseconds.push_back(std::chrono::duration<double, std::micro>(duration).count());
  }
  return percentiles(std::move(microseconds));
}

}  // namespace brantwell::bench
