// The page's GL with its WebGL side (platform/web/gl/, but for its
// context's own file) against a stand-in for WebGL made here: buffers that
// hold their bytes,
// and draws that read their indices and attributes back as WebGL would,
// refusing what WebGL refuses (32-bit indices without
// OES_element_index_uint, an attribute read past its buffer's end). The
// viewer's own mesh is drawn through it: every triangle and every edge is
// drawn, from buffers in proportion to the batch, given back when it is no
// longer drawn; with OES_standard_derivatives, the outlines from the
// polygons' own vertices, each vertex told its place in its polygon. The
// stand-in also keeps the float uniforms that each draw is made with (the
// outlines' widths), can refuse to link a program whose shaders hold a
// given text, and records what the GL forgets of a lost context.

#include "render/sphere_mesh.h"

#include "platform/web/gl/webgl.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The page's GL under its own names (platform/web/gl/include/GL/gl.h).
extern "C" {
void terre_glBegin(GLenum mode);
void terre_glEnd(void);
void terre_glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void terre_glNormal3f(GLfloat x, GLfloat y, GLfloat z);
void terre_glPolygonMode(GLenum face, GLenum mode);
void terre_glLineWidth(GLfloat width);
void terre_glClear(GLbitfield mask);
void terre_glFlush(void);
GLenum terre_glGetError(void);
}

namespace {

constexpr GLenum GL_FRONT_FACE_ = 0x0404;  // GL_FRONT, which GLES names too
constexpr GLenum GL_LINE_ = 0x1B01;
constexpr GLenum GL_FILL_ = 0x1B02;
constexpr GLenum GL_QUAD_STRIP_ = 0x0008;

using Position = std::array<float, 3>;
using Place = std::array<uint8_t, 4>;

struct Pointer {
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
    size_t offset = 0;
    GLuint buffer = 0;
    bool enabled = false;
};

// The float uniforms that a draw is made with, by name.
using Floats = std::map<std::string, std::vector<float>>;

struct Draw {
    GLuint program;
    GLenum type;
    GLsizei count;
    unsigned reach;                        // the highest index, plus one
    std::vector<Position> positions;  // of each index, from attribute 0
    std::vector<Place> places;        // of each index, from attribute 3 where it is 4 bytes
    Floats floats;
};

// The stand-in's state.
struct Fake {
    bool offersBigIndices = true;
    bool bigIndicesEnabled = false;
    bool offersDerivatives = false;
    bool derivativesEnabled = false;
    std::map<GLuint, std::vector<unsigned char>> buffers;
    GLuint next = 1, array = 0, element = 0, program = 0;
    Pointer pointers[8];
    std::vector<Draw> draws;
    std::vector<std::string> refused;
    size_t uploaded = 0;  // bytes handed to bufferData and bufferSubData
    // Shaders whose source holds this do not link (nothing when empty).
    std::string failsToLink;
    std::map<GLuint, std::string> shaderSources, programSources;  // a program's: its shaders'
    std::set<GLuint> programs, textures;  // those made (programs: and not deleted)
    std::map<GLuint, Floats> uniforms;  // each program's float uniforms, by name
    // Objects of a lost context that the GL forgot, and those it deleted.
    std::vector<GLuint> forgotten, deleted;
};
Fake fake;

size_t liveBytes()
{
    size_t sum = 0;
    for (const auto &b : fake.buffers)
        sum += b.second.size();
    return sum;
}

size_t typeSize(GLenum type)
{
    return type == GL_FLOAT || type == GL_UNSIGNED_INT ? 4 : type == GL_SHORT || type == GL_UNSIGNED_SHORT ? 2 : 1;
}

}  // namespace

namespace pagegl {

void forgetLostObjects(const std::vector<GLuint> &buffers, const std::vector<GLuint> &programs, GLuint texture)
{
    for (const std::vector<GLuint> *ids : {&buffers, &programs})
        fake.forgotten.insert(fake.forgotten.end(), ids->begin(), ids->end());
    if (texture)
        fake.forgotten.push_back(texture);
}

bool enableExtension(const char *name)
{
    if (std::strcmp(name, "OES_standard_derivatives") == 0 && fake.offersDerivatives)
        return fake.derivativesEnabled = true;
    if (std::strcmp(name, "OES_element_index_uint") != 0 || !fake.offersBigIndices)
        return false;
    fake.bigIndicesEnabled = true;
    return true;
}

}  // namespace pagegl

