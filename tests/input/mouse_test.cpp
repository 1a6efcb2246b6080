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

}  // namespace
