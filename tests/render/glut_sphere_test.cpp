// The library sphere: the viewer's own build of GLUT's sphere
// (platform/shared/glut_sphere.cpp, which the page draws as its
// glutSolidSphere)
// against the desktop GLUT's, the same triangles, wound the same way, with
// the same normals, read back through GL's feedback mode with lighting on,
// so that each vertex's lit colour shows its normal; where freeglut stops
// indexing its sphere whole; and the frame beyond that.

#include "feedback.h"
#include "render_fixture.h"

#include "app/viewer_state.h"
#include "platform/shared/glut_sphere.h"
#include "render/frame.h"
#include "render/glut_sphere.h"
#include "support/gl_window.h"

#include <GL/glut.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

using Corner = std::array<float, 6>;  // x, y, z, r, g, b
using Triangle = std::array<Corner, 3>;

double area(const Triangle &t)
{
    const double ax = t[1][0] - t[0][0], ay = t[1][1] - t[0][1], az = t[1][2] - t[0][2];
    const double bx = t[2][0] - t[0][0], by = t[2][1] - t[0][1], bz = t[2][2] - t[0][2];
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    return std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
}

// The polygons GL reported, as triangles of non-zero area.
std::vector<Triangle> trianglesOf(const Feedback &feedback)
{
    std::vector<Triangle> result;
    for (const auto &polygon : feedback.polygons)
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            Triangle t;
            const FeedbackVertex *v[3] = {&polygon[0], &polygon[k], &polygon[k + 1]};
            for (int c = 0; c < 3; ++c)
                t[c] = Corner{v[c]->x, v[c]->y, v[c]->z, v[c]->r, v[c]->g, v[c]->b};
            if (area(t) >= 1e-6)
                result.push_back(t);
        }
    return result;
}

// The same corners in the same cyclic order (the same winding), whichever
// comes first.
bool near(const Triangle &a, const Triangle &b)
{
    for (int start = 0; start < 3; ++start) {
        bool same = true;
        for (int c = 0; c < 3 && same; ++c)
            for (int k = 0; k < 6 && same; ++k)
                same = std::fabs(a[c][k] - b[(c + start) % 3][k]) <= 2e-4f;
        if (same)
            return true;
    }
    return false;
}

// Where a triangle sits: its centroid in cells of a tenth of a unit.
std::tuple<int, int, int> cellOf(const Triangle &t, int dx = 0, int dy = 0, int dz = 0)
{
    auto at = [&](int k, int d) {
        return static_cast<int>(std::floor((t[0][k] + t[1][k] + t[2][k]) / 3 * 10)) + d;
    };
    return {at(0, dx), at(1, dy), at(2, dz)};
}

std::string words(const Triangle &t)
{
    std::ostringstream out;
    for (const Corner &c : t)
        out << "(" << c[0] << ", " << c[1] << ", " << c[2] << " lit " << c[3] << ") ";
    return out.str();
}

using GlutSphere = RenderTest;