extern "C" {

// Shaders and programs: all compile, and all link but those whose source
// holds `failsToLink`. A uniform's location is its name's place in the
// list of names asked for.
std::vector<std::string> uniformNames;
GLuint glCreateShader(GLenum) { return fake.next++; }
void glShaderSource(GLuint shader, GLsizei count, const GLchar *const *parts, const GLint *)
{
    for (GLsizei i = 0; i < count; ++i)
        fake.shaderSources[shader] += parts[i];
}
void glCompileShader(GLuint) {}
void glGetShaderiv(GLuint, GLenum, GLint *params) { *params = 1; }
void glGetShaderInfoLog(GLuint, GLsizei, GLsizei *, GLchar *log) { log[0] = 0; }
GLuint glCreateProgram(void)
{
    fake.programs.insert(fake.next);
    return fake.next++;
}
void glAttachShader(GLuint program, GLuint shader) { fake.programSources[program] += fake.shaderSources[shader]; }
void glBindAttribLocation(GLuint, GLuint, const GLchar *) {}
void glLinkProgram(GLuint) {}
void glDeleteShader(GLuint) {}
void glDeleteProgram(GLuint program)
{
    fake.programs.erase(program);
    fake.deleted.push_back(program);
}
void glGetProgramiv(GLuint program, GLenum, GLint *params)
{
    *params = fake.failsToLink.empty() || fake.programSources[program].find(fake.failsToLink) == std::string::npos;
}
void glGetProgramInfoLog(GLuint, GLsizei, GLsizei *, GLchar *log) { std::strcpy(log, "refused by the test"); }
GLint glGetUniformLocation(GLuint, const GLchar *name)
{
    const auto at = std::find(uniformNames.begin(), uniformNames.end(), name);
    if (at == uniformNames.end())
        uniformNames.push_back(name);
    return static_cast<GLint>(std::find(uniformNames.begin(), uniformNames.end(), name) - uniformNames.begin());
}
void glUseProgram(GLuint program) { fake.program = program; }
void uniform(GLint location, std::vector<float> values)
{
    if (location >= 0 && static_cast<size_t>(location) < uniformNames.size())
        fake.uniforms[fake.program][uniformNames[static_cast<size_t>(location)]] = std::move(values);
}
void glUniform1i(GLint, GLint) {}
void glUniform1f(GLint location, GLfloat v) { uniform(location, {v}); }
void glUniform2f(GLint location, GLfloat a, GLfloat b) { uniform(location, {a, b}); }
void glUniform3fv(GLint, GLsizei, const GLfloat *) {}
void glUniform4fv(GLint, GLsizei, const GLfloat *) {}
void glUniformMatrix3fv(GLint, GLsizei, GLboolean, const GLfloat *) {}
void glUniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat *) {}

// Textures and state: nothing to keep.
void glGenTextures(GLsizei, GLuint *textures)
{
    *textures = fake.next++;
    fake.textures.insert(*textures);
}
void glBindTexture(GLenum, GLuint) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *) {}
void glPixelStorei(GLenum, GLint) {}
void glCullFace(GLenum) {}
void glEnable(GLenum) {}
void glDisable(GLenum) {}
void glViewport(GLint, GLint, GLsizei, GLsizei) {}
void glClear(GLbitfield) {}
void glGetIntegerv(GLenum pname, GLint *params)
{
    if (pname == GL_MAX_TEXTURE_SIZE) {
        *params = 4096;
    } else if (pname == GL_VIEWPORT) {
        const GLint viewport[4] = {0, 0, 260, 260};
        std::memcpy(params, viewport, sizeof viewport);
    }
}

