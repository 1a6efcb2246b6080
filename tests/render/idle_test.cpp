// The idle handler that spins the globe while the animation runs.

#include "render_fixture.h"

#include "app/viewer_state.h"
#include "render/frame.h"
#include "render/spin.h"
#include "support/gl_window.h"

#include <gtest/gtest.h>

namespace {

using Idle = RenderTest;

TEST_F(Idle, TheSpinTurnsTheGlobeOneStepPerPassAndWrapsAtAWholeTurnSoItNeverStalls)
{
    // Whole steps below a turn, exact in a float.
    const struct {
        float from;
        long passes;
        float expected;
    } cases[] = {
        {0.0f, 1, SPIN_STEP},
        {10.0f, 1, 10.0f + SPIN_STEP},
        {FULL_TURN - 2 * SPIN_STEP, 1, FULL_TURN - SPIN_STEP},
        {FULL_TURN - SPIN_STEP, 1, 0.0f},
        {0.0f, PASSES_PER_TURN, 0.0f},
        {0.0f, PASSES_PER_TURN + 1, SPIN_STEP},
        // Thousands of turns: a float that only grew would have stopped
        // gaining a step at 2^23 degrees.
        {0.0f, 20000001, SPIN_STEP * static_cast<float>(20000001 % PASSES_PER_TURN)},
        {FULL_TURN / 2, 1, FULL_TURN / 2 + SPIN_STEP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " after " + std::to_string(c.passes) + " steps");
        viewerState.spinAngle = c.from;
        for (long i = 0; i < c.passes; ++i)
            advanceSpin();
        EXPECT_EQ(viewerState.spinAngle, c.expected);
    }
}

TEST_F(Idle, EachPassTurnsTheGlobeOneStepAndAsksGlutForAFrame)
{
    viewerState.spinAngle = FULL_TURN - SPIN_STEP;
    const int frames = testgl::framesDrawnAfter(onIdle);
    EXPECT_EQ(viewerState.spinAngle, 0.0f) << "expected one step, wrapped at the whole turn";
    EXPECT_EQ(frames, 1) << "expected GLUT to draw one frame after an idle pass";
}

}  // namespace
