// The page's GL drawn with WebGL 1, through emscripten's WebGL functions:
// small shader programs that evaluate GL's lighting per vertex, the
// batches' vertices in buffer objects uploaded again only when they change,
// each batch drawn in one call where WebGL's indices reach all its vertices
// and in as many as it takes where they do not, its outlines from the same
// vertices by a fragment shader that keeps what lies near the polygons' own
// edges (or, without OES_standard_derivatives and for a small batch, in
// bands of their own), and the buffers of what is no longer drawn given
// back. It keeps what it needs to set itself up again on a new context (the
// texture's image among it), for when the browser gives a lost one back.
#include "pipeline.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// With u_grow above 0 (the back faces under outlined front faces), each
// vertex is moved u_grow pixels outward along its normal in the window, as
// far as the normal lies across the view: the back faces then reach past a
// silhouette by the outer half of the outline along it, which no polygon of
// its own covers, in the colour of the silhouette's vertices. The distance
// is GL's wide line's, across the window's y for a silhouette that runs more
// along x, along x otherwise.
const char FILL_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
uniform float u_grow;
uniform vec2 u_viewportSize;
void main() {
  v_colour = lit(a_position, a_normal);
  v_texCoord = a_texCoord;
  vec4 position = u_mvp * vec4(a_position, 1.0);
  if (u_grow > 0.0) {
    vec3 n = u_normalMatrix * a_normal;
    float across = length(n.xy), whole = length(n);
    if (across > 0.0)
      position.xy += n.xy * (max(abs(n.x), abs(n.y)) / (across * whole) * u_grow * 2.0 / u_viewportSize) * position.w;
  }
  gl_Position = position;
}
)";

// The front faces outlined from their own vertices: a_corner says where
// the vertex sits in its polygon, for the fragment shader to find the
// polygon's edges. A quad strip's vertex k has (k / 2 mod 2, k mod 2, 0) and
// w 0: across each quad both go from 0 to 1, and its four edges are where
// one of them is 0 or 1 (the diagonal of its triangles is no edge). A
// triangle strip's vertex k has the corner k mod 3 of (1, 0, 0), (0, 1, 0),
// (0, 0, 1) and w 1: each triangle has all three, and its edges are where
// one is 0.
const char OUTLINE_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;
attribute vec2 a_texCoord;
attribute vec4 a_corner;
varying vec4 v_corner;
void main() {
  v_colour = lit(a_position, a_normal);
  v_texCoord = a_texCoord;
  v_corner = a_corner;
  gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// One end of one edge, on one side of it: the edge is drawn as a band
// `u_lineWidth` pixels across, two triangles between its two ends' two
// sides. That is GL's wide line: the edge widened along the window's y for
// an edge that runs more along x, along x otherwise. Each edge is there
// once, with the vector areas of the one or two polygons it bounds; the
// band collapses to a point where none of them faces the viewer. Packed to
// 44 bytes a corner: the normal, the edge's direction and the areas as
// shorts, the texture coordinate as a short within the batch's range.
const char EDGE_VERTEX[] = R"(
attribute vec3 a_position;
attribute vec3 a_normal;    // in steps of u_normalStep
attribute vec2 a_texCoord;  // in steps of u_texStep from u_texFirst
attribute vec4 a_along;     // the way to the edge's other end (any length); w the side, -1 or 1
attribute vec3 a_area;      // the polygons' vector areas (any length)
attribute vec3 a_otherArea;
uniform vec3 u_faceAxis;
uniform vec2 u_viewportSize;
uniform float u_lineWidth;
uniform float u_normalStep;
uniform vec2 u_texFirst;
uniform vec2 u_texStep;
void main() {
  v_colour = lit(a_position, a_normal * u_normalStep);
  v_texCoord = u_texFirst + a_texCoord * u_texStep;
  vec4 here = u_mvp * vec4(a_position, 1.0);
  vec2 along = (u_mvp * vec4(a_along.xyz, 0.0)).xy * u_viewportSize;
  if (max(dot(u_faceAxis, a_area), dot(u_faceAxis, a_otherArea)) <= 0.0 || (along.x == 0.0 && along.y == 0.0)) {
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  // Half the width, in normalised device coordinates.
  vec2 across = abs(along.x) >= abs(along.y) ? vec2(0.0, u_lineWidth / u_viewportSize.y)
                                             : vec2(u_lineWidth / u_viewportSize.x, 0.0);
  here.xy += a_along.w * across * here.w;
  gl_Position = here;
}
)";

// What both fragment programs share: GL_MODULATE, the lit colour times the
// texel, and GL_REPEAT in the shader for an image whose sides are not powers
// of two, which WebGL 1 repeats not.
const char FRAGMENT_COMMON[] = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D u_texture;
uniform vec2 u_texturing;  // textured, repeated here
varying vec4 v_colour;
varying vec2 v_texCoord;
vec4 textured() {
  vec4 colour = v_colour;
  if (u_texturing.x > 0.5) {
    vec2 st = u_texturing.y > 0.5 ? fract(v_texCoord) : v_texCoord;
    colour.rgb *= texture2D(u_texture, st).rgb;
  }
  return colour;
}
)";

