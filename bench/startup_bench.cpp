// Start-up: from starting the viewer to its first frame visible in its
// window, read back from X, with the Earth image in the working directory
// and without it (the same program in an empty directory, which draws an
// untextured globe). Each repetition is one round (--rounds=N, 21 by
// default) of one start of each kind, the order alternating, and one bare
// libpng decode of the same image in a fresh process (terre_bench_load_once),
// as the viewer decodes it once in a fresh process. The ratios are taken
// within the round: with the image against without it, and against without
// it plus the bare decode, the least that reading the image can add.
//
//   terre_bench_startup [--terre=PATH] [--rounds=N]
//
// PATH defaults to the viewer built next to this directory, which the build
// gives its image. Needs DISPLAY.
#include "bench/bench_util.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr char WINDOW_TITLE[] = "La terre";
constexpr int WINDOW_SIZE = 260;
constexpr int CLEARED_EDGE = 8;  // pixels at the left end of the probed row

Display *display = nullptr;
std::string terrePath;
std::string imageDirectory;
std::string emptyDirectory;
int round = 0;

// The reads below may race the window's destruction; such errors only mean
// "not yet" or "gone".
int ignoreXError(Display *, XErrorEvent *) { return 0; }

// The viewer's top-level window, or 0 while there is none.
Window findViewerWindow()
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::strcmp(name, WINDOW_TITLE) == 0)
                found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// True once X shows a frame in `window`: on the middle row, the left end is
// the cleared black background and some pixel is lit (the globe). Before its
// first frame the window shows whatever lay beneath it.
bool showsFrame(Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable
        || attributes.width < WINDOW_SIZE || attributes.height < WINDOW_SIZE)
        return false;
    XImage *row = XGetImage(display, window, 0, WINDOW_SIZE / 2, WINDOW_SIZE, 1, AllPlanes, ZPixmap);
    if (row == nullptr)
        return false;
    bool clearedEdge = true, lit = false;
    for (int x = 0; x < WINDOW_SIZE; ++x) {
        const unsigned long pixel = XGetPixel(row, x, 0) & 0xFFFFFFul;
        if (x < CLEARED_EDGE && pixel != 0)
            clearedEdge = false;
        if (pixel != 0)
            lit = true;
    }
    XDestroyImage(row);
    return clearedEdge && lit;
}

// Waits, polling X, until no viewer window is left from an earlier start.
void waitForNoWindow()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (findViewerWindow() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Starts the viewer in `directory` and returns the seconds until its first
// frame is visible, or 0 when none appeared within 30 s. Stops the viewer.
double timeToFirstFrame(const std::string &directory)
{
    waitForNoWindow();
    const auto start = std::chrono::steady_clock::now();
    const pid_t viewer = fork();
    if (viewer == 0) {
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        execl(terrePath.c_str(), "terre", static_cast<char *>(nullptr));
        _exit(127);
    }
    if (viewer < 0)
        return 0.0;
    double seconds = 0.0;
    const auto deadline = start + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const Window window = findViewerWindow();
        if (window != 0 && showsFrame(window)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        if (waitpid(viewer, nullptr, WNOHANG) == viewer)
            return 0.0;  // it ended before showing anything
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(viewer, SIGTERM);
    waitpid(viewer, nullptr, 0);
    return seconds;
}

// Seconds of one bare libpng decode of the image in a fresh process; 0 when
// it failed.
double bareDecodeSeconds()
{
    const std::string out = benchutil::runAndCapture(
        {benchutil::programDirectory() + "terre_bench_load_once", "bare", imageDirectory + "Terre-02048.png"});
    double ms = 0.0;
    return std::sscanf(out.c_str(), "%lf", &ms) == 1 ? ms / 1e3 : 0.0;
}

void BM_Startup(benchmark::State &state)
{
    for (auto _ : state) {
        double withImage, withoutImage;
        if (round++ % 2 == 0) {
            withImage = timeToFirstFrame(imageDirectory);
            withoutImage = timeToFirstFrame(emptyDirectory);
        } else {
            withoutImage = timeToFirstFrame(emptyDirectory);
            withImage = timeToFirstFrame(imageDirectory);
        }
        if (withImage == 0.0 || withoutImage == 0.0) {
            state.SkipWithError("the viewer showed no frame");
            break;
        }
        const double decode = bareDecodeSeconds();
        if (decode == 0.0) {
            state.SkipWithError("terre_bench_load_once failed");
            break;
        }
        state.SetIterationTime(withImage);
        state.counters["with_image_ms"] = withImage * 1e3;
        state.counters["without_image_ms"] = withoutImage * 1e3;
        state.counters["bare_decode_ms"] = decode * 1e3;
        state.counters["ratio"] = withImage / withoutImage;
        state.counters["ratio_to_floor"] = withImage / (withoutImage + decode);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    terrePath = benchutil::takeFlag(&argc, argv, "terre", benchutil::programDirectory() + "../terre");
    const int rounds = std::atoi(benchutil::takeFlag(&argc, argv, "rounds", "21").c_str());
    imageDirectory = terrePath.substr(0, terrePath.rfind('/') + 1);
    if (access((imageDirectory + "Terre-02048.png").c_str(), R_OK) != 0) {
        std::fprintf(stderr, "terre_bench_startup: no Terre-02048.png beside %s\n", terrePath.c_str());
        return 1;
    }
    char emptyTemplate[] = "/tmp/terre-startup.XXXXXX";
    if (mkdtemp(emptyTemplate) == nullptr)
        return 1;
    emptyDirectory = emptyTemplate;
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "terre_bench_startup: cannot open the X display\n");
        rmdir(emptyTemplate);
        return 1;
    }
    XSetErrorHandler(ignoreXError);

    benchutil::configureRounds(benchmark::RegisterBenchmark("startup", BM_Startup), rounds);
    benchmark::Initialize(&argc, argv);
    if (!benchmark::ReportUnrecognizedArguments(argc, argv))
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    rmdir(emptyTemplate);
    return 0;
}
