// GLUT's solid sphere as GLUT builds it, for every platform: the one that
// the desktop's viewer draws beyond what the system's GLUT can
// (render/glut_sphere.h), and the page's glutSolidSphere.
#pragma once

// Draws GLUT's solid sphere as GLUT builds it, in immediate mode: Z is the
// polar axis; `slices` meridians about it, from +X turning clockwise seen
// from +Z, and `stacks` bands along it from the +Z pole to the -Z pole, each
// a GL_TRIANGLE_STRIP, the polar bands closing on the pole itself; every
// vertex with its unit normal and no texture coordinate. The same triangles,
// wound alike, with the same normals as freeglut's glutSolidSphere, at any
// detail. Draws nothing when `slices` is below 1 or `stacks` below 2.
void drawGlutSphere(double radius, int slices, int stacks);