const char FRAGMENT[] = R"(
void main() {
  gl_FragColor = textured();
}
)";

// The outlines' fragments: those within half the line width of one of the
// polygon's edges, as GL's wide lines measure it (across the window's y for
// an edge that runs more along x, along x otherwise: the value over the
// larger of its two derivatives). Each polygon draws the inner half of its
// edges, so that an edge between two front faces gets its whole width.
const char DERIVATIVES[] = "#extension GL_OES_standard_derivatives : enable\n";
const char OUTLINE_FRAGMENT[] = R"(
uniform float u_halfWidth;
varying vec4 v_corner;
void main() {
  vec3 c = v_corner.xyz;
  vec3 gradient = max(max(abs(dFdx(c)), abs(dFdy(c))), vec3(1e-12));
  vec3 fromLow = c / gradient, fromHigh = (1.0 - c) / gradient;
  float quad = min(min(fromLow.x, fromHigh.x), min(fromLow.y, fromHigh.y));
  float triangle = min(fromLow.x, min(fromLow.y, fromLow.z));
  if ((v_corner.w > 0.5 ? triangle : quad) >= u_halfWidth) discard;
  gl_FragColor = textured();
}
)";

struct Program {
    GLuint id = 0;
    GLint mvp, modelview, normalMatrix, light, sceneColour, diffuse, switches, texturing;
    GLint faceAxis = -1, viewportSize = -1, lineWidth = -1, normalStep = -1, texFirst = -1, texStep = -1;
    GLint halfWidth = -1, grow = -1;
};

// A run of a batch's triangles drawn in one call: its indices count from
// vertex `first`, where the attributes start for the call.
struct Part {
    uint32_t first;
    uint32_t offset;  // into the index buffer, in indices
    uint32_t count;
};

// One edge's band, as the buffer holds it.
struct Corner {
    float position[3];
    uint16_t texCoord[2];
    int16_t along[4];  // w: the side
    int16_t normal[3];
    int16_t area[3], otherArea[3];
};
static_assert(sizeof(Corner) == 44, "a band's corner is packed to 44 bytes");

// One buffer object and what it holds.
struct Buffer {
    GLuint id = 0;
    size_t bytes = 0;
};

struct Slot {
    bool uploaded = false;  // the buffers hold the kept batch
    bool drawn = false;     // since the last glClear
    Buffer vertices, indices, edges;  // edges: the bands' corners, or each vertex's place in its polygon
    GLenum indexType = GL_UNSIGNED_SHORT;
    std::vector<Part> parts;
    bool edgesBuilt = false;
    uint32_t edgeCount = 0;
    float normalStep = 1, texFirst[2] = {0, 0}, texStep[2] = {0, 0};
};

constexpr int SLOTS = 4;
// The fewest vertices of a batch whose outlines are drawn from its
// polygons. The outer half of a silhouette comes from the back faces moved
// along their vertices' normals, which follow the surface's silhouette only
// where the polygons are small beside its curve: a coarser batch (the globe
// below detail 30 or so) keeps its bands, at most a megabyte.
constexpr size_t FROM_POLYGONS_LEAST = 4096;
// The most vertices that indices of 16 bits reach in one draw.
constexpr uint32_t SHORT_REACH = 65536;
// Bands drawn in one call: their corners within SHORT_REACH.
constexpr uint32_t EDGES_A_DRAW = SHORT_REACH / 4 - 1;
// Built and uploaded this many at a time, so that WebAssembly's memory
// never holds a whole buffer's worth.
constexpr size_t CHUNK = 16384;

struct WebGL {
    bool started = false, usable = false;
    bool bigIndices = false;  // OES_element_index_uint enabled
    bool derivatives = false;  // OES_standard_derivatives enabled: the outlines drawn from the polygons
    Program fill, edge, outline;
    GLuint texture = 0;
    bool repeatHere = false;
    int maxTextureSize = 0;
    Slot slots[SLOTS];
    Buffer bandIndices;  // the same two triangles for every band, EDGES_A_DRAW of them
    size_t liveBytes = 0;
    // What WebGL has been told, so that it is told only changes.
    GLuint program = 0;
    bool depthTest = false, culling = false;
    GLenum cullFace = GL_FRONT;
    int viewport[4] = {-1, -1, -1, -1};
};

