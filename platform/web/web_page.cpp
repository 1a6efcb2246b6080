// The viewer as a web page: what the browser needs beyond the GLUT program
// itself. The drawing, loading and input handling are the desktop's; this
// joins them to the page, whose side is web_page.js beside this file.
//
// prepareMainLoop hands the page the keyboard and the pointer: web_page.js
// reads the keys from the character they produce (KeyboardEvent.key) and a
// left-button or one-finger drag on the canvas, and hands them to the
// handlers registered with GLUT, as GLUT does. Escape, whose handler ends the
// program, ends the page: no more frames, no more input, and the page says
// so. The version goes on the page.
#include "platform/platform.h"

#include "app/command_line.h"
#include "app/viewer_settings.h"
#include "render/frame.h"

#include <emscripten.h>

#include <string>

// The page's side, in web_page.js.
extern "C" void terre_page_take_input(const char *version);

// What the viewer's settings are now, for the page's controls to show: 0
// the texture on, 1 the textured mesh drawn (not the library sphere), 2 the
// spin on, 3 the near faces filled, each 0 or 1; 4 the slices and stacks.
extern "C" EMSCRIPTEN_KEEPALIVE int terrePageState(int what)
{
    const ViewerSettings s = currentViewerSettings();
    switch (what) {
    case 0: return s.textureOn ? 1 : 0;
    case 1: return s.meshDrawn ? 1 : 0;
    case 2: return s.spinning ? 1 : 0;
    case 3: return s.facesFilled ? 1 : 0;
    case 4: return s.detail;
    default: return -1;
    }
}

// The view as the page's address names it (view_address.js): 0 the spin
// angle, 1 and 2 the drag's turn about x (vertical drags) and y (horizontal
// drags), in degrees; 3 the device pixels a drag moves for each degree; 4
// the degrees of one idle pass, which a spin angle is reached in.
extern "C" EMSCRIPTEN_KEEPALIVE double terrePageView(int what)
{
    const ViewerSettings s = currentViewerSettings();
    switch (what) {
    case 0: return s.spinAngle;
    case 1: return s.viewAngleX;
    case 2: return s.viewAngleY;
    case 3: return s.displayScale;
    case 4: return SPIN_STEP;
    default: return -1;
    }
}

void prepareMainLoop()
{
    terre_page_take_input(versionLine().c_str());
}
