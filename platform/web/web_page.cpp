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
#include "render/spin.h"

#include <emscripten.h>

#include <string>

// The page's side, in web_page.js.
extern "C" void terre_page_take_input(const char *version);

// What the viewer's settings are now, for the page's controls to show
// (web_page.js, showState), one function each under the name that the page
// calls: each switch 1 when its button is pressed, 0 otherwise, and the
// slices and stacks.
extern "C" {
EMSCRIPTEN_KEEPALIVE int terrePageTextureOn() { return currentViewerSettings().textureOn ? 1 : 0; }
// The textured mesh drawn, not the library sphere.
EMSCRIPTEN_KEEPALIVE int terrePageMeshDrawn() { return currentViewerSettings().meshDrawn ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int terrePageSpinning() { return currentViewerSettings().spinning ? 1 : 0; }
// The near faces outlined rather than filled.
EMSCRIPTEN_KEEPALIVE int terrePageOutlined() { return currentViewerSettings().facesFilled ? 0 : 1; }
EMSCRIPTEN_KEEPALIVE int terrePageDetail() { return currentViewerSettings().detail; }
}

// The view as the page's address names it (view_address.js), one function
// each under the name that the page calls: the spin's angle, the drag's
// turns about x (vertical drags) and y (horizontal drags), in degrees; the
// device pixels a drag moves for each degree; the degrees of one idle pass,
// in which a spin angle is reached.
extern "C" {
EMSCRIPTEN_KEEPALIVE double terrePageSpinAngle() { return currentViewerSettings().spinAngle; }
EMSCRIPTEN_KEEPALIVE double terrePageTurnX() { return currentViewerSettings().viewAngleX; }
EMSCRIPTEN_KEEPALIVE double terrePageTurnY() { return currentViewerSettings().viewAngleY; }
EMSCRIPTEN_KEEPALIVE double terrePageDragScale() { return currentViewerSettings().displayScale; }
EMSCRIPTEN_KEEPALIVE double terrePageSpinStep() { return SPIN_STEP; }
}

void prepareMainLoop()
{
    terre_page_take_input(versionLine().c_str());
}
