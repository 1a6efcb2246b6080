// The outlines drawn from the polygons' own vertices, where WebGL has
// OES_standard_derivatives: the filled faces' triangles drawn again, those
// that face away culled, by a fragment shader that keeps what lies within
// half the line width of the polygon's edges (programs.cpp,
// OUTLINE_FRAGMENT). Each vertex is told its place in its polygon, four
// bytes a vertex beside the filled faces' buffers, built when the outlines
// are first drawn for the batch and given back when they are not. The outer
// half of a silhouette's outline is the back faces', grown (polygons.cpp).
#include "webgl.h"

#include <array>
#include <cmath>

namespace pagegl {

// The outer half of a silhouette comes from the back faces moved along
// their vertices' normals, which follow the surface's silhouette only where
// the polygons are small beside its curve: a coarser batch (the globe below
// detail 30 or so) keeps its bands, at most a megabyte.
const size_t FROM_POLYGONS_LEAST = 4096;

namespace {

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

}  // namespace

// The front faces outlined from their own triangles, the back faces culled.
void drawOutlined(Slot &slot, const Batch &batch, const DrawState &s)
{
    if (!slot.edgesBuilt)
        uploadCorners(slot, batch);
    drawTriangles(slot, started().programs.outline, s, true);
}

}  // namespace pagegl
