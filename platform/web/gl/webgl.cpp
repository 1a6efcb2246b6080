// The page's GL drawn with WebGL 1, through emscripten's WebGL functions:
// two small shader programs that evaluate GL's lighting per vertex, the
// batches' vertices in buffer objects uploaded again only when they change,
// and each batch drawn in one call, or two with the front faces outlined.
// It keeps what it needs to set itself up again on a new context (the
// texture's image among it), for when the browser gives a lost one back.
#include "pipeline.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

namespace pagegl {

namespace {

// GL's lighting, per vertex; shared by both programs.
const char LIGHTING[] = R"(
uniform mat4 u_mvp;
uniform mat4 u_modelview;
uniform mat3 u_normalMatrix;
uniform vec4 u_light;
uniform vec4 u_sceneColour;
uniform vec3 u_diffuse;
uniform vec2 u_switches;  // lighting, light 0
varying vec4 v_colour;
varying vec2 v_texCoord;

vec4 lit(vec3 position, vec3 normal) {
  if (u_switches.x < 0.5) return vec4(1.0);
  vec4 colour = u_sceneColour;
  if (u_switches.y > 0.5) {
    vec3 toLight = u_light.xyz;
    if (u_light.w != 0.0) toLight = normalize(u_light.xyz - (u_modelview * vec4(position, 1.0)).xyz);
    colour.rgb += max(dot(u_normalMatrix * normal, toLight), 0.0) * u_diffuse;
  }
  return clamp(colour, 0.0, 1.0);
}
)";

const char FILL_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
void main() {
  v_colour = lit(a_position, a_normal);
  v_texCoord = a_texCoord;
  gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// One end of one edge of a polygon, on one side of it: the edge is drawn
// as a band `u_lineWidth` pixels across, two triangles between its two ends'
// two sides. That is GL's wide line: the edge widened along the window's y
// for an edge that runs more along x, along x otherwise. The band collapses
// to a point where the polygon faces away.
const char EDGE_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
attribute vec3 a_other;  // the edge's other end
attribute vec3 a_area;   // the polygon's vector area
attribute float a_side;  // -1 or 1
uniform vec3 u_faceAxis;
uniform vec2 u_viewportSize;
uniform float u_lineWidth;
void main() {
  v_colour = lit(a_position, a_normal);
  v_texCoord = a_texCoord;
  vec4 here = u_mvp * vec4(a_position, 1.0);
  vec4 there = u_mvp * vec4(a_other, 1.0);
  vec2 along = (there.xy / there.w - here.xy / here.w) * u_viewportSize;
  if (dot(u_faceAxis, a_area) <= 0.0 || (along.x == 0.0 && along.y == 0.0)) {
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  // Half the width, in normalised device coordinates.
  vec2 across = abs(along.x) >= abs(along.y) ? vec2(0.0, u_lineWidth / u_viewportSize.y)
                                             : vec2(u_lineWidth / u_viewportSize.x, 0.0);
  here.xy += a_side * across * here.w;
  gl_Position = here;
}
)";

// GL_MODULATE: the lit colour times the texel. GL_REPEAT in the shader for
// an image whose sides are not powers of two, which WebGL 1 repeats not.
const char FRAGMENT[] = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D u_texture;
uniform vec2 u_texturing;  // textured, repeated here
varying vec4 v_colour;
varying vec2 v_texCoord;
void main() {
  vec4 colour = v_colour;
  if (u_texturing.x > 0.5) {
    vec2 st = u_texturing.y > 0.5 ? fract(v_texCoord) : v_texCoord;
    colour.rgb *= texture2D(u_texture, st).rgb;
  }
  gl_FragColor = colour;
}
)";

struct Program {
    GLuint id = 0;
    GLint mvp, modelview, normalMatrix, light, sceneColour, diffuse, switches, texturing;
    GLint faceAxis = -1, viewportSize = -1, lineWidth = -1;
};

struct Slot {
    Batch kept;  // what the buffers hold
    bool used = false;
    GLuint vertices = 0, indices = 0, edgeVertices = 0, edgeIndices = 0;
    GLsizei indexCount = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
    bool edgesBuilt = false;
    GLsizei edgeIndexCount = 0;
    GLenum edgeIndexType = GL_UNSIGNED_SHORT;
};

constexpr int SLOTS = 4;

struct WebGL {
    bool started = false, usable = false;
    bool bigIndices = false;
    Program fill, edge;
    GLuint texture = 0;
    bool repeatHere = false;
    int maxTextureSize = 0;
    Slot slots[SLOTS];
    // Scratch space for building the buffers, kept from one build to the next.
    std::vector<float> edgeVertices;
    std::vector<uint32_t> edgeIndices;
    // What WebGL has been told, so that it is told only changes.
    GLuint program = 0;
    bool depthTest = false, culling = false;
    int viewport[4] = {-1, -1, -1, -1};
    bool warned = false;
};

WebGL webgl;

// The texture's image as glTexImage2D gave it, and its magnification
// filter: what a context given back after a loss needs uploaded again,
// where everything made on the old one has gone.
struct KeptTexture {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0, alignment = 4;
    bool magnifyNearest = false;
};

KeptTexture keptTexture;

void complain(const char *what, const char *detail)
{
    std::fprintf(stderr, "terre: the page cannot draw: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

GLuint compile(GLenum kind, const char *header, const char *body)
{
    const GLuint shader = glCreateShader(kind);
    const char *parts[2] = {header, body};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        complain("a shader does not compile", log);
    }
    return shader;
}

bool link(Program &p, const char *vertexBody, const char *const *attributes, int attributeCount)
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, LIGHTING, vertexBody);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, "", FRAGMENT);
    p.id = glCreateProgram();
    glAttachShader(p.id, vertex);
    glAttachShader(p.id, fragment);
    for (int i = 0; i < attributeCount; ++i)
        glBindAttribLocation(p.id, static_cast<GLuint>(i), attributes[i]);
    glLinkProgram(p.id);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
        complain("the shaders do not link", log);
        return false;
    }
    p.mvp = glGetUniformLocation(p.id, "u_mvp");
    p.modelview = glGetUniformLocation(p.id, "u_modelview");
    p.normalMatrix = glGetUniformLocation(p.id, "u_normalMatrix");
    p.light = glGetUniformLocation(p.id, "u_light");
    p.sceneColour = glGetUniformLocation(p.id, "u_sceneColour");
    p.diffuse = glGetUniformLocation(p.id, "u_diffuse");
    p.switches = glGetUniformLocation(p.id, "u_switches");
    p.texturing = glGetUniformLocation(p.id, "u_texturing");
    p.faceAxis = glGetUniformLocation(p.id, "u_faceAxis");
    p.viewportSize = glGetUniformLocation(p.id, "u_viewportSize");
    p.lineWidth = glGetUniformLocation(p.id, "u_lineWidth");
    glUseProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "u_texture"), 0);
    return true;
}

