// GLUT's solid sphere as GLUT builds it, in immediate mode: the desktop's
// viewer draws it where the system's GLUT cannot, and the page's GLUT, which
// lacks glutSolidSphere, draws it as that (platform/web/glut_sphere.cpp).
#include "platform/shared/glut_sphere.h"

#include <GL/glut.h>

#include <cmath>
#include <cstddef>
#include <vector>

void drawGlutSphere(double radius, int slices, int stacks)
{
    if (slices < 1 || stacks < 2)
        return;
    constexpr double PI = 3.14159265358979323846;
    const float r = static_cast<float>(radius);
    // One ring of the meridians' directions.
    std::vector<float> ringX(static_cast<size_t>(slices) + 1), ringY(static_cast<size_t>(slices) + 1);
    for (int j = 0; j <= slices; ++j) {
        const double angle = -2 * PI * (j % slices) / slices;
        ringX[static_cast<size_t>(j)] = static_cast<float>(std::cos(angle));
        ringY[static_cast<size_t>(j)] = static_cast<float>(std::sin(angle));
    }
    // Stack i runs from the polar angle i * pi / stacks to (i + 1) * pi / stacks.
    for (int i = 0; i < stacks; ++i) {
        const double upper = PI * i / stacks, lower = PI * (i + 1) / stacks;
        const float upperZ = static_cast<float>(std::cos(upper)), upperR = static_cast<float>(std::sin(upper));
        const float lowerZ = static_cast<float>(std::cos(lower)), lowerR = static_cast<float>(std::sin(lower));
        glBegin(GL_TRIANGLE_STRIP);
        for (int j = 0; j <= slices; ++j) {
            const float x = ringX[static_cast<size_t>(j)], y = ringY[static_cast<size_t>(j)];
            // The lower ring's vertex, then the upper's: counter-clockwise
            // seen from outside. At a pole the ring is the pole itself.
            const float lx = i + 1 == stacks ? 0.0f : x * lowerR, ly = i + 1 == stacks ? 0.0f : y * lowerR;
            const float lz = i + 1 == stacks ? -1.0f : lowerZ;
            glNormal3f(lx, ly, lz);
            glVertex3f(lx * r, ly * r, lz * r);
            const float ux = i == 0 ? 0.0f : x * upperR, uy = i == 0 ? 0.0f : y * upperR;
            const float uz = i == 0 ? 1.0f : upperZ;
            glNormal3f(ux, uy, uz);
            glVertex3f(ux * r, uy * r, uz * r);
        }
        glEnd();
    }
}
