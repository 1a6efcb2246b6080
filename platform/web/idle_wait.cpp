#include "platform/platform.h"

// The page calls the idle handler when a pass is due (platform/web's
// web_page.js): nothing to wait for here.
void waitForIdlePass() {}
