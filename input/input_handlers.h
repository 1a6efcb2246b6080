// Mouse and keyboard handlers: they change viewerState and ask for a frame
// where the change shows.
#pragma once

// Mouse button handler: the left button starts a drag (anchoring it at the
// pointer) and ends it; other buttons are ignored. Draws nothing itself.
void onMouse(int button, int state, int x, int y);

// Motion handler: during a left drag, turns the scene one degree per pixel
// at 100 %, that is per viewerState.displayScale device pixels (in whole
// degrees, the rest kept for the next motion), horizontal movement about Y
// and vertical movement about X.
void onMotion(int x, int y);

// Keyboard handler (case-sensitive):
//   Enter  texture on/off           +  one more slice and stack
//   Space  library sphere / mesh    -  one fewer (never below 1)
//   f      filled / outlined        a  spin on/off (draws no frame)
//   Escape quit with status 0
void onKeyboard(unsigned char key, int x, int y);
