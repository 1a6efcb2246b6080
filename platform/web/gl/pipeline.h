// Between the page's GL (gl.cpp: GL's state, its checks and its immediate
// mode) and its WebGL side (shaders, buffers and draws: webgl.h says which
// file holds what). gl.cpp collects
// the vertices of consecutive glBegin/glEnd pairs drawn with the same state
// into one batch, and hands the batch over when the state changes, at
// glFlush, at glClear and when the page shows the frame.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace pagegl {

struct Vertex {
    float x, y, z;     // object coordinates
    float nx, ny, nz;  // the current normal when the vertex was given
    float s, t;        // the current texture coordinate
};

enum PrimitiveKind : uint32_t {
    TRIANGLE_STRIP = 0,
    QUAD_STRIP = 1,
};

struct Primitive {
    PrimitiveKind kind;
    uint32_t first;  // index of its first vertex in the batch
    uint32_t count;
};

// A batch's vertices grow in blocks, never moved: however many there are,
// they never need room for a second copy of themselves, as a growing
// std::vector does while it moves them, and the blocks that a smaller batch
// no longer needs are given back as it shrinks.
using Vertices = std::deque<Vertex>;

struct Batch {
    Vertices vertices;
    std::vector<Primitive> primitives;
};

// Everything a batch is drawn with. Matrices are column-major, as GL's.
struct DrawState {
    float mvp[16];         // projection x modelview
    float modelview[16];
    float normalMatrix[9];  // the inverse transpose of modelview's linear part
    // A polygon faces the viewer (counter-clockwise in the window) when its
    // vector area, in object coordinates, has a positive dot product with
    // this: the cross product of mvp's first two rows (x and y), whose
    // linear part gives the projected area. Exact because every matrix of
    // this GL (rotations, glOrtho) is affine.
    float faceAxis[3];
    bool lighting, light0;
    float light[4];         // eye coordinates: w 0 a unit direction, w 1 a point
    float sceneColour[4];   // emission and ambient terms; alpha is the material's diffuse alpha
    float diffuse[3];       // the light's diffuse colour times the material's
    bool depthTest;
    bool textured;          // GL_TEXTURE_2D on and the texture complete
    bool frontOutlined;     // glPolygonMode(GL_FRONT, GL_LINE)
    float lineWidth;        // in whole pixels (platform/shared/line_width.h)
    int viewport[4];
};

// The WebGL side (webgl.h). Each frame's batches are numbered from 0 at
// glClear. A batch is recorded over the one drawn under its number the
// frame before, which the WebGL side keeps with the buffers that hold it:
// gl.cpp compares each vertex with the kept one as it is given, and writes
// only from the first that differs, so that an unchanged frame costs one
// pass over its vertices and no copy.
void clearBuffers(bool colour, bool depth);
int maxTextureSize();
// The canvas's drawing buffer: GL's viewport until glViewport sets one.
void defaultViewport(int *viewport);
// The texture's image, rows aligned to `alignment` bytes; width or height
// 0 removes it.
void setTextureImage(int width, int height, int alignment, const void *rgb);
void setTextureFilters(bool magnifyNearest);
// The browser has given back the WebGL context it took away: shaders,
// buffers, the texture with its kept image, and WebGL's state, all afresh.
void contextRestored();
// The batch that number `number` is recorded over; it stays the WebGL
// side's.
Batch &keptBatch(int number);
// Draws batch `number`, as recorded over keptBatch(number); `changed` when
// it is not what was drawn under that number last time.
void drawBatch(int number, bool changed, const DrawState &state);
// The bytes that the live WebGL buffers hold, for the page's diagnostics.
double bufferBytes();

}  // namespace pagegl