// The batches as last drawn under each number, kept across a lost context.
Batch kept[SLOTS];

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

// A null `detail` leaves out the colon before it as well.
void complain(const char *what, const char *detail)
{
    std::fprintf(stderr, "terre: the page cannot draw: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
}

// A shader from its parts: `first` (an #extension line, which must come
// before anything else, or nothing), what the programs share, and its own.
GLuint compile(GLenum kind, const char *first, const char *shared, const char *body)
{
    const GLuint shader = glCreateShader(kind);
    const char *parts[3] = {first, shared, body};
    glShaderSource(shader, 3, parts, nullptr);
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

bool link(Program &p, const char *vertexBody, const char *const *attributes, int attributeCount,
          const char *fragmentBody = FRAGMENT, const char *fragmentFirst = "")
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, "", LIGHTING, vertexBody);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentFirst, FRAGMENT_COMMON, fragmentBody);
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
    p.normalStep = glGetUniformLocation(p.id, "u_normalStep");
    p.texFirst = glGetUniformLocation(p.id, "u_texFirst");
    p.texStep = glGetUniformLocation(p.id, "u_texStep");
    p.halfWidth = glGetUniformLocation(p.id, "u_halfWidth");
    p.grow = glGetUniformLocation(p.id, "u_grow");
    glUseProgram(p.id);
    glUniform1i(glGetUniformLocation(p.id, "u_texture"), 0);
    return true;
}

// --- buffers ---

// Gives `b` `bytes` bytes, `data` or zeros, and leaves it bound to `target`.
void store(Buffer &b, GLenum target, size_t bytes, const void *data)
{
    WebGL &w = webgl;
    if (!b.id)
        glGenBuffers(1, &b.id);
    glBindBuffer(target, b.id);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    w.liveBytes = w.liveBytes - b.bytes + bytes;
    b.bytes = bytes;
}

void release(Buffer &b)
{
    if (b.id) {
        glDeleteBuffers(1, &b.id);
        webgl.liveBytes -= b.bytes;
    }
    b = Buffer();
}

// One white texel while there is no image: the shaders then draw
// untextured, but WebGL wants even an unused texture to have an image.
void blankImage()
{
    // Goes to whatever texture is bound, so callers bind w.texture first. The alignment set here
    // does not carry over to a real image, as setTextureImage sets its own before uploading.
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
    w.bigIndices = enableExtension("OES_element_index_uint");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &w.maxTextureSize);

    static const char *const fillAttributes[] = {"a_position", "a_normal", "a_texCoord"};
    static const char *const edgeAttributes[] = {"a_position", "a_normal", "a_texCoord",
                                                 "a_along", "a_area", "a_otherArea"};
    w.usable = link(w.fill, FILL_VERTEX, fillAttributes, 3) && link(w.edge, EDGE_VERTEX, edgeAttributes, 6);
    w.derivatives = w.usable && enableExtension("OES_standard_derivatives");
    if (w.derivatives) {
        static const char *const outlineAttributes[] = {"a_position", "a_normal", "a_texCoord", "a_corner"};
        w.usable = link(w.outline, OUTLINE_VERTEX, outlineAttributes, 4, OUTLINE_FRAGMENT, DERIVATIVES);
    }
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

    // Two triangles a band, between its four corners.
    std::vector<uint16_t> bands;
    bands.reserve(EDGES_A_DRAW * 6);
    for (uint32_t e = 0; e < EDGES_A_DRAW; ++e)
        for (const uint32_t k : {0, 1, 2, 1, 3, 2})
            bands.push_back(static_cast<uint16_t>(4 * e + k));
    store(w.bandIndices, GL_ELEMENT_ARRAY_BUFFER, bands.size() * sizeof(uint16_t), bands.data());
    return w;
}

// The items of a buffer bound to `target`, written CHUNK at a time.
template <typename Item>
struct Filler {
    GLenum target;
    std::vector<Item> items;
    size_t offset = 0;  // in bytes
};

template <typename Item>
void send(Filler<Item> &f)
{
    if (f.items.empty())
        return;
    const size_t bytes = f.items.size() * sizeof(Item);
    glBufferSubData(f.target, static_cast<GLintptr>(f.offset), static_cast<GLsizeiptr>(bytes), f.items.data());
    f.offset += bytes;
    f.items.clear();
}

template <typename Item>
void put(Filler<Item> &f, const Item &item)
{
    if (f.items.capacity() < CHUNK)
        f.items.reserve(CHUNK);
    f.items.push_back(item);
    if (f.items.size() == CHUNK)
        send(f);
}

// --- polygons ---

