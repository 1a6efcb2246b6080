// The GLUT handlers that produce the picture, and the globe they draw.
#pragma once

// Display handler: draws one frame from viewerState (outlines as many pixels
// wide as its displayScale, rounded, at least 1), swaps the buffers and
// prints "Attention, erreur OpenGL <code>" on standard output when GL reports
// an error (at most one line per frame).
void onDisplay();

// Reshape handler: an orthographic box 10 units wide, its height following
// the window's aspect, depth from -5 to 5. Leaves the modelview matrix current
// and reset to identity.
void onReshape(int width, int height);

// Idle handler: waits for the rest of its 1/60 s period (see idleWait),
// turns the globe with advanceSpin and asks for a frame. Events that arrive
// during the wait are handled, and drawn, right after it.
void onIdle();

// Degrees that the globe turns about its axis in one idle pass.
constexpr float SPIN_STEP = 0.5f;

// Turns the globe half a degree about its axis, keeping the angle in
// [0, 360): the idle handler's step, without its wait.
void advanceSpin();

// Places the light, tilts and spins the globe and draws the chosen sphere.
// Called by onDisplay with the drag rotations already applied.
void drawGlobe();
