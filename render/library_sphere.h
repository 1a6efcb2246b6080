// The library sphere: GLUT's solid sphere, lit, without texture coordinates.
#pragma once

// Draws glutSolidSphere(radius, slices, stacks). Where GLUT has none (the
// browser's, emscripten's), the viewer's own, built as GLUT builds it: Z is
// the polar axis; `slices` meridians about it, from +X turning clockwise
// seen from +Z, and `stacks` bands along it from the +Z pole to the -Z pole,
// each a strip of triangles, the polar bands closing on the pole itself;
// every vertex with its unit normal and no texture coordinate. Draws
// nothing when either count is below 1 (below 2 stacks there is no band
// between the poles).
void drawLibrarySphere(double radius, int slices, int stacks);
