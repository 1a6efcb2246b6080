// How the loader turns each kind of PNG into 8-bit RGB, on small pictures
// written with libpng at test time.
#include "loader_support.h"
#include "texture/texture_loader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

std::vector<png_color> paletteOf(std::initializer_list<png_color> colours) { return colours; }

// The initialisers are positional: png_color_16 holds index, red, green, blue and gray in that
// order, so a grey value goes last and a palette index first. Each helper fills just the fields
// that its kind of picture uses and leaves the others 0.
png_color_16 greyColour(png_uint_16 grey) { return png_color_16{0, 0, 0, 0, grey}; }
png_color_16 rgbColour(png_uint_16 r, png_uint_16 g, png_uint_16 b) { return png_color_16{0, r, g, b, 0}; }
png_color_16 paletteEntry(png_byte index) { return png_color_16{index, 0, 0, 0, 0}; }

// Fields not passed here keep the defaults of PngPicture: not interlaced, no palette, no tRNS,
// bKGD or gAMA. Callers add those to the returned picture. `samples` needs width * height *
// channels values, in the file's own bit depth.
PngPicture picture(int width, int height, int bitDepth, int colorType, std::vector<unsigned> samples)
{
    PngPicture p;
    p.width = width;
    p.height = height;
    p.bitDepth = bitDepth;
    p.colorType = colorType;
    p.samples = std::move(samples);
    return p;
}

// libpng's gamma correction of an 8-bit sample for a file gamma of 1.0 and
// a screen gamma of 2.2.
int brightened(double sample) { return static_cast<int>(std::lround(255.0 * std::pow(sample / 255.0, 1.0 / 2.2))); }

// `fg` at 8-bit `alpha` over `bg`, in the same linear arithmetic as libpng.
int composited(int fg, int alpha, int bg) { return static_cast<int>(std::lround((fg * alpha + bg * (255 - alpha)) / 255.0)); }

// One picture and the pixels it must load as. `expected` needs an entry for each pixel of `input`,
// because the test walks the loaded pixels and indexes it by the same position.
struct TransformCase {
    // Used both as the scratch file's name and as the GoogleTest parameter name, so it must be
    // unique and hold only letters, digits and underscores.
    const char *name;
    PngPicture input;
    std::vector<Rgb> expected;  // left to right, top row first
    // 0 demands exact bytes. Cases computed with brightened or composited allow 1, since libpng
    // may round differently from those floating-point formulas.
    int tolerance;              // per sample
};

