// Idle passes per second: the viewer's own handlers in GLUT's real main loop,
// registered as the program registers them, with the idle handler wrapped
// only to note when each pass begins. The globe spins by one step per pass,
// so this is also the speed of the spin (SPIN_STEP per pass, render/spin.h).
//
//   terre_bench_idle library|mesh [--windows=N]
//
// After one second of warming up, prints one line per one-second window
// (N windows, 8 by default): the passes per second in it, taken as the passes
// between the first pass of the window and the first of the next one over
// the time between those two passes.
//
//   terre_bench_idle library|mesh --unpaced-turns=N
//
// What the spinning viewer's frames cost on their own: the same handlers,
// with the idle handler advancing the spin and asking for a frame without
// waiting, so the frames follow each other as fast as the machine draws them.
// After one turn of warming up, prints one line per whole turn of the globe
// (PASSES_PER_TURN passes, render/spin.h; N turns): the process's CPU time
// per pass in milliseconds, all its threads (Mesa's drawing threads among
// them) together. Whole turns, because what a
// frame of the mesh costs depends on the side of the Earth in view.
//
// Needs DISPLAY, and Terre-02048.png in the working directory.
#include "app/viewer_state.h"
#include "bench/bench_util.h"
#include "input/input_handlers.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/spin.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds WARM_UP{1};
constexpr std::chrono::seconds WINDOW{1};

int windows = 8;
std::vector<Clock::time_point> passStarts;
Clock::time_point firstPass;

// The idle handler as GLUT sees it: notes the time, then runs the viewer's
// own. Leaves the main loop once the last window is over.
void countingIdle()
{
    const Clock::time_point now = Clock::now();
    if (passStarts.empty())
        firstPass = now;
    passStarts.push_back(now);
    if (now - firstPass >= WARM_UP + WINDOW * windows) {
        glutLeaveMainLoop();
        return;
    }
    onIdle();
}

int unpacedTurns = 0;
long unpacedPasses = 0;
std::vector<std::clock_t> turnStarts;  // the process's CPU time as each turn began

// The idle handler without its pacing: the viewer's own steps after the wait,
// nothing else. Notes the CPU time at the start of each turn, and leaves the
// main loop after the warm-up turn and the measured ones.
void unpacedIdle()
{
    if (unpacedPasses % PASSES_PER_TURN == 0) {
        turnStarts.push_back(std::clock());
        if (turnStarts.size() == static_cast<size_t>(unpacedTurns) + 2) {
            glutLeaveMainLoop();
            return;
        }
    }
    ++unpacedPasses;
    advanceSpin();
    glutPostRedisplay();
}

// Index of the first pass at or after `t`.
size_t firstPassFrom(Clock::time_point t)
{
    size_t i = 0;
    while (i < passStarts.size() && passStarts[i] < t)
        ++i;
    return i;
}

}  // namespace

int main(int argc, char **argv)
{
    windows = std::atoi(benchutil::takeFlag(&argc, argv, "windows", "8").c_str());
    unpacedTurns = std::atoi(benchutil::takeFlag(&argc, argv, "unpaced-turns", "0").c_str());
    if (argc != 2 || (std::strcmp(argv[1], "library") != 0 && std::strcmp(argv[1], "mesh") != 0) || windows < 1
        || unpacedTurns < 0) {
        std::fprintf(stderr, "usage: %s library|mesh [--windows=N | --unpaced-turns=N]\n", argv[0]);
        return 2;
    }
    const bool mesh = std::strcmp(argv[1], "mesh") == 0;

    // As the program starts, with the chosen sphere.
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(260, 260);
    glutInitWindowPosition(50, 50);
    glutCreateWindow("terre_bench_idle");
    initScene();
    viewerState.sphereKind = mesh ? SPHERE_MESH : SPHERE_LIBRARY;

    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKeyboard);
    glutMotionFunc(onMotion);
    glutMouseFunc(onMouse);
    glutIdleFunc(unpacedTurns > 0 ? unpacedIdle : countingIdle);
    glutDisplayFunc(onDisplay);

    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    passStarts.reserve(100000);
    glutMainLoop();

    if (unpacedTurns > 0) {
        if (turnStarts.size() != static_cast<size_t>(unpacedTurns) + 2) {
            std::fprintf(stderr, "terre_bench_idle: the main loop ended before the last turn\n");
            return 1;
        }
        for (size_t t = 2; t < turnStarts.size(); ++t) {
            const double ms = 1000.0 * static_cast<double>(turnStarts[t] - turnStarts[t - 1]) / CLOCKS_PER_SEC;
            std::printf("%.3f\n", ms / PASSES_PER_TURN);
        }
        return 0;
    }
    for (int w = 0; w < windows; ++w) {
        const Clock::time_point from = firstPass + WARM_UP + WINDOW * w;
        const size_t first = firstPassFrom(from), next = firstPassFrom(from + WINDOW);
        if (next >= passStarts.size() || next <= first) {
            std::fprintf(stderr, "terre_bench_idle: no pass in window %d\n", w);
            return 1;
        }
        const double seconds = std::chrono::duration<double>(passStarts[next] - passStarts[first]).count();
        std::printf("%.2f\n", static_cast<double>(next - first) / seconds);
    }
    return 0;
}
