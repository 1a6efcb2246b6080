// The GLUT handlers that produce the picture, and the globe they draw.
#pragma once

// Display handler: draws one frame from viewerState, swaps the buffers and
// prints "Attention, erreur OpenGL <code>" on standard output when GL reports
// an error (at most one line per frame).
void onDisplay();

// Reshape handler: an orthographic box 10 units wide, its height following
// the window's aspect, depth from -5 to 5. Leaves the modelview matrix current
// and reset to identity.
void onReshape(int width, int height);

// Idle handler: turns the globe half a degree about its axis and asks for a
// frame.
void onIdle();

// Places the light, tilts and spins the globe and draws the chosen sphere.
// Called by onDisplay with the drag rotations already applied.
void drawGlobe();