// Buffers, with their bytes.
void glGenBuffers(GLsizei n, GLuint *buffers)
{
    for (GLsizei i = 0; i < n; ++i) {
        buffers[i] = fake.next++;
        fake.buffers[buffers[i]];
    }
}
void glDeleteBuffers(GLsizei n, const GLuint *buffers)
{
    for (GLsizei i = 0; i < n; ++i) {
        fake.buffers.erase(buffers[i]);
        fake.deleted.push_back(buffers[i]);
    }
}
void glBindBuffer(GLenum target, GLuint buffer) { (target == GL_ARRAY_BUFFER ? fake.array : fake.element) = buffer; }
void glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum)
{
    std::vector<unsigned char> &b = fake.buffers.at(target == GL_ARRAY_BUFFER ? fake.array : fake.element);
    b.assign(static_cast<size_t>(size), 0);
    fake.uploaded += data ? static_cast<size_t>(size) : 0;
    if (data)
        std::memcpy(b.data(), data, static_cast<size_t>(size));
}
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void *data)
{
    std::vector<unsigned char> &b = fake.buffers.at(target == GL_ARRAY_BUFFER ? fake.array : fake.element);
    if (offset < 0 || static_cast<size_t>(offset + size) > b.size()) {
        fake.refused.push_back("bufferSubData past the buffer's end");
        return;
    }
    std::memcpy(b.data() + offset, data, static_cast<size_t>(size));
    fake.uploaded += static_cast<size_t>(size);
}

void glEnableVertexAttribArray(GLuint index) { fake.pointers[index].enabled = true; }
void glDisableVertexAttribArray(GLuint index) { fake.pointers[index].enabled = false; }
void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean, GLsizei stride, const void *pointer)
{
    fake.pointers[index] = Pointer{size, type, stride, reinterpret_cast<size_t>(pointer), fake.array,
                                   fake.pointers[index].enabled};
}

// A draw as WebGL checks it, with the positions it reads.
void glDrawElements(GLenum, GLsizei count, GLenum type, const void *indices)
{
    if (type == GL_UNSIGNED_INT && !fake.bigIndicesEnabled) {
        fake.refused.push_back("32-bit indices without OES_element_index_uint");
        return;
    }
    const std::vector<unsigned char> &e = fake.buffers.at(fake.element);
    const size_t offset = reinterpret_cast<size_t>(indices), size = typeSize(type);
    if (offset + static_cast<size_t>(count) * size > e.size()) {
        fake.refused.push_back("indices past the index buffer's end");
        return;
    }
    Draw draw{fake.program, type, count, 0, {}, {}, fake.uniforms[fake.program]};
    for (GLsizei i = 0; i < count; ++i) {
        unsigned index = 0;
        if (type == GL_UNSIGNED_INT) {
            uint32_t v;
            std::memcpy(&v, e.data() + offset + 4 * static_cast<size_t>(i), 4);
            index = v;
        } else {
            uint16_t v;
            std::memcpy(&v, e.data() + offset + 2 * static_cast<size_t>(i), 2);
            index = v;
        }
        draw.reach = std::max(draw.reach, index + 1);
        for (const Pointer &p : fake.pointers) {
            if (!p.enabled)
                continue;
            const size_t stride = p.stride ? static_cast<size_t>(p.stride) : p.size * typeSize(p.type);
            if (p.offset + index * stride + p.size * typeSize(p.type) > fake.buffers.at(p.buffer).size()) {
                fake.refused.push_back("an attribute read past its buffer's end");
                return;
            }
        }
        const Pointer &p = fake.pointers[0];
        Position position;
        std::memcpy(position.data(), fake.buffers.at(p.buffer).data() + p.offset + index * static_cast<size_t>(p.stride),
                    sizeof position);
        draw.positions.push_back(position);
        const Pointer &q = fake.pointers[3];
        if (q.enabled && q.type == GL_UNSIGNED_BYTE && q.size == 4) {
            Place place;
            std::memcpy(place.data(), fake.buffers.at(q.buffer).data() + q.offset + index * static_cast<size_t>(q.stride),
                        sizeof place);
            draw.places.push_back(place);
        }
    }
    fake.draws.push_back(std::move(draw));
}

}  // extern "C"

