// One frame of the viewer: the projection set on reshape, and what onDisplay
// draws, leaves in GL and prints.

#include "feedback.h"
#include "render_fixture.h"

#include "app/viewer_state.h"
#include "render/frame.h"
#include "support/gl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

// Drives the viewer's onReshape, onDisplay and drawGlobe through the shared viewerState and checks
// the results in three ways. Pixels read back from the window show the size and place of the
// globe, GL queries show the state a frame leaves behind, and feedback mode shows where single
// vertices land. Tests that check pixels call onReshape before onDisplay, since the projection and
// viewport come from there. Where a frame has to set or clear something, the test first puts GL in
// a different state, so that a frame which does nothing fails.
constexpr double PI = 3.14159265358979323846;

std::string sizeName(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Fills the back buffer with white and its depth with the nearest depth, so
// that a frame that does not clear both shows: with the depth test on, no
// fragment would pass.
void scribbleOnBackBuffer()
{
    glClearColor(1, 1, 1, 1);
    glClearDepth(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Clear values are context state that later glClear calls use, so GL's defaults go back in.
    // Left at white and depth 0, they would spoil a frame that clears without setting its own
    // values.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
}

using Frame = RenderTest;

// The globe's radius is 4 of the 10 units across the box, so 104 pixels is its radius in a window
// 260 pixels wide (0.4 * 260). Kinds 2 and -1 name neither sphere, and the frame must still clear
// to black for them.
TEST_F(Frame, ShowsTheGlobeAsADiscOfRadius104CentredOnBlackOrOnlyTheBackgroundForAnUnknownKind)
{
    const struct {
        int kind;
        bool drawsGlobe;
    } cases[] = {{SPHERE_LIBRARY, true}, {SPHERE_MESH, true}, {2, false}, {-1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("sphereKind " + std::to_string(c.kind));
        viewerState.sphereKind = c.kind;
        onReshape(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
        glEnable(GL_DEPTH_TEST);  // as the viewer's scene set-up leaves it
        scribbleOnBackBuffer();
        onDisplay();
        const testgl::Picture picture = testgl::readWindow();
        ASSERT_EQ(picture.width, testgl::WINDOW_SIZE);
        if (c.drawsGlobe) {
            std::string where;
            EXPECT_EQ(pixelsOffTheDisc(picture, 104, &where), 0)
                << "expected a disc of radius 104 pixels centred in the window; first pixel off: " << where;
            // The full disc covers about 33979 pixels, and 2 % allows about 680 either way for the
            // stepped edge.
            EXPECT_NEAR(picture.litCount(), PI * 104 * 104, 0.02 * PI * 104 * 104);
        } else {
            EXPECT_EQ(picture.litCount(), 0) << "expected only the black background";
        }
    }
}

TEST_F(Frame, KeepsTheBoxTenUnitsWideSoAWideWindowCutsTheGlobeAndATallOneFramesIt)
{
    // The globe is cut when 0.4 * width exceeds half the height. At 400 x 200 the radius is 160
    // against 100, and at 300 x 230 it is 120 against 115, a cut of only 5 pixels. At 260 x 330 it
    // is 104 against 165, so the globe fits.
    const struct {
        int width, height;
        bool cutAtTopAndBottom;
    } cases[] = {{400, 200, true}, {300, 230, true}, {200, 400, false}, {260, 330, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE("window " + sizeName(c.width, c.height));
        // The window itself has to change size as well: onReshape only tells the viewer about the
        // new size, while the picture is read from the real window.
        testgl::resizeTestWindow(c.width, c.height);
        onReshape(c.width, c.height);
        onDisplay();
        const testgl::Picture picture = testgl::readWindow();
        // Fatal checks, because the edge tests below index the picture by the case's width and
        // height.
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);

        // Radius 4 of the 10 units across the window.
        const double radius = 0.4 * c.width;
        std::string where;
        EXPECT_EQ(pixelsOffTheDisc(picture, radius, &where), 0)
            << "expected a disc of radius " << radius << " pixels centred in the window; first pixel off: " << where;
        // The disc reaches highest and lowest in the middle column, so even a slight cut lights
        // the edge pixel there.
        const int mid = c.width / 2;
        const bool topLit = !picture.at(mid, 0).isBlack();
        const bool bottomLit = !picture.at(mid, c.height - 1).isBlack();
        EXPECT_EQ(topLit, c.cutAtTopAndBottom) << "top edge of the window above the centre";
        EXPECT_EQ(bottomLit, c.cutAtTopAndBottom) << "bottom edge of the window below the centre";
    }
}

TEST_F(Frame, SetsTheFrontPolygonModeAndTexturingFromTheViewerStateAndLeavesBackFacesFilled)
{
    // The four combinations show that the two settings act independently of each other.
    const struct {
        int fillPolygons, textureEnabled;
        GLint frontMode;
        GLboolean texturing;
    } cases[] = {
        {1, 1, GL_FILL, GL_TRUE},
        {0, 1, GL_LINE, GL_TRUE},
        {1, 0, GL_FILL, GL_FALSE},
        {0, 0, GL_LINE, GL_FALSE},
    };
    onReshape(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    for (const auto &c : cases) {
        SCOPED_TRACE("fillPolygons " + std::to_string(c.fillPolygons) + ", textureEnabled " +
                     std::to_string(c.textureEnabled));
        viewerState.fillPolygons = c.fillPolygons;
        viewerState.textureEnabled = c.textureEnabled;
        // The opposite of what the frame should set, so that the frame has
        // to set it.
        glPolygonMode(GL_FRONT, c.frontMode == GL_FILL ? GL_LINE : GL_FILL);
        // Back faces start out filled, so this catches a frame that sets the mode for
        // GL_FRONT_AND_BACK: with fillPolygons 0 the back mode would then read GL_LINE.
        glPolygonMode(GL_BACK, GL_FILL);
        if (c.texturing)
            glDisable(GL_TEXTURE_2D);
        else
            glEnable(GL_TEXTURE_2D);

        onDisplay();
        GLint modes[2];
        // GL_POLYGON_MODE returns two values, the front mode first and then the back mode.
        glGetIntegerv(GL_POLYGON_MODE, modes);
        EXPECT_EQ(modes[0], c.frontMode) << "front polygon mode (GL_FILL is " << GL_FILL << ", GL_LINE " << GL_LINE << ")";
        EXPECT_EQ(modes[1], GL_FILL) << "back polygon mode (GL_FILL is " << GL_FILL << ")";
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), c.texturing) << "GL_TEXTURE_2D enabled";
    }
}

// Outlines are as wide as one pixel at 100 % is on the desktop's scale.
TEST_F(Frame, DrawsOutlinesAsManyPixelsWideAsTheDesktopScaleRoundedAndNeverThinnerThanOne)
{
    // 1.5 rounds up to 2 and 1.25 down to 1. A scale of 0.25 would round to 0, a width glLineWidth
    // rejects with an error, hence the floor of one pixel.
    const struct {
        double scale;
        GLfloat width;
    } cases[] = {{1.0, 1}, {2.0, 2}, {1.5, 2}, {1.25, 1}, {3.0, 3}, {0.25, 1}};
    onReshape(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    viewerState.fillPolygons = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE("displayScale " + std::to_string(c.scale));
        viewerState.displayScale = c.scale;
        glLineWidth(7.0f);  // what no case wants, so that the frame has to set it
        onDisplay();
        GLfloat width = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, c.width) << "line width";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(Frame, PrintsOneLineWithTheFirstGlErrorCodeAndNothingForACleanFrame)
{
    const struct {
        const char *name;
        void (*provoke)();
        const char *printed;
    } cases[] = {
        {"a clean frame", [] {}, ""},
        {"a bad enum", [] { glEnable(0x1234); }, "Attention, erreur OpenGL 1280\n"},
        {"a bad value", [] { glLineWidth(-1.0f); }, "Attention, erreur OpenGL 1281\n"},
        {"a bad enum, then a bad value", [] { glEnable(0x1234); glLineWidth(-1.0f); },
         "Attention, erreur OpenGL 1280\n"},
    };
    onReshape(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // GL holds an error until it is queried, so one left from earlier would be printed in
        // place of the provoked one and would also break the clean case.
        testgl::drainGlErrors();
        c.provoke();
        testing::internal::CaptureStdout();
        onDisplay();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, c.printed);
        // The error does not stop the frame.
        EXPECT_GT(testgl::readWindow().litCount(), 30000) << "expected the globe drawn all the same";
        testgl::drainGlErrors();
    }
}

TEST_F(Frame, ReshapeSetsAFiniteBoxFollowingTheAspectEvenForAZeroSideAndLeavesModelviewIdentityCurrent)
{
    // glOrtho(-5, 5, -5a, 5a, -5, 5) with a = height / width, the sides taken
    // as at least one pixel: x scale 0.2, y scale 0.2 / a, z scale -0.2.
    const struct {
        // For 400 x 200, a is 0.5 and the y scale 0.2 / 0.5 = 0.4. A zero side counts as 1: 0 x
        // 260 gives a = 260, and 260 x 0 gives a = 1 / 260 and a y scale of 52.
        int width, height;
        double yScale;
    } cases[] = {
        {260, 260, 0.2}, {400, 200, 0.4}, {200, 400, 0.1},
        {0, 260, 0.2 / 260}, {260, 0, 0.2 * 260}, {0, 0, 0.2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("reshape to " + sizeName(c.width, c.height));
        // Leave the projection stack current and the modelview matrix moved,
        // as a frame in progress might.
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(1, 2, 3);
        glMatrixMode(GL_PROJECTION);
        glRotatef(30, 0, 0, 1);

        onReshape(c.width, c.height);
        EXPECT_EQ(testgl::drainGlErrors(), static_cast<unsigned>(GL_NO_ERROR)) << "expected no GL error";

        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The viewport takes the sides as given, zeros included; only the aspect ratio uses the
        // minimum of one pixel.
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);

        GLdouble projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // A centred box has no translation terms, so the matrix is purely diagonal (elements 0, 5,
        // 10 and 15) and reads the same by rows or columns.
        const double expected[16] = {0.2, 0, 0, 0, 0, c.yScale, 0, 0, 0, 0, -0.2, 0, 0, 0, 0, 1};
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(std::isfinite(projection[i])) << "projection element " << i << " is " << projection[i];
            // The relative part scales with y scales from 0.00077 to 52; the absolute part gives
            // the zero elements some tolerance.
            EXPECT_NEAR(projection[i], expected[i], 1e-6 * std::fabs(expected[i]) + 1e-9)
                << "projection element " << i;
        }

        GLint mode;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW) << "expected the modelview matrix current";
        GLdouble modelview[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0 : 0.0) << "expected identity modelview; element " << i;
    }
}

TEST_F(Frame, LeavesTheModelviewMatrixAndItsStackAsItFoundThem)
{
    onReshape(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    // This lands on the modelview matrix because onReshape leaves that one current. A matrix other
    // than the identity exposes a frame that ends by loading the identity instead of restoring
    // what it found.
    glTranslatef(0.5f, -0.25f, 0.0f);
    GLdouble before[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, before);
    GLint depthBefore;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);

    for (int kind : {int{SPHERE_LIBRARY}, int{SPHERE_MESH}, 2}) {
        SCOPED_TRACE("sphereKind " + std::to_string(kind));
        viewerState.sphereKind = kind;
        viewerState.viewAngleX = 30;
        viewerState.viewAngleY = 50;
        viewerState.spinAngle = 10;
        onDisplay();
        GLint mode, depth;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_EQ(depth, depthBefore) << "expected every push popped";
        GLdouble after[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        // The comparison is exact because popping a matrix brings back the saved copy. Undoing the
        // turns with opposite rotations would leave rounding errors and fail here.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(after[i], before[i]) << "modelview element " << i;
    }
}

// p turned by `degrees` about the axis (ax, ay, az) of unit length, as
// glRotate turns it.
void rotate(double degrees, double ax, double ay, double az, double p[3])
{
    const double a = degrees * PI / 180, c = std::cos(a), s = std::sin(a);
    // Both products are taken before the loop, which overwrites p one component at a time. As a
    // check of the direction, 90 degrees about +Y takes (1, 0, 0) to (0, 0, -1).
    const double dot = ax * p[0] + ay * p[1] + az * p[2];
    const double cross[3] = {ay * p[2] - az * p[1], az * p[0] - ax * p[2], ax * p[1] - ay * p[0]};
    for (int i = 0; i < 3; ++i) {
        const double axis = i == 0 ? ax : i == 1 ? ay : az;
        p[i] = p[i] * c + cross[i] * s + axis * dot * (1 - c);
    }
}

// Where the frame puts a point of the globe's model: spun about the globe's
// axis, tilted 23 degrees towards +X, then turned by the drag angles.
void placeOnGlobe(const ViewerState &v, double p[3])
{
    // The order matters, as rotations do not commute. GL applies the last issued rotation to the
    // vertex first, so these steps run opposite to the order of the matching glRotate calls. With
    // all other angles 0, the pole (0, 4, 0) ends up near (1.56, 3.68, 0).
    rotate(v.spinAngle, 0, 1, 0, p);
    rotate(-23, 0, 0, 1, p);
    rotate(v.viewAngleY, 0, 1, 0, p);
    rotate(v.viewAngleX, 1, 0, 0, p);
}

std::string describe(const double p[3])
{
    std::ostringstream text;
    text << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    return text.str();
}

TEST_F(Frame, TiltsAndSpinsTheGlobeUnderALightThatTurnsOnlyWithTheDrag)
{
    // The angles are first tried one at a time, then together, where a wrong order of rotations
    // shows. 400 goes past a full turn.
    const struct {
        float viewAngleX, viewAngleY, spinAngle;
    } cases[] = {{0, 0, 0}, {0, 0, 90}, {0, 0, 180.5f}, {30, 0, 0}, {0, 45, 0}, {10, 20, 270}, {-60, 400, 33}};
    for (const auto &c : cases) {
        SCOPED_TRACE("viewAngleX " + std::to_string(c.viewAngleX) + ", viewAngleY " + std::to_string(c.viewAngleY) +
                     ", spinAngle " + std::to_string(c.spinAngle));
        viewerState.sphereKind = SPHERE_MESH;
        // An even number of bands puts a row of vertices exactly on the equator, at t = 4 / 8;
        // with an odd number the second landmark would match no vertex.
        viewerState.sphereDetail = 8;
        viewerState.viewAngleX = c.viewAngleX;
        viewerState.viewAngleY = c.viewAngleY;
        viewerState.spinAngle = c.spinAngle;
        // Room for 8 bands of 9 vertex pairs, 144 vertices in all.
        const Feedback feedback = feedbackOf(onDisplay, 8 * 9 * 2);
        ASSERT_EQ(feedback.problem, "");

        // The north pole (texture (0, 0)) and longitude 0 on the equator
        // (texture (1, 0.5)), in the model and on screen.
        const struct {
            float s, t;
            double model[3];
        } landmarks[] = {{0.0f, 0.0f, {0, 4, 0}}, {1.0f, 0.5f, {4, 0, 0}}};
        for (const auto &landmark : landmarks) {
            double wanted[3] = {landmark.model[0], landmark.model[1], landmark.model[2]};
            placeOnGlobe(viewerState, wanted);
            int seen = 0;
            for (const auto &polygon : feedback.polygons)
                for (const FeedbackVertex &v : polygon) {
                    // Exact comparison works because 0, 0.5 and 1 have exact float values. Several
                    // polygons share a landmark, and each copy of the vertex is checked.
                    if (v.s != landmark.s || v.t != landmark.t)
                        continue;
                    ++seen;
                    const double at[3] = {v.x, v.y, v.z};
                    EXPECT_LT(std::hypot(at[0] - wanted[0], at[1] - wanted[1], at[2] - wanted[2]), 1e-4)
                        << "expected texture (" << landmark.s << ", " << landmark.t << ") at " << describe(wanted)
                        << ", saw it at " << describe(at);
                }
            // Without this, a frame lacking the landmark would pass, since the loop above would
            // have compared nothing.
            EXPECT_GT(seen, 0) << "expected texture (" << landmark.s << ", " << landmark.t << ") in the frame";
        }

        // GL keeps the light's position in eye coordinates: +X turned by the
        // drag angles only.
        double light[3] = {1, 0, 0};
        // The same drag turns in the same order as placeOnGlobe, without spin and tilt. With
        // viewAngleY 45 alone, the light comes from about (0.707, 0, -0.707).
        rotate(c.viewAngleY, 0, 1, 0, light);
        rotate(c.viewAngleX, 1, 0, 0, light);
        GLfloat position[4];
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        // A w of 0 makes the position a direction, so only rotations affect it.
        EXPECT_EQ(position[3], 0.0f) << "expected a directional light";
        const double seen[3] = {position[0], position[1], position[2]};
        EXPECT_LT(std::hypot(seen[0] - light[0], seen[1] - light[1], seen[2] - light[2]), 1e-5)
            << "expected the light along " << describe(light) << ", saw it along " << describe(seen);
    }
}

TEST_F(Frame, DrawsTheMeshWithSphereDetailBandsAndSegments)
{
    for (int detail : {1, 3, 72, 73}) {
        SCOPED_TRACE("sphereDetail " + std::to_string(detail));
        viewerState.sphereKind = SPHERE_MESH;
        viewerState.sphereDetail = detail;
        // Each band needs detail + 1 vertex pairs, one more than its quads, to close the ring: 72
        // gives 72 * 73 * 2 = 10512 vertices.
        const Feedback feedback = feedbackOf(drawGlobe, detail * (detail + 1) * 2);
        ASSERT_EQ(feedback.problem, "");
        // Two triangles per quad, so 72 gives 10368. Triangles that shrink to nothing at the poles
        // count too, as triangleCount goes by the number of vertices and not by area.
        EXPECT_EQ(feedback.triangleCount(), detail * detail * 2)
            << "expected " << detail << " bands of " << detail << " quads";
    }
}

}  // namespace
