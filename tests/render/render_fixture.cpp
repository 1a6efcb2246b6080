/*
 * Gives each drawing test the same starting point in the window that the process shares, and
 * checks a picture read back against an ideal disc.
 */
#include "render_fixture.h"

#include "app/viewer_state.h"
#include "support/display.h"
#include "support/gl_window.h"

#include <GL/gl.h>

#include <cmath>

void resetGlState()
{
    glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClearDepth(1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    testgl::drainGlErrors();
}

void RenderTest::SetUp()
{
    TERRE_SKIP_WITHOUT_DISPLAY();
    testgl::openTestWindow();
    // The window comes first because the GL calls in resetGlState() need its current context.
    viewerState = ViewerState{};
    resetGlState();
    // Cleared before settling, so that frames still pending don't run an earlier test's hook.
    testgl::setDisplayHook(nullptr);
    testgl::settleEvents();
}

void RenderTest::TearDown()
{
    // GoogleTest runs TearDown() even after SetUp() skips or fails.
    if (!testsupport::displayNamed())
        return;  // nothing was set up
    // The window is shared by every test of the process: leave it as found.
    testgl::resizeTestWindow(testgl::WINDOW_SIZE, testgl::WINDOW_SIZE);
    resetGlState();
}

int pixelsOffTheDisc(const testgl::Picture &picture, double radius, std::string *where)
{
    const double cx = picture.width / 2.0, cy = picture.height / 2.0;
    int off = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Measured from the pixel's centre: at width 260, columns 129 and 130 both lie 0.5
            // from cx = 130.
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const bool lit = !picture.at(x, y).isBlack();
            const bool wrong = (r < radius - 1.5 && !lit) || (r > radius + 1.5 && lit);
            // Counts every mismatch but describes only the first, scanning from the top row;
            // without one, `where` stays untouched.
            if (wrong && off++ == 0)
                *where = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + (lit ? "lit" : "black");
        }
    return off;
}
