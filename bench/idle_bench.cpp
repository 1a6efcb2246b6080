// Idle passes per second: the viewer's own handlers in GLUT's real main loop,
// registered as the program registers them, with the idle handler wrapped
// only to note when each pass begins. The globe spins by one step per pass,
// so this is also the speed of the spin (half a degree per pass).
//
//   terre_bench_idle library|mesh [--windows=N]
//
// After one second of warming up, prints one line per one-second window
// (N windows, 8 by default): the passes per second in it, taken as the passes
// between the first pass of the window and the first of the next one over
// the time between those two passes.
//
// Needs DISPLAY, and Terre-02048.png in the working directory.
#include "app/viewer_state.h"
#include "bench/bench_util.h"
#include "input/input_handlers.h"
#include "render/frame.h"
#include "render/scene.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (argc != 2 || (std::strcmp(argv[1], "library") != 0 && std::strcmp(argv[1], "mesh") != 0) || windows < 1) {
        std::fprintf(stderr, "usage: %s library|mesh [--windows=N]\n", argv[0]);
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
    glutIdleFunc(countingIdle);
    glutDisplayFunc(onDisplay);

    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    passStarts.reserve(100000);
    glutMainLoop();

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
