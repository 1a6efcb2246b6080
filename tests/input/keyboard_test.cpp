// The keyboard commands, run against the real freeglut: what each key
// changes, whether GLUT then draws a frame, the animation switch seen through
// GLUT's own main loop, and Escape.

#include "input_fixture.h"

#include "app/viewer_settings.h"
#include "app/viewer_state.h"
#include "input/input_handlers.h"
#include "render/frame.h"
#include "support/gl_window.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr unsigned char ENTER = 13, ESCAPE = 27;

std::string keyName(unsigned char key)
{
    if (key == ENTER)
        return "Enter";
    if (key == ' ')
        return "Space";
    if (key > ' ' && key < 127)
        return std::string("'") + static_cast<char>(key) + "'";
    return "key " + std::to_string(key);
}

using Keyboard = InputTest;

TEST_F(Keyboard, EachKeyChangesItsSettingAndAsksForAFrameExceptTheAnimationSwitch)
{
    using Change = void (*)(ViewerState &);
    const Change none = [](ViewerState &) {};
    const struct {
        unsigned char key;
        Change before;  // applied to the defaults before the key
        Change after;   // applied to the defaults: the state expected after it
        int frames;
    } cases[] = {
        {ENTER, none, [](ViewerState &s) { s.textureEnabled = 0; }, 1},
        {ENTER, [](ViewerState &s) { s.textureEnabled = 0; }, none, 1},
        {' ', none, [](ViewerState &s) { s.sphereKind = SPHERE_MESH; }, 1},
        {' ', [](ViewerState &s) { s.sphereKind = SPHERE_MESH; }, none, 1},
        {'+', none, [](ViewerState &s) { s.sphereDetail = 73; }, 1},
        {'-', none, [](ViewerState &s) { s.sphereDetail = 71; }, 1},
        {'-', [](ViewerState &s) { s.sphereDetail = 2; }, [](ViewerState &s) { s.sphereDetail = 1; }, 1},
        {'-', [](ViewerState &s) { s.sphereDetail = 1; }, [](ViewerState &s) { s.sphereDetail = 1; }, 1},
        {'f', none, [](ViewerState &s) { s.fillPolygons = 0; }, 1},
        {'f', [](ViewerState &s) { s.fillPolygons = 0; }, none, 1},
        {'a', none, [](ViewerState &s) { s.animating = 0; }, 0},
        {'a', [](ViewerState &s) { s.animating = 0; }, none, 0},
        // Only the lower-case letters are commands; no other key does a thing.
        {'A', none, none, 0},
        {'F', none, none, 0},
        {'x', none, none, 0},
        {'=', none, none, 0},
        {'\n', none, none, 0},
        {0, none, none, 0},
        {255, none, none, 0},
    };
    for (const auto &c : cases) {
        viewerState = ViewerState{};
        c.before(viewerState);
        const ViewerState from = viewerState;
        ViewerState expected{};
        c.after(expected);
        SCOPED_TRACE(keyName(c.key) + " from " + describe(from));

        const int frames = testgl::framesDrawnAfter([&] { onKeyboard(c.key, 10, 20); });
        EXPECT_TRUE(sameState(viewerState, expected))
            << "expected " << describe(expected) << "\n    saw " << describe(viewerState);
        EXPECT_EQ(frames, c.frames) << "frames GLUT drew after the key";
    }
    // The key handler registered or removed the idle handler; leave it out.
    glutIdleFunc(nullptr);
}

TEST_F(Keyboard, EscapeEndsTheProcessWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(onKeyboard(ESCAPE, 0, 0), testing::ExitedWithCode(0), "");
}

// The animation switch, seen through GLUT's main loop, which alone runs idle
// handlers. The main loop takes freeglut down when it returns, so each case
// runs in a child process of its own (a fresh run of this test program).

constexpr int SPUN = 10, STILL = 11;

// Leaves GLUT's main loop on the timer's second firing. After the first one
// the loop goes on and, as on every pass, calls the idle handler if one is
// registered; so a registered handler has run at least once by the time the
// loop ends, however late the timer fires, and one that is not registered
// has not run at all.
void leaveOnSecondFiring(int firing)
{
    if (firing == 1)
        glutTimerFunc(10, leaveOnSecondFiring, 2);
    else
        glutLeaveMainLoop();
}

// Whether a frame drawn in the main loop found the globe turned. The angle
// alone could be back at 0 after a whole turn of idle passes; every pass
// asks for a frame, and the first one finds the globe one step on.
bool turnedInAFrame = false;

void noteTurn()
{
    if (viewerState.spinAngle != 0.0f)
        turnedInAFrame = true;
}

// Sets the animation as start-up would (the flag and the idle handler in
// step), presses `a` `presses` times, runs GLUT's main loop until the timer
// leaves it, and exits with SPUN if the globe turned meanwhile, else STILL.
[[noreturn]] void runMainLoopAndReport(int animating, int presses)
{
    testgl::setDisplayHook(noteTurn);
    viewerState = ViewerState{};
    viewerState.animating = animating;
    glutIdleFunc(animating ? onIdle : nullptr);
    for (int i = 0; i < presses; ++i)
        onKeyboard('a', 0, 0);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutTimerFunc(10, leaveOnSecondFiring, 1);
    glutMainLoop();
    std::exit(turnedInAFrame || viewerState.spinAngle != 0.0f ? SPUN : STILL);
}

TEST_F(Keyboard, TheAnimationSwitchRegistersOrRemovesTheIdleHandlerThatSpinsTheGlobe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *name;
        int animating, presses, expectedExit;
    } cases[] = {
        {"running, no key", 1, 0, SPUN},
        {"running, then a", 1, 1, STILL},
        {"running, then a twice", 1, 2, SPUN},
        {"stopped, then a", 0, 1, SPUN},
        {"stopped, no key", 0, 0, STILL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(runMainLoopAndReport(c.animating, c.presses), testing::ExitedWithCode(c.expectedExit), "")
            << "exit " << SPUN << " means the globe spun, " << STILL << " that it stayed still";
    }
}

// What a page's controls show after each key: the settings that the program
// reports, read from its state after the key, each switch on its own.
TEST_F(Keyboard, TheReportedSettingsFollowEachKey)
{
    const struct {
        unsigned char key;
        ViewerSettings expected;
    } cases[] = {
        {'x', {true, false, true, true, 72}},  // no command: the defaults
        {ENTER, {false, false, true, true, 72}},
        {' ', {true, true, true, true, 72}},
        {'a', {true, false, false, true, 72}},
        {'f', {true, false, true, false, 72}},
        {'+', {true, false, true, true, 73}},
        {'-', {true, false, true, true, 71}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("after " + keyName(c.key));
        viewerState = ViewerState();
        onKeyboard(c.key, 0, 0);
        const ViewerSettings seen = currentViewerSettings();
        EXPECT_EQ(seen.textureOn, c.expected.textureOn) << "texture on";
        EXPECT_EQ(seen.meshDrawn, c.expected.meshDrawn) << "the textured mesh drawn";
        EXPECT_EQ(seen.spinning, c.expected.spinning) << "spin on";
        EXPECT_EQ(seen.facesFilled, c.expected.facesFilled) << "near faces filled";
        EXPECT_EQ(seen.detail, c.expected.detail) << "slices and stacks";
    }
    viewerState.sphereKind = 2;
    EXPECT_FALSE(currentViewerSettings().meshDrawn) << "a sphere kind that draws nothing is not the mesh";
}

}  // namespace
