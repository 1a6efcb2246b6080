// A fixture for tests that draw: the shared window at its default size, the
// viewer's defaults, and the fixed-function state of a fresh context.
#pragma once

#include <gtest/gtest.h>

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Puts back what a fresh context has and tests change: identity matrices on
// both stacks, a viewport over the whole window, no lighting, texturing,
// culling or depth test (which would compare with GL_LESS against a cleared
// depth of 1), filled polygons on both sides, lines 1 pixel wide, white colour, black
// clear colour, no texture bound, rendering mode, no pending error.
void resetGlState();
