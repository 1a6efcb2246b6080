#include "platform/platform.h"

#include "app/display_scale.h"

#include <emscripten/html5.h>

// In the browser: the page's device pixel ratio, device pixels per CSS
// pixel (2 on most phones and HiDPI laptops), when it is a usable scale.
double readDisplayScale(const char *displayName)
{
    (void)displayName;
    const double ratio = emscripten_get_device_pixel_ratio();
    return ratio >= MIN_DPI / BASE_DPI && ratio <= MAX_DPI / BASE_DPI ? ratio : 1.0;
}

void endDisplayScaleReading(void) {}
