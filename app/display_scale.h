// The desktop's scale as numbers: the DPIs that a scale is taken from, and
// lengths at a scale. Reading the scale itself is each platform's (see
// platform/platform.h, readDisplayScale).
#pragma once

// The DPI at which a desktop draws at 100 %.
constexpr double BASE_DPI = 96.0;
// The DPIs that a scale is taken from: beyond these no screen is made, and
// the window would shrink to a dot or outgrow any screen (a scale of 1/96
// to 100).
constexpr double MIN_DPI = 1.0;
constexpr double MAX_DPI = 9600.0;

// A length of `pixels` at the scale of 1 in device pixels at `scale`:
// rounded to the nearest pixel, and never below 1.
int scaledPixels(int pixels, double scale);
