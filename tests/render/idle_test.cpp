// The idle handler that spins the globe while the animation runs.

#include "render_fixture.h"

#include "app/viewer_state.h"
#include "render/frame.h"
#include "support/gl_window.h"

#include <gtest/gtest.h>

namespace {

using Idle = RenderTest;

TEST_F(Idle, TheSpinTurnsTheGlobeHalfADegreePerStepAndWrapsAtAWholeTurnSoItNeverStalls)
{
    // Every value here is a multiple of 0.5 below 360, exact in a float.
    const struct {
        float from;
        long passes;
        float expected;
    } cases[] = {
        {0.0f, 1, 0.5f},
        {10.0f, 1, 10.5f},
        {359.0f, 1, 359.5f},
        {359.5f, 1, 0.0f},
        {0.0f, 720, 0.0f},
        {0.0f, 721, 0.5f},
        // 10,000,000.5 degrees is 27,777 turns and 280.5 degrees; a float
        // that only grew would have stopped gaining half a degree at 2^23.
        {0.0f, 20000001, 280.5f},
        {280.5f, 1, 281.0f},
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
    viewerState.spinAngle = 359.5f;
    const int frames = testgl::framesDrawnAfter(onIdle);
    EXPECT_EQ(viewerState.spinAngle, 0.0f) << "expected one step, wrapped at the whole turn";
    EXPECT_EQ(frames, 1) << "expected GLUT to draw one frame after an idle pass";
}

}  // namespace
