// Timing helpers the benchmarks share: wall-clock seconds between two points, the median of a
// set of figures, and the median time of repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The middle figure (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The figure below which the fraction p of the set lies (p 0.9: the p90); 0 for none.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Median seconds of `runs` runs of `body`, each after `setup` (not timed; may be empty).
inline double timeRuns(int runs, const std::function<void()>& setup, const std::function<void()>& body) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    if (setup) setup();
    const auto a = Clock::now();
    body();
    t.push_back(seconds(a, Clock::now()));
  }
  return median(t);
}

}  // namespace bench
