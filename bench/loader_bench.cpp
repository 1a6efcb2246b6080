// The loader against a bare libpng decode of the same file.
//
// Warm: both in this process, one of each per round, the order alternating,
// so that both see the same machine; the ratio is taken per round.
// Cold: each load in a fresh process (terre_bench_load_once), the two kinds
// alternating, with the peak memory each load added.
//
// Every repetition is one round (--rounds=N, 21 by default); read the median,
// min and max aggregates.
#include "bench/bare_decode.h"
#include "bench/bench_util.h"
#include "texture/texture_loader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string imagePath = "Terre-02048.png";
int warmRound = 0;
int coldRound = 0;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times one load through the loader, in seconds; 0 when it failed.
double timeLoader()
{
    int width = 0, height = 0;
    const auto start = std::chrono::steady_clock::now();
    unsigned char *bytes = loadTextureImage(imagePath.c_str(), &width, &height);
    const double seconds = secondsSince(start);
    std::free(bytes);
    return bytes != nullptr ? seconds : 0.0;
}

double timeBareDecode()
{
    size_t size = 0;
    const auto start = std::chrono::steady_clock::now();
    unsigned char *pixels = bareDecodePng(imagePath.c_str(), &size);
    const double seconds = secondsSince(start);
    std::free(pixels);
    return pixels != nullptr ? seconds : 0.0;
}

void BM_LoaderWarm(benchmark::State &state)
{
    if (warmRound == 0) {  // first use of the file and of both code paths
        timeLoader();
        timeBareDecode();
    }
    for (auto _ : state) {
        double loader, bare;
        if (warmRound++ % 2 == 0) {
            loader = timeLoader();
            bare = timeBareDecode();
        } else {
            bare = timeBareDecode();
            loader = timeLoader();
        }
        if (loader == 0.0 || bare == 0.0) {
            state.SkipWithError(("cannot decode " + imagePath).c_str());
            break;
        }
        state.SetIterationTime(loader);
        state.counters["loader_ms"] = loader * 1e3;
        state.counters["bare_ms"] = bare * 1e3;
        state.counters["ratio"] = loader / bare;
    }
}

struct ColdLoad {
    double ms = 0;
    double peakKib = 0;
    double minorFaults = 0;
};

bool runColdLoad(const char *kind, ColdLoad *result)
{
    const std::string out = benchutil::runAndCapture(
        {benchutil::programDirectory() + "terre_bench_load_once", kind, imagePath});
    return std::sscanf(out.c_str(), "%lf %lf %lf", &result->ms, &result->peakKib, &result->minorFaults) == 3;
}

void BM_LoaderCold(benchmark::State &state)
{
    for (auto _ : state) {
        ColdLoad loader, bare;
        bool ok;
        if (coldRound++ % 2 == 0)
            ok = runColdLoad("loader", &loader) && runColdLoad("bare", &bare);
        else
            ok = runColdLoad("bare", &bare) && runColdLoad("loader", &loader);
        if (!ok) {
            state.SkipWithError("terre_bench_load_once failed");
            break;
        }
        state.SetIterationTime(loader.ms / 1e3);
        state.counters["loader_ms"] = loader.ms;
        state.counters["bare_ms"] = bare.ms;
        state.counters["ratio"] = loader.ms / bare.ms;
        state.counters["loader_peak_kib"] = loader.peakKib;
        state.counters["bare_peak_kib"] = bare.peakKib;
        state.counters["loader_faults"] = loader.minorFaults;
        state.counters["bare_faults"] = bare.minorFaults;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    imagePath = benchutil::takeFlag(&argc, argv, "image", imagePath);
    const int rounds = std::atoi(benchutil::takeFlag(&argc, argv, "rounds", "21").c_str());
    for (auto *b : {benchmark::RegisterBenchmark("loader/warm", BM_LoaderWarm),
                    benchmark::RegisterBenchmark("loader/cold", BM_LoaderCold)})
        benchutil::configureRounds(b, rounds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
