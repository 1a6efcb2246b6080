// The filled polygons, and each batch's draw. A batch's vertices go into one
// buffer, its polygons' triangles into an index buffer: of 32 bits in one
// draw where WebGL has them (OES_element_index_uint) and the batch needs
// them, else of 16 bits in as many draws as it takes. Both are uploaded
// again only when the batch changes. With the front faces outlined, the
// back faces are filled, grown past the silhouette when the outlines come
// from the polygons (outlines.cpp); the outlines are drawn after them.
#include "webgl.h"

#include <algorithm>
#include <cstring>

namespace pagegl {

// --- a strip's polygons ---

uint32_t polygonCount(const Primitive &p)
{
    return p.kind == QUAD_STRIP ? p.count / 2 - 1 : p.count - 2;
}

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

uint32_t railLength(const Primitive &p, uint32_t parity)
{
    const uint32_t used = p.kind == QUAD_STRIP ? p.count & ~1u : p.count;
    return used > parity ? (used - parity + 1) / 2 : 0;
}

namespace {

// The vertices, and their triangles' indices: of 32 bits in one draw where
// WebGL has them and the batch needs them, else of 16 bits in as many draws
// as it takes, each reaching fewer than SHORT_REACH vertices from its first.
void uploadFill(Slot &slot, const Batch &batch)
{
    WebGL &w = started();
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

// `grow`: the outer half of the outlines' width, in pixels, for the back
// faces under outlined front faces; 0 otherwise.
void drawFilled(Slot &slot, const DrawState &s, float grow)
{
    const Program &p = started().programs.fill;
    use(p, s);
    glUniform1f(p.grow, grow);
    if (grow > 0) {
        float size[2];
        viewportSize(s, size);
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, s.normalMatrix);
        glUniform2f(p.viewportSize, size[0], size[1]);
    }
    drawTriangles(slot, p, s, false);
}

}  // namespace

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

void drawBatch(int number, bool changed, const DrawState &s)
{
    WebGL &w = started();
    if (!w.programs.usable)
        return;
    Slot &slot = slotOf(number);
    Batch &batch = keptBatch(number);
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
    tellViewport(s.viewport);
    setCapability(GL_DEPTH_TEST, s.depthTest, w.depthTest);
    // With the front faces outlined, the back faces are filled: the filled
    // draw leaves out the triangles that face the viewer. The outlines are
    // drawn from the same triangles with those that face away left out, or,
    // without them from the polygons (no OES_standard_derivatives, or a
    // small batch), as bands, whose triangles wind either way and are all
    // drawn: their shader drops those whose polygons all face away.
    cull(GL_FRONT);
    setCapability(GL_CULL_FACE, s.frontOutlined, w.culling);
    const bool fromPolygons =
        s.frontOutlined && w.programs.fromPolygons && batch.vertices.size() >= FROM_POLYGONS_LEAST;
    drawFilled(slot, s, fromPolygons ? 0.5f * s.lineWidth : 0.0f);
    if (fromPolygons) {
        cull(GL_BACK);
        drawOutlined(slot, batch, s);
    } else if (s.frontOutlined) {
        setCapability(GL_CULL_FACE, false, w.culling);
        drawBands(slot, batch, s);
    }
}

}  // namespace pagegl
