// One frame of the viewer, in its own 260 x 260 GLUT window, lit and
// textured as the program draws it, for three ways of drawing the globe:
//
//   library  glutSolidSphere, through the program's onDisplay
//   mesh     the program's immediate-mode mesh, through onDisplay
//   vbo      the same mesh built once into a vertex buffer: the floor for
//            that geometry (a reference kept here, not in the program)
//
// Each repetition is one round (--rounds=N, 21 by default): every mode draws
// the same spin angles, the order of the modes turning from round to round,
// and the ratios are taken within the round. A frame is timed from the start
// of the draw to the end of glFinish.
//
// With --callgrind-frames=N the program instead runs under callgrind
// (--collect-atstart=no) and dumps one profile per frame, N frames of each
// mode and detail, named "frame/<mode>/<detail>": the instructions of one
// frame, the same on every run.
//
// Needs DISPLAY, and Terre-02048.png in the working directory.
#define GL_GLEXT_PROTOTYPES 1

#include "app/viewer_state.h"
#include "bench/bench_util.h"
#include "bench/callgrind_markers.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/spin.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int WINDOW_SIZE = 260;
constexpr float GLOBE_RADIUS = 4.0f;
constexpr int FRAMES_PER_MODE = 8;  // per round, at consecutive spin steps

bool windowShown = false;

void noteShown() { windowShown = true; }

// Opens the window, waits until X has shown it, and sets up the scene as the
// program does.
bool openWindow()
{
    int argc = 1;
    char name[] = "terre_bench_frame";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(WINDOW_SIZE, WINDOW_SIZE);
    glutInitWindowPosition(50, 50);
    glutCreateWindow("La terre");
    glutDisplayFunc(noteShown);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!windowShown && std::chrono::steady_clock::now() < deadline) {
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!windowShown) {
        std::fprintf(stderr, "terre_bench_frame: the window was never shown\n");
        return false;
    }
    initScene();
    GLint textureWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    if (textureWidth == 0) {
        std::fprintf(stderr, "terre_bench_frame: no texture (is Terre-02048.png in the working directory?)\n");
        return false;
    }
    onReshape(WINDOW_SIZE, WINDOW_SIZE);
    return true;
}

// The mesh's vertices, computed as drawTexturedSphere computes them, in one
// buffer object: texture coordinate, normal and position per vertex, one
// quad strip per band.
struct SphereBuffer {
    GLuint buffer = 0;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
};

SphereBuffer buildSphereBuffer(float radius, int bands, int segments)
{
    const double pi = 3.14159265358979323846;
    std::vector<GLfloat> data;
    SphereBuffer sphere;
    const double bandHeight = pi / bands;
    for (int i = 0; i < bands; ++i) {
        const float lat0 = static_cast<float>(i * pi / bands - pi / 2);
        const float lat1 = static_cast<float>(lat0 + bandHeight);
        const float s0 = static_cast<float>(std::sin(static_cast<double>(lat0)));
        const float c0 = static_cast<float>(std::cos(static_cast<double>(lat0)));
        const float s1 = static_cast<float>(std::sin(static_cast<double>(lat1)));
        const float c1 = static_cast<float>(std::cos(static_cast<double>(lat1)));
        const float t0 = 1.0f - static_cast<float>(i) / static_cast<float>(bands);
        const float t1 = 1.0f - static_cast<float>(i + 1) / static_cast<float>(bands);
        sphere.firsts.push_back(static_cast<GLint>(data.size() / 8));
        for (int j = 0; j <= segments; ++j) {
            const float lon = static_cast<float>(2 * j * pi / segments);
            const float sl = static_cast<float>(std::sin(static_cast<double>(lon)));
            const float cl = static_cast<float>(std::cos(static_cast<double>(lon)));
            const float s = 1.0f - static_cast<float>(j) / static_cast<float>(segments);
            const float x0 = cl * c0, z0 = sl * c0, x1 = cl * c1, z1 = sl * c1;
            data.insert(data.end(), {s, t0, x0, s0, z0, radius * x0, radius * s0, radius * z0});
            data.insert(data.end(), {s, t1, x1, s1, z1, radius * x1, radius * s1, radius * z1});
        }
        sphere.counts.push_back(static_cast<GLsizei>(2 * (segments + 1)));
    }
    glGenBuffers(1, &sphere.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, sphere.buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(GLfloat)), data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return sphere;
}

void releaseSphereBuffer(SphereBuffer *sphere)
{
    glDeleteBuffers(1, &sphere->buffer);
    sphere->buffer = 0;
}

const GLfloat lightDirection[] = {1.0f, 0.0f, 0.0f, 0.0f};

