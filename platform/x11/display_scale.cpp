#include "platform/platform.h"

#include "app/display_scale.h"
#include "platform/x11/xft_dpi.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <string>

namespace {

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
