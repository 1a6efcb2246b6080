// WebGL's extensions are enabled one by one on a context, by asking for
// them: what is supported is not enabled until then, and a context given
// back after a loss has none enabled again.
#include "pipeline.h"

#include <emscripten/html5.h>

namespace pagegl {

bool enableExtension(const char *name)
{
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_get_current_context();
    return context && emscripten_webgl_enable_extension(context, name);
}

}  // namespace pagegl
