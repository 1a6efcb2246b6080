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
    float s, t;          // texture coordinate, when the strip gives one
    float nx, ny, nz;    // normal
    float x, y, z;       // position
    bool textured;
};

StripKind stripKind = STRIP_OF_QUADS;
std::vector<Corner> corners;
Corner current{0, 0, 0, 0, 1, 0, 0, 0, false};
bool frontFilled = true;
float lineWidth = 1.0f;

void send(const Corner &c)
{
    if (c.textured)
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

}  // namespace

void beginStrip(StripKind kind)
{
    stripKind = kind;
    corners.clear();
    current.textured = false;
}

void stripTexCoord(float s, float t)
{
    current.s = s;
    current.t = t;
    current.textured = true;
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

    if (!outlined.empty()) {
        // WebGL draws lines one pixel wide only: a wider outline is the same
        // lines drawn again, each shifted by a pixel on the screen, across
        // the width asked for.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        const int width = std::max(1, static_cast<int>(std::lround(lineWidth)));
        for (int across = 0; across < width; ++across)
            for (int down = 0; down < width; ++down) {
                const double shift = (width - 1) / 2.0;
                glMatrixMode(GL_PROJECTION);
                glPushMatrix();
                GLfloat p[16];
                glGetFloatv(GL_PROJECTION_MATRIX, p);
                glLoadIdentity();
                glTranslatef(static_cast<GLfloat>(2.0 * (across - shift) / std::max(viewport[2], 1)),
                             static_cast<GLfloat>(2.0 * (down - shift) / std::max(viewport[3], 1)), 0.0f);
                glMultMatrixf(p);
                glMatrixMode(GL_MODELVIEW);
                glBegin(GL_LINES);
                for (const std::vector<int> *polygon : outlined)
                    for (size_t i = 0; i < polygon->size(); ++i) {
                        send(corners[static_cast<size_t>((*polygon)[i])]);
                        send(corners[static_cast<size_t>((*polygon)[(i + 1) % polygon->size()])]);
                    }
                glEnd();
                glMatrixMode(GL_PROJECTION);
                glPopMatrix();
                glMatrixMode(GL_MODELVIEW);
            }
    }
    // As after glEnd on the desktop, the last texture coordinate and normal
    // stay current.
}

void setFrontFaces(bool filled, float outlineWidth)
{
    frontFilled = filled;
    lineWidth = outlineWidth;
}

#endif
