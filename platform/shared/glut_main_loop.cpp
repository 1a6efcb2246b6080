#include "platform/platform.h"

// GLUT's main loop takes the window's events as they come.
void prepareMainLoop() {}