uint32_t polygonCount(const Primitive &p)
{
    return p.kind == QUAD_STRIP ? p.count / 2 - 1 : p.count - 2;
}

// Polygon k of a primitive: its corners in GL's order for it. Every other
// triangle of a strip is taken in reverse, so that all wind as the first.
int polygonCorners(const Primitive &p, uint32_t k, uint32_t *c)
{
    if (p.kind == QUAD_STRIP) {
        const uint32_t a = p.first + 2 * k;
        c[0] = a, c[1] = a + 1, c[2] = a + 3, c[3] = a + 2;
        return 4;
    }
    const uint32_t a = p.first + k;
    c[0] = k % 2 == 0 ? a : a + 1;
    c[1] = k % 2 == 0 ? a + 1 : a;
    c[2] = a + 2;
    return 3;
}

void polygonArea(const Vertices &v, const Primitive &p, uint32_t k, float *area)
{
    uint32_t c[4];
    const int n = polygonCorners(p, k, c);
    area[0] = area[1] = area[2] = 0;
    for (int i = 0; i < n; ++i) {
        const Vertex &a = v[c[i]], &b = v[c[(i + 1) % n]];
        area[0] += 0.5f * (a.y * b.z - a.z * b.y);
        area[1] += 0.5f * (a.z * b.x - a.x * b.z);
        area[2] += 0.5f * (a.x * b.y - a.y * b.x);
    }
}

// --- the filled polygons ---

// The vertices, and their triangles' indices: of 32 bits in one draw where
// WebGL has them and the batch needs them, else of 16 bits in as many draws
// as it takes, each reaching fewer than SHORT_REACH vertices from its first.
void uploadFill(Slot &slot, const Batch &batch)
{
    WebGL &w = webgl;
    const Vertices &v = batch.vertices;
    store(slot.vertices, GL_ARRAY_BUFFER, v.size() * sizeof(Vertex), nullptr);
    Filler<Vertex> vertices = {GL_ARRAY_BUFFER, {}};
    for (const Vertex &vertex : v)
        put(vertices, vertex);
    send(vertices);
    size_t total = 0;
    for (const Primitive &p : batch.primitives)
        total += static_cast<size_t>(polygonCount(p)) * (p.kind == QUAD_STRIP ? 6 : 3);
    const bool wide = w.bigIndices && v.size() > SHORT_REACH;
    slot.indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    store(slot.indices, GL_ELEMENT_ARRAY_BUFFER, total * (wide ? 4 : 2), nullptr);
    slot.parts.clear();
    Part part = {0, 0, 0};
    Filler<uint32_t> wideIndices = {GL_ELEMENT_ARRAY_BUFFER, {}};
    Filler<uint16_t> indices = {GL_ELEMENT_ARRAY_BUFFER, {}};
    for (const Primitive &p : batch.primitives) {
        for (uint32_t k = 0, count = polygonCount(p); k < count; ++k) {
            uint32_t c[4];
            const int n = polygonCorners(p, k, c);
            if (!wide) {
                const uint32_t lowest = *std::min_element(c, c + n), highest = *std::max_element(c, c + n);
                if (highest - part.first >= SHORT_REACH) {
                    slot.parts.push_back(part);
                    part = Part{lowest, part.offset + part.count, 0};
                }
            }
            for (int i = 1; i + 1 < n; ++i) {
                for (const uint32_t corner : {c[0], c[i], c[i + 1]}) {
                    if (wide)
                        put(wideIndices, corner);
                    else
                        put(indices, static_cast<uint16_t>(corner - part.first));
                }
                part.count += 3;
            }
        }
    }
    send(wideIndices);
    send(indices);
    if (part.count)
        slot.parts.push_back(part);
}

// --- the outlines ---

// A strip's two rails, its even and its odd vertices, as far as its
// polygons reach: a quad strip's last vertex of an odd count is in none.
uint32_t railLength(const Primitive &p, uint32_t parity)
{
    const uint32_t used = p.kind == QUAD_STRIP ? p.count & ~1u : p.count;
    return used > parity ? (used - parity + 1) / 2 : 0;
}

// Two strips side by side share a rail when each of its vertices is the
// same, to the bit, in both: its edges are then drawn once, with both
// strips' polygons.
bool sameRail(const Vertices &v, const Primitive &a, uint32_t pa, const Primitive &b, uint32_t pb)
{
    const uint32_t n = railLength(a, pa);
    if (a.kind != b.kind || n < 2 || railLength(b, pb) != n)
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (std::memcmp(&v[a.first + pa + 2 * i], &v[b.first + pb + 2 * i], sizeof(Vertex)) != 0)
            return false;
    return true;
}