// One white texel while there is no image: the shaders then draw
// untextured, but WebGL wants even an unused texture to have an image.
void blankImage()
{
    static const unsigned char white[4] = {255, 255, 255, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
}

WebGL &started()
{
    WebGL &w = webgl;
    if (w.started)
        return w;
    w.started = true;
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    w.bigIndices = extensions && std::strstr(extensions, "OES_element_index_uint");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &w.maxTextureSize);

    static const char *const fillAttributes[] = {"a_position", "a_normal", "a_texCoord"};
    static const char *const edgeAttributes[] = {"a_position", "a_normal", "a_texCoord",
                                                 "a_other", "a_area", "a_side"};
    w.usable = link(w.fill, FILL_VERTEX, fillAttributes, 3) && link(w.edge, EDGE_VERTEX, edgeAttributes, 6);
    w.program = w.edge.id;

    // GL's texture object 0, the one texture: WebGL's default texture
    // cannot be drawn with, so an object stands in for it.
    glGenTextures(1, &w.texture);
    glBindTexture(GL_TEXTURE_2D, w.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    blankImage();
    glCullFace(GL_FRONT);
    return w;
}

void cross(const Vertex &a, const Vertex &b, float *sum)
{
    sum[0] += 0.5f * (a.y * b.z - a.z * b.y);
    sum[1] += 0.5f * (a.z * b.x - a.x * b.z);
    sum[2] += 0.5f * (a.x * b.y - a.y * b.x);
}

// A polygon's corners, in GL's order for it, for each polygon of the batch.
template <typename Visit>
void eachPolygon(const Batch &batch, Visit visit)
{
    for (const Primitive &p : batch.primitives) {
        if (p.kind == QUAD_STRIP) {
            for (uint32_t i = 0; i + 3 < p.count; i += 2) {
                const uint32_t a = p.first + i;
                const uint32_t corners[4] = {a, a + 1, a + 3, a + 2};
                visit(corners, 4);
            }
        } else {
            // Every other triangle of a strip is taken in reverse, so that
            // all wind as the first.
            for (uint32_t i = 0; i + 2 < p.count; ++i) {
                const uint32_t a = p.first + i;
                const uint32_t even[3] = {a, a + 1, a + 2}, odd[3] = {a + 1, a, a + 2};
                visit(i % 2 == 0 ? even : odd, 3);
            }
        }
    }
}

template <typename Index>
void uploadIndices(const Batch &batch, Slot &slot)
{
    std::vector<Index> indices;
    eachPolygon(batch, [&](const uint32_t *c, int n) {
        for (int k = 1; k + 1 < n; ++k) {
            indices.push_back(static_cast<Index>(c[0]));
            indices.push_back(static_cast<Index>(c[k]));
            indices.push_back(static_cast<Index>(c[k + 1]));
        }
    });
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, slot.indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(Index)), indices.data(),
                 GL_STATIC_DRAW);
    slot.indexCount = static_cast<GLsizei>(indices.size());
}

