#include "render/polygons.h"

#include "render/opengl.h"

#ifndef __EMSCRIPTEN__

void beginStrip(StripKind kind) { glBegin(kind == STRIP_OF_QUADS ? GL_QUAD_STRIP : GL_TRIANGLE_STRIP); }
void stripTexCoord(float s, float t) { glTexCoord2f(s, t); }
void stripNormal(float x, float y, float z) { glNormal3f(x, y, z); }
void stripVertex(float x, float y, float z) { glVertex3f(x, y, z); }
void endStrip() { glEnd(); }

void setFrontFaces(bool filled, float outlineWidth)
{
    glPolygonMode(GL_FRONT, filled ? GL_FILL : GL_LINE);
    glLineWidth(outlineWidth);
}

#else

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Corner {
    float s, t;          // texture coordinate
    float nx, ny, nz;    // normal
    float x, y, z;       // position
};

StripKind stripKind = STRIP_OF_QUADS;
std::vector<Corner> corners;
// GL's current texture coordinate and normal, kept from strip to strip as
// GL keeps them.
Corner current{0, 0, 0, 0, 1, 0, 0, 0};
bool frontFilled = true;
float lineWidth = 1.0f;

// Every corner carries a texture coordinate, the current one where the
// strip gives none (GL's own behaviour): the browser's GL emulation leaves a
// texture coordinate array of an earlier draw switched on for a draw without
// them, which Firefox refuses (GL error 1282).
void send(const Corner &c)
{
    glTexCoord2f(c.s, c.t);
    glNormal3f(c.nx, c.ny, c.nz);
    glVertex3f(c.x, c.y, c.z);
}

// The polygon's corners in the order GL takes them from the strip.
std::vector<std::vector<int>> polygons()
{
    std::vector<std::vector<int>> result;
    const int n = static_cast<int>(corners.size());
    if (stripKind == STRIP_OF_QUADS) {
        for (int i = 0; i + 3 < n; i += 2)
            result.push_back({i, i + 1, i + 3, i + 2});
    } else {
        // Every other triangle is taken in reverse, so that all wind alike.
        for (int i = 0; i + 2 < n; ++i)
            result.push_back(i % 2 == 0 ? std::vector<int>{i, i + 1, i + 2} : std::vector<int>{i + 1, i, i + 2});
    }
    return result;
}

// Twice the signed area of the polygon on the screen (normalised device
// coordinates): positive when it winds counter-clockwise, as front faces do.
double screenArea(const std::vector<int> &polygon, const GLfloat *m)
{
    std::vector<double> xs, ys;
    for (int index : polygon) {
        const Corner &c = corners[static_cast<size_t>(index)];
        const double x = m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12];
        const double y = m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13];
        const double w = m[3] * c.x + m[7] * c.y + m[11] * c.z + m[15];
        xs.push_back(w != 0 ? x / w : x);
        ys.push_back(w != 0 ? y / w : y);
    }
    double area = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        const size_t j = (i + 1) % xs.size();
        area += xs[i] * ys[j] - xs[j] * ys[i];
    }
    return area;
}

// projection x modelview, column-major as GL keeps them.
void currentTransform(GLfloat *out)
{
    GLfloat p[16], mv[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += p[k * 4 + row] * mv[col * 4 + k];
            out[col * 4 + row] = sum;
        }
}


// The inverse of the linear part (the upper-left 3 x 3) of a column-major
// 4 x 4 matrix, column-major; false when it has none.
bool invertLinear(const GLfloat *m, double *inverse)
{
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0)
        return false;
    const double rows[9] = {e * i - f * h, c * h - b * i, b * f - c * e,
                            f * g - d * i, a * i - c * g, c * d - a * f,
                            d * h - e * g, b * g - a * h, a * e - b * d};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            inverse[col * 3 + row] = rows[row * 3 + col] / det;
    return true;
}