// The polygon along segment j of a rail.
uint32_t railPolygon(const Primitive &p, uint32_t parity, uint32_t j)
{
    return p.kind == QUAD_STRIP ? j : parity + 2 * j;
}

struct Side {
    const Primitive *primitive;
    uint32_t polygon;
};

// Every edge of every polygon of the batch once: visit(from, to, a, b) with
// the polygons on its two sides (the same twice for an edge of one
// polygon). Edges whose ends are at the same place, which GL draws as
// nothing, are left out.
template <typename Visit>
void eachEdge(const Batch &batch, Visit visit)
{
    const Vertices &v = batch.vertices;
    const std::vector<Primitive> &prims = batch.primitives;
    // For each strip, which of its rails is the next strip's, and which of
    // the next strip's it is (parity * 2 + the next's), or -1.
    std::vector<int8_t> sharesNext(prims.size(), -1);
    int taken = -1;  // the rail of this strip that the one before has drawn
    auto edge = [&](uint32_t from, uint32_t to, Side a, Side b) {
        const Vertex &f = v[from], &t = v[to];
        if (f.x == t.x && f.y == t.y && f.z == t.z)
            return;
        visit(from, to, a, b);
    };
    for (size_t i = 0; i < prims.size(); ++i) {
        const Primitive &p = prims[i];
        if (i + 1 < prims.size())
            for (uint32_t pa = 0; pa < 2 && sharesNext[i] < 0; ++pa)
                for (uint32_t pb = 0; pb < 2 && sharesNext[i] < 0; ++pb)
                    if (static_cast<int>(pa) != taken && sameRail(v, p, pa, prims[i + 1], pb))
                        sharesNext[i] = static_cast<int8_t>(pa * 2 + pb);
        const uint32_t polygons = polygonCount(p);
        // Across the strip: a quad strip's pairs, a triangle strip's
        // consecutive vertices, each between two polygons but at the ends.
        const uint32_t across = p.kind == QUAD_STRIP ? p.count / 2 : p.count - 1;
        for (uint32_t r = 0; r < across; ++r) {
            const uint32_t from = p.kind == QUAD_STRIP ? p.first + 2 * r : p.first + r;
            const uint32_t before = r > 0 ? r - 1 : r, after = r < polygons ? r : r - 1;
            edge(from, from + 1, Side{&p, before}, Side{&p, after});
        }
        for (uint32_t parity = 0; parity < 2; ++parity) {
            if (static_cast<int>(parity) == taken)
                continue;
            const bool shared = sharesNext[i] >= 0 && static_cast<uint32_t>(sharesNext[i] / 2) == parity;
            const uint32_t otherParity = shared ? static_cast<uint32_t>(sharesNext[i] % 2) : 0;
            for (uint32_t j = 0, n = railLength(p, parity); j + 1 < n; ++j) {
                const uint32_t from = p.first + parity + 2 * j;
                const Side own = {&p, railPolygon(p, parity, j)};
                edge(from, from + 2, own,
                     shared ? Side{&prims[i + 1], railPolygon(prims[i + 1], otherParity, j)} : own);
            }
        }
        taken = sharesNext[i] >= 0 ? sharesNext[i] % 2 : -1;
    }
}

// A vector as shorts, its largest component at 32767: only its direction
// counts.
void direction(const float *d, int16_t *out)
{
    const float largest = std::max(std::fabs(d[0]), std::max(std::fabs(d[1]), std::fabs(d[2])));
    for (int k = 0; k < 3; ++k)
        out[k] = largest > 0 ? static_cast<int16_t>(std::lround(d[k] / largest * 32767.0f)) : 0;
}