std::vector<TransformCase> transformCases()
{
    std::vector<TransformCase> cases;
    auto add = [&](const char *name, PngPicture input, std::vector<Rgb> expected, int tolerance = 0) {
        cases.push_back({name, std::move(input), std::move(expected), tolerance});
    };

    add("Rgb8PassesThroughTopRowFirst",
        picture(2, 2, 8, PNG_COLOR_TYPE_RGB, {255, 0, 0, 0, 255, 0, /* second row */ 0, 0, 255, 10, 20, 30}),
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}});
    // 0x80ff would round up to 129 if the samples were scaled instead of cut.
    add("Rgb16KeepsTheHighByte",
        picture(2, 1, 16, PNG_COLOR_TYPE_RGB, {0x80ff, 0x12ab, 0x0001, 0xffff, 0x00ff, 0x7f80}),
        {{0x80, 0x12, 0x00}, {0xff, 0x00, 0x7f}});
    // The low byte is dropped, not rounded: 0x00ff gives 0 although it is nearly 0x0100, and
    // 0x80ff gives 0x80, which is 128.
    add("Grey16KeepsTheHighByte", picture(3, 1, 16, PNG_COLOR_TYPE_GRAY, {0x80ff, 0x00ff, 0xff00}),
        {{128, 128, 128}, {0, 0, 0}, {255, 255, 255}});
    // Grey samples below 8 bits are stretched so that the largest one becomes 255. The factor is
    // 255 / (2^bits - 1): 255 for 1 bit, 85 for 2 bits and 17 for 4 bits, so a 4-bit 8 becomes
    // 136.
    add("Grey1ScalesOneTo255", picture(3, 1, 1, PNG_COLOR_TYPE_GRAY, {0, 1, 0}),
        {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}});
    add("Grey2ScalesByEightyFive", picture(4, 1, 2, PNG_COLOR_TYPE_GRAY, {0, 1, 2, 3}),
        {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}});
    add("Grey4ScalesBySeventeen", picture(4, 1, 4, PNG_COLOR_TYPE_GRAY, {0, 1, 8, 15}),
        {{0, 0, 0}, {17, 17, 17}, {136, 136, 136}, {255, 255, 255}});
    add("Grey8BecomesEqualTriples", picture(3, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 128, 255}),
        {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}});

    // The indices are out of order, so that a loader returning the entries in palette order would
    // fail: 2, 0, 1 must give the third, first and second colour.
    PngPicture palette8 = picture(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1});
    palette8.palette = paletteOf({{1, 2, 3}, {200, 100, 50}, {0, 255, 128}});
    add("Palette8GivesThePaletteColours", palette8, {{0, 255, 128}, {1, 2, 3}, {200, 100, 50}});
    PngPicture palette1 = picture(3, 1, 1, PNG_COLOR_TYPE_PALETTE, {1, 0, 1});
    palette1.palette = paletteOf({{9, 8, 7}, {250, 128, 3}});
    add("Palette1GivesThePaletteColours", palette1, {{250, 128, 3}, {9, 8, 7}, {250, 128, 3}});
    // Entry i is (16 * i, 255 - i, i), which makes all 16 entries distinct. Index 15 gives (240,
    // 240, 15) and index 7 gives (112, 248, 7).
    PngPicture palette4 = picture(3, 1, 4, PNG_COLOR_TYPE_PALETTE, {15, 0, 7});
    for (png_byte i = 0; i < 16; ++i)
        palette4.palette.push_back(png_color{static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i), i});
    add("Palette4GivesThePaletteColours", palette4, {{240, 240, 15}, {0, 255, 0}, {112, 248, 7}});

    // Alpha is discarded, not multiplied in: the pixel with alpha 0 keeps (10, 20, 30) just as the
    // opaque one keeps its colour.
    add("RgbaWithoutBackgroundKeepsTheColourWhateverTheAlpha",
        picture(3, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}),
        {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}});
    add("Rgba16WithoutBackgroundKeepsTheHighBytesOfTheColour",
        picture(1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA, {0x80ff, 0x4000, 0x01ff, 0x0000}), {{128, 64, 1}});
    add("GreyAlphaWithoutBackgroundKeepsTheGrey",
        picture(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {100, 0, 200, 255}), {{100, 100, 100}, {200, 200, 200}});

    PngPicture paletteTrns = picture(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2});
    paletteTrns.palette = paletteOf({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // Shorter than the palette on purpose: PNG treats entries beyond the end of tRNS as opaque, so
    // this covers a transparent, a half transparent and an implicitly opaque entry.
    paletteTrns.paletteAlpha = {0, 128};
    add("PaletteTrnsWithoutBackgroundKeepsThePaletteColours", paletteTrns, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    // The tRNS grey is given in the file's depth, so 5 matches the first 4-bit sample. Both pixels
    // are then only scaled by 17, to 85 and 102.
    PngPicture greyTrns = picture(2, 1, 4, PNG_COLOR_TYPE_GRAY, {5, 6});
    greyTrns.transparent = greyColour(5);
    add("GreyTrnsWithoutBackgroundKeepsTheGrey", greyTrns, {{85, 85, 85}, {102, 102, 102}});
    PngPicture rgbTrns = picture(2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6});
    rgbTrns.transparent = rgbColour(1, 2, 3);
    add("RgbTrnsWithoutBackgroundKeepsTheColour", rgbTrns, {{1, 2, 3}, {4, 5, 6}});

    // The same colour at three alphas. At 128 over blue it mixes to (100, 50, 127), at 255 it
    // stays as it is, and at 0 only the background is left.
    PngPicture rgbaOverBlue = picture(3, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                                      {200, 100, 0, 128, 200, 100, 0, 255, 200, 100, 0, 0});
    rgbaOverBlue.background = rgbColour(0, 0, 255);
    add("BackgroundCompositesRgba", rgbaOverBlue,
        {{composited(200, 128, 0), composited(100, 128, 0), composited(0, 128, 255)}, {200, 100, 0}, {0, 0, 255}}, 1);
    PngPicture greyAlphaOverGrey = picture(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 128, 0, 0});
    greyAlphaOverGrey.background = greyColour(50);
    // (200 * 128 + 50 * 127) / 255 is 125.3, so the half transparent pixel is expected at 125.
    const int greyMix = composited(200, 128, 50);
    add("BackgroundCompositesGreyAlpha", greyAlphaOverGrey, {{greyMix, greyMix, greyMix}, {50, 50, 50}}, 1);
    PngPicture paletteOverEntry = picture(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2});
    paletteOverEntry.palette = paletteOf({{10, 20, 30}, {40, 50, 60}, {250, 0, 100}});
    paletteOverEntry.paletteAlpha = {0, 255, 128};
    // In a palette picture bKGD names an entry, here (40, 50, 60). The first pixel is fully
    // transparent and turns into that colour, the second already has it, and the third mixes with
    // it to (145, 25, 80).
    paletteOverEntry.background = paletteEntry(1);
    add("BackgroundReplacesTransparentPaletteEntries", paletteOverEntry,
        {{40, 50, 60}, {40, 50, 60}, {composited(250, 128, 40), composited(0, 128, 50), composited(100, 128, 60)}}, 1);
    // The first pixel equals the tRNS colour in all three samples and is replaced by the green
    // background. The second does not match and keeps its high bytes.
    PngPicture rgbTrnsOverGreen = picture(2, 1, 16, PNG_COLOR_TYPE_RGB, {0x0102, 0x0304, 0x0506, 0xaaaa, 0xbbbb, 0xcccc});
    rgbTrnsOverGreen.transparent = rgbColour(0x0102, 0x0304, 0x0506);
    rgbTrnsOverGreen.background = rgbColour(0, 0xffff, 0);
    add("BackgroundReplacesTheTrnsColourOf16BitRgb", rgbTrnsOverGreen, {{0, 255, 0}, {0xaa, 0xbb, 0xcc}});

    // 0 and 255 are fixed points of the correction, while the middle samples rise: 128 to 186, 64
    // to 136 and 32 to 99.
    PngPicture linear = picture(3, 1, 8, PNG_COLOR_TYPE_RGB, {0, 0, 0, 128, 64, 32, 255, 255, 255});
    linear.gamma = 1.0;
    add("GammaOneIsCorrectedForTheScreen", linear,
        {{0, 0, 0}, {brightened(128), brightened(64), brightened(32)}, {255, 255, 255}}, 1);
    PngPicture linearGrey16 = picture(1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x8000});
    linearGrey16.gamma = 1.0;
    // Dividing by 257, which is 65535 / 255, brings the 16-bit sample to the 0 to 255 scale
    // without cutting it: 0x8000 becomes about 127.5, and 186 after correction.
    const int grey16 = brightened(0x8000 / 257.0);
    add("GammaOneIsCorrectedFor16BitGrey", linearGrey16, {{grey16, grey16, grey16}}, 1);
    PngPicture linearPalette = picture(1, 1, 8, PNG_COLOR_TYPE_PALETTE, {0});
    linearPalette.palette = paletteOf({{128, 64, 0}});
    linearPalette.gamma = 1.0;
    add("GammaOneIsCorrectedForPaletteColours", linearPalette, {{brightened(128), brightened(64), 0}}, 1);
    // A file gamma of 1 / 2.2 times the screen gamma of 2.2 is 1, so there is nothing to correct.
    // gAMA stores the value as a whole number of 1/100000ths, so the product is not exactly 1.
    PngPicture screenGamma = picture(1, 1, 8, PNG_COLOR_TYPE_RGB, {128, 64, 32});
    screenGamma.gamma = 1.0 / 2.2;
    add("GammaMatchingTheScreenLeavesThePixelsAlone", screenGamma, {{128, 64, 32}}, 1);
    return cases;
}

