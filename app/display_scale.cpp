/*
 * Scales a length, clamping it before the int conversion, which is undefined out of range.
 */
#include "app/display_scale.h"

#include <cmath>
#include <limits>

int scaledPixels(int pixels, double scale)
{
    const double scaled = std::round(pixels * scale);
    // Negated so that NaN also gives 1.
    if (!(scaled >= 1.0))
        return 1;
    if (scaled > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(scaled);
}
