// The left-button drag, run against the real freeglut: the state after each
// event of a sequence, and whether GLUT then draws a frame.

#include "input_fixture.h"

#include "app/viewer_state.h"
#include "input/input_handlers.h"
#include "support/gl_window.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One event and what the drag state must be after it.
struct Step {
    enum Kind { PRESS, RELEASE, MOVE } kind;
    int button;  // for PRESS and RELEASE
    int x, y;
    // Expected afterwards:
    int dragging, lastX, lastY;
    float viewAngleX, viewAngleY;
    int frames;
};

Step press(int button, int x, int y, int dragging, int lastX, int lastY, float ax, float ay)
{
    return Step{Step::PRESS, button, x, y, dragging, lastX, lastY, ax, ay, 0};
}
Step release(int button, int x, int y, int dragging, int lastX, int lastY, float ax, float ay)
{
    return Step{Step::RELEASE, button, x, y, dragging, lastX, lastY, ax, ay, 0};
}
Step move(int x, int y, int dragging, int lastX, int lastY, float ax, float ay, int frames)
{
    return Step{Step::MOVE, 0, x, y, dragging, lastX, lastY, ax, ay, frames};
}

std::string describe(const Step &s)
{
    switch (s.kind) {
    case Step::PRESS:   return "button " + std::to_string(s.button) + " down at " + std::to_string(s.x) + ", " + std::to_string(s.y);
    case Step::RELEASE: return "button " + std::to_string(s.button) + " up at " + std::to_string(s.x) + ", " + std::to_string(s.y);
    case Step::MOVE:    return "motion to " + std::to_string(s.x) + ", " + std::to_string(s.y);
    }
    return "";
}

struct Sequence {
    const char *name;
    float viewAngleX, viewAngleY;  // at the start, with the other defaults
    std::vector<Step> steps;
};

constexpr int LEFT = GLUT_LEFT_BUTTON, MIDDLE = GLUT_MIDDLE_BUTTON, RIGHT = GLUT_RIGHT_BUTTON;

using MouseDrag = InputTest;

TEST_F(MouseDrag, TurnsTheSceneOneDegreePerPixelOnlyWhileTheLeftButtonIsHeld)
{
    const Sequence sequences[] = {
        {"a left drag: press, two motions, release, a motion after it", 0, 0, {
            press(LEFT, 100, 100,   1, 100, 100,   0, 0),
            move(110, 105,          1, 110, 105,   5, 10, 1),   // 10 right, 5 down
            move(105, 125,          1, 105, 125,   25, 5, 1),   // 5 left, 20 down
            release(LEFT, 105, 125, 0, 105, 125,   25, 5),
            move(200, 200,          0, 105, 125,   25, 5, 0),   // not dragging: position kept
        }},
        {"the middle and right buttons turn nothing", 0, 0, {
            press(MIDDLE, 50, 50,   0, 0, 0,   0, 0),
            move(80, 90,            0, 0, 0,   0, 0, 0),
            release(MIDDLE, 80, 90, 0, 0, 0,   0, 0),
            press(RIGHT, 10, 10,    0, 0, 0,   0, 0),
            move(40, 40,            0, 0, 0,   0, 0, 0),
            release(RIGHT, 40, 40,  0, 0, 0,   0, 0),
        }},
        {"a motion with the right button held after the left one went up", 0, 0, {
            press(LEFT, 10, 10,     1, 10, 10,   0, 0),
            press(RIGHT, 10, 10,    1, 10, 10,   0, 0),
            release(LEFT, 10, 10,   0, 10, 10,   0, 0),
            move(40, 70,            0, 10, 10,   0, 0, 0),
            release(RIGHT, 40, 70,  0, 10, 10,   0, 0),
        }},
        {"every press re-anchors the drag", 0, 0, {
            press(LEFT, 10, 10,     1, 10, 10,   0, 0),
            move(20, 30,            1, 20, 30,   20, 10, 1),
            release(LEFT, 20, 30,   0, 20, 30,   20, 10),
            press(LEFT, 300, 50,    1, 300, 50,  20, 10),
            move(301, 49,           1, 301, 49,  19, 11, 1),
            press(LEFT, 0, 0,       1, 0, 0,     19, 11),       // again, without a release
            move(-5, 2,             1, -5, 2,    21, 6, 1),
        }},
        {"the angles grow past a whole turn and below zero", 355, 350, {
            press(LEFT, 0, 0,       1, 0, 0,       355, 350),
            move(20, 10,            1, 20, 10,     365, 370, 1),
            move(1020, 1010,        1, 1020, 1010, 1365, 1370, 1),
            move(-1000, -1000,      1, -1000, -1000, -645, -650, 1),
        }},
    };
    for (const Sequence &sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        viewerState = ViewerState{};
        viewerState.viewAngleX = sequence.viewAngleX;
        viewerState.viewAngleY = sequence.viewAngleY;
        for (const Step &step : sequence.steps) {
            SCOPED_TRACE(describe(step));
            const int frames = testgl::framesDrawnAfter([&] {
                switch (step.kind) {
                case Step::PRESS:   onMouse(step.button, GLUT_DOWN, step.x, step.y); break;
                case Step::RELEASE: onMouse(step.button, GLUT_UP, step.x, step.y); break;
                case Step::MOVE:    onMotion(step.x, step.y); break;
                }
            });
            ViewerState expected{};
            expected.dragging = step.dragging;
            expected.lastMouseX = step.lastX;
            expected.lastMouseY = step.lastY;
            expected.viewAngleX = step.viewAngleX;
            expected.viewAngleY = step.viewAngleY;
            EXPECT_TRUE(sameState(viewerState, expected))
                << "expected " << ::describe(expected) << "\n    saw " << ::describe(viewerState);
            EXPECT_EQ(frames, step.frames) << "frames GLUT drew after the event";
        }
    }
}