void uploadEdges(Slot &slot, const Batch &batch)
{
    const Vertices &v = batch.vertices;
    // The normals in steps of the largest component / 32767, the texture
    // coordinates in 65535 steps across their range in the batch.
    float largest = 0, low[2] = {0, 0}, high[2] = {0, 0};
    for (size_t i = 0; i < v.size(); ++i) {
        largest = std::max(largest, std::max(std::fabs(v[i].nx), std::max(std::fabs(v[i].ny), std::fabs(v[i].nz))));
        const float st[2] = {v[i].s, v[i].t};
        for (int k = 0; k < 2; ++k) {
            low[k] = i == 0 ? st[k] : std::min(low[k], st[k]);
            high[k] = i == 0 ? st[k] : std::max(high[k], st[k]);
        }
    }
    slot.normalStep = largest > 0 ? largest / 32767.0f : 1.0f;
    for (int k = 0; k < 2; ++k) {
        slot.texFirst[k] = low[k];
        slot.texStep[k] = (high[k] - low[k]) / 65535.0f;
    }
    uint32_t count = 0;
    eachEdge(batch, [&](uint32_t, uint32_t, Side, Side) { ++count; });
    slot.edgeCount = count;
    slot.edgesBuilt = true;
    store(slot.edges, GL_ARRAY_BUFFER, static_cast<size_t>(count) * 4 * sizeof(Corner), nullptr);
    Filler<Corner> corners = {GL_ARRAY_BUFFER, {}};
    eachEdge(batch, [&](uint32_t from, uint32_t to, Side a, Side b) {
        Corner c;
        const float along[3] = {v[to].x - v[from].x, v[to].y - v[from].y, v[to].z - v[from].z};
        direction(along, c.along);
        float area[3];
        polygonArea(v, *a.primitive, a.polygon, area);
        direction(area, c.area);
        if (b.primitive != a.primitive || b.polygon != a.polygon)
            polygonArea(v, *b.primitive, b.polygon, area);
        direction(area, c.otherArea);
        for (const uint32_t end : {from, to}) {
            const Vertex &e = v[end];
            c.position[0] = e.x, c.position[1] = e.y, c.position[2] = e.z;
            const float normal[3] = {e.nx, e.ny, e.nz}, st[2] = {e.s, e.t};
            for (int k = 0; k < 3; ++k)
                c.normal[k] = static_cast<int16_t>(std::lround(normal[k] / slot.normalStep));
            for (int k = 0; k < 2; ++k) {
                const long step = slot.texStep[k] > 0 ? std::lround((st[k] - slot.texFirst[k]) / slot.texStep[k]) : 0;
                c.texCoord[k] = static_cast<uint16_t>(std::min(65535L, std::max(0L, step)));
            }
            for (const int16_t side : {-1, 1}) {
                c.along[3] = side;
                put(corners, c);
            }
        }
    });
    send(corners);
}

// The length of a strip's rail (see railLength), along its vertices.
double railSpan(const Vertices &v, const Primitive &p, uint32_t parity)
{
    double span = 0;
    for (uint32_t j = 0, n = railLength(p, parity); j + 1 < n; ++j) {
        const Vertex &a = v[p.first + parity + 2 * j], &b = v[p.first + parity + 2 * j + 2];
        span += std::sqrt(double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y) +
                          double(b.z - a.z) * (b.z - a.z));
    }
    return span;
}

// The rail of a quad strip that is all but a point (a band at a pole), or
// -1: its quads are triangles, whose three edges a quad's places cannot
// all mark, as one of them would be the quad's diagonal.
int pointRail(const Vertices &v, const Primitive &p)
{
    if (p.kind != QUAD_STRIP)
        return -1;
    const double even = railSpan(v, p, 0), odd = railSpan(v, p, 1);
    if (even < 1e-4 * odd)
        return 0;
    if (odd < 1e-4 * even)
        return 1;
    return -1;
}

// Each vertex's place in its polygon, four bytes (see OUTLINE_VERTEX). A
// quad strip with a rail at one point is taken as the fan of triangles that
// it is: the point's vertices are one corner of each, the other rail's take
// the other two in turn.
void uploadCorners(Slot &slot, const Batch &batch)
{
    using Place = std::array<uint8_t, 4>;
    const size_t total = batch.vertices.size();
    store(slot.edges, GL_ARRAY_BUFFER, total * sizeof(Place), nullptr);
    Filler<Place> places = {GL_ARRAY_BUFFER, {}};
    // The primitives' vertices follow one another in the batch; any vertex
    // of none (there is none as gl.cpp records them) gets zeros.
    size_t next = 0;
    for (const Primitive &p : batch.primitives) {
        for (; next < p.first && next < total; ++next)
            put(places, Place{0, 0, 0, 0});
        const int point = pointRail(batch.vertices, p);
        for (uint32_t k = 0; k < p.count && next < total; ++k, ++next) {
            const uint8_t on = 255;
            if (point >= 0) {
                const uint32_t corner = k % 2 == static_cast<uint32_t>(point) ? 0 : 1 + (k / 2) % 2;
                put(places, Place{corner == 0 ? on : uint8_t(0), corner == 1 ? on : uint8_t(0),
                                  corner == 2 ? on : uint8_t(0), on});
            } else if (p.kind == QUAD_STRIP)
                put(places, Place{static_cast<uint8_t>((k / 2) % 2 * on), static_cast<uint8_t>(k % 2 * on), 0, 0});
            else
                put(places, Place{k % 3 == 0 ? on : uint8_t(0), k % 3 == 1 ? on : uint8_t(0),
                                  k % 3 == 2 ? on : uint8_t(0), on});
        }
    }
    for (; next < total; ++next)
        put(places, Place{0, 0, 0, 0});
    send(places);
    slot.edgesBuilt = true;
}

