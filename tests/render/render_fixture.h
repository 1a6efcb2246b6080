// A fixture for tests that draw: the shared window at its default size, the
// viewer's defaults, and the fixed-function state of a fresh context.
#pragma once

#include "support/gl_window.h"

#include <gtest/gtest.h>

#include <string>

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

// Compares a picture with a disc of `radius` pixels centred in it, lit inside
// and black outside; pixels within 1.5 of the rim may go either way. Returns
// how many pixels disagree, and the first of them in `where`.
int pixelsOffTheDisc(const testgl::Picture &picture, double radius, std::string *where);
