// Measures of what a picture of the viewer shows, for the end-to-end tests.
#pragma once

#include "support/gl_window.h"

#include <string>

namespace e2e {

// The globe's outline: the box around every pixel that is not pure black.
struct Disc {
    int lit = 0;            // pixels that are not pure black
    double centreX = 0.0;   // centre of the box, in pixels from the left
    double centreY = 0.0;   // centre of the box, in pixels from the top
    double radiusX = 0.0;   // half the box's width
    double radiusY = 0.0;   // half the box's height
};
Disc discOf(const testgl::Picture &picture);

// Mean of (r + g + b) / 3 over the pixels of the rectangle [x0, x1) x [y0, y1).
double meanBrightness(const testgl::Picture &picture, int x0, int y0, int x1, int y1);

// Every pixel has equal red, green and blue: lit white material, no texture.
bool isGrey(const testgl::Picture &picture);

// Every pixel bright enough to judge has the colour of the brightest pixel,
// only darker: one colour under the light.
bool isOneColourShaded(const testgl::Picture &picture);

// How many different colours the picture holds.
int distinctColours(const testgl::Picture &picture);

// Among the pixels out of the shadow, the share whose blue channel is the
// strongest.
double blueShare(const testgl::Picture &picture);

// Pixels that differ between two pictures of the same size.
int differingPixels(const testgl::Picture &a, const testgl::Picture &b);

// Pixels whose brightness differs by more than a small step from their right
// or lower neighbour: the number of edges that lines and borders draw.
int edgePixels(const testgl::Picture &picture);

// The width of the bright lines that a picture shows over a dark ground: the
// most common, among the pixels brighter than `brightness`, of the shorter of
// the two bright runs through each, across and down. A line of width w that
// runs more across than down is w pixels high in each column, and one that
// runs more down than across w pixels wide in each row (GL's lines without
// antialiasing), so that crossings alone give more. 0 when nothing is bright.
int commonLineWidth(const testgl::Picture &picture, int brightness);

// A one-line account of a picture for failure messages.
std::string describe(const testgl::Picture &picture);

}  // namespace e2e
