// The WebGL side of the page's GL, shared by its rooms: what WebGL holds of
// each batch and what it has been told, and the functions that one room
// calls in another.
//   programs.cpp  the shaders and their programs, and the program in use
//   buffers.cpp   the buffer objects, WebGL's state as told, the texture,
//                 the context (its start, its loss and its return) and the
//                 slots that keep each numbered batch
//   polygons.cpp  the filled polygons, and each batch's draw
//   outlines.cpp  the outlines from the polygons' own vertices
//                 (OES_standard_derivatives)
//   bands.cpp     the outlines as bands of their own, one an edge
//   context.cpp   the context's extensions, and the lost one's objects
//                 forgotten (emscripten's; the native tests stand in)
#pragma once

#include "pipeline.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace pagegl {

// --- programs.cpp ---

// A linked program and its uniforms' locations (-1 where it has none).
struct Program {
    GLuint id = 0;
    GLint mvp = -1, modelview = -1, normalMatrix = -1, light = -1, sceneColour = -1, diffuse = -1,
          switches = -1, texturing = -1;
    GLint faceAxis = -1, viewportSize = -1, lineWidth = -1, normalStep = -1, texFirst = -1, texStep = -1;
    GLint halfWidth = -1, grow = -1;
};

struct Programs {
    Program fill, edge, outline;
    bool usable = false;     // the filled faces' and the bands' programs linked
    bool fromPolygons = false;  // OES_standard_derivatives enabled and the outlines' program linked
};

// Makes the programs on the current context: the filled faces' and the
// bands', and, where OES_standard_derivatives can be enabled, the outlines'
// from the polygons; an outlines' program that does not link leaves the
// outlines to the bands.
Programs makePrograms();
// Gives WebGL `p` to draw with, with the state's matrices, light and
// texturing.
void use(const Program &p, const DrawState &s);

// --- buffers.cpp ---

// One buffer object and what it holds.
struct Buffer {
    GLuint id = 0;
    size_t bytes = 0;
};

// A run of a batch's triangles drawn in one call: its indices count from
// vertex `first`, where the attributes start for the call.
struct Part {
    uint32_t first;
    uint32_t offset;  // into the index buffer, in indices
    uint32_t count;
};

// What WebGL holds of one numbered batch.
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

struct WebGL {
    bool started = false;
    bool bigIndices = false;  // OES_element_index_uint enabled
    Programs programs;
    GLuint texture = 0;
    bool repeatHere = false;
    int maxTextureSize = 0;
    // One for each batch number drawn since the context was made, beside
    // the kept batch of that number; a deque, so that a new one moves none.
    std::deque<Slot> slots;
    Buffer bandIndices;  // the same two triangles for every band
    size_t liveBytes = 0;
    // What WebGL has been told, so that it is told only changes.
    GLuint program = 0;
    bool depthTest = false, culling = false;
    GLenum cullFace = GL_FRONT;
    int viewport[4] = {-1, -1, -1, -1};
};

// The WebGL side, made on the current context when first asked for.
WebGL &started();
// Gives `b` `bytes` bytes, `data` or zeros, and leaves it bound to `target`.
void store(Buffer &b, GLenum target, size_t bytes, const void *data);
void release(Buffer &b);
// WebGL's state, told only where it changes.
void tellProgram(GLuint id);
void setCapability(GLenum cap, bool on, bool &told);
void cull(GLenum face);
void tellViewport(const int *viewport);
// The slot of batch `number`, beside keptBatch(number).
Slot &slotOf(int number);
// The viewport's sides, at least 1 each.
void viewportSize(const DrawState &s, float *size);

// The items of a buffer bound to `target`, written CHUNK at a time, so that
// WebAssembly's memory never holds a whole buffer's worth.
constexpr size_t CHUNK = 16384;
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

// --- polygons.cpp ---

// The most vertices that indices of 16 bits reach in one draw.
constexpr uint32_t SHORT_REACH = 65536;

uint32_t polygonCount(const Primitive &p);
// Polygon k of a primitive: its corners in GL's order for it, every other
// triangle of a strip taken in reverse, so that all wind as the first.
// Returns how many (3 or 4).
int polygonCorners(const Primitive &p, uint32_t k, uint32_t *c);
// Its vector area, in object coordinates.
void polygonArea(const Vertices &v, const Primitive &p, uint32_t k, float *area);
// A strip's two rails, its even and its odd vertices (`parity`), as far as
// its polygons reach: a quad strip's last vertex of an odd count is in none.
uint32_t railLength(const Primitive &p, uint32_t parity);
// The batch's triangles, filled by `program`; `outlined`, with each
// vertex's place in its polygon from the slot's `edges` buffer as
// attribute 3.
void drawTriangles(Slot &slot, const Program &program, const DrawState &s, bool outlined);

// --- outlines.cpp ---

// The fewest vertices of a batch whose outlines are drawn from its
// polygons, where they can be.
extern const size_t FROM_POLYGONS_LEAST;
// The front faces outlined from their own triangles, the back faces culled.
void drawOutlined(Slot &slot, const Batch &batch, const DrawState &s);

// --- bands.cpp ---

// The indices of the bands drawn in one call, the same for every call.
std::vector<uint16_t> bandIndices();
// The outlines as bands, one an edge of the batch's polygons.
void drawBands(Slot &slot, const Batch &batch, const DrawState &s);

// --- context.cpp ---

// Enables a WebGL extension of the current context: false when the browser
// has none of that name.
bool enableExtension(const char *name);

// The lost context's objects, which emscripten keeps by their ids: forgotten
// without a call to WebGL, which knows them no more on the context given
// back.
void forgetLostObjects(const std::vector<GLuint> &buffers, const std::vector<GLuint> &programs, GLuint texture);

}  // namespace pagegl
