/*
 * Puts the window, display hook and global viewer state back to a known start before each test,
 * and compares and prints states for the checks.
 */
#include "input_fixture.h"

#include "support/display.h"
#include "support/gl_window.h"

#include <sstream>

void InputTest::SetUp()
{
    TERRE_SKIP_WITHOUT_DISPLAY();
    testgl::openTestWindow();
    testgl::setDisplayHook(nullptr);
    viewerState = ViewerState{};
    // Comes last, so that a frame still pending from the set-up is not counted as the test's own.
    testgl::settleEvents();
}

std::string describe(const ViewerState &s)
{
    std::ostringstream text;
    text << "{detail " << s.sphereDetail << ", texture " << s.textureEnabled << ", fill " << s.fillPolygons
         << ", animating " << s.animating << ", kind " << s.sphereKind << ", spin " << s.spinAngle << ", dragging "
         << s.dragging << ", last (" << s.lastMouseX << ", " << s.lastMouseY << "), view (" << s.viewAngleX << ", "
         << s.viewAngleY << ")}";
    return text.str();
}

// Floats are compared exactly. A field added to ViewerState must be added here and in describe(),
// or a change to it goes unnoticed.
bool sameState(const ViewerState &a, const ViewerState &b)
{
    return a.sphereDetail == b.sphereDetail && a.textureEnabled == b.textureEnabled &&
           a.fillPolygons == b.fillPolygons && a.animating == b.animating && a.lastMouseX == b.lastMouseX &&
           a.lastMouseY == b.lastMouseY && a.sphereKind == b.sphereKind && a.spinAngle == b.spinAngle &&
           a.dragging == b.dragging && a.viewAngleX == b.viewAngleX && a.viewAngleY == b.viewAngleY;
}
