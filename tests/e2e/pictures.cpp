/*
 * Reduces a picture to numbers and yes-or-no answers that a test can compare: where the lit pixels
 * lie, how bright and how coloured they are, how many edges there are and how wide the lines. The
 * measures are free functions that scan the pixels afresh and keep nothing between calls, so their
 * order does not matter. Two values per pixel recur in them: the mean of the channels stands for
 * brightness, the strongest channel for judging colour. describe() joins several measures into one
 * text.
 */
#include "e2e/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace e2e {
namespace {

// Pixels darker than this (in their strongest channel) say too little about
// their shade of one colour to be judged.
constexpr int JUDGED_BRIGHTNESS = 64;
// Pixels darker than this are in the globe's shadow; the dark blue of the
// lit oceans is brighter.
constexpr int SHADOW_BRIGHTNESS = 16;
// Largest difference in a channel's share of the brightest channel between
// two pixels of one shaded colour (rounding to 8 bits at low brightness).
constexpr double SHADE_TOLERANCE = 0.06;
// Brightness step between neighbours that counts as an edge.
constexpr int EDGE_STEP = 24;

// Integer division drops the remainder, so a pixel of (1, 1, 0) has brightness 0 although it is
// not black.
int brightness(testgl::Rgb p) { return (p.r + p.g + p.b) / 3; }
int strongest(testgl::Rgb p) { return std::max({p.r, p.g, p.b}); }

}  // namespace

Disc discOf(const testgl::Picture &picture)
{
    Disc disc;
    // The box starts inside out, so the first lit pixel sets all four sides; with no lit pixel the
    // sides mean nothing and the early return below leaves the zeros of Disc.
    int left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (!picture.at(x, y).isBlack()) {
                ++disc.lit;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (disc.lit == 0)
        return disc;
    disc.centreX = (left + right) / 2.0;
    disc.centreY = (top + bottom) / 2.0;
    // Both end columns belong to the box, hence the + 1: lit columns 10 to 19 give a centre of
    // 14.5 and a half-width of 5.
    disc.radiusX = (right - left + 1) / 2.0;
    disc.radiusY = (bottom - top + 1) / 2.0;
    return disc;
}

double meanBrightness(const testgl::Picture &picture, int x0, int y0, int x1, int y1)
{
    long sum = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            sum += brightness(picture.at(x, y));
            ++count;
        }
    return count == 0 ? 0.0 : static_cast<double>(sum) / count;
}

bool isGrey(const testgl::Picture &picture)
{
    return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                       [](testgl::Rgb p) { return p.r == p.g && p.g == p.b; });
}

bool isOneColourShaded(const testgl::Picture &picture)
{
    if (picture.pixels.empty())
        return false;
    // The brightest pixel is the reference because rounding to 8 bits distorts its channel shares
    // least.
    const testgl::Rgb brightest = *std::max_element(
        picture.pixels.begin(), picture.pixels.end(),
        [](testgl::Rgb a, testgl::Rgb b) { return strongest(a) < strongest(b); });
    const double top = strongest(brightest);
    // Without this a picture too dark to judge would pass, since each of its pixels would be
    // skipped below.
    if (top < JUDGED_BRIGHTNESS)
        return false;
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [&](testgl::Rgb p) {
        const double s = strongest(p);
        if (s < JUDGED_BRIGHTNESS)
            return true;
        // Dividing by the strongest channel cancels the shading. Against a brightest pixel of
        // (200, 100, 50), with shares 1, 0.5 and 0.25, (100, 52, 25) passes as its green share is
        // 0.52, and (100, 60, 25) fails at 0.6.
        return std::abs(p.r / s - brightest.r / top) <= SHADE_TOLERANCE &&
               std::abs(p.g / s - brightest.g / top) <= SHADE_TOLERANCE &&
               std::abs(p.b / s - brightest.b / top) <= SHADE_TOLERANCE;
    });
}

