// GLUT's solid sphere, the one function of GLUT that the viewer calls and
// emscripten's GLUT lacks: the page's GLUT draws it as GLUT builds it
// (platform/shared/glut_sphere.h).
#include "platform/shared/glut_sphere.h"

#include <GL/glut.h>

void glutSolidSphere(GLdouble radius, GLint slices, GLint stacks)
{
    drawGlutSphere(radius, slices, stacks);
}
