#include "input/input_handlers.h"

#include "app/viewer_state.h"
#include "render/frame.h"

#include <GL/glut.h>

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
    const int dx = x - viewerState.lastMouseX;
    viewerState.lastMouseX = x;
    viewerState.viewAngleY += dx;
    const int dy = y - viewerState.lastMouseY;
    viewerState.lastMouseY = y;
    viewerState.viewAngleX += dy;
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