// `told` must be the record kept for this same `cap`; a change made elsewhere without it would
// leave the two apart.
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

void cull(GLenum face)
{
    if (webgl.cullFace != face) {
        glCullFace(face);
        webgl.cullFace = face;
    }
}

// Uniforms belong to their program, so they are sent at each use even when the other program has
// just been given the same values.
void use(const Program &p, const DrawState &s)
{
    WebGL &w = webgl;
    if (w.program != p.id) {
        glUseProgram(p.id);
        w.program = p.id;
    }
    glUniformMatrix4fv(p.mvp, 1, GL_FALSE, s.mvp);
    // lit reads these four only with both switches on; otherwise whatever they held before does no
    // harm.
    if (s.lighting && s.light0) {
        glUniformMatrix4fv(p.modelview, 1, GL_FALSE, s.modelview);
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, s.normalMatrix);
        glUniform4fv(p.light, 1, s.light);
        glUniform3fv(p.diffuse, 1, s.diffuse);
    }
    glUniform4fv(p.sceneColour, 1, s.sceneColour);
    glUniform2f(p.switches, s.lighting ? 1.0f : 0.0f, s.light0 ? 1.0f : 0.0f);
    // repeatHere is read at each draw, so a new image takes effect without the batch being
    // uploaded again.
    glUniform2f(p.texturing, s.textured ? 1.0f : 0.0f, w.repeatHere ? 1.0f : 0.0f);
}

// The batch's triangles, filled by `program`; outlined, with each vertex's
// place in its polygon from the slot's `edges` buffer as attribute 3.
void drawTriangles(Slot &slot, const Program &program, const DrawState &s, bool outlined)
{
    use(program, s);
    if (outlined)
        glUniform1f(program.halfWidth, 0.5f * s.lineWidth);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, slot.indices.id);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    if (outlined)
        glEnableVertexAttribArray(3);
    const GLsizei stride = sizeof(Vertex);
    const size_t indexSize = slot.indexType == GL_UNSIGNED_INT ? 4 : 2;
    for (const Part &part : slot.parts) {
        const size_t base = part.first * sizeof(Vertex);
        glBindBuffer(GL_ARRAY_BUFFER, slot.vertices.id);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(base + offsetof(Vertex, x)));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(base + offsetof(Vertex, nx)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>(base + offsetof(Vertex, s)));
        if (outlined) {
            glBindBuffer(GL_ARRAY_BUFFER, slot.edges.id);
            glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, reinterpret_cast<const void *>(part.first * 4));
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part.count), slot.indexType,
                       reinterpret_cast<const void *>(part.offset * indexSize));
    }
    if (outlined)
        glDisableVertexAttribArray(3);
}

// `grow`: the outer half of the outlines' width, in pixels, for the back
// faces under outlined front faces; 0 otherwise.
void drawFilled(Slot &slot, const DrawState &s, float grow)
{
    const Program &p = webgl.fill;
    use(p, s);
    glUniform1f(p.grow, grow);
    if (grow > 0) {
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, s.normalMatrix);
        glUniform2f(p.viewportSize, static_cast<float>(s.viewport[2] > 0 ? s.viewport[2] : 1),
                    static_cast<float>(s.viewport[3] > 0 ? s.viewport[3] : 1));
    }
    drawTriangles(slot, p, s, false);
}

// The front faces outlined from their own triangles, the back faces culled.
void drawOutlined(Slot &slot, const Batch &batch, const DrawState &s)
{
    if (!slot.edgesBuilt)
        uploadCorners(slot, batch);
    drawTriangles(slot, webgl.outline, s, true);
}

