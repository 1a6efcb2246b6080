// The icons stand apart from the panels they sit on, dark and light alike.
//
// For each icon and panel: the share of the icon's opaque pixels (alpha at
// least 128) whose own colour differs from the panel's by a CIE76 colour
// difference of 20 or more. The pixel is not composited over the panel
// first: an opaque pixel's colour is what it shows, and a half-transparent
// edge pixel is left out of the count.

#include "picture_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Lab {
    double l, a, b;
};

double linearFromSrgb(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB (D65) to CIELAB, through linear light and CIE XYZ.
Lab labFromSrgb(int red, int green, int blue)
{
    const double r = linearFromSrgb(red), g = linearFromSrgb(green), b = linearFromSrgb(blue);
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const auto f = [](double t) {
        constexpr double delta = 6.0 / 29.0;
        return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
    };
    const double fx = f(x / 0.95047), fy = f(y / 1.0), fz = f(z / 1.08883);
    return Lab{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double deltaE76(const Lab &p, const Lab &q)
{
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

struct Panel {
    const char *name;
    int r, g, b;
};

TEST(Icons, StandApartFromDarkAndLightPanelsInMostOfTheirOpaquePixels)
{
    // A task bar of a dark theme, and a light one.
    const Panel panels[] = {{"dark #303030", 0x30, 0x30, 0x30}, {"light #f6f5f4", 0xf6, 0xf5, 0xf4}};
    for (int size : {16, 32, 48, 256, 192, 512}) {
        const std::string path = std::string(TERRE_ASSETS_DIR) + "/terre-" + std::to_string(size) + ".png";
        SCOPED_TRACE(path);
        figures::Rgba icon;
        ASSERT_TRUE(figures::readPng(path, &icon)) << "cannot read the icon";
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        for (const Panel &panel : panels) {
            const Lab background = labFromSrgb(panel.r, panel.g, panel.b);
            int opaque = 0, apart = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const std::uint8_t *p = icon.at(x, y);
                    if (p[3] < 128)
                        continue;
                    ++opaque;
                    apart += deltaE76(labFromSrgb(p[0], p[1], p[2]), background) >= 20 ? 1 : 0;
                }
            ASSERT_GT(opaque, size * size / 2) << "expected a globe filling most of the icon";
            const double share = 100.0 * apart / opaque;
            EXPECT_GE(share, 70.0) << "on the " << panel.name << " panel only " << share << " % of the "
                                   << opaque << " opaque pixels differ from it by a CIE76 difference of 20 or more";
            std::printf("terre-%d.png on %s: %.1f %% of %d opaque pixels apart\n", size, panel.name, share, opaque);
        }
    }
}

// The web page's opaque icons: a launcher cuts a maskable icon to a circle,
// a rounded square or some other shape, and keeps at least the circle of
// 80 % of its size; iOS rounds a touch icon's corners and shows black where
// it is transparent. Every pixel is opaque, and every one wholly outside that
// circle is the page's background, so that no shape cuts into the globe.
TEST(Icons, OpaqueIconsKeepTheGlobeInsideTheSafeCircle)
{
    for (const char *name : {"terre-maskable-512.png", "terre-touch-180.png"}) {
        const std::string path = std::string(TERRE_ASSETS_DIR) + "/" + name;
        SCOPED_TRACE(path);
        figures::Rgba icon;
        ASSERT_TRUE(figures::readPng(path, &icon)) << "cannot read the icon";
        ASSERT_EQ(icon.width, icon.height);
        const double centre = icon.width / 2.0, safe = 0.4 * icon.width;
        int translucent = 0, outside = 0, inside = 0, globe = 0;
        for (int y = 0; y < icon.height; ++y)
            for (int x = 0; x < icon.width; ++x) {
                const std::uint8_t *p = icon.at(x, y);
                translucent += p[3] != 255 ? 1 : 0;
                const bool background = p[0] == 0x20 && p[1] == 0x20 && p[2] == 0x20;
                // The pixel's nearest point to the centre is beyond the circle.
                const double nearest = std::hypot(std::max(0.0, std::abs(x + 0.5 - centre) - 0.5),
                                                  std::max(0.0, std::abs(y + 0.5 - centre) - 0.5));
                if (nearest > safe)
                    outside += background ? 0 : 1;
                else {
                    ++inside;
                    globe += background ? 0 : 1;
                }
            }
        EXPECT_EQ(translucent, 0) << "pixels not opaque";
        EXPECT_EQ(outside, 0) << "pixels other than the background outside the safe circle";
        EXPECT_GT(globe, inside * 3 / 4) << "expected the globe to fill most of the safe circle";
    }
}

}  // namespace
