// GL's fixed functions as the viewer calls them, kept in WebAssembly: the
// state, the matrix stacks, the checks and their error codes as GL has them,
// and immediate mode recorded into batches that its WebGL side draws
// (webgl.h).
#include <GL/gl.h>

#include "pipeline.h"
#include "platform/shared/line_width.h"

#include <cmath>
#include <cstring>
#include <utility>

using namespace pagegl;

namespace {

constexpr int STACK_DEPTH = 32;  // GL asks for at least 32 modelview and 2 projection matrices

struct Matrix {
    float m[16];
};

const Matrix IDENTITY = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// a x b, column-major.
Matrix multiply(const Matrix &a, const Matrix &b)
{
    Matrix r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

struct Stack {
    Matrix matrices[STACK_DEPTH];
    int top = 0;
    Stack() { matrices[0] = IDENTITY; }
    Matrix &current() { return matrices[top]; }
};

struct State {
    GLenum error = GL_NO_ERROR;

    Stack modelview, projection;
    Stack *stack = &modelview;

    bool inside = false;  // between glBegin and glEnd
    PrimitiveKind kind = QUAD_STRIP;
    uint32_t first = 0;
    float normal[3] = {0, 0, 1};
    float texCoord[2] = {0, 0};

    bool lighting = false, light0 = false, depthTest = false, texture2D = false;
    float lightDiffuse[4] = {1, 1, 1, 1};    // GL_LIGHT0's own default
    float lightPosition[4] = {0, 0, 1, 0};   // eye coordinates
    float lightAmbient[4] = {0, 0, 0, 1};
    float materialAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
    float materialDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float materialEmission[4] = {0, 0, 0, 1};
    float modelAmbient[4] = {0.2f, 0.2f, 0.2f, 1};

    bool frontOutlined = false;
    float lineWidth = 1;
    int viewport[4] = {0, 0, 0, 0};
    bool viewportSet = false;

    int unpackAlignment = 4;
    bool hasImage = false;
    bool minifyNearest = false;  // GL's default, GL_NEAREST_MIPMAP_LINEAR, needs mipmaps this GL never has
    bool magnifyNearest = false;  // GL's default is GL_LINEAR

    // The batch being recorded, over the one kept under its number: while
    // `same`, the vertices and primitives given so far are those kept, and
    // nothing is written; from the first that differs on, they are written
    // over the kept ones.
    Batch *batch = nullptr;
    size_t vertices = 0, primitives = 0;
    bool same = true;
    int batchNumber = 0;
};

State &gl()
{
    static State state;
    return state;
}

void fail(GLenum code)
{
    State &s = gl();
    if (s.error == GL_NO_ERROR)
        s.error = code;
}

// Calls other than vertices, normals and texture coordinates are refused
// between glBegin and glEnd.
bool outside()
{
    if (gl().inside) {
        fail(GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

DrawState drawState()
{
    State &s = gl();
    DrawState d;
    const Matrix &mv = s.modelview.matrices[s.modelview.top];
    const Matrix mvp = multiply(s.projection.matrices[s.projection.top], mv);
    std::memcpy(d.mvp, mvp.m, sizeof d.mvp);
    std::memcpy(d.modelview, mv.m, sizeof d.modelview);

    // Normals go through the inverse transpose of the linear part, and are
    // not normalised afterwards (GL_NORMALIZE is off).
    const float *m = mv.m;
    const double a = m[0], b = m[4], c = m[8], e = m[1], f = m[5], g = m[9], h = m[2], i = m[6], j = m[10];
    const double cof[9] = {f * j - g * i, g * h - e * j, e * i - f * h,   // first row's cofactors
                           c * i - b * j, a * j - c * h, b * h - a * i,   // second row's
                           b * g - c * f, c * e - a * g, a * f - b * e};  // third row's
    const double det = a * cof[0] + b * cof[1] + c * cof[2];
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            d.normalMatrix[col * 3 + row] = det != 0 ? static_cast<float>(cof[row * 3 + col] / det) : 0.0f;

    const float *p = mvp.m;
    const float r0[3] = {p[0], p[4], p[8]}, r1[3] = {p[1], p[5], p[9]};
    d.faceAxis[0] = r0[1] * r1[2] - r0[2] * r1[1];
    d.faceAxis[1] = r0[2] * r1[0] - r0[0] * r1[2];
    d.faceAxis[2] = r0[0] * r1[1] - r0[1] * r1[0];

    d.lighting = s.lighting;
    d.light0 = s.light0;
    const float *lp = s.lightPosition;
    if (lp[3] == 0) {
        const double length = std::sqrt(double(lp[0]) * lp[0] + double(lp[1]) * lp[1] + double(lp[2]) * lp[2]);
        for (int k = 0; k < 3; ++k)
            d.light[k] = length > 0 ? static_cast<float>(lp[k] / length) : 0.0f;
        d.light[3] = 0;
    } else {
        for (int k = 0; k < 3; ++k)
            d.light[k] = lp[k] / lp[3];
        d.light[3] = 1;
    }
    // GL's lighting equation for one light without attenuation or spot:
    // emission + ambient of the model and of the light, times the
    // material's ambient, + the diffuse term for the side facing the light.
    // The material's specular colour is GL's default black, so there is no
    // specular term.
    for (int k = 0; k < 3; ++k) {
        float scene = s.materialEmission[k] + s.materialAmbient[k] * s.modelAmbient[k];
        if (s.light0)
            scene += s.materialAmbient[k] * s.lightAmbient[k];
        d.sceneColour[k] = scene;
        d.diffuse[k] = s.lightDiffuse[k] * s.materialDiffuse[k];
    }
    d.sceneColour[3] = clamp01(s.materialDiffuse[3]);
    d.depthTest = s.depthTest;
    d.textured = s.texture2D && s.hasImage && s.minifyNearest;
    d.frontOutlined = s.frontOutlined;
    d.lineWidth = wholeLineWidth(s.lineWidth);
    if (!s.viewportSet) {
        // GL's first viewport is the whole canvas, as WebGL's is.
        defaultViewport(s.viewport);
        s.viewportSet = true;
    }
    std::memcpy(d.viewport, s.viewport, sizeof d.viewport);
    return d;
}

// Draws what has been collected: before any change of state, and when the
// frame is done.
void flush()
{
    State &s = gl();
    if (!s.batch)
        return;
    Batch &b = *s.batch;
    s.batch = nullptr;
    // Fewer than were kept is a change too.
    const bool changed = !s.same || s.vertices != b.vertices.size() || s.primitives != b.primitives.size();
    b.vertices.resize(s.vertices);
    b.primitives.resize(s.primitives);
    if (s.primitives == 0)
        return;
    drawBatch(s.batchNumber++, changed, drawState());
}

// Leaves the kept batch's items from `from` on to be written over.
template <typename Items>
void diverge(Items &kept, size_t from)
{
    if (kept.size() > from)
        kept.resize(from);
}

// Records one item of the batch into `kept`, of which `n` are recorded so
// far: over the kept frame's item where the two are the same bytes, so that
// an unchanged frame is one pass; from the first difference on, the kept
// items are written over.
template <typename Items, typename Item>
void record(State &s, Items &kept, size_t &n, const Item &item)
{
    if (s.same && n < kept.size() && std::memcmp(&kept[n], &item, sizeof item) == 0) {
        ++n;
        return;
    }
    if (s.same) {
        s.same = false;
        diverge(s.batch->vertices, s.vertices);
        diverge(s.batch->primitives, s.primitives);
    }
    kept.push_back(item);
    ++n;
}

void recordVertex(const Vertex &v)
{
    State &s = gl();
    record(s, s.batch->vertices, s.vertices, v);
}

void recordPrimitive(const Primitive &p)
{
    State &s = gl();
    record(s, s.batch->primitives, s.primitives, p);
}

// The current matrix, about to change.
Matrix *changing()
{
    if (!outside())
        return nullptr;
    flush();
    return &gl().stack->current();
}

void setCap(GLenum cap, bool on)
{
    if (!outside())
        return;
    State &s = gl();
    bool *flag = nullptr;
    switch (cap) {
    case GL_LIGHTING: flag = &s.lighting; break;
    case GL_LIGHT0: flag = &s.light0; break;
    case GL_DEPTH_TEST: flag = &s.depthTest; break;
    case GL_TEXTURE_2D: flag = &s.texture2D; break;
    default: fail(GL_INVALID_ENUM); return;
    }
    if (*flag != on) {
        flush();
        *flag = on;
    }
}

}  // namespace

extern "C" {

void glBegin(GLenum mode)
{
    if (!outside())
        return;
    State &s = gl();
    switch (mode) {
    case GL_TRIANGLE_STRIP: s.kind = TRIANGLE_STRIP; break;
    case GL_QUAD_STRIP: s.kind = QUAD_STRIP; break;
    default: fail(GL_INVALID_ENUM); return;
    }
    s.inside = true;
    if (!s.batch) {
        s.batch = &keptBatch(s.batchNumber);
        s.vertices = s.primitives = 0;
        s.same = true;
    }
    s.first = static_cast<uint32_t>(s.vertices);
}

void glEnd()
{
    State &s = gl();
    if (!s.inside) {
        fail(GL_INVALID_OPERATION);
        return;
    }
    s.inside = false;
    const uint32_t count = static_cast<uint32_t>(s.vertices) - s.first;
    const uint32_t least = s.kind == QUAD_STRIP ? 4 : 3;
    if (count < least) {
        // Too few for a polygon: GL draws nothing.
        s.vertices = s.first;
        if (!s.same)
            s.batch->vertices.resize(s.first);
        return;
    }
    recordPrimitive(Primitive{s.kind, s.first, count});
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    State &s = gl();
    if (!s.inside)
        return;  // GL leaves a vertex outside glBegin and glEnd undefined
    recordVertex(Vertex{x, y, z, s.normal[0], s.normal[1], s.normal[2], s.texCoord[0], s.texCoord[1]});
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z)
{
    State &s = gl();
    s.normal[0] = x;
    s.normal[1] = y;
    s.normal[2] = z;
}

void glTexCoord2f(GLfloat u, GLfloat v)
{
    State &s = gl();
    s.texCoord[0] = u;
    s.texCoord[1] = v;
}

void glMatrixMode(GLenum mode)
{
    if (!outside())
        return;
    State &s = gl();
    switch (mode) {
    case GL_MODELVIEW: s.stack = &s.modelview; break;
    case GL_PROJECTION: s.stack = &s.projection; break;
    default: fail(GL_INVALID_ENUM); break;
    }
}

void glLoadIdentity()
{
    if (Matrix *m = changing())
        *m = IDENTITY;
}

void glPushMatrix()
{
    if (!outside())
        return;
    Stack &stack = *gl().stack;
    if (stack.top + 1 >= STACK_DEPTH) {
        fail(GL_STACK_OVERFLOW);
        return;
    }
    stack.matrices[stack.top + 1] = stack.matrices[stack.top];
    ++stack.top;
}

void glPopMatrix()
{
    if (!outside())
        return;
    Stack &stack = *gl().stack;
    if (stack.top == 0) {
        fail(GL_STACK_UNDERFLOW);
        return;
    }
    flush();
    --stack.top;
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    Matrix *m = changing();
    if (!m)
        return;
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (length == 0)
        return;  // no axis: the matrix stays as it is
    const double radians = angle * 3.14159265358979323846 / 180;
    const double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    const double ux = x / length, uy = y / length, uz = z / length;
    Matrix r = IDENTITY;
    r.m[0] = float(ux * ux * t + c);
    r.m[1] = float(uy * ux * t + uz * s);
    r.m[2] = float(uz * ux * t - uy * s);
    r.m[4] = float(ux * uy * t - uz * s);
    r.m[5] = float(uy * uy * t + c);
    r.m[6] = float(uz * uy * t + ux * s);
    r.m[8] = float(ux * uz * t + uy * s);
    r.m[9] = float(uy * uz * t - ux * s);
    r.m[10] = float(uz * uz * t + c);
    *m = multiply(*m, r);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)
{
    if (!outside())
        return;
    if (left == right || bottom == top || zNear == zFar) {
        fail(GL_INVALID_VALUE);
        return;
    }
    Matrix *m = changing();
    Matrix o = IDENTITY;
    o.m[0] = float(2 / (right - left));
    o.m[5] = float(2 / (top - bottom));
    o.m[10] = float(-2 / (zFar - zNear));
    o.m[12] = float(-(right + left) / (right - left));
    o.m[13] = float(-(top + bottom) / (top - bottom));
    o.m[14] = float(-(zFar + zNear) / (zFar - zNear));
    *m = multiply(*m, o);
}

void glEnable(GLenum cap) { setCap(cap, true); }
void glDisable(GLenum cap) { setCap(cap, false); }

void glLightfv(GLenum light, GLenum pname, const GLfloat *params)
{
    if (!outside())
        return;
    if (light != GL_LIGHT0 || (pname != GL_DIFFUSE && pname != GL_POSITION)) {
        fail(GL_INVALID_ENUM);
        return;
    }
    flush();
    State &s = gl();
    if (pname == GL_DIFFUSE) {
        std::memcpy(s.lightDiffuse, params, sizeof s.lightDiffuse);
        return;
    }
    // The position goes through the modelview matrix current now, and stays
    // in eye coordinates whatever the matrix does later.
    const float *m = s.modelview.current().m;
    for (int row = 0; row < 4; ++row)
        s.lightPosition[row] = m[row] * params[0] + m[4 + row] * params[1] + m[8 + row] * params[2] + m[12 + row] * params[3];
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat *params)
{
    // GL also takes materials between glBegin and glEnd; this GL, whose
    // viewer sets its material once, only outside them.
    if (!outside())
        return;
    if (face != GL_FRONT || pname != GL_DIFFUSE) {
        fail(GL_INVALID_ENUM);
        return;
    }
    flush();
    State &s = gl();
    std::memcpy(s.materialDiffuse, params, sizeof s.materialDiffuse);
}

void glPolygonMode(GLenum face, GLenum mode)
{
    if (!outside())
        return;
    if (face != GL_FRONT || (mode != GL_FILL && mode != GL_LINE)) {
        fail(GL_INVALID_ENUM);
        return;
    }
    State &s = gl();
    if (s.frontOutlined != (mode == GL_LINE)) {
        flush();
        s.frontOutlined = mode == GL_LINE;
    }
}

void glLineWidth(GLfloat width)
{
    if (!outside())
        return;
    if (!(width > 0)) {
        fail(GL_INVALID_VALUE);
        return;
    }
    State &s = gl();
    if (s.lineWidth != width) {
        flush();
        s.lineWidth = width;
    }
}

void glPixelStorei(GLenum pname, GLint param)
{
    if (!outside())
        return;
    if (pname != GL_UNPACK_ALIGNMENT) {
        fail(GL_INVALID_ENUM);
        return;
    }
    if (param != 1 && param != 2 && param != 4 && param != 8) {
        fail(GL_INVALID_VALUE);
        return;
    }
    gl().unpackAlignment = param;
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid *pixels)
{
    if (!outside())
        return;
    if (target != GL_TEXTURE_2D || format != GL_RGB || type != GL_UNSIGNED_BYTE) {
        fail(GL_INVALID_ENUM);
        return;
    }
    if (level < 0 || (internalFormat != 3 && internalFormat != GL_RGB) || border != 0 || width < 0 ||
        height < 0 || width > maxTextureSize() || height > maxTextureSize()) {
        fail(GL_INVALID_VALUE);
        return;
    }
    if (level > 0)
        return;  // a mipmap level: without mipmap filters GL never reads it
    flush();
    State &s = gl();
    setTextureImage(width, height, s.unpackAlignment, pixels);
    s.hasImage = width > 0 && height > 0;
}

void glTexParameterf(GLenum target, GLenum pname, GLfloat param)
{
    if (!outside())
        return;
    const bool known = pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T ||
                       pname == GL_TEXTURE_MAG_FILTER || pname == GL_TEXTURE_MIN_FILTER;
    const bool wrap = pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T;
    // GL's default wrapping is GL_REPEAT, the only one in this GL, and
    // GL_NEAREST the only filter.
    if (target != GL_TEXTURE_2D || !known || param != static_cast<GLfloat>(wrap ? GL_REPEAT : GL_NEAREST)) {
        fail(GL_INVALID_ENUM);
        return;
    }
    if (wrap)
        return;
    flush();
    State &s = gl();
    if (pname == GL_TEXTURE_MIN_FILTER) {
        s.minifyNearest = true;
    } else {
        s.magnifyNearest = true;
        setTextureFilters(true);
    }
}

void glClear(GLbitfield mask)
{
    if (!outside())
        return;
    if (mask & ~static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)) {
        fail(GL_INVALID_VALUE);
        return;
    }
    flush();
    State &s = gl();
    s.batchNumber = 0;
    clearBuffers((mask & GL_COLOR_BUFFER_BIT) != 0, (mask & GL_DEPTH_BUFFER_BIT) != 0);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (!outside())
        return;
    if (width < 0 || height < 0) {
        fail(GL_INVALID_VALUE);
        return;
    }
    flush();
    State &s = gl();
    s.viewport[0] = x;
    s.viewport[1] = y;
    s.viewport[2] = width;
    s.viewport[3] = height;
    s.viewportSet = true;
}

// Also called by the page when it shows the frame (platform/web), as a
// buffer swap flushes GL.
__attribute__((used)) void glFlush()
{
    if (!outside())
        return;
    flush();
}

// The bytes in the page's live WebGL buffers, for the page's diagnostics
// (window.terre.bufferBytes).
__attribute__((used)) double terre_glBufferBytes()
{
    return bufferBytes();
}

__attribute__((used)) void terre_glContextRestored()
{
    // GL's own state is all here and stays as it was; only what WebGL held
    // is made again, and the next frame tells it the state anew.
    contextRestored();
}

GLenum glGetError()
{
    State &s = gl();
    if (s.inside) {
        fail(GL_INVALID_OPERATION);
        return GL_NO_ERROR;
    }
    const GLenum error = s.error;
    s.error = GL_NO_ERROR;
    return error;
}

}  // extern "C"
