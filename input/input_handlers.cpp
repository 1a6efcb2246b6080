#include "input/input_handlers.h"

#include "app/viewer_state.h"
#include "render/frame.h"

#include <GL/glut.h>

#include <cmath>
#include <cstdlib>

namespace {

enum Key : unsigned char {
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_SPACE = ' ',
    KEY_MORE_DETAIL = '+',
    KEY_LESS_DETAIL = '-',
    KEY_ANIMATE = 'a',
    KEY_FILL = 'f',
};

// The whole degrees that a drag of `travel` device pixels makes at `scale`
// device pixels per degree, rounded down. Taken from the travel in all, never
// summed motion by motion, so that no rounding accumulates: at a scale of 1
// it is the travel itself, and at 1.5 every 3 pixels make 2 degrees.
double wholeDegrees(long long travel, double scale)
{
    return std::floor(static_cast<double>(travel) / scale);
}

// Adds the motion `delta` to the drag's `travel` along one axis; returns the
// whole degrees by which that turns the scene (delta itself at a scale of 1).
float turnBy(long long *travel, int delta, double scale)
{
    const double before = wholeDegrees(*travel, scale);
    *travel += delta;
    return static_cast<float>(wholeDegrees(*travel, scale) - before);
}

}  // namespace

void onMouse(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON)
        return;
    if (state == GLUT_DOWN) {
        viewerState.dragging = 1;
        viewerState.lastMouseX = x;
        viewerState.lastMouseY = y;
    } else if (state == GLUT_UP) {
        viewerState.dragging = 0;
    }
}

void onMotion(int x, int y)
{
    if (!viewerState.dragging)
        return;
    // One degree per displayScale device pixels, in whole degrees: at a
    // scale of 1 the pixels moved themselves.
    const double scale = viewerState.displayScale;
    const int dx = x - viewerState.lastMouseX;
    viewerState.lastMouseX = x;
    viewerState.viewAngleY += turnBy(&viewerState.dragTravelX, dx, scale);
    const int dy = y - viewerState.lastMouseY;
    viewerState.lastMouseY = y;
    viewerState.viewAngleX += turnBy(&viewerState.dragTravelY, dy, scale);
    glutPostRedisplay();
}

void onKeyboard(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    ViewerState &v = viewerState;
    switch (key) {
    case KEY_ENTER:       v.textureEnabled = !v.textureEnabled; break;
    case KEY_ESCAPE:      std::exit(0);
    case KEY_SPACE:       v.sphereKind = v.sphereKind == SPHERE_LIBRARY ? SPHERE_MESH : SPHERE_LIBRARY; break;
    case KEY_MORE_DETAIL: v.sphereDetail += 1; break;
    case KEY_LESS_DETAIL: v.sphereDetail = v.sphereDetail > 1 ? v.sphereDetail - 1 : 1; break;
    case KEY_FILL:        v.fillPolygons = !v.fillPolygons; break;
    case KEY_ANIMATE:
        // Starts or stops the spin; the picture itself does not change.
        v.animating = !v.animating;
        glutIdleFunc(v.animating ? onIdle : nullptr);
        return;
    default:
        return;
    }
    glutPostRedisplay();
}