constexpr int EDGE_FLOATS = 15;  // a band corner: position, normal, texture coordinate, other end, area, side

// Every polygon's edges as bands: four corners each, two triangles.
template <typename Index>
void uploadEdgeIndices(const std::vector<uint32_t> &indices, Slot &slot)
{
    std::vector<Index> narrow(indices.begin(), indices.end());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, slot.edgeIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(narrow.size() * sizeof(Index)), narrow.data(),
                 GL_STATIC_DRAW);
}

bool uploadEdges(Slot &slot)
{
    WebGL &w = webgl;
    const std::vector<Vertex> &v = slot.kept.vertices;
    std::vector<float> &corners = w.edgeVertices;
    std::vector<uint32_t> &indices = w.edgeIndices;
    corners.clear();
    indices.clear();
    eachPolygon(slot.kept, [&](const uint32_t *c, int n) {
        float area[3] = {0, 0, 0};
        for (int k = 0; k < n; ++k)
            cross(v[c[k]], v[c[(k + 1) % n]], area);
        for (int k = 0; k < n; ++k) {
            const Vertex &from = v[c[k]], &to = v[c[(k + 1) % n]];
            const uint32_t first = static_cast<uint32_t>(corners.size() / EDGE_FLOATS);
            for (const Vertex *end : {&from, &to}) {
                const Vertex &other = end == &from ? to : from;
                for (float side : {-1.0f, 1.0f}) {
                    const float corner[EDGE_FLOATS] = {end->x, end->y, end->z, end->nx, end->ny, end->nz,
                                                       end->s, end->t, other.x, other.y, other.z,
                                                       area[0], area[1], area[2], side};
                    corners.insert(corners.end(), corner, corner + EDGE_FLOATS);
                }
            }
            const uint32_t band[6] = {first, first + 1, first + 2, first + 1, first + 3, first + 2};
            indices.insert(indices.end(), band, band + 6);
        }
    });
    slot.edgesBuilt = true;
    slot.edgeIndexCount = 0;
    const size_t count = corners.size() / EDGE_FLOATS;
    if (count > 65536 && !w.bigIndices) {
        if (!w.warned)
            complain("this browser's WebGL indexes at most 65536 vertices in a draw", nullptr);
        w.warned = true;
        return false;
    }
    if (!slot.edgeVertices) {
        glGenBuffers(1, &slot.edgeVertices);
        glGenBuffers(1, &slot.edgeIndices);
    }
    glBindBuffer(GL_ARRAY_BUFFER, slot.edgeVertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(corners.size() * sizeof(float)), corners.data(),
                 GL_STATIC_DRAW);
    if (count > 65536) {
        slot.edgeIndexType = GL_UNSIGNED_INT;
        uploadEdgeIndices<uint32_t>(indices, slot);
    } else {
        slot.edgeIndexType = GL_UNSIGNED_SHORT;
        uploadEdgeIndices<uint16_t>(indices, slot);
    }
    slot.edgeIndexCount = static_cast<GLsizei>(indices.size());
    return true;
}

