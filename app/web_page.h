// The viewer as a web page (emscripten builds only): what the browser needs
// beyond the GLUT program itself. The drawing, loading and input handling
// are the desktop's; this joins them to the page.
#pragma once

#ifdef __EMSCRIPTEN__

// Call once, after the GLUT handlers are set and before glutMainLoop. Takes
// the keyboard and the pointer over from emscripten's GLUT, which reads keys
// from the layout-dependent keyCode and hands the motion handler the pointer
// position from before the move: keys are read from the character they
// produce (KeyboardEvent.key) and handed to onKeyboard, and a left-button or
// one-finger drag on the canvas to onMouse and onMotion, in the canvas's
// device pixels. The version goes on the page. Escape, whose handler ends
// the program, ends the page: no more frames, no more input, and the page
// says so (see app/web_page.js).
void startWebPage();

#endif
