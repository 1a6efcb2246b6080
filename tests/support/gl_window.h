// The GLUT window that GL tests draw into, and ways to read back what GL drew.
//
// Every GL test in a process shares one real freeglut window on the X server
// named by DISPLAY (the test script's Xvfb), with Mesa's GL current.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace testgl {

constexpr int WINDOW_SIZE = 260;

// Opens the shared window (RGB, double-buffered, depth-buffered, 260 x 260)
// the first time it is called, waits until X shows it, and makes its context
// current. Later calls only resize it when asked for another size. Registers
// a display callback that counts, so that freeglut can deliver events.
void openTestWindow(int width = WINDOW_SIZE, int height = WINDOW_SIZE);

// Resizes the shared window and waits until X has applied the new size.
void resizeTestWindow(int width, int height);

// Runs freeglut's event loop once, and again until `rounds` passes are done.
void pumpEvents(int rounds = 1);

// How many times GLUT has called the display callback, and the callback tests
// use in place of the real one (pass nullptr for counting only).
int displayCount();
void setDisplayHook(void (*hook)());

// Pumps events until X has nothing queued for the window and GLUT has no
// frame left to draw, so that a count taken afterwards sees only the frames
// a test asks for. Fails the process if that takes more than ten seconds.
void settleEvents();

// How many frames GLUT draws because of `action`: settles, runs the action,
// then pumps a few passes of events (the first one draws every frame that
// was asked for).
int framesDrawnAfter(const std::function<void()> &action);

struct Rgb {
    std::uint8_t r, g, b;
    bool isBlack() const { return r == 0 && g == 0 && b == 0; }
};

// A picture read back from GL or X, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Number of pixels that are not pure black.
    int litCount() const;
    // Writes the picture as a PNG (for looking at a failure).
    bool savePng(const std::string &path) const;
};

// The back buffer as GL holds it now (read before a swap).
Picture readBackBuffer();

// The window's pixels as X shows them (read after a swap).
Picture readWindow();

// Any X window's pixels, for example another process's (24-bit TrueColor).
Picture captureXWindow(Display *display, unsigned long window);

// The first GL error pending, or GL_NO_ERROR; clears every pending error.
unsigned drainGlErrors();

}  // namespace testgl
