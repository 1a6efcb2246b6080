#include "platform/platform.h"

// Windows takes the window's icon from the executable's resources, the
// browser has no window of its own, and other window systems have no such
// properties to set here.
void identifyWindow(void) {}
