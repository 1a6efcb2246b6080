// The WebGL side's own state: the buffer objects and the bytes they hold,
// what WebGL has been told (so that it is told only changes), the one
// texture with the image it was given, and the slots that hold each
// numbered batch: the batch as last drawn under its number (gl.cpp records
// over it), and its buffers. What a lost context took is made again when the
// browser gives it back, from what is kept here: the texture's image and the
// batches, which the next frame uploads again.
#include "webgl.h"

#include <cstring>

namespace pagegl {

namespace {

WebGL webgl;

// The batches as last drawn under each number, kept across a lost context.
std::deque<Batch> kept;

// The texture's image as glTexImage2D gave it, and its magnification
// filter: what a context given back after a loss needs uploaded again,
// where everything made on the old one has gone.
struct KeptTexture {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0, alignment = 4;
    bool magnifyNearest = false;
};

KeptTexture keptTexture;

// One white texel while there is no image: the shaders then draw
// untextured, but WebGL wants even an unused texture to have an image.
void blankImage()
{
    static const unsigned char white[4] = {255, 255, 255, 255};
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, white);
}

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

// The objects made on the context, by their ids.
void objectsOf(const WebGL &w, std::vector<GLuint> &buffers, std::vector<GLuint> &programs)
{
    for (const Slot &slot : w.slots)
        for (const Buffer *b : {&slot.vertices, &slot.indices, &slot.edges})
            if (b->id)
                buffers.push_back(b->id);
    if (w.bandIndices.id)
        buffers.push_back(w.bandIndices.id);
    for (const Program *p : {&w.programs.fill, &w.programs.edge, &w.programs.outline})
        if (p->id)
            programs.push_back(p->id);
}

}  // namespace

WebGL &started()
{
    WebGL &w = webgl;
    if (w.started)
        return w;
    w.started = true;
    // The extensions are the context's, enabled here on each one, the
    // first and every one given back after a loss.
    w.bigIndices = enableExtension("OES_element_index_uint");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &w.maxTextureSize);
    w.programs = makePrograms();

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

    const std::vector<uint16_t> bands = bandIndices();
    store(w.bandIndices, GL_ELEMENT_ARRAY_BUFFER, bands.size() * sizeof(uint16_t), bands.data());
    return w;
}

// --- buffers ---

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

double bufferBytes()
{
    return static_cast<double>(webgl.liveBytes);
}

// --- what WebGL has been told ---

void tellProgram(GLuint id)
{
    if (webgl.program != id) {
        glUseProgram(id);
        webgl.program = id;
    }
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

void cull(GLenum face)
{
    if (webgl.cullFace != face) {
        glCullFace(face);
        webgl.cullFace = face;
    }
}

void tellViewport(const int *viewport)
{
    WebGL &w = webgl;
    if (std::memcmp(w.viewport, viewport, sizeof w.viewport) != 0) {
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        std::memcpy(w.viewport, viewport, sizeof w.viewport);
    }
}

void viewportSize(const DrawState &s, float *size)
{
    size[0] = static_cast<float>(s.viewport[2] > 0 ? s.viewport[2] : 1);
    size[1] = static_cast<float>(s.viewport[3] > 0 ? s.viewport[3] : 1);
}

void clearBuffers(bool colour, bool depth)
{
    WebGL &w = started();
    // A new frame: what the last one did not draw is given back.
    for (size_t i = 0; i < w.slots.size(); ++i) {
        Slot &slot = w.slots[i];
        if (!slot.drawn)
            releaseSlot(slot, keptBatch(static_cast<int>(i)));
        slot.drawn = false;
    }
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

// --- the texture ---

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

// --- the context and the slots ---

void contextRestored()
{
    // The shaders, buffers and texture of the lost context are gone with it,
    // and the new one has WebGL's first state: all is made and told afresh,
    // and every batch is uploaded again when it is next drawn. The lost
    // objects' ids are forgotten; the batches that the last frame drew stay
    // kept through the next glClear, as they would without the loss.
    WebGL &w = webgl;
    if (w.started) {
        std::vector<GLuint> buffers, programs;
        objectsOf(w, buffers, programs);
        forgetLostObjects(buffers, programs, w.texture);
    }
    std::vector<bool> drawn;
    for (const Slot &slot : w.slots)
        drawn.push_back(slot.drawn);
    webgl = WebGL();
    started();
    for (const bool d : drawn) {
        webgl.slots.emplace_back();
        webgl.slots.back().drawn = d;
    }
    const KeptTexture &k = keptTexture;
    if (k.width)
        uploadImage(k.width, k.height, k.alignment, k.rgb.data());
    if (k.magnifyNearest)
        applyFilters(true);
}

Batch &keptBatch(int number)
{
    const size_t n = number > 0 ? static_cast<size_t>(number) : 0;
    while (kept.size() <= n)
        kept.emplace_back();
    return kept[n];
}

Slot &slotOf(int number)
{
    WebGL &w = started();
    const size_t n = number > 0 ? static_cast<size_t>(number) : 0;
    while (w.slots.size() <= n)
        w.slots.emplace_back();
    return w.slots[n];
}

}  // namespace pagegl