// At a desktop's scale s, a drag turns one degree per s device pixels, in
// whole degrees; what a motion leaves over of a degree counts towards the
// next, so a slow drag turns as far as a fast one and nothing drifts.
TEST_F(MouseDrag, TurnsOneDegreePerScaleDevicePixelsInWholeDegrees)
{
    // The motions of a drag that starts at (0, 0), and the whole degrees the
    // scene must have turned by after each, about Y (sideways) and X.
    struct Motion {
        int x, y;
        float viewAngleY, viewAngleX;
    };
    const struct {
        const char *name;
        double scale;
        std::vector<Motion> motions;
    } drags[] = {
        {"200 %: 180 pixels make 90 degrees, 1 pixel makes none, 2 make one", 2.0, {
            {180, 0, 90, 0}, {181, 1, 90, 0}, {182, 2, 91, 1}, {181, 1, 90, 0}, {0, 0, 0, 0}, {-1, -1, -1, -1},
        }},
        {"150 %: 3 pixels make 2 degrees", 1.5, {
            {1, 1, 0, 0}, {2, 2, 1, 1}, {3, 3, 2, 2}, {300, -300, 200, -200}, {0, 0, 0, 0},
        }},
        {"125 %: 5 pixels make 4 degrees", 1.25, {
            {5, 10, 4, 8}, {4, 9, 3, 7}, {100, 100, 80, 80},
        }},
    };
    for (const auto &drag : drags) {
        SCOPED_TRACE(drag.name);
        viewerState = ViewerState{};
        viewerState.displayScale = drag.scale;
        onMouse(LEFT, GLUT_DOWN, 0, 0);
        for (const Motion &m : drag.motions) {
            onMotion(m.x, m.y);
            EXPECT_EQ(viewerState.viewAngleY, m.viewAngleY) << "after a motion to " << m.x << ", " << m.y;
            EXPECT_EQ(viewerState.viewAngleX, m.viewAngleX) << "after a motion to " << m.x << ", " << m.y;
        }
    }
}

TEST_F(MouseDrag, ASlowDragAt150PercentTurnsAsFarAsAFastOneAndComesBackExactly)
{
    viewerState.displayScale = 1.5;
    onMouse(LEFT, GLUT_DOWN, 0, 0);
    // One pixel a motion, 3000 pixels right: two degrees every three pixels.
    for (int x = 1; x <= 3000; ++x) {
        onMotion(x, 0);
        ASSERT_EQ(viewerState.viewAngleY, static_cast<float>(x * 2 / 3)) << "after " << x << " pixels";
    }
    // Back and forth a pixel at a time, then back to the start.
    for (int i = 0; i < 1000; ++i) {
        onMotion(2999, 0);
        onMotion(3000, 0);
    }
    EXPECT_EQ(viewerState.viewAngleY, 2000.0f);
    for (int x = 2999; x >= 0; --x)
        onMotion(x, 0);
    EXPECT_EQ(viewerState.viewAngleY, 0.0f);
    // A new drag carries on where the last one left its part of a degree.
    onMouse(LEFT, GLUT_UP, 0, 0);
    onMouse(LEFT, GLUT_DOWN, 50, 50);
    onMotion(51, 50);
    onMotion(52, 50);
    EXPECT_EQ(viewerState.viewAngleY, 1.0f);
}

TEST_F(MouseDrag, At100PercentAddsEachMotionsPixelsAsTheyAre)
{
    // The same float sums as adding the integer movements themselves, on
    // angles large enough for a float to round them.
    viewerState.viewAngleY = 16777000.0f;
    viewerState.viewAngleX = 0.1f;
    float expectedY = viewerState.viewAngleY, expectedX = viewerState.viewAngleX;
    onMouse(LEFT, GLUT_DOWN, 0, 0);
    int x = 0, y = 0;
    for (int i = 1; i <= 500; ++i) {
        const int dx = (i * 37) % 23 - 11, dy = (i * 53) % 19 - 9;
        x += dx;
        y += dy;
        onMotion(x, y);
        expectedY += dx;
        expectedX += dy;
        ASSERT_EQ(viewerState.viewAngleY, expectedY) << "after motion " << i;
        ASSERT_EQ(viewerState.viewAngleX, expectedX) << "after motion " << i;
    }
}

}  // namespace