// The edges of the outlined polygons, each as a band `lineWidth` pixels
// wide on the screen, sent as two triangles with the corners' normals and
// texture coordinates, so that they are lit and textured as GL's lines are.
// WebGL's own lines are one pixel wide at most, and the browser's GL
// emulation leaves lit lines undrawn. The band is widened in the plane of
// the screen, through the inverse of `transform` (projection x modelview,
// whose projection is orthographic here: no division by w).
void drawEdges(const std::vector<const std::vector<int> *> &outlined, const GLfloat *transform)
{
    double inverse[9];
    if (!invertLinear(transform, inverse))
        return;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double halfWidth = std::max(1.0, static_cast<double>(std::lround(lineWidth))) / 2;
    const double pixelsX = std::max(viewport[2], 1) / 2.0, pixelsY = std::max(viewport[3], 1) / 2.0;
    const GLfloat *m = transform;
    glBegin(GL_TRIANGLES);
    for (const std::vector<int> *polygon : outlined)
        for (size_t k = 0; k < polygon->size(); ++k) {
            const Corner &from = corners[static_cast<size_t>((*polygon)[k])];
            const Corner &to = corners[static_cast<size_t>((*polygon)[(k + 1) % polygon->size()])];
            // The edge on the screen, in pixels.
            const double dx = (m[0] * (to.x - from.x) + m[4] * (to.y - from.y) + m[8] * (to.z - from.z)) * pixelsX;
            const double dy = (m[1] * (to.x - from.x) + m[5] * (to.y - from.y) + m[9] * (to.z - from.z)) * pixelsY;
            const double length = std::sqrt(dx * dx + dy * dy);
            if (length == 0)
                continue;
            // Half the width across it, back in normalised device
            // coordinates, then in the object's.
            const double nx = -dy / length * halfWidth / pixelsX, ny = dx / length * halfWidth / pixelsY;
            const float ox = static_cast<float>(inverse[0] * nx + inverse[3] * ny);
            const float oy = static_cast<float>(inverse[1] * nx + inverse[4] * ny);
            const float oz = static_cast<float>(inverse[2] * nx + inverse[5] * ny);
            Corner band[4] = {from, from, to, to};
            const float sides[4] = {-1, 1, 1, -1};
            for (int c = 0; c < 4; ++c) {
                band[c].x += sides[c] * ox;
                band[c].y += sides[c] * oy;
                band[c].z += sides[c] * oz;
            }
            send(band[0]), send(band[1]), send(band[2]);
            send(band[0]), send(band[2]), send(band[3]);
        }
    glEnd();
}

}  // namespace

void beginStrip(StripKind kind)
{
    stripKind = kind;
    corners.clear();
}

void stripTexCoord(float s, float t)
{
    current.s = s;
    current.t = t;
}

void stripNormal(float x, float y, float z)
{
    current.nx = x;
    current.ny = y;
    current.nz = z;
}

void stripVertex(float x, float y, float z)
{
    current.x = x;
    current.y = y;
    current.z = z;
    corners.push_back(current);
}

void endStrip()
{
    const std::vector<std::vector<int>> all = polygons();
    std::vector<const std::vector<int> *> outlined;
    GLfloat transform[16];
    if (!frontFilled)
        currentTransform(transform);

    glBegin(GL_TRIANGLES);
    for (const std::vector<int> &polygon : all) {
        if (!frontFilled) {
            const double area = screenArea(polygon, transform);
            if (area > 0) {
                outlined.push_back(&polygon);
                continue;
            }
            if (area == 0)
                continue;  // edge-on or degenerate: GL draws nothing either
        }
        for (size_t i = 1; i + 1 < polygon.size(); ++i) {
            send(corners[static_cast<size_t>(polygon[0])]);
            send(corners[static_cast<size_t>(polygon[i])]);
            send(corners[static_cast<size_t>(polygon[i + 1])]);
        }
    }
    glEnd();

    if (!outlined.empty())
        drawEdges(outlined, transform);
    // As after glEnd on the desktop, the last texture coordinate and normal
    // stay current.
}

void setFrontFaces(bool filled, float outlineWidth)
{
    frontFilled = filled;
    lineWidth = outlineWidth;
}

#endif
