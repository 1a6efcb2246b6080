#include "render/glut_sphere.h"

#include "platform/shared/glut_sphere.h"
#include "render/opengl.h"

#include <cstdint>

bool glutCanDrawSphere(int slices, int stacks)
{
    // freeglut's own test: indices 0 to 65534, one vertex short of what 16
    // bits could name.
    constexpr std::int64_t MOST_VERTICES = 65535;
    return static_cast<std::int64_t>(slices) * (stacks - 1) + 2 <= MOST_VERTICES;
}

void drawLibrarySphere(double radius, int slices, int stacks)
{
    if (glutCanDrawSphere(slices, stacks))
        glutSolidSphere(radius, slices, stacks);
    else
        drawGlutSphere(radius, slices, stacks);
}
