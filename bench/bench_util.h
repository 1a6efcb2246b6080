// Small pieces shared by the benchmark programs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace benchutil {

// Makes each repetition of a paired benchmark one round of one iteration,
// timed by the benchmark itself, and adds the min and max over the rounds to
// the median that Google Benchmark reports.
inline void configureRounds(benchmark::internal::Benchmark *b, int rounds)
{
    b->Iterations(1)->Repetitions(rounds)->UseManualTime()->Unit(benchmark::kMillisecond);
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });
}

// The directory holding the running program, with a trailing slash.
std::string programDirectory();

// Runs `argv` with the working directory `dir` and returns what it printed on
// standard output, or an empty string when it failed.
std::string runAndCapture(const std::vector<std::string> &argv, const std::string &dir = "");

// Takes `--name=value` out of argv and returns the value, or `fallback`.
std::string takeFlag(int *argc, char **argv, const std::string &name, const std::string &fallback);

}  // namespace benchutil