// Name the cases in test output instead of dumping their bytes.
void PrintTo(const TransformCase &c, std::ostream *out) { *out << c.name; }

class Transformation : public testing::TestWithParam<TransformCase> {};

// Encodes the case to a scratch file, loads it and compares each channel within the tolerance. A
// picture that libpng warns about fails too, because both output streams must stay empty.
TEST_P(Transformation, GivesTheExpectedRgbPixelsSilently)
{
    const TransformCase &c = GetParam();
    const std::string path = writePng(std::string(c.name) + ".png", c.input);
    const LoadResult result = loadCaptured(path);

    ASSERT_TRUE(result.loaded) << "expected the loader to accept the picture; it returned null and printed: "
                               << result.console.err;
    // Sizes are asserted, not just expected, because they decide how many bytes pixelsOf reads and
    // how far `expected` is indexed.
    ASSERT_EQ(result.width, c.input.width);
    ASSERT_EQ(result.height, c.input.height);
    const std::vector<Rgb> seen = pixelsOf(result.bytes.data(), result.width, result.height);
    for (size_t i = 0; i < seen.size(); ++i) {
        const Rgb &want = c.expected[i];
        const bool close = std::abs(seen[i].r - want.r) <= c.tolerance && std::abs(seen[i].g - want.g) <= c.tolerance
                           && std::abs(seen[i].b - want.b) <= c.tolerance;
        EXPECT_TRUE(close) << "pixel " << i << ": expected " << describe(want) << " (within " << c.tolerance
                           << "), saw " << describe(seen[i]);
    }
    EXPECT_EQ(result.console.out, "") << "the loader printed on standard output";
    EXPECT_EQ(result.console.err, "") << "the loader printed on standard error";
}

