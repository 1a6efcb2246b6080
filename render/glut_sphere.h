// The viewer's library sphere: the system's GLUT's where it can draw it,
// and GLUT's sphere as GLUT builds it (platform/shared/glut_sphere.h)
// beyond that.
#pragma once

// Whether freeglut can draw the sphere of `slices` and `stacks` itself:
// freeglut 3 keeps the sphere's vertices in an array indexed with 16 bits,
// slices * (stacks - 1) + 2 of them (every ring but the poles', and the two
// poles), so beyond 65535 the indices wrap, the sphere comes out deformed
// and freeglut warns on standard error at every frame. With slices and
// stacks alike that holds up to 256.
bool glutCanDrawSphere(int slices, int stacks);

// The viewer's library sphere: glutSolidSphere wherever GLUT can draw it,
// and the same sphere from drawGlutSphere (platform/shared/glut_sphere.h)
// beyond that.
void drawLibrarySphere(double radius, int slices, int stacks);