namespace {

// A frame of the viewer's mesh at `detail`, filled or outlined, through the
// page's GL; the stand-in's draws of it.
void drawMesh(int detail, bool outlined, float lineWidth = 1)
{
    fake.draws.clear();
    terre_glLineWidth(lineWidth);
    terre_glClear(GL_COLOR_BUFFER_BIT);
    terre_glPolygonMode(GL_FRONT_FACE_, outlined ? GL_LINE_ : GL_FILL_);
    drawTexturedSphere(4, detail, detail);
    terre_glPolygonMode(GL_FRONT_FACE_, GL_FILL_);
    terre_glFlush();
}

using Triangle = std::array<Position, 3>;
using Edge = std::pair<Position, Position>;

Edge edgeOf(Position a, Position b)
{
    return a < b ? Edge{a, b} : Edge{b, a};
}

// What the kept batch holds, as GL draws it: its polygons' triangles and
// their edges (those of some length).
void expected(std::multiset<Triangle> &triangles, std::set<Edge> &edges)
{
    const pagegl::Batch &b = pagegl::keptBatch(0);
    for (const pagegl::Primitive &p : b.primitives) {
        for (uint32_t a = p.first; a + 3 < p.first + p.count; a += 2) {
            const uint32_t c[4] = {a, a + 1, a + 3, a + 2};
            Position q[4];
            for (int k = 0; k < 4; ++k)
                q[k] = {b.vertices[c[k]].x, b.vertices[c[k]].y, b.vertices[c[k]].z};
            triangles.insert(Triangle{q[0], q[1], q[2]});
            triangles.insert(Triangle{q[0], q[2], q[3]});
            for (int k = 0; k < 4; ++k)
                if (q[k] != q[(k + 1) % 4])
                    edges.insert(edgeOf(q[k], q[(k + 1) % 4]));
        }
    }
}

class PageWebGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = Fake();
        pagegl::contextRestored();
        while (terre_glGetError() != GL_NO_ERROR) {
        }
    }
};

// The mesh at detail 300 (180,600 vertices), with and without
// OES_element_index_uint: every triangle that GL draws and every edge of
// every polygon drawn, each edge once however many polygons it bounds, none
// of them refused by WebGL; without the extension, in draws that each
// reach fewer than 65,536 vertices.
TEST_F(PageWebGlTest, DrawsEveryTriangleAndEdgeWithOrWithoutBigIndices)
{
    for (const bool offered : {true, false}) {
        const char *which = offered ? "with OES_element_index_uint" : "without OES_element_index_uint";
        fake = Fake();
        fake.offersBigIndices = offered;
        pagegl::contextRestored();
        drawMesh(300, true);
        EXPECT_EQ(fake.bigIndicesEnabled, offered) << which;
        EXPECT_TRUE(fake.refused.empty()) << which << ": " << fake.refused.front();
        std::multiset<Triangle> triangles, wanted;
        std::set<Edge> edges, wantedEdges;
        expected(wanted, wantedEdges);
        size_t bands = 0, fillDraws = 0;
        const GLuint fill = fake.draws.empty() ? 0 : fake.draws.front().program;
        for (const Draw &d : fake.draws) {
            EXPECT_TRUE(offered || d.reach <= 65536u) << which << ": a draw reaches " << d.reach << " vertices";
            EXPECT_EQ(d.type == GL_UNSIGNED_INT, offered && d.program == fill) << which;
            if (d.program == fill) {
                ++fillDraws;
                for (size_t i = 0; i + 2 < d.positions.size(); i += 3)
                    triangles.insert(Triangle{d.positions[i], d.positions[i + 1], d.positions[i + 2]});
            } else {
                // Two triangles a band, the first from one end to the other.
                for (size_t i = 0; i + 5 < d.positions.size(); i += 6, ++bands)
                    edges.insert(edgeOf(d.positions[i], d.positions[i + 2]));
            }
        }
        EXPECT_TRUE(offered ? fillDraws == 1 : fillDraws >= 3) << which << ": " << fillDraws << " draws filled";
        EXPECT_EQ(triangles.size(), 2u * 300 * 300) << which;
        EXPECT_TRUE(triangles == wanted) << which << ": the triangles drawn are not the polygons'";
        EXPECT_TRUE(edges == wantedEdges) << which << ": " << edges.size() << " edges drawn of "
                                         << wantedEdges.size();
        // The edges across each strip are each drawn once, not once for each
        // of their two polygons: at most three bands a quad.
        EXPECT_LE(bands, 3u * 300 * 300 + 300) << which;
        EXPECT_EQ(pagegl::bufferBytes(), static_cast<double>(liveBytes())) << which;
    }
}

