#include "app/display_scale.h"

#include <cmath>
#include <limits>

namespace {

constexpr double MIN_DPI = 1.0;
constexpr double MAX_DPI = 9600.0;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double parseDpi(const char *text)
{
    if (text == nullptr)
        return 0.0;
    const char *p = text;
    while (isBlank(*p))
        ++p;
    // Read digit by digit rather than with strtod, which would also take
    // "inf", "0x60" and "1e2", and reads the decimal point of the locale.
    double value = 0.0;
    int digits = 0;
    for (; isDigit(*p); ++p, ++digits)
        value = value * 10.0 + (*p - '0');
    if (*p == '.') {
        double place = 0.1;
        for (++p; isDigit(*p); ++p, ++digits, place /= 10.0)
            value += (*p - '0') * place;
    }
    while (isBlank(*p))
        ++p;
    // Beyond these no screen is made, and the window would shrink to a dot
    // or outgrow any screen.
    if (*p != '\0' || digits == 0 || !(value >= MIN_DPI && value <= MAX_DPI))
        return 0.0;
    return value;
}

int scaledPixels(int pixels, double scale)
{
    const double scaled = std::round(pixels * scale);
    if (!(scaled >= 1.0))
        return 1;
    if (scaled > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(scaled);
}

#if defined(TERRE_X11_DISPLAY_SCALE)

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <string>

namespace {

// The DPI at which a desktop draws at 100 %.
constexpr double BASE_DPI = 96.0;

// The connection that read the scale, open until endDisplayScaleReading.
Display *scaleDisplay = nullptr;

}  // namespace

double readDisplayScale(const char *displayName)
{
    // A connection of its own, as GLUT offers no way to its display before
    // the window is made. It is kept open until GLUT's is there (see
    // display_scale.h).
    endDisplayScaleReading();
    Display *display = XOpenDisplay(displayName);
    if (display == nullptr)
        return 1.0;
    scaleDisplay = display;
    double dpi = 0.0;
    // The root window's RESOURCE_MANAGER property as it was when the display
    // was opened; null when nobody has set one.
    const char *resources = XResourceManagerString(display);
    if (resources != nullptr) {
        XrmInitialize();
        XrmDatabase database = XrmGetStringDatabase(resources);
        char *type = nullptr;
        XrmValue value{};
        if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) &&
            value.addr != nullptr) {
            // The value's size counts its terminating null when it has one.
            std::size_t length = 0;
            while (length < value.size && value.addr[length] != '\0')
                ++length;
            const std::string text(value.addr, length);
            dpi = parseDpi(text.c_str());
        }
        if (database != nullptr)
            XrmDestroyDatabase(database);
    }
    return dpi > 0.0 ? dpi / BASE_DPI : 1.0;
}

void endDisplayScaleReading(void)
{
    if (scaleDisplay != nullptr)
        XCloseDisplay(scaleDisplay);
    scaleDisplay = nullptr;
}

#elif defined(_WIN32)

#include <windows.h>

namespace {

// The DPI at which Windows draws at 100 %.
constexpr double BASE_DPI = 96.0;

}  // namespace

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

#elif defined(__EMSCRIPTEN__)

#include <emscripten/html5.h>

// In the browser: the page's device pixel ratio, device pixels per CSS
// pixel (2 on most phones and HiDPI laptops), when it is a usable scale.
double readDisplayScale(const char *displayName)
{
    (void)displayName;
    const double ratio = emscripten_get_device_pixel_ratio();
    return ratio >= MIN_DPI / 96.0 && ratio <= MAX_DPI / 96.0 ? ratio : 1.0;
}

void endDisplayScaleReading(void) {}

#else

// No desktop scale is known here: the viewer keeps its sizes at 100 %.
double readDisplayScale(const char *displayName)
{
    (void)displayName;
    return 1.0;
}

void endDisplayScaleReading(void) {}

#endif