TEST_F(GlutSphere, HasGlutsTrianglesWindingAndNormalsUpToTheMostThatGlutDraws)
{
    // A light along a direction that weighs every component of the normal.
    const GLfloat light[] = {0.48f, 0.6f, 0.64f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The viewer's detail runs from 1 up; below 2 stacks GLUT's sphere has
    // no band between its poles; 256 is the most that GLUT draws whole.
    const std::vector<std::pair<int, int>> details = {{1, 2}, {3, 2}, {4, 3}, {5, 8}, {12, 7}, {72, 72},
                                                      {256, 256}};
    for (const auto &[slices, stacks] : details) {
        SCOPED_TRACE(::testing::Message() << slices << " slices, " << stacks << " stacks");
        const int vertices = (slices + 1) * 2 * stacks;
        const Feedback glut = feedbackOf([&] { glutSolidSphere(4.0, slices, stacks); }, vertices);
        const Feedback page = feedbackOf([&] { drawGlutSphere(4.0, slices, stacks); }, vertices);
        ASSERT_EQ(glut.problem, "");
        ASSERT_EQ(page.problem, "");
        const std::vector<Triangle> expected = trianglesOf(glut), drawn = trianglesOf(page);

        std::multimap<std::tuple<int, int, int>, size_t> cells;
        for (size_t i = 0; i < drawn.size(); ++i)
            cells.emplace(cellOf(drawn[i]), i);
        std::vector<bool> used(drawn.size(), false);
        int missing = 0;
        std::string example;
        for (const Triangle &t : expected) {
            bool found = false;
            for (int d = 0; d < 27 && !found; ++d) {
                const auto range = cells.equal_range(cellOf(t, d % 3 - 1, d / 3 % 3 - 1, d / 9 - 1));
                for (auto it = range.first; it != range.second && !found; ++it)
                    if (!used[it->second] && near(t, drawn[it->second]))
                        found = used[it->second] = true;
            }
            if (!found) {
                ++missing;
                if (example.empty())
                    example = words(t);
            }
        }
        EXPECT_EQ(missing, 0) << "of GLUT's " << expected.size() << " triangles, e.g. " << example;
        EXPECT_EQ(drawn.size(), expected.size());
    }
}


// What freeglut prints on standard error while it draws its sphere.
std::string glutSphereWarnings(int slices, int stacks)
{
    ::testing::internal::CaptureStderr();
    glutSolidSphere(4.0, slices, stacks);
    glFinish();
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(GlutSphere, IsGlutsOwnUpToTheMostVerticesItIndexesAndTheViewersPastThem)
{
    // slices * (stacks - 1) + 2 vertices: 65535 at most.
    const struct {
        int slices, stacks;
        bool glutDraws;
    } cases[] = {{256, 256, true}, {257, 257, false}, {300, 300, false}, {32766, 3, true}, {32767, 3, false},
                 {65533, 2, true}, {65534, 2, false}, {1, 65534, true}, {1, 65535, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slices << " slices, " << c.stacks << " stacks");
        EXPECT_EQ(glutCanDrawSphere(c.slices, c.stacks), c.glutDraws);
        // freeglut itself says where its indices wrap.
        const std::string warned = glutSphereWarnings(c.slices, c.stacks);
        EXPECT_EQ(warned.find("indices will wrap") != std::string::npos, !c.glutDraws)
            << "freeglut printed: '" << warned << "'";
        ::testing::internal::CaptureStderr();
        drawLibrarySphere(4.0, c.slices, c.stacks);
        glFinish();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the library sphere printed a warning";
    }
}

// The mean absolute difference of two pictures of the same size, over every
// channel of every pixel, in levels of 255.
double meanDifference(const testgl::Picture &a, const testgl::Picture &b)
{
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
               std::abs(a.pixels[i].b - b.pixels[i].b);
    return sum / (3.0 * a.pixels.size());
}

// The viewer's frame of the untextured library sphere at `detail`, lit as
// its scene sets it up, and what it printed on standard error meanwhile.
// Turned 60 degrees towards the viewer and spun 30: there freeglut's sphere
// at 300, its indices wrapped, leaves 1497 pixels off the disc and is 0.32
// from its sphere at 256 (none and 0.002 for the whole one).
testgl::Picture libraryFrame(int detail, std::string *printed)
{
    const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    viewerState.sphereKind = SPHERE_LIBRARY;
    viewerState.textureEnabled = 0;
    viewerState.sphereDetail = detail;
    viewerState.viewAngleX = 60;
    viewerState.spinAngle = 30;
    onReshape(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    ::testing::internal::CaptureStderr();
    onDisplay();
    *printed = ::testing::internal::GetCapturedStderr();
    return testgl::readWindow();
}

TEST_F(GlutSphere, FrameShowsTheLibrarySphereWholeAndSilentlyAtDetail300)
{
    std::string printed;
    const testgl::Picture glutOwn = libraryFrame(256, &printed);
    ASSERT_EQ(printed, "");
    const testgl::Picture beyond = libraryFrame(300, &printed);
    EXPECT_EQ(printed, "") << "at detail 300 the frame printed on standard error";
    std::string where;
    EXPECT_EQ(pixelsOffTheDisc(beyond, 104, &where), 0)
        << "expected a disc of radius 104 pixels centred in the window; first pixel off: " << where;
    // Drawn by the same GL, the whole sphere at 300 is GLUT's at 256 to
    // within a few pixels' shading.
    const double difference = meanDifference(beyond, glutOwn);
    EXPECT_LT(difference, 0.1) << "the library sphere at 300 is " << difference << " from GLUT's own at 256";
}

}  // namespace
