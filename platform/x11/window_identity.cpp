#include "platform/platform.h"

#include "platform/x11/window_icons.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// The resource class hint: the program's name, and the class that the
// desktop entry's StartupWMClass names (the application's id).
char INSTANCE_NAME[] = "terre";
char CLASS_NAME[] = TERRE_WINDOW_CLASS;

struct EmbeddedPng {
    const unsigned char *bytes;
    unsigned long size;
};

// Appends one image to a _NET_WM_ICON value: its width and height, then its
// pixels row by row from the top, each as 0xAARRGGBB with straight (not
// premultiplied) alpha. Xlib takes the items of a 32-bit property as longs.
// Returns 0, appending nothing, when the image cannot be decoded.
int appendIcon(std::vector<unsigned long> &icons, const EmbeddedPng &png)
{
#ifdef PNG_SIMPLIFIED_READ_SUPPORTED
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.bytes, png.size)) {
        png_image_free(&image);
        return 0;
    }
    // Blue, green, red, alpha bytes: the order of a little-endian ARGB word,
    // 8-bit sRGB samples with straight alpha.
    image.format = PNG_FORMAT_BGRA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    const int decoded = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    if (!decoded)
        return 0;
    icons.push_back(image.width);
    icons.push_back(image.height);
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4)
        icons.push_back(static_cast<unsigned long>(pixels[i + 3]) << 24 |
                        static_cast<unsigned long>(pixels[i + 2]) << 16 |
                        static_cast<unsigned long>(pixels[i + 1]) << 8 |
                        static_cast<unsigned long>(pixels[i]));
    return 1;
#else
    (void)icons;
    (void)png;
    return 0;
#endif
}

}  // namespace

void identifyWindow(void)
{
    // GLUT keeps its display connection and window to itself; GLX tells
    // them through the context that glutCreateWindow made current. Under a
    // GLUT that draws without GLX there is none, and nothing to set.
    Display *display = glXGetCurrentDisplay();
    const Window window = glXGetCurrentDrawable();
    if (display == nullptr || window == 0)
        return;

    // WM_CLASS ties the window to the desktop entry and to window rules.
    XClassHint hint;
    hint.res_name = INSTANCE_NAME;
    hint.res_class = CLASS_NAME;
    XSetClassHint(display, window, &hint);

    char *names[] = {const_cast<char *>("_NET_WM_PID"), const_cast<char *>("_NET_WM_ICON")};
    Atom atoms[2] = {0, 0};
    if (!XInternAtoms(display, names, 2, False, atoms)) {
        XFlush(display);
        return;
    }

    // With WM_CLIENT_MACHINE, which GLUT sets, the process id lets a shell
    // that started the program recognise its window.
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, atoms[0], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);

    const EmbeddedPng pngs[] = {{ICON_16, ICON_16_SIZE}, {ICON_32, ICON_32_SIZE}, {ICON_48, ICON_48_SIZE}};
    std::vector<unsigned long> icons;
    for (const EmbeddedPng &png : pngs)
        appendIcon(icons, png);
    if (!icons.empty())
        XChangeProperty(display, window, atoms[1], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(icons.data()), static_cast<int>(icons.size()));

    // Sent now, ahead of the first frame, rather than whenever the event loop
    // next flushes.
    XFlush(display);
}