bool sameBatch(const Batch &a, const Batch &b)
{
    return a.vertices.size() == b.vertices.size() && a.primitives.size() == b.primitives.size() &&
           std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) == 0 &&
           std::memcmp(a.primitives.data(), b.primitives.data(), a.primitives.size() * sizeof(Primitive)) == 0;
}

// The batch in the slot's buffers: false when WebGL cannot index that many
// vertices.
bool keep(Slot &slot, Batch &batch)
{
    WebGL &w = webgl;
    if (slot.used && sameBatch(slot.kept, batch))
        return slot.indexCount > 0 || batch.vertices.empty();
    if (!slot.used) {
        glGenBuffers(1, &slot.vertices);
        glGenBuffers(1, &slot.indices);
        slot.used = true;
    }
    std::swap(slot.kept, batch);
    slot.edgesBuilt = false;
    slot.indexCount = 0;
    const std::vector<Vertex> &v = slot.kept.vertices;
    if (v.size() > 65536 && !w.bigIndices) {
        if (!w.warned)
            complain("this browser's WebGL indexes at most 65536 vertices in a draw", nullptr);
        w.warned = true;
        return false;
    }
    glBindBuffer(GL_ARRAY_BUFFER, slot.vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(Vertex)), v.data(), GL_STATIC_DRAW);
    if (v.size() > 65536) {
        slot.indexType = GL_UNSIGNED_INT;
        uploadIndices<uint32_t>(slot.kept, slot);
    } else {
        slot.indexType = GL_UNSIGNED_SHORT;
        uploadIndices<uint16_t>(slot.kept, slot);
    }
    return true;
}

void setCapability(GLenum cap, bool on, bool &told)
{
    if (on == told)
        return;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
    told = on;
}

void use(const Program &p, const DrawState &s)
{
    WebGL &w = webgl;
    if (w.program != p.id) {
        glUseProgram(p.id);
        w.program = p.id;
    }
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, s.mvp);
    if (s.lighting && s.light0) {
        glUniformMatrix4fv(p.modelview, 1, GL_FALSE, s.modelview);
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, s.normalMatrix);
        glUniform4fv(p.light, 1, s.light);
        glUniform3fv(p.diffuse, 1, s.diffuse);
    }
    glUniform4fv(p.sceneColour, 1, s.sceneColour);
    glUniform2f(p.switches, s.lighting ? 1.0f : 0.0f, s.light0 ? 1.0f : 0.0f);
    glUniform2f(p.texturing, s.textured ? 1.0f : 0.0f, w.repeatHere ? 1.0f : 0.0f);
}

void drawFilled(Slot &slot, const DrawState &s)
{
    WebGL &w = webgl;
    use(w.fill, s);
    glBindBuffer(GL_ARRAY_BUFFER, slot.vertices);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    const GLsizei stride = sizeof(Vertex);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(offsetof(Vertex, nx)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(offsetof(Vertex, s)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, slot.indices);
    glDrawElements(GL_TRIANGLES, slot.indexCount, slot.indexType, nullptr);
}

void drawEdges(Slot &slot, const DrawState &s)
{
    WebGL &w = webgl;
    if (!slot.edgesBuilt)
        uploadEdges(slot);
    if (slot.edgeIndexCount == 0)
        return;
    use(w.edge, s);
    glUniform3fv(w.edge.faceAxis, 1, s.faceAxis);
    glUniform2f(w.edge.viewportSize, static_cast<float>(s.viewport[2] > 0 ? s.viewport[2] : 1),
                static_cast<float>(s.viewport[3] > 0 ? s.viewport[3] : 1));
    glUniform1f(w.edge.lineWidth, s.lineWidth);
    glBindBuffer(GL_ARRAY_BUFFER, slot.edgeVertices);
    for (GLuint a = 0; a < 6; ++a)
        glEnableVertexAttribArray(a);
    const GLsizei stride = EDGE_FLOATS * sizeof(float);
    const GLint sizes[6] = {3, 3, 2, 3, 3, 1};
    size_t offset = 0;
    for (GLuint a = 0; a < 6; ++a) {
        glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(offset));
        offset += static_cast<size_t>(sizes[a]) * sizeof(float);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, slot.edgeIndices);
    glDrawElements(GL_TRIANGLES, slot.edgeIndexCount, slot.edgeIndexType, nullptr);
    for (GLuint a = 3; a < 6; ++a)
        glDisableVertexAttribArray(a);
}

}  // namespace