// The buffers' bytes follow what is drawn: the outlines' go when they are no
// longer drawn and the mesh's shrink with it, to what they were at detail
// 72 at first, on every climb to detail 600 and back; a frame that has not
// changed uploads nothing.
TEST_F(PageWebGlTest, GivesBuffersBackWhenLessIsDrawn)
{
    drawMesh(72, false);
    const size_t filled = liveBytes();
    drawMesh(72, true);
    const size_t outlined = liveBytes();
    EXPECT_GT(outlined, filled);
    fake.uploaded = 0;
    drawMesh(72, true);
    EXPECT_EQ(fake.uploaded, 0u) << "the same frame again";
    // The bands, about 3 a quad of 44 bytes a corner, and the mesh's
    // vertices and indices: well under a kilobyte a quad.
    EXPECT_LT(outlined, 72u * 72 * 800);
    for (int cycle = 0; cycle < 2; ++cycle) {
        drawMesh(600, true);
        const size_t high = liveBytes();
        EXPECT_GT(high, 60 * outlined) << "cycle " << cycle;
        EXPECT_LT(high, 600u * 600 * 800) << "cycle " << cycle;
        drawMesh(72, true);
        EXPECT_EQ(liveBytes(), outlined) << "cycle " << cycle;
        drawMesh(72, false);
        EXPECT_EQ(liveBytes(), filled) << "cycle " << cycle;
        EXPECT_EQ(pagegl::bufferBytes(), static_cast<double>(liveBytes())) << "cycle " << cycle;
    }
    EXPECT_TRUE(fake.refused.empty()) << fake.refused.front();
}

