// The time of sniffing each file in one process: the sample read and its dialect found, the
// best of a few runs per file. Prints the files per second and the slowest files.
// Usage: ordano-sniff-times [--runs N] FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "sniff.h"

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: ordano-sniff-times [--runs N] FILE...\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<double, std::string>> times;
  double total = 0;
  for (const std::string& name : files) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      check::Opened opened = check::open_path(name);
      if (opened.source) check::sniff(*opened.source);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      best = std::min(best, ms);
    }
    total += best;
    times.emplace_back(best, name);
  }
  std::sort(times.rbegin(), times.rend());
  std::printf("%zu files, %.1f ms in all, %.0f files/s; slowest:\n", files.size(), total,
              static_cast<double>(files.size()) / (total / 1000));
  for (std::size_t i = 0; i < std::min<std::size_t>(5, times.size()); ++i)
    std::printf("  %8.3f ms  %s\n", times[i].first, times[i].second.c_str());
  return 0;
}
