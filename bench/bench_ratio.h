// Repetition statistics shared by the benchmark programs.
//
// A figure is the median of several rounds, shown with its spread (lowest
// and highest round).  Our side and its peers run alternately inside one
// round, so a ratio is taken between figures of the same round and the
// ratio's median is the median of those per-round ratios.  Every program
// ends with its ratios, one line each, in this fixed form (scripts/bench.sh
// reads it):
//
//   RATIO <case> <median> <lowest> <highest> <rounds>
//
// <case> contains no blanks; a ratio is our throughput over the peer's
// (above 1: ours is faster).
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rbbench {

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Figures per case and side (µs per item, or ms per call), each round's
// value kept in round order.
class Rounds {
 public:
  void Add(const std::string& what, const std::string& side, double value) {
    if (figures_.find(what) == figures_.end()) order_.push_back(what);
    figures_[what][side].push_back(value);
  }
  const std::vector<double>& Of(const std::string& what, const std::string& side) const {
    static const std::vector<double> none;
    auto w = figures_.find(what);
    if (w == figures_.end()) return none;
    auto s = w->second.find(side);
    return s == w->second.end() ? none : s->second;
  }
  // Per-round ratios peer / ours (times: the larger the peer's, the faster
  // ours), for the rounds in which both ran.
  std::vector<double> Ratios(const std::string& what, const std::string& ours,
                             const std::string& peer) const {
    const std::vector<double>& a = Of(what, ours);
    const std::vector<double>& b = Of(what, peer);
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] > 0) r.push_back(b[i] / a[i]);
    return r;
  }
  // One line per case: each side's median and spread.
  void PrintFigures(const char* unit) const {
    for (const std::string& what : order_) {
      std::printf("%-34s", what.c_str());
      for (const auto& [side, v] : figures_.at(what)) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        std::printf("  %s %.3f%s (%.3f-%.3f)", side.c_str(), Median(v), unit, *lo, *hi);
      }
      std::printf("\n");
    }
  }
  const std::vector<std::string>& Cases() const { return order_; }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::map<std::string, std::vector<double>>> figures_;
};

// The RATIO lines, printed last and in the order added.
class RatioLines {
 public:
  void Add(const std::string& name, const std::vector<double>& ratios) {
    if (!ratios.empty()) lines_.emplace_back(name, ratios);
  }
  void Print() const {
    std::printf("\n");
    for (const auto& [name, r] : lines_) {
      const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
      std::printf("RATIO %s %.2f %.2f %.2f %zu\n", name.c_str(), Median(r), *lo, *hi, r.size());
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::pair<std::string, std::vector<double>>> lines_;
};

}  // namespace rbbench
