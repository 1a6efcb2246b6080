// The outlines as bands of their own, GL's wide lines: each edge of the
// batch's polygons once, as two triangles `lineWidth` pixels across between
// its two ends' two sides (programs.cpp, EDGE_VERTEX), with the vector areas
// of the one or two polygons it bounds, so that the shader drops the band
// of an edge whose polygons all face away. Without OES_standard_derivatives,
// and for a batch too small for the outlines from the polygons. Two strips
// side by side that share a rail draw its edges once.
#include "webgl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pagegl {

namespace {

// One edge's band, as the buffer holds it.
struct Corner {
    float position[3];
    uint16_t texCoord[2];
    int16_t along[4];  // w: the side
    int16_t normal[3];
    int16_t area[3], otherArea[3];
};
static_assert(sizeof(Corner) == 44, "a band's corner is packed to 44 bytes");

// Bands drawn in one call: their corners within SHORT_REACH.
constexpr uint32_t EDGES_A_DRAW = SHORT_REACH / 4 - 1;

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

}  // namespace

std::vector<uint16_t> bandIndices()
{
    // Two triangles a band, between its four corners.
    std::vector<uint16_t> bands;
    bands.reserve(EDGES_A_DRAW * 6);
    for (uint32_t e = 0; e < EDGES_A_DRAW; ++e)
        for (const uint32_t k : {0, 1, 2, 1, 3, 2})
            bands.push_back(static_cast<uint16_t>(4 * e + k));
    return bands;
}

void drawBands(Slot &slot, const Batch &batch, const DrawState &s)
{
    WebGL &w = started();
    if (!slot.edgesBuilt)
        uploadEdges(slot, batch);
    if (slot.edgeCount == 0)
        return;
    const Program &edge = w.programs.edge;
    use(edge, s);
    float size[2];
    viewportSize(s, size);
    glUniform3fv(edge.faceAxis, 1, s.faceAxis);
    glUniform2f(edge.viewportSize, size[0], size[1]);
    glUniform1f(edge.lineWidth, s.lineWidth);
    glUniform1f(edge.normalStep, slot.normalStep);
    glUniform2f(edge.texFirst, slot.texFirst[0], slot.texFirst[1]);
    glUniform2f(edge.texStep, slot.texStep[0], slot.texStep[1]);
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

}  // namespace pagegl
