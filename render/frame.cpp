#include "render/frame.h"

#include "app/viewer_state.h"
#include "platform/platform.h"
#include "render/glut_sphere.h"
#include "render/sphere_mesh.h"

#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float GLOBE_RADIUS = 4.0f;
constexpr float AXIAL_TILT = -23.0f;      // degrees about +Z: the north pole leans towards +X
constexpr float FULL_TURN = 360.0f;
constexpr double VIEW_HALF_EXTENT = 5.0;  // half the box's width, and its depth

// Directional (w = 0) light along +X.
const GLfloat lightDirection[] = {1.0f, 0.0f, 0.0f, 0.0f};

// Outline width in pixels for a desktop scale: the scale rounded, at least 1.
GLfloat outlineWidth(double scale)
{
    return static_cast<GLfloat>(std::max(1.0, std::round(scale)));
}

}  // namespace

void onDisplay()
{
    // Per-frame state: cleared colour and depth, front-face polygon mode and
    // the outlines' width, the texture switch and the drag rotation. Light,
    // material and texture were set once by initScene, the projection by
    // onReshape.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
        glPolygonMode(GL_FRONT, viewerState.fillPolygons ? GL_FILL : GL_LINE);
        // As wide as one pixel at 100 % is on the desktop's scale (GL's own
        // width of 1 there), so that outlines read the same on any screen.
        glLineWidth(outlineWidth(viewerState.displayScale));
        if (viewerState.textureEnabled)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        glRotatef(viewerState.viewAngleX, 1, 0, 0);  // vertical drag
        glRotatef(viewerState.viewAngleY, 0, 1, 0);  // horizontal drag
        drawGlobe();
    glPopMatrix();
    glFlush();
    glutSwapBuffers();

    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("Attention, erreur OpenGL %d\n", static_cast<int>(error));
        std::fflush(stdout);  // seen at once even when stdout is a pipe
    }
}

void drawGlobe()
{
    glPushMatrix();
        // Placed after the drag rotation and before tilt and spin: the light
        // turns with the dragged scene, while the globe spins under it.
        glLightfv(GL_LIGHT0, GL_POSITION, lightDirection);
        glRotatef(AXIAL_TILT, 0, 0, 1);
        glRotatef(viewerState.spinAngle, 0, 1, 0);
        switch (viewerState.sphereKind) {
        case SPHERE_LIBRARY: drawLibrarySphere(GLOBE_RADIUS, viewerState.sphereDetail, viewerState.sphereDetail); break;
        case SPHERE_MESH:    drawTexturedSphere(GLOBE_RADIUS, viewerState.sphereDetail, viewerState.sphereDetail); break;
        default:             break;  // no sphere: only the cleared background
        }
    glPopMatrix();
}

void onReshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A minimised window may report a zero side; the box must stay finite and
    // non-empty, so the aspect is taken from sides of at least one pixel.
    const double aspect = static_cast<double>(std::max(height, 1)) / std::max(width, 1);
    glOrtho(-VIEW_HALF_EXTENT, VIEW_HALF_EXTENT,
            -VIEW_HALF_EXTENT * aspect, VIEW_HALF_EXTENT * aspect,
            -VIEW_HALF_EXTENT, VIEW_HALF_EXTENT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void advanceSpin()
{
    // Kept in [0, 360): past 2^23 a float could no longer gain half a degree
    // and the globe would stop. A whole turn less draws the same picture.
    viewerState.spinAngle += SPIN_STEP;
    if (viewerState.spinAngle >= FULL_TURN)
        viewerState.spinAngle -= FULL_TURN;
}

void onIdle()
{
    waitForIdlePass();
    advanceSpin();
    glutPostRedisplay();
}
