// The width that a line is drawn with, in whole pixels: GL draws a line
// that is not antialiased as wide as its width rounded to the nearest
// whole number, and at least 1. The viewer's outlines ask for it at the
// desktop's scale (render/frame.cpp), so that they read as one pixel does
// at 100 %; the page's GL draws its outlines with it (platform/web/gl/).
#pragma once

#include <cmath>

inline float wholeLineWidth(double width)
{
    const double rounded = std::round(width);
    return static_cast<float>(rounded < 1 ? 1 : rounded);
}
