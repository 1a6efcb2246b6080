// What belongs to the page's WebGL context and to emscripten's side of it:
// the extensions, enabled one by one on a context by asking for them (what
// is supported is not enabled until then, and a context given back after a
// loss has none enabled again), and the objects of a lost context, which
// emscripten keeps by their ids until they are deleted.
#include "webgl.h"

#include <emscripten.h>
#include <emscripten/html5.h>

namespace pagegl {

namespace {

// emscripten's tables of the context's objects, by id: a lost context's are
// dropped from them. Deleting them through WebGL on the context given back
// would be refused, as they are not that context's.
EM_JS(void, terre_gl_forget, (const GLuint *buffers, int bufferCount, const GLuint *programs, int programCount,
                              GLuint texture), {
    if (typeof GL === 'undefined') return;
    for (var i = 0; i < bufferCount; ++i) GL.buffers[HEAPU32[(buffers >> 2) + i]] = null;
    for (var i = 0; i < programCount; ++i) GL.programs[HEAPU32[(programs >> 2) + i]] = null;
    if (texture) GL.textures[texture] = null;
});

}  // namespace

bool enableExtension(const char *name)
{
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    return context && emscripten_webgl_enable_extension(context, name);
}

void forgetLostObjects(const std::vector<GLuint> &buffers, const std::vector<GLuint> &programs, GLuint texture)
{
    terre_gl_forget(buffers.data(), static_cast<int>(buffers.size()), programs.data(), static_cast<int>(programs.size()),
                    texture);
}

}  // namespace pagegl