INSTANTIATE_TEST_SUITE_P(Loader, Transformation, testing::ValuesIn(transformCases()),
                         [](const testing::TestParamInfo<TransformCase> &info) { return info.param.name; });

// Checks the direction of the correction without relying on brightened. The samples avoid 0 and
// 255, which gamma leaves where they are and which could not come out brighter.
TEST(Gamma, AGammaOfOneComesOutBrighterThanTheSamePixelsWithoutGamma)
{
    PngPicture plain = picture(1, 1, 8, PNG_COLOR_TYPE_RGB, {128, 64, 200});
    PngPicture linear = plain;
    linear.gamma = 1.0;
    const LoadResult withoutGamma = loadCaptured(writePng("no-gamma.png", plain));
    const LoadResult withGamma = loadCaptured(writePng("gamma-one.png", linear));
    ASSERT_TRUE(withoutGamma.loaded && withGamma.loaded);

    EXPECT_EQ(withoutGamma.bytes, (std::vector<unsigned char>{128, 64, 200}))
        << "without gAMA the samples must pass through unchanged";
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(withGamma.bytes[i], withoutGamma.bytes[i])
            << "sample " << i << " with gAMA 1.0 is " << int{withGamma.bytes[i]} << ", not brighter than "
            << int{withoutGamma.bytes[i]};
}

// Pictures large enough for every Adam7 pass to hold pixels.
struct InterlaceCase {
    // Prefixes the names of both scratch files, so two cases with one name would write to the same
    // files.
    const char *name;
    int bitDepth;
    int colorType;
    bool withBackground;
};

void PrintTo(const InterlaceCase &c, std::ostream *out) { *out << c.name; }

class Interlacing : public testing::TestWithParam<InterlaceCase> {};

// Compares two loads with each other instead of with computed pixels, so the case needs no
// knowledge of what the transformations give, only that the row order of the file does not matter.
TEST_P(Interlacing, GivesTheSameBytesAsTheNonInterlacedTwinWithoutAWarning)
{
    const InterlaceCase &c = GetParam();
    // Adam7 works on blocks of 8 by 8 pixels. Neither size is a multiple of 8, so the right and
    // bottom blocks are cut short and the passes have uneven widths.
    const int width = 13, height = 11;
    // Samples stored per pixel. Palette pictures share the 1 with grey, as each pixel is one
    // index.
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : c.colorType == PNG_COLOR_TYPE_RGB     ? 3
                         : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    const unsigned maxSample = (1u << c.bitDepth) - 1;
    PngPicture flat;
    flat.width = width;
    flat.height = height;
    flat.bitDepth = c.bitDepth;
    flat.colorType = c.colorType;
    // A fixed multiplicative scramble: unsigned arithmetic wraps by definition, so each run gets
    // the same samples, and neighbours differ enough to expose misplaced pixels. With 4 bits, i =
    // 1 gives 3 and i = 2 gives 6.
    for (int i = 0; i < width * height * channels; ++i)
        flat.samples.push_back((static_cast<unsigned>(i) * 2654435761u >> 7) & maxSample);
    // One entry for each value a sample can take, so no scrambled index points outside the
    // palette.
    if (c.colorType == PNG_COLOR_TYPE_PALETTE)
        for (unsigned i = 0; i <= maxSample; ++i)
            flat.palette.push_back(png_color{static_cast<png_byte>(i * 13), static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i)});
    // The background must match the colour type: an index for a palette, otherwise a grey, which
    // is 85 at 8 bits. greyColour leaves red, green and blue at 0, so an RGB case with a
    // background would be composited over black.
    if (c.withBackground)
        flat.background = c.colorType == PNG_COLOR_TYPE_PALETTE ? paletteEntry(0) : greyColour(static_cast<png_uint_16>(maxSample / 3));
    PngPicture interlaced = flat;
    interlaced.interlaced = true;

    const std::string name = c.name;
    const LoadResult plain = loadCaptured(writePng(name + "-flat.png", flat));
    const LoadResult adam7 = loadCaptured(writePng(name + "-adam7.png", interlaced));

    ASSERT_TRUE(plain.loaded && adam7.loaded);
    EXPECT_EQ(adam7.width, width);
    EXPECT_EQ(adam7.height, height);
    // EXPECT_TRUE on the comparison keeps a failure to one message, where EXPECT_EQ would also
    // print both byte vectors.
    EXPECT_TRUE(adam7.bytes == plain.bytes) << "the interlaced picture decoded to other bytes than its twin";
    EXPECT_EQ(adam7.console.err, "") << "expected no libpng warning for the interlaced picture";
    EXPECT_EQ(adam7.console.out, "");
}

