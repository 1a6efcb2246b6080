// How large the desktop draws things: the scale that it announces to its
// programs, 1 at 100 %, 2 at 200 %, so that the window, its outlines and the
// drag keep the size and feel they have at 100 % on a screen of high density.
#pragma once

// The desktop's scale, read once, before the window is made:
// - X11: the Xft.dpi resource of the display's resource database (the
//   RESOURCE_MANAGER property of its root window, which xrdb and the
//   desktops' settings daemons set) divided by 96. `displayName` is the
//   display that GLUT will open: the -display argument, or null for the one
//   DISPLAY names.
// - Windows: the system's DPI divided by 96; the executable declares itself
//   DPI-aware in its manifest, so Windows tells the real DPI rather than 96.
// - In the browser: the page's device pixel ratio.
// - Elsewhere, and when nothing valid is set: 1.
// Prints nothing and never fails: a display that cannot be opened gives 1,
// and glutInit then reports it as it always has.
// On X11 the connection that read the scale stays open until
// endDisplayScaleReading: an X server that is left without clients resets,
// and refuses the connections that arrive meanwhile, so closing it before
// GLUT's own is made would lose GLUT's whenever the viewer is the server's
// only client (a kiosk, a server started for the viewer alone).
double readDisplayScale(const char *displayName);

// Closes the connection that readDisplayScale kept open; called once GLUT's
// window exists. Does nothing where none is open.
void endDisplayScaleReading(void);

// The DPI that an Xft.dpi value states: a decimal number such as "192" or
// "144.5", optionally between blanks, from 1 to 9600 (a scale of 1/96 to
// 100). Anything else (empty, zero, negative, not a number, an exponent,
// out of that range) gives 0: no DPI.
double parseDpi(const char *text);

// A length of `pixels` at the scale of 1 in device pixels at `scale`:
// rounded to the nearest pixel, and never below 1.
int scaledPixels(int pixels, double scale);