void clearBuffers(bool colour, bool depth)
{
    started();
    glClear((colour ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

int maxTextureSize()
{
    return started().maxTextureSize;
}

void defaultViewport(int *viewport)
{
    started();
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    std::memcpy(viewport, v, sizeof v);
}

namespace {

void uploadImage(int width, int height, int alignment, const void *rgb)
{
    WebGL &w = started();
    glBindTexture(GL_TEXTURE_2D, w.texture);
    if (width == 0 || height == 0) {
        blankImage();
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    const bool powersOfTwo = width > 0 && height > 0 && (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    const GLint wrap = powersOfTwo ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    w.repeatHere = !powersOfTwo;
}

void applyFilters(bool magnifyNearest)
{
    WebGL &w = started();
    glBindTexture(GL_TEXTURE_2D, w.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnifyNearest ? GL_NEAREST : GL_LINEAR);
}

}  // namespace

void setTextureImage(int width, int height, int alignment, const void *rgb)
{
    KeptTexture &k = keptTexture;
    k.width = width > 0 && height > 0 ? width : 0;
    k.height = k.width ? height : 0;
    k.alignment = alignment;
    k.rgb.clear();
    if (k.width) {
        // Rows of width * 3 bytes, each but the last padded to the alignment,
        // as GL reads them.
        const size_t row = static_cast<size_t>(width) * 3;
        const size_t stride = (row + alignment - 1) / alignment * alignment;
        const unsigned char *bytes = static_cast<const unsigned char *>(rgb);
        k.rgb.assign(bytes, bytes + stride * static_cast<size_t>(height - 1) + row);
    }
    uploadImage(k.width, k.height, k.alignment, k.rgb.data());
}

void setTextureFilters(bool magnifyNearest)
{
    keptTexture.magnifyNearest = magnifyNearest;
    applyFilters(magnifyNearest);
}

void contextRestored()
{
    // The shaders, buffers and texture of the lost context are gone with it,
    // and the new one has WebGL's first state: all is made and told afresh,
    // and every batch is uploaded again when it is next drawn.
    webgl = WebGL();
    started();
    const KeptTexture &k = keptTexture;
    if (k.width)
        uploadImage(k.width, k.height, k.alignment, k.rgb.data());
    if (k.magnifyNearest)
        applyFilters(true);
}

void drawBatch(int number, Batch &batch, const DrawState &s)
{
    WebGL &w = started();
    if (!w.usable)
        return;
    Slot &slot = w.slots[number < SLOTS ? number : SLOTS - 1];
    if (!keep(slot, batch))
        return;
    if (std::memcmp(w.viewport, s.viewport, sizeof w.viewport) != 0) {
        glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
        std::memcpy(w.viewport, s.viewport, sizeof w.viewport);
    }
    setCapability(GL_DEPTH_TEST, s.depthTest, w.depthTest);
    // With the front faces outlined, the back faces are filled: the filled
    // draw leaves out the triangles that face the viewer. The bands, whose
    // triangles wind either way, are all drawn: their shader drops those of
    // the back faces.
    setCapability(GL_CULL_FACE, s.frontOutlined, w.culling);
    drawFilled(slot, s);
    if (s.frontOutlined) {
        setCapability(GL_CULL_FACE, false, w.culling);
        drawEdges(slot, s);
    }
}

}  // namespace pagegl
