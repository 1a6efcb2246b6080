// The viewer as a web page: what the browser needs beyond the GLUT program
// itself. The drawing, loading and input handling are the desktop's; this
// joins them to the page, whose side is web_page.js beside this file.
//
// prepareMainLoop takes the keyboard and the pointer over from emscripten's
// GLUT, which reads keys from the layout-dependent keyCode and hands the
// motion handler the pointer position from before the move: keys are read
// from the character they produce (KeyboardEvent.key) and handed to
// onKeyboard, and a left-button or one-finger drag on the canvas to onMouse
// and onMotion, in the canvas's device pixels. The version goes on the page.
// Escape, whose handler ends the program, ends the page: no more frames, no
// more input, and the page says so.
#include "platform/platform.h"

#include "app/command_line.h"
#include "app/viewer_state.h"
#include "input/input_handlers.h"

#include <GL/glut.h>
#include <emscripten.h>

#include <string>

// The page's side, in web_page.js.
extern "C" {
void terre_page_take_input(const char *version);
void terre_page_show_ended();
}

namespace {

// The pointer's last position in the canvas, for a build that must show
// that the drag's checks catch a stale position (scripts/build-web's
// TERRE_WEB_PLANT=stale-drag): never compiled into a release.
#ifdef TERRE_WEB_PLANT_STALE_DRAG
int previousX, previousY;
#endif

}  // namespace

extern "C" {

// A key, as the character it produces (13 Enter, 27 Escape, 32 Space, ...).
// Escape's handler ends the program, which on the page throws emscripten's
// ExitStatus back to the caller: web_page.js catches it and calls
// terrePageEnded.
EMSCRIPTEN_KEEPALIVE void terrePageKey(int key)
{
    onKeyboard(static_cast<unsigned char>(key), 0, 0);
}

// One of the page's controls (its buttons under the globe): the code of the
// key that gives the same command, handed to the same keyboard handler.
EMSCRIPTEN_KEEPALIVE void terrePageControl(int key)
{
#ifdef TERRE_WEB_PLANT_BUTTONS_WRONG_KEY
    // A faulty build for the controls' checks (scripts/build-web's
    // TERRE_WEB_PLANT=buttons-wrong-key): each button sends its neighbour's
    // key. Never compiled into a release.
    switch (key) {
    case 13:  key = ' '; break;
    case ' ': key = 13; break;
    case '-': key = '+'; break;
    case '+': key = '-'; break;
    case 'a': key = 'f'; break;
    case 'f': key = 'a'; break;
    default: break;
    }
#endif
    terrePageKey(key);
}

// What the viewer's state is now, for the page's controls to show: 0 the
// texture on, 1 the textured mesh drawn (not the library sphere), 2 the
// spin on, 3 the near faces filled, each 0 or 1; 4 the slices and stacks.
EMSCRIPTEN_KEEPALIVE int terrePageState(int what)
{
    const ViewerState &v = viewerState;
    switch (what) {
    case 0: return v.textureEnabled ? 1 : 0;
    case 1: return v.sphereKind == SPHERE_MESH ? 1 : 0;
    case 2: return v.animating ? 1 : 0;
    case 3: return v.fillPolygons ? 1 : 0;
    case 4: return v.sphereDetail;
    default: return -1;
    }
}

// The left button or a finger goes down (down = 1) or up (0) at (x, y), in
// the canvas's device pixels, y down.
EMSCRIPTEN_KEEPALIVE void terrePagePointer(int down, int x, int y)
{
#ifdef TERRE_WEB_PLANT_STALE_DRAG
    previousX = x;
    previousY = y;
#endif
    onMouse(GLUT_LEFT_BUTTON, down ? GLUT_DOWN : GLUT_UP, x, y);
}

// The pointer has moved to (x, y) during a drag.
EMSCRIPTEN_KEEPALIVE void terrePageMotion(int x, int y)
{
#ifdef TERRE_WEB_PLANT_STALE_DRAG
    const int staleX = previousX, staleY = previousY;
    previousX = x;
    previousY = y;
    onMotion(staleX, staleY);
#else
    onMotion(x, y);
#endif
}

// The program has ended (Escape): no further idle pass and no further frame.
EMSCRIPTEN_KEEPALIVE void terrePageEnded()
{
#ifndef TERRE_WEB_PLANT_ESCAPE_KEEPS_DRAWING
    glutIdleFunc(nullptr);
    glutDisplayFunc(nullptr);
#endif
    terre_page_show_ended();
}

}  // extern "C"

void prepareMainLoop()
{
    terre_page_take_input(versionLine().c_str());
}
