#include "platform/platform.h"

#include "app/display_scale.h"

#include <windows.h>

double readDisplayScale(const char *displayName)
{
    (void)displayName;  // on Windows it names no screen of its own
    // GetDpiForSystem came with Windows 10 (1607); looked up at run time so
    // that the program still starts on older Windows, where the screen's
    // logical DPI says the same for a DPI-aware program.
    using GetDpiForSystemCall = UINT(WINAPI *)(void);
    UINT dpi = 0;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        // Through a function pointer type that matches any other, which GCC
        // does not warn about.
        const auto found = reinterpret_cast<void (*)(void)>(GetProcAddress(user32, "GetDpiForSystem"));
        if (found != nullptr)
            dpi = reinterpret_cast<GetDpiForSystemCall>(found)();
    }
    if (dpi == 0) {
        if (HDC screen = GetDC(nullptr)) {
            const int logPixels = GetDeviceCaps(screen, LOGPIXELSX);
            dpi = logPixels > 0 ? static_cast<UINT>(logPixels) : 0;
            ReleaseDC(nullptr, screen);
        }
    }
    return dpi > 0 ? dpi / BASE_DPI : 1.0;
}

// Nothing is kept open here.
void endDisplayScaleReading(void) {}
