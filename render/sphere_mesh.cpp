#include "render/sphere_mesh.h"

#include "render/opengl.h"

#include <cmath>

namespace {

constexpr double PI = 3.14159265358979323846;

// Sine and cosine of a float angle, each rounded to float.
void floatSinCos(float angle, float *sine, float *cosine)
{
    *sine = static_cast<float>(std::sin(static_cast<double>(angle)));
    *cosine = static_cast<float>(std::cos(static_cast<double>(angle)));
}

}  // namespace

void drawTexturedSphere(float radius, int bands, int segments)
{
    if (bands <= 0)
        return;

    const double bandHeight = PI / bands;

    for (int i = 0; i < bands; ++i) {
        // The upper latitude is the float lower one plus the double band
        // height, not recomputed from i + 1; a band's top edge may therefore
        // differ from the next band's bottom edge by one float step.
        const float lat0 = static_cast<float>(i * PI / bands - PI / 2);
        const float lat1 = static_cast<float>(lat0 + bandHeight);
        float s0, c0, s1, c1;
        floatSinCos(lat0, &s0, &c0);
        floatSinCos(lat1, &s1, &c1);

        const float t0 = 1.0f - static_cast<float>(i) / static_cast<float>(bands);
        const float t1 = 1.0f - static_cast<float>(i + 1) / static_cast<float>(bands);
        const float y0 = radius * s0;
        const float y1 = radius * s1;

        // Lower vertex before upper: the strip then winds each quad
        // counter-clockwise as seen from outside.
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= segments; ++j) {
            const float lon = static_cast<float>(2 * j * PI / segments);
            float sinLon, cosLon;
            floatSinCos(lon, &sinLon, &cosLon);
            const float s = 1.0f - static_cast<float>(j) / static_cast<float>(segments);

            const float x0 = cosLon * c0, z0 = sinLon * c0;
            glTexCoord2f(s, t0);
            glNormal3f(x0, s0, z0);
            glVertex3f(radius * x0, y0, radius * z0);

            const float x1 = cosLon * c1, z1 = sinLon * c1;
            glTexCoord2f(s, t1);
            glNormal3f(x1, s1, z1);
            glVertex3f(radius * x1, y1, radius * z1);
        }
        glEnd();
    }
}