// The depths cover several pixels per byte, one byte per sample and two bytes per sample. The last
// case also runs compositing on interlaced rows.
INSTANTIATE_TEST_SUITE_P(Loader, Interlacing,
                         testing::Values(InterlaceCase{"Rgb8", 8, PNG_COLOR_TYPE_RGB, false},
                                         InterlaceCase{"Grey1", 1, PNG_COLOR_TYPE_GRAY, false},
                                         InterlaceCase{"Palette4", 4, PNG_COLOR_TYPE_PALETTE, false},
                                         InterlaceCase{"Rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
                                         InterlaceCase{"GreyAlpha8OverBackground", 8, PNG_COLOR_TYPE_GRAY_ALPHA, true}),
                         [](const testing::TestParamInfo<InterlaceCase> &info) { return info.param.name; });

TEST(DecodePng, WidensEveryByteToAnIntFrom0To255AndStoresTheSizes)
{
    // Each of the 256 grey levels once, so that a byte read as signed would
    // turn the upper half negative.
    PngPicture ramp = picture(16, 16, 8, PNG_COLOR_TYPE_GRAY, {});
    for (unsigned level = 0; level < 256; ++level)
        ramp.samples.push_back(level);
    const std::string path = writePng("ramp.png", ramp);

    // The starting values differ from the expected ones, so the checks below pass only if
    // decodePng fills in the record.
    ImageRecord record{-1, -1, nullptr};
    ASSERT_EQ(decodePng(path.c_str(), &record), 1);
    EXPECT_EQ(record.width, 16);
    EXPECT_EQ(record.height, 16);
    ASSERT_NE(record.samples, nullptr);
    // Pixel n has grey level n in all three channels, so samples 600 to 602 must each be 200.
    for (int level = 0; level < 256; ++level)
        for (int channel = 0; channel < 3; ++channel)
            ASSERT_EQ(record.samples[3 * level + channel], level) << "pixel " << level << ", channel " << channel;
    // The sample block belongs to the caller and is released with std::free.
    std::free(record.samples);
}

TEST(AllocImageRecord, StoresTheSizesAndGivesZeroedSamples)
{
    ImageRecord record{0, 0, nullptr};
    allocImageRecord(5, 3, &record);
    EXPECT_EQ(record.width, 5);
    EXPECT_EQ(record.height, 3);
    ASSERT_NE(record.samples, nullptr);
    for (int k = 0; k < 5 * 3 * 3; ++k)
        EXPECT_EQ(record.samples[k], 0) << "sample " << k << " was not zeroed";
    std::free(record.samples);
}

// For sizes that are negative or too large the record still receives width and height, and a null
// `samples` is the only sign of failure. Callers have to test it before use.
TEST(AllocImageRecord, GivesNoSamplesForSizesThatCannotBeAllocated)
{
    const struct {
        int width, height;
    } sizes[] = {{INT_MAX, INT_MAX}, {-1, 4}, {4, -1}};
    for (const auto &size : sizes) {
        ImageRecord record{0, 0, nullptr};
        allocImageRecord(size.width, size.height, &record);
        EXPECT_EQ(record.width, size.width);
        EXPECT_EQ(record.height, size.height);
        EXPECT_EQ(record.samples, nullptr) << "expected no samples for " << size.width << " x " << size.height;
        // Does nothing for the expected null, and releases the block if an expectation failed
        // because one was allocated.
        std::free(record.samples);
    }
}

}  // namespace