// With OES_standard_derivatives, the mesh at detail 300, with and without
// OES_element_index_uint: the outlines are the filled triangles drawn again
// by a program of their own, from the same vertex and index buffers, with
// four bytes a vertex more, built once, and none when the outlines go. Each
// quad's corners are (column parity, side), so that its four edges, and not
// its diagonal, are where a coordinate stays at 0 or 1; the bands at the
// poles, whose quads are triangles, have every side of them marked.
TEST_F(PageWebGlTest, OutlinesFromThePolygonsOwnVerticesWithDerivatives)
{
    for (const bool offered : {true, false}) {
        const char *which = offered ? "with OES_element_index_uint" : "without OES_element_index_uint";
        fake = Fake();
        fake.offersBigIndices = offered;
        fake.offersDerivatives = true;
        pagegl::contextRestored();
        EXPECT_TRUE(fake.derivativesEnabled) << which;
        drawMesh(300, false);
        const size_t filled = liveBytes();
        drawMesh(300, true);
        ASSERT_TRUE(fake.refused.empty()) << which << ": " << fake.refused.front();
        const size_t vertices = pagegl::keptBatch(0).vertices.size();
        EXPECT_EQ(liveBytes(), filled + 4 * vertices) << which;
        EXPECT_EQ(pagegl::bufferBytes(), static_cast<double>(liveBytes())) << which;

        std::multiset<Triangle> wanted, outlinedTriangles, filledTriangles;
        std::set<Edge> wantedEdges, edges, diagonals;
        expected(wanted, wantedEdges);
        const GLuint fill = fake.draws.front().program;
        for (const Draw &d : fake.draws) {
            EXPECT_TRUE(offered || d.reach <= 65536u) << which << ": a draw reaches " << d.reach << " vertices";
            if (d.program == fill) {
                EXPECT_TRUE(d.places.empty()) << which << ": the filled faces read the places";
                for (size_t i = 0; i + 2 < d.positions.size(); i += 3)
                    filledTriangles.insert(Triangle{d.positions[i], d.positions[i + 1], d.positions[i + 2]});
                continue;
            }
            ASSERT_EQ(d.places.size(), d.positions.size()) << which;
            for (size_t i = 0; i + 2 < d.positions.size(); i += 3) {
                outlinedTriangles.insert(Triangle{d.positions[i], d.positions[i + 1], d.positions[i + 2]});
                for (int k = 0; k < 3; ++k) {
                    const Place &a = d.places[i + k], &b = d.places[i + (k + 1) % 3];
                    EXPECT_EQ(a[3], b[3]) << which << ": a triangle with corners of a quad and of a triangle";
                    for (const Place &p : {a, b})
                        EXPECT_TRUE(p[3] == 255 ? p[0] + p[1] + p[2] == 255
                                                : (p[0] == 0 || p[0] == 255) && (p[1] == 0 || p[1] == 255) && p[2] == 0)
                            << which;
                    const Position &from = d.positions[i + k], &to = d.positions[i + (k + 1) % 3];
                    if (from == to)
                        continue;
                    // A quad's edge: u or v the same at both ends; a
                    // triangle's: a corner's weight 0 at both.
                    const bool edge = a[3] == 255 ? (a[0] | b[0]) == 0 || (a[1] | b[1]) == 0 || (a[2] | b[2]) == 0
                                                  : a[0] == b[0] || a[1] == b[1];
                    (edge ? edges : diagonals).insert(edgeOf(from, to));
                }
            }
        }
        EXPECT_TRUE(filledTriangles == wanted) << which;
        EXPECT_TRUE(outlinedTriangles == wanted) << which << ": the outlines are not drawn from the polygons";
        // Every edge marked; and more: each quad at a pole, a triangle, has
        // its diagonal marked, which runs along its side from the pole to a
        // float step.
        EXPECT_TRUE(std::includes(edges.begin(), edges.end(), wantedEdges.begin(), wantedEdges.end()))
            << which << ": an edge left unmarked";
        EXPECT_EQ(edges.size(), wantedEdges.size() + 2 * 300) << which;
        for (const Edge &e : diagonals)
            EXPECT_EQ(wantedEdges.count(e), 0u) << which << ": an edge taken for a diagonal";
        // The bands at the poles are fans of triangles, all of whose sides
        // are edges (their rail at the pole is a float step long).
        EXPECT_EQ(diagonals.size(), 300u * 298) << which << ": one diagonal a quad, but at the poles";

        fake.uploaded = 0;
        drawMesh(300, true);
        EXPECT_EQ(fake.uploaded, 0u) << which << ": the same frame again";
        drawMesh(300, false);
        EXPECT_EQ(liveBytes(), filled) << which << ": the places kept with the outlines off";
    }
}

// A triangle strip's vertices are the corners of their triangles in turn:
// every triangle has one of each, so that its three edges are where one of
// them is 0; and a quad strip after it in the same batch counts its corners
// from its own first vertex. (A batch of fewer than 4,096 vertices keeps
// its bands: the strip is long enough to be past that.)
TEST_F(PageWebGlTest, TellsEachVertexItsCornerOfATriangleStripAndOfAQuadStrip)
{
    fake.offersDerivatives = true;
    pagegl::contextRestored();
    fake.draws.clear();
    terre_glClear(GL_COLOR_BUFFER_BIT);
    terre_glPolygonMode(GL_FRONT_FACE_, GL_LINE_);
    terre_glNormal3f(0, 0, 1);
    terre_glBegin(GL_TRIANGLE_STRIP);
    constexpr int STRIP = 4100;
    for (int k = 0; k < STRIP; ++k)
        terre_glVertex3f(0.1f * static_cast<float>(k / 2), 0.1f * static_cast<float>(k % 2), 0);
    terre_glEnd();
    terre_glBegin(GL_QUAD_STRIP_);
    for (int k = 0; k < 6; ++k)
        terre_glVertex3f(0.1f * static_cast<float>(k / 2), 0.5f + 0.1f * static_cast<float>(k % 2), 0);
    terre_glEnd();
    terre_glFlush();
    ASSERT_TRUE(fake.refused.empty()) << fake.refused.front();
    ASSERT_EQ(fake.draws.size(), 2u);
    const Draw &d = fake.draws.back();
    const size_t triangles = STRIP - 2;
    ASSERT_EQ(d.places.size(), 3 * (triangles + 2 * 2));
    for (size_t t = 0; t < triangles; ++t) {
        std::set<Place> corners(d.places.begin() + static_cast<long>(3 * t), d.places.begin() + static_cast<long>(3 * t + 3));
        EXPECT_TRUE((corners == std::set<Place>{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}})) << "triangle " << t;
    }
    // The quad strip's first quad, from its own vertex 0: (0, 0), (0, 1), (1, 1), (1, 0).
    const long quads = static_cast<long>(3 * triangles);
    std::set<Place> first(d.places.begin() + quads, d.places.begin() + quads + 6);
    EXPECT_TRUE((first == std::set<Place>{{0, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 0, 0}, {255, 0, 0, 0}}));
    std::set<Place> second(d.places.begin() + quads + 6, d.places.begin() + quads + 12);
    EXPECT_TRUE((second == first)) << "the second quad's corners";
}