void drawEdges(Slot &slot, const Batch &batch, const DrawState &s)
{
    WebGL &w = webgl;
    if (!slot.edgesBuilt)
        uploadEdges(slot, batch);
    if (slot.edgeCount == 0)
        return;
    use(w.edge, s);
    glUniform3fv(w.edge.faceAxis, 1, s.faceAxis);
    glUniform2f(w.edge.viewportSize, static_cast<float>(s.viewport[2] > 0 ? s.viewport[2] : 1),
                static_cast<float>(s.viewport[3] > 0 ? s.viewport[3] : 1));
    glUniform1f(w.edge.lineWidth, s.lineWidth);
    glUniform1f(w.edge.normalStep, slot.normalStep);
    glUniform2f(w.edge.texFirst, slot.texFirst[0], slot.texFirst[1]);
    glUniform2f(w.edge.texStep, slot.texStep[0], slot.texStep[1]);
    glBindBuffer(GL_ARRAY_BUFFER, slot.edges.id);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, w.bandIndices.id);
    for (GLuint a = 0; a < 6; ++a)
        glEnableVertexAttribArray(a);
    struct Attribute {
        GLint size;
        GLenum type;
        size_t offset;
    };
    static const Attribute attributes[6] = {
        {3, GL_FLOAT, offsetof(Corner, position)}, {3, GL_SHORT, offsetof(Corner, normal)},
        {2, GL_UNSIGNED_SHORT, offsetof(Corner, texCoord)}, {4, GL_SHORT, offsetof(Corner, along)},
        {3, GL_SHORT, offsetof(Corner, area)}, {3, GL_SHORT, offsetof(Corner, otherArea)}};
    // EDGES_A_DRAW bands a call, with the same indices from each call's
    // first corner.
    for (uint32_t first = 0; first < slot.edgeCount; first += EDGES_A_DRAW) {
        const uint32_t count = std::min(EDGES_A_DRAW, slot.edgeCount - first);
        const size_t base = static_cast<size_t>(first) * 4 * sizeof(Corner);
        for (GLuint a = 0; a < 6; ++a)
            glVertexAttribPointer(a, attributes[a].size, attributes[a].type, GL_FALSE, sizeof(Corner),
                                  reinterpret_cast<const void *>(base + attributes[a].offset));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT, nullptr);
    }
    for (GLuint a = 3; a < 6; ++a)
        glDisableVertexAttribArray(a);
}

int slotOf(int number)
{
    return number < SLOTS ? number : SLOTS - 1;
}

// What a slot holds, given back: its buffers, and the kept batch's memory.
void releaseSlot(Slot &slot, Batch &batch)
{
    release(slot.vertices);
    release(slot.indices);
    release(slot.edges);
    slot = Slot();
    Vertices().swap(batch.vertices);
    std::vector<Primitive>().swap(batch.primitives);
}

}  // namespace

void clearBuffers(bool colour, bool depth)
{
    WebGL &w = started();
    // A new frame: what the last one did not draw is given back.
    for (int i = 0; i < SLOTS; ++i) {
        Slot &slot = w.slots[i];
        if (!slot.drawn)
            releaseSlot(slot, kept[i]);
        slot.drawn = false;
    }
    glClear((colour ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

int maxTextureSize()
{
    return started().maxTextureSize;
}

// Writes four ints: x, y, width and height. They are WebGL's at the moment of the call, so after
// drawBatch they can be a batch's viewport.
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

Batch &keptBatch(int number)
{
    return kept[slotOf(number)];
}

double bufferBytes()
{
    return static_cast<double>(webgl.liveBytes);
}

void drawBatch(int number, bool changed, const DrawState &s)
{
    WebGL &w = started();
    if (!w.usable)
        return;
    Slot &slot = w.slots[slotOf(number)];
    Batch &batch = kept[slotOf(number)];
    if (changed || !slot.uploaded || !s.frontOutlined) {
        // Outlines no longer drawn, or drawn for other vertices: their
        // buffer goes, before anything new is made.
        release(slot.edges);
        slot.edgesBuilt = false;
    }
    if (changed || !slot.uploaded) {
        // A batch much smaller than the one before gives its memory back.
        batch.vertices.shrink_to_fit();
        if (batch.primitives.capacity() > 2 * batch.primitives.size() + 256)
            batch.primitives.shrink_to_fit();
        uploadFill(slot, batch);
        slot.uploaded = true;
    }
    slot.drawn = true;
    if (std::memcmp(w.viewport, s.viewport, sizeof w.viewport) != 0) {
        glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
        std::memcpy(w.viewport, s.viewport, sizeof w.viewport);
    }
    setCapability(GL_DEPTH_TEST, s.depthTest, w.depthTest);
    // With the front faces outlined, the back faces are filled: the filled
    // draw leaves out the triangles that face the viewer. The outlines are
    // drawn from the same triangles with those that face away left out, or,
    // without OES_standard_derivatives or for a small batch, as bands, whose triangles wind
    // either way and are all drawn: their shader drops those whose polygons
    // all face away.
    cull(GL_FRONT);
    setCapability(GL_CULL_FACE, s.frontOutlined, w.culling);
    const bool fromPolygons = s.frontOutlined && w.derivatives && batch.vertices.size() >= FROM_POLYGONS_LEAST;
    drawFilled(slot, s, fromPolygons ? 0.5f * s.lineWidth : 0.0f);
    if (fromPolygons) {
        cull(GL_BACK);
        drawOutlined(slot, batch, s);
    } else if (s.frontOutlined) {
        setCapability(GL_CULL_FACE, false, w.culling);
        drawEdges(slot, batch, s);
    }
}

}  // namespace pagegl
