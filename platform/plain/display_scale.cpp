#include "platform/platform.h"

// No desktop scale is known here: the viewer keeps its sizes at 100 %.
double readDisplayScale(const char *displayName)
{
    (void)displayName;
    return 1.0;
}

void endDisplayScaleReading(void) {}