// The outlines' width as WebGL is handed it, on both ways of drawing them,
// for widths that GL rounds up, down and to 1: the bands' whole width; from
// the polygons, half of it on either side of an edge, the front faces'
// inner half and the back faces grown by the outer half past a silhouette;
// and no growth without the outlines.
TEST_F(PageWebGlTest, HandsWebGlTheOutlinesWidthInWholePixels)
{
    const struct {
        float given, drawn;
    } widths[] = {{0.25f, 1}, {1, 1}, {1.4f, 1}, {1.5f, 2}, {2, 2}, {2.5f, 3}, {3, 3}, {4.2f, 4}};
    for (const bool fromPolygons : {false, true}) {
        fake = Fake();
        fake.offersDerivatives = fromPolygons;
        pagegl::contextRestored();
        // At detail 20 (840 vertices) the outlines are bands even with
        // derivatives; at 72 they come from the polygons.
        const int detail = fromPolygons ? 72 : 20;
        for (const auto &w : widths) {
            const std::string which = std::string(fromPolygons ? "from the polygons" : "bands") + ", width " +
                                      std::to_string(w.given);
            drawMesh(detail, true, w.given);
            ASSERT_TRUE(fake.refused.empty()) << which << ": " << fake.refused.front();
            ASSERT_GE(fake.draws.size(), 2u) << which;
            const GLuint fill = fake.draws.front().program;
            size_t outlines = 0;
            for (const Draw &d : fake.draws) {
                const Floats &f = d.floats;
                if (d.program == fill) {
                    EXPECT_EQ(f.at("u_grow"), std::vector<float>{fromPolygons ? w.drawn / 2 : 0.0f}) << which;
                } else if (fromPolygons) {
                    ++outlines;
                    EXPECT_EQ(f.at("u_halfWidth"), std::vector<float>{w.drawn / 2}) << which;
                } else {
                    ++outlines;
                    EXPECT_EQ(f.at("u_lineWidth"), std::vector<float>{w.drawn}) << which;
                }
            }
            EXPECT_GT(outlines, 0u) << which << ": no outlines drawn";
        }
        drawMesh(detail, false, 3);
        for (const Draw &d : fake.draws)
            EXPECT_EQ(d.floats.at("u_grow"), std::vector<float>{0}) << "filled, width 3";
    }
}

// With OES_standard_derivatives but an outlines' program that does not link,
// the outlines are the bands, every edge of them, and the program that
// failed is given back; the filled faces draw as ever.
TEST_F(PageWebGlTest, OutlinesFallBackToBandsWhenTheirProgramDoesNotLink)
{
    fake.offersDerivatives = true;
    fake.failsToLink = "dFdx";
    testing::internal::CaptureStderr();
    pagegl::contextRestored();
    drawMesh(72, true);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(fake.refused.empty()) << fake.refused.front();
    EXPECT_NE(said.find("bands"), std::string::npos) << "nothing said of the outlines' program: " << said;
    std::multiset<Triangle> wanted, triangles;
    std::set<Edge> wantedEdges, edges;
    expected(wanted, wantedEdges);
    ASSERT_FALSE(fake.draws.empty()) << "nothing drawn";
    const GLuint fill = fake.draws.front().program;
    for (const Draw &d : fake.draws) {
        EXPECT_TRUE(d.places.empty()) << "drawn with the program that did not link";
        if (d.program == fill) {
            for (size_t i = 0; i + 2 < d.positions.size(); i += 3)
                triangles.insert(Triangle{d.positions[i], d.positions[i + 1], d.positions[i + 2]});
        } else {
            for (size_t i = 0; i + 5 < d.positions.size(); i += 6)
                edges.insert(edgeOf(d.positions[i], d.positions[i + 2]));
        }
    }
    EXPECT_TRUE(triangles == wanted) << "the filled faces";
    EXPECT_TRUE(edges == wantedEdges) << edges.size() << " edges drawn as bands of " << wantedEdges.size();
    for (const GLuint program : fake.programs)
        EXPECT_EQ(fake.programSources[program].find("dFdx"), std::string::npos) << "the failed program is kept";
}

