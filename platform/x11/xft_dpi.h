// The format of Xft.dpi, the resource through which X desktops announce
// their scale: read without a display, so that its tests need none.
#pragma once

// The DPI that an Xft.dpi value states: a decimal number such as "192" or
// "144.5", optionally between blanks, from MIN_DPI to MAX_DPI
// (app/display_scale.h). Anything else (empty, zero, negative, not a number,
// an exponent, out of that range) gives 0: no DPI.
double parseDpi(const char *text);
