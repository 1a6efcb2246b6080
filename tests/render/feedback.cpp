#include "feedback.h"

#include <GL/gl.h>

#include <vector>

namespace {

// GL_3D_COLOR_TEXTURE in RGBA mode: x, y, z, then r, g, b, a, then s, t, r, q.
constexpr int FLOATS_PER_VERTEX = 11;

// Window depth in [0, 1] back to the object z that glOrtho(-BOX, BOX) took in.
float objectZ(float windowZ) { return FEEDBACK_BOX * (1.0f - 2.0f * windowZ); }

}  // namespace

int Feedback::triangleCount() const
{
    int count = 0;
    for (const auto &polygon : polygons)
        count += static_cast<int>(polygon.size()) - 2;
    return count;
}

Feedback feedbackOf(const std::function<void()> &draw, int maxVertices)
{
    Feedback result;
    // Each vertex comes back once per triangle that uses it, each triangle
    // with a token and a count: a generous bound for a mesh of quads.
    std::vector<GLfloat> buffer(static_cast<size_t>(maxVertices) * 4 * (FLOATS_PER_VERTEX + 1) + 64);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int box = static_cast<int>(FEEDBACK_BOX);
    glViewport(-box, -box, 2 * box, 2 * box);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-FEEDBACK_BOX, FEEDBACK_BOX, -FEEDBACK_BOX, FEEDBACK_BOX, -FEEDBACK_BOX, FEEDBACK_BOX);
    glMatrixMode(GL_MODELVIEW);

    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    if (used < 0) {
        result.problem = "the feedback buffer overflowed";
        return result;
    }
    for (GLint i = 0; i < used;) {
        const GLint token = static_cast<GLint>(buffer[i++]);
        if (token != GL_POLYGON_TOKEN) {
            result.problem = "feedback held token " + std::to_string(token) + " where only polygons were expected";
            return result;
        }
        const GLint count = static_cast<GLint>(buffer[i++]);
        std::vector<FeedbackVertex> polygon;
        for (GLint v = 0; v < count; ++v, i += FLOATS_PER_VERTEX) {
            const GLfloat *f = &buffer[i];
            polygon.push_back(FeedbackVertex{f[0], f[1], objectZ(f[2]), f[7], f[8], f[3], f[4], f[5]});
        }
        result.polygons.push_back(polygon);
    }
    return result;
}
