#include "support/gl_window.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testgl {
namespace {

bool windowOpen = false;
int displayCalls = 0;
void (*displayHook)() = nullptr;

void countingDisplay()
{
    ++displayCalls;
    if (displayHook != nullptr)
        displayHook();
}

Display *xDisplay() { return glXGetCurrentDisplay(); }
Window xWindow() { return glXGetCurrentDrawable(); }

// Polls X until `done` holds, pumping GLUT events; fails the process after
// ten seconds, since every later check would be meaningless.
template <typename Condition>
void waitUntil(Condition done, const char *what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "test window: timed out waiting for %s\n", what);
            std::abort();
        }
        glutMainLoopEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

XWindowAttributes attributes()
{
    XWindowAttributes a{};
    XSync(xDisplay(), False);
    XGetWindowAttributes(xDisplay(), xWindow(), &a);
    return a;
}

}  // namespace

void openTestWindow(int width, int height)
{
    if (!windowOpen) {
        if (std::getenv("DISPLAY") == nullptr) {
            std::fprintf(stderr, "test window: DISPLAY is not set (run the tests through scripts/test)\n");
            std::abort();
        }
        int argc = 1;
        char name[] = "terre-test";
        char *argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(width, height);
        glutInitWindowPosition(50, 50);
        glutCreateWindow("La terre");
        glutDisplayFunc(countingDisplay);
        // Test processes running side by side open their windows at the same
        // place on the same X server. With a backing store, X keeps what a
        // covered window shows and sends no Expose when it is uncovered, so
        // neither the pixels read back nor the count of frames depend on
        // other tests' windows.
        XSetWindowAttributes keep{};
        keep.backing_store = Always;
        XChangeWindowAttributes(xDisplay(), xWindow(), CWBackingStore, &keep);
        windowOpen = true;
        waitUntil([] { return attributes().map_state == IsViewable; }, "the window to be mapped");
    }
    resizeTestWindow(width, height);
}

void resizeTestWindow(int width, int height)
{
    XWindowAttributes a = attributes();
    if (a.width == width && a.height == height)
        return;
    glutReshapeWindow(width, height);
    waitUntil([&] {
        XWindowAttributes now = attributes();
        return now.width == width && now.height == height;
    }, "the window to take its new size");
    // Mesa's software rasteriser asks X for the window's size only after a
    // swap: without this one, the next frame would still be drawn into
    // buffers of the old size and the back buffer lost when it is swapped.
    glutSwapBuffers();
}

void pumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        glutMainLoopEvent();
}

int displayCount() { return displayCalls; }
void setDisplayHook(void (*hook)()) { displayHook = hook; }

void settleEvents()
{
    // Settled once a pass finds X's queue empty (after a round trip, so that
    // everything the server sent has arrived) and draws no frame.
    waitUntil([] {
        XSync(xDisplay(), False);
        const int before = displayCalls;
        const bool queued = XPending(xDisplay()) > 0;
        glutMainLoopEvent();
        return !queued && displayCalls == before;
    }, "GLUT to finish drawing");
}

int framesDrawnAfter(const std::function<void()> &action)
{
    settleEvents();
    const int before = displayCalls;
    action();
    // One pass draws every frame requested so far; the rest catch any
    // event the action caused on the X side.
    XSync(xDisplay(), False);
    pumpEvents(3);
    return displayCalls - before;
}

int Picture::litCount() const
{
    int lit = 0;
    for (const Rgb &p : pixels)
        lit += p.isBlack() ? 0 : 1;
    return lit;
}

bool Picture::savePng(const std::string &path) const
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

Picture readBackBuffer()
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    Picture picture;
    picture.width = viewport[2];
    picture.height = viewport[3];
    std::vector<Rgb> bottomUp(static_cast<size_t>(picture.width) * picture.height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, picture.width, picture.height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    picture.pixels.resize(bottomUp.size());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.pixels[static_cast<size_t>(y) * picture.width + x] =
                bottomUp[static_cast<size_t>(picture.height - 1 - y) * picture.width + x];
    return picture;
}

Picture captureXWindow(Display *display, unsigned long window)
{
    Picture picture;
    XWindowAttributes a{};
    XSync(display, False);
    if (XGetWindowAttributes(display, window, &a) == 0)
        return picture;
    XImage *image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = a.width;
    picture.height = a.height;
    picture.pixels.reserve(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels.push_back(Rgb{static_cast<std::uint8_t>((p & image->red_mask) >> 16),
                                         static_cast<std::uint8_t>((p & image->green_mask) >> 8),
                                         static_cast<std::uint8_t>(p & image->blue_mask)});
        }
    XDestroyImage(image);
    return picture;
}

Picture readWindow()
{
    glFinish();
    return captureXWindow(xDisplay(), xWindow());
}

unsigned drainGlErrors()
{
    GLenum first = glGetError();
    if (first != GL_NO_ERROR)
        while (glGetError() != GL_NO_ERROR) {
        }
    return first;
}

}  // namespace testgl
