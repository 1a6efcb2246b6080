/*
 * Checks the test window's own read-back: a cleared back buffer is 260 pixels wide, and a
 * displayed frame shows a mostly lit globe with a black corner.
 */
#include "support/gl_window.h"

#include "app/viewer_state.h"
#include "render/frame.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

TEST(TestWindow, ReadsBackAFrameFromGlAndFromX)
{
    testgl::openTestWindow();
    viewerState = ViewerState{};
    onReshape(260, 260);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    testgl::Picture back = testgl::readBackBuffer();
    EXPECT_EQ(back.width, 260);
    onDisplay();
    testgl::Picture window = testgl::readWindow();
    ASSERT_EQ(window.width, 260);
    EXPECT_GT(window.litCount(), 20000);
    EXPECT_TRUE(window.at(0, 0).isBlack());
}
