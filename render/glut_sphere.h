// GLUT's solid sphere, built by the viewer itself where GLUT cannot draw it.
#pragma once

// Draws GLUT's solid sphere as GLUT builds it, in immediate mode: Z is the
// polar axis; `slices` meridians about it, from +X turning clockwise seen
// from +Z, and `stacks` bands along it from the +Z pole to the -Z pole, each
// a GL_TRIANGLE_STRIP, the polar bands closing on the pole itself; every
// vertex with its unit normal and no texture coordinate. The same triangles,
// wound alike, with the same normals as freeglut's glutSolidSphere, at any
// detail. Draws nothing when `slices` is below 1 or `stacks` below 2.
void drawGlutSphere(double radius, int slices, int stacks);

// Whether freeglut can draw the sphere of `slices` and `stacks` itself:
// freeglut 3 keeps the sphere's vertices in an array indexed with 16 bits,
// slices * (stacks - 1) + 2 of them (every ring but the poles', and the two
// poles), so beyond 65535 the indices wrap, the sphere comes out deformed
// and freeglut warns on standard error at every frame. With slices and
// stacks alike that holds up to 256.
bool glutCanDrawSphere(int slices, int stacks);

// The viewer's library sphere: glutSolidSphere wherever GLUT can draw it,
// and the same sphere from drawGlutSphere beyond that.
void drawLibrarySphere(double radius, int slices, int stacks);