// onDisplay and drawGlobe as the program runs them, with the sphere drawn
// from the buffer.
void displayFromBuffer(const SphereBuffer &sphere)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
        glPolygonMode(GL_FRONT, viewerState.fillPolygons ? GL_FILL : GL_LINE);
        if (viewerState.textureEnabled)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        glRotatef(viewerState.viewAngleX, 1, 0, 0);
        glRotatef(viewerState.viewAngleY, 0, 1, 0);
        glPushMatrix();
            glLightfv(GL_LIGHT0, GL_POSITION, lightDirection);
            glRotatef(-23.0f, 0, 0, 1);
            glRotatef(viewerState.spinAngle, 0, 1, 0);
            glBindBuffer(GL_ARRAY_BUFFER, sphere.buffer);
            glInterleavedArrays(GL_T2F_N3F_V3F, 0, nullptr);
            glMultiDrawArrays(GL_QUAD_STRIP, sphere.firsts.data(), sphere.counts.data(),
                              static_cast<GLsizei>(sphere.firsts.size()));
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisableClientState(GL_NORMAL_ARRAY);
            glDisableClientState(GL_VERTEX_ARRAY);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        glPopMatrix();
    glPopMatrix();
    glFlush();
    glutSwapBuffers();
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        std::fprintf(stderr, "terre_bench_frame: GL error %d\n", static_cast<int>(error));
}

enum Mode { LIBRARY, MESH, BUFFER, MODE_COUNT };
const char *const MODE_NAMES[MODE_COUNT] = {"library", "mesh", "vbo"};

// Draws one frame in `mode` at `spin` and waits for GL to finish it.
void drawFrame(Mode mode, const SphereBuffer &sphere, float spin)
{
    viewerState.spinAngle = spin;
    switch (mode) {
    case LIBRARY: viewerState.sphereKind = SPHERE_LIBRARY; onDisplay(); break;
    case MESH:    viewerState.sphereKind = SPHERE_MESH; onDisplay(); break;
    default:      displayFromBuffer(sphere); break;
    }
    glFinish();
}

// Mean time of one frame over FRAMES_PER_MODE spin steps from `spin`, in
// seconds.
double timeFrames(Mode mode, const SphereBuffer &sphere, float spin)
{
    double total = 0;
    for (int f = 0; f < FRAMES_PER_MODE; ++f) {
        const auto start = std::chrono::steady_clock::now();
        drawFrame(mode, sphere, spin + SPIN_STEP * static_cast<float>(f));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total / FRAMES_PER_MODE;
}

void BM_Frame(benchmark::State &state)
{
    const int detail = static_cast<int>(state.range(0));
    viewerState.sphereDetail = detail;
    SphereBuffer sphere = buildSphereBuffer(GLOBE_RADIUS, detail, detail);
    static int round = 0;
    for (int m = 0; m < MODE_COUNT; ++m)  // shaders compiled, caches warm
        timeFrames(static_cast<Mode>(m), sphere, 0.0f);
    for (auto _ : state) {
        const float spin = std::fmod(37.5f * static_cast<float>(round), 360.0f);
        std::array<double, MODE_COUNT> seconds{};
        for (int k = 0; k < MODE_COUNT; ++k) {
            const int m = (round + k) % MODE_COUNT;
            seconds[m] = timeFrames(static_cast<Mode>(m), sphere, spin);
        }
        ++round;
        state.SetIterationTime(seconds[MESH]);
        for (int m = 0; m < MODE_COUNT; ++m)
            state.counters[std::string(MODE_NAMES[m]) + "_ms"] = seconds[m] * 1e3;
        state.counters["mesh_vs_library"] = seconds[MESH] / seconds[LIBRARY];
        state.counters["mesh_vs_vbo"] = seconds[MESH] / seconds[BUFFER];
    }
    releaseSphereBuffer(&sphere);
}

// Under callgrind: one profile per frame, `frames` frames of each mode and
// detail, after three frames that compile the shaders and fill the caches.
void profileFrames(int frames)
{
    for (int detail : {DEFAULT_SPHERE_DETAIL, 200}) {
        viewerState.sphereDetail = detail;
        SphereBuffer sphere = buildSphereBuffer(GLOBE_RADIUS, detail, detail);
        for (int m = 0; m < MODE_COUNT; ++m) {
            const auto mode = static_cast<Mode>(m);
            for (int f = 0; f < 3; ++f)
                drawFrame(mode, sphere, SPIN_STEP * static_cast<float>(f));
            const std::string name = std::string("frame/") + MODE_NAMES[m] + "/" + std::to_string(detail);
            for (int f = 0; f < frames; ++f) {
                CALLGRIND_TOGGLE_COLLECT;
                drawFrame(mode, sphere, 10.0f + SPIN_STEP * static_cast<float>(f));
                CALLGRIND_TOGGLE_COLLECT;
                CALLGRIND_DUMP_STATS_AT(name.c_str());
            }
        }
        releaseSphereBuffer(&sphere);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const int rounds = std::atoi(benchutil::takeFlag(&argc, argv, "rounds", "21").c_str());
    const int profiledFrames = std::atoi(benchutil::takeFlag(&argc, argv, "callgrind-frames", "0").c_str());
    if (!openWindow())
        return 1;
    viewerState.textureEnabled = 1;
    viewerState.fillPolygons = 1;
    if (profiledFrames > 0) {
        if (!TERRE_CALLGRIND_MARKERS) {
            std::fprintf(stderr, "built without valgrind/callgrind.h: no frame can be profiled\n");
            return 2;
        }
        profileFrames(profiledFrames);
        return 0;
    }
    // 300 and 1000 for the web page's frames, which are set beside these.
    auto *b = benchmark::RegisterBenchmark("frame", BM_Frame)->Arg(DEFAULT_SPHERE_DETAIL)->Arg(200)->Arg(300)->Arg(1000);
    benchutil::configureRounds(b, rounds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
