// One load of the texture in a fresh process, for the cold figures: a first
// load pays for touching fresh memory, which repeated loads in one process
// hide.
//
//   terre_bench_load_once loader|bare PATH
//
// Prints one line: milliseconds, peak resident memory added by the load (KiB)
// and minor page faults taken by it. Under callgrind (--collect-atstart=no)
// only the load itself is counted.
//
// The peak is this process image's high-water mark of resident memory
// (VmHWM) before and after the load. getrusage's ru_maxrss would be the same
// figure in a process started from a small shell, but Linux carries it over
// from the parent through fork and exec, so a large benchmark parent would
// hide the load behind its own peak.
#include "bench/bare_decode.h"
#include "bench/callgrind_markers.h"
#include "texture/texture_loader.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The high-water mark of resident memory of this process image, in KiB.
long peakResidentKib()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "loader") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: %s loader|bare PATH\n", argv[0]);
        return 2;
    }
    const bool useLoader = std::strcmp(argv[1], "loader") == 0;
    const char *path = argv[2];

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const long peakBefore = peakResidentKib();
    const auto start = std::chrono::steady_clock::now();
    CALLGRIND_TOGGLE_COLLECT;
    unsigned char *pixels = nullptr;
    if (useLoader) {
        int width = 0, height = 0;
        pixels = loadTextureImage(path, &width, &height);
    } else {
        size_t bytes = 0;
        pixels = bareDecodePng(path, &bytes);
    }
    CALLGRIND_TOGGLE_COLLECT;
    const auto stop = std::chrono::steady_clock::now();
    getrusage(RUSAGE_SELF, &after);
    const long peakAfter = peakResidentKib();
    if (pixels == nullptr) {
        std::fprintf(stderr, "could not decode %s\n", path);
        return 1;
    }
    std::free(pixels);

    const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
    std::printf("%.3f %ld %ld\n", ms, peakAfter - peakBefore, after.ru_minflt - before.ru_minflt);
    return 0;
}