int distinctColours(const testgl::Picture &picture)
{
    std::set<int> colours;
    for (testgl::Rgb p : picture.pixels)
        colours.insert(p.r << 16 | p.g << 8 | p.b);
    return static_cast<int>(colours.size());
}

double blueShare(const testgl::Picture &picture)
{
    int judged = 0;
    int blue = 0;
    for (testgl::Rgb p : picture.pixels) {
        if (strongest(p) < SHADOW_BRIGHTNESS)
            continue;
        ++judged;
        // A tie is not blue: (0, 90, 90) is judged but not counted.
        blue += p.b > p.r && p.b > p.g ? 1 : 0;
    }
    return judged == 0 ? 0.0 : static_cast<double>(blue) / judged;
}

int differingPixels(const testgl::Picture &a, const testgl::Picture &b)
{
    // Pictures of different sizes cannot be paired pixel by pixel, so all of the first one's
    // pixels count as differing.
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height;
    int differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        differing += a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g ||
                     a.pixels[i].b != b.pixels[i].b;
    return differing;
}

int edgePixels(const testgl::Picture &picture)
{
    int edges = 0;
    // The last row and column serve only as neighbours, as they have none of their own below or to
    // the right. A pixel counts once even when both steps are large.
    for (int y = 0; y + 1 < picture.height; ++y)
        for (int x = 0; x + 1 < picture.width; ++x) {
            const int here = brightness(picture.at(x, y));
            edges += std::abs(here - brightness(picture.at(x + 1, y))) > EDGE_STEP ||
                     std::abs(here - brightness(picture.at(x, y + 1))) > EDGE_STEP;
        }
    return edges;
}

int commonLineWidth(const testgl::Picture &picture, int minimum)
{
    const int w = picture.width, h = picture.height;
    const auto rowMajor = [w](int y, int x) { return static_cast<std::size_t>(y) * w + x; };
    std::vector<char> bright(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bright[rowMajor(y, x)] = brightness(picture.at(x, y)) > minimum;
    // The length of the bright run through each pixel along `lines` lines of
    // `length` pixels, `index(line, at)` naming a pixel of one.
    const auto runLengths = [&](int lines, int length, auto index) {
        // Dark pixels keep a run length of 0.
        std::vector<int> runs(bright.size());
        for (int line = 0; line < lines; ++line)
            for (int at = 0; at < length;) {
                int end = at;
                while (end < length && bright[index(line, end)])
                    ++end;
                // The whole run gets its full length: bright pixels at 3 to 6 each get 4.
                for (int i = at; i < end; ++i)
                    runs[index(line, i)] = end - at;
                // An empty run means a dark pixel, which must be stepped over or the loop would
                // never advance.
                at = end == at ? at + 1 : end;
            }
        return runs;
    };
    const std::vector<int> across = runLengths(h, w, rowMajor);
    // Here a line is a column, so the arguments are swapped to reach the same row-major cell.
    const std::vector<int> down = runLengths(w, h, [&](int x, int y) { return rowMajor(y, x); });
    std::map<int, int> widths;
    for (std::size_t i = 0; i < bright.size(); ++i)
        if (bright[i])
            ++widths[std::min(across[i], down[i])];
    int common = 0, most = 0;
    for (const auto &[width, count] : widths)
        if (count > most) {
            common = width;
            most = count;
        }
    return common;
}

std::string describe(const testgl::Picture &picture)
{
    const Disc disc = discOf(picture);
    std::ostringstream out;
    out << picture.width << "x" << picture.height << " picture, " << disc.lit << " lit pixels";
    if (disc.lit > 0)
        out << " in a box centred at (" << disc.centreX << ", " << disc.centreY << ") with half-sides "
            << disc.radiusX << " x " << disc.radiusY;
    out << ", " << distinctColours(picture) << " colours, blue strongest in " << blueShare(picture) * 100
        << "% of the bright pixels, " << (isGrey(picture) ? "grey" : "not grey");
    return out.str();
}

}  // namespace e2e
