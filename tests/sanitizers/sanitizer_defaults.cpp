// Linked into every program that cmake/sanitizers.cmake builds under
// AddressSanitizer, LeakSanitizer and UBSan: the sanitizers' settings for
// them, so that each runs the same wherever it is started (by CTest, by the
// end-to-end harness, by hand), and the GL driver kept loaded until the
// leak check. Settings given in ASAN_OPTIONS, LSAN_OPTIONS or UBSAN_OPTIONS
// go on top of these.
#include <dlfcn.h>

#include <initializer_list>

extern "C" {

// The first error ends the program with a status other than 0; globals
// read before they are constructed are reported; the leak check runs at exit.
const char *__asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1";
}

// Leaks in the libraries that the program cannot free are suppressed by
// name: lsan.supp says which and why.
const char *__lsan_default_options() { return "suppressions=" TERRE_LSAN_SUPPRESSIONS ":print_suppressions=0"; }

// Undefined behaviour is an error like any other, with the stack that led to it.
const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

}  // extern "C"

namespace {

// Mesa's GLX library and its driver are loaded with dlopen when the first
// window opens and unloaded when the display closes at exit, before
// LeakSanitizer looks: the driver's leaks would then come from an unknown
// module, which no suppression can name. Loaded here first and never
// unloaded (RTLD_NODELETE), they stay, and their leaks carry their names.
// Mesa's own dlopen later finds them loaded. Either may be missing (another
// vendor's GL, another layout of Mesa): nothing is loaded then.
struct KeepGlDriverLoaded {
    KeepGlDriverLoaded()
    {
        for (const char *library : {"libGLX_mesa.so.0", TERRE_MESA_DRIVER})
            dlopen(library, RTLD_LAZY | RTLD_NODELETE);
    }
} keepGlDriverLoaded;

}  // namespace