// A frame of many batches keeps each under its own number: drawn again
// unchanged, it uploads nothing, and each draw reads its own batch.
TEST_F(PageWebGlTest, KeepsEveryBatchOfAFrameUnderItsOwnNumber)
{
    constexpr int BATCHES = 6;
    auto frame = [] {
        fake.draws.clear();
        terre_glClear(GL_COLOR_BUFFER_BIT);
        for (int b = 0; b < BATCHES; ++b) {
            // A change of width ends the batch before.
            terre_glLineWidth(static_cast<float>(b + 1));
            terre_glBegin(GL_QUAD_STRIP_);
            for (int k = 0; k < 4; ++k)
                terre_glVertex3f(static_cast<float>(b) + 0.5f * static_cast<float>(k / 2), 0.5f * static_cast<float>(k % 2), 0);
            terre_glEnd();
        }
        terre_glFlush();
    };
    frame();
    ASSERT_EQ(fake.draws.size(), static_cast<size_t>(BATCHES));
    fake.uploaded = 0;
    frame();
    EXPECT_EQ(fake.uploaded, 0u) << "the same frame again";
    ASSERT_EQ(fake.draws.size(), static_cast<size_t>(BATCHES));
    for (int b = 0; b < BATCHES; ++b)
        for (const Position &p : fake.draws[static_cast<size_t>(b)].positions)
            EXPECT_TRUE(p[0] >= static_cast<float>(b) && p[0] <= static_cast<float>(b) + 0.5f)
                << "batch " << b << " drew a vertex at x " << p[0];
    EXPECT_TRUE(fake.refused.empty()) << fake.refused.front();
}

// A lost context and the one given back: the lost one's objects are all
// forgotten, none deleted through the new context, which knows them not;
// the batches drawn before the loss stay kept through the next glClear, and
// the next frame is drawn whole on the new context.
TEST_F(PageWebGlTest, KeepsTheBatchesAndForgetsTheObjectsOfALostContext)
{
    drawMesh(72, true);
    const size_t vertices = pagegl::keptBatch(0).vertices.size();
    ASSERT_GT(vertices, 0u);
    std::set<GLuint> lost(fake.programs.begin(), fake.programs.end());
    lost.insert(fake.textures.begin(), fake.textures.end());
    for (const auto &b : fake.buffers)
        lost.insert(b.first);
    // The new context: none of the old objects, ids that go on counting.
    const GLuint next = fake.next;
    fake = Fake();
    fake.next = next;
    pagegl::contextRestored();
    EXPECT_EQ(std::set<GLuint>(fake.forgotten.begin(), fake.forgotten.end()), lost);
    EXPECT_TRUE(fake.deleted.empty()) << "an object deleted through the new context: " << fake.deleted.front();
    terre_glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(pagegl::keptBatch(0).vertices.size(), vertices) << "the kept batch freed by the first glClear";
    drawMesh(72, true);
    ASSERT_TRUE(fake.refused.empty()) << fake.refused.front();
    std::multiset<Triangle> wanted, triangles;
    std::set<Edge> wantedEdges;
    expected(wanted, wantedEdges);
    const GLuint fill = fake.draws.front().program;
    for (const Draw &d : fake.draws)
        if (d.program == fill)
            for (size_t i = 0; i + 2 < d.positions.size(); i += 3)
                triangles.insert(Triangle{d.positions[i], d.positions[i + 1], d.positions[i + 2]});
    EXPECT_TRUE(triangles == wanted) << "the frame after the restore";
}

}  // namespace
