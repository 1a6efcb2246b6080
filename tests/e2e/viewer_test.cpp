// The viewer as a user meets it: the real executable started in a directory
// of its own, typed at and dragged through XTest, and judged by the pixels of
// its window.
#include "app/command_line.h"
#include "e2e/pictures.h"
#include "e2e/platform.h"
#include "e2e/running_viewer.h"
#include "support/display.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace e2e {
namespace {

const char TEXTURE_NAME[] = "Terre-02048.png";
const char ENTER[] = "\r";
const char ESCAPE[] = "\x1b";

// Both spheres have radius 4 in a view 10 units wide: 104 of 260 pixels.
constexpr double GLOBE_RADIUS_PX = 104.0;
constexpr double WINDOW_CENTRE_PX = 129.5;  // centre of pixels 0 ... 259

// The Earth image wrapped on the mesh shows land and sea in many colours,
// while one colour under the light gives a few hundred shades at most.
constexpr int EARTH_COLOURS = 1000;
// Wherever the globe has turned, the oceans make blue the strongest channel
// in at least this share of the lit pixels.
constexpr double EARTH_BLUE_SHARE = 0.25;

// The viewer under test: the build's own unless TERRE_E2E_VIEWER names
// another program to start in its place (an installed launcher, say, or a
// script that starts the Windows build under Wine, with TERRE_E2E_PLATFORM
// naming the platform: see platform.h).
std::string viewerUnderTest()
{
    const char *other = std::getenv("TERRE_E2E_VIEWER");
    return other != nullptr && *other != '\0' ? other : TERRE_VIEWER;
}

bool drawn(const testgl::Picture &p) { return p.litCount() > 0; }
bool showsEarth(const testgl::Picture &p)
{
    return distinctColours(p) >= EARTH_COLOURS && blueShare(p) >= EARTH_BLUE_SHARE;
}
bool showsPlainGlobe(const testgl::Picture &p) { return drawn(p) && isGrey(p); }

bool same(const testgl::Picture &a, const testgl::Picture &b) { return differingPixels(a, b) == 0; }

// A viewer started in a fresh directory, with or without an image to read.
class ViewerTest : public ::testing::Test {
protected:
    // Starts the viewer, or another program that starts it, in the scratch
    // directory; the directory holds whatever the test put there. A viewer
    // that did not start is a fatal failure, which the caller passes on with
    // ASSERT_NO_FATAL_FAILURE: no test goes on without its window.
    void start(const std::string &executable = viewerUnderTest(), const StartOptions &options = {})
    {
        viewer_ = std::make_unique<RunningViewer>(executable, dir_.path(), options);
        ASSERT_TRUE(viewer_->started()) << viewer_->problem();
    }

    void TearDown() override
    {
        // No frame of a normal run raises a GL error. A viewer built under
        // the sanitizers reports no error, and no leak when it has exited.
        if (viewer_ != nullptr) {
            EXPECT_EQ(viewer_->standardOutput(), "") << "expected nothing on standard output";
            EXPECT_EQ(viewer_->sanitizerReport(), "") << "expected no sanitizer report from the viewer";
        }
    }

    // The picture a wait found; when the wait ran out, fails the test with
    // what was expected and what was last seen, and keeps that picture.
    testgl::Picture awaited(const std::optional<testgl::Picture> &found, const std::string &expectation)
    {
        if (found)
            return *found;
        const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                 "-last-seen.png";
        saveCapture(viewer_->lastCapture(), name);
        throw std::runtime_error("timed out waiting for " + expectation + "; the last capture (kept as " + name +
                                 ") was a " + describe(viewer_->lastCapture()));
    }

    testgl::Picture waitFor(bool (*wanted)(const testgl::Picture &), const std::string &expectation)
    {
        return awaited(viewer_->waitForPicture(wanted), expectation);
    }

    // Types `keys` and returns the picture once it has changed from `before`
    // and stopped changing: the viewer has handled every key.
    testgl::Picture typeAndSettle(const std::string &keys, const testgl::Picture &before)
    {
        viewer_->type(keys);
        awaited(viewer_->waitForChange(before), "a new picture after typing \"" + keys + "\"");
        return awaited(viewer_->waitUntilSteady(), "the picture to settle after typing \"" + keys + "\"");
    }

    // Shows the Earth on the mesh and stops the spin; returns the still picture.
    testgl::Picture stillEarth()
    {
        waitFor(drawn, "the first frame");
        viewer_->type(" ");
        waitFor(showsEarth, "the Earth on the mesh after Space");
        viewer_->type("a");
        return awaited(viewer_->waitUntilSteady(), "the spin to stop after a");
    }

    // Sets the X server's resource database, where desktops announce their
    // scale, to `resources` for the rest of the test (null: none at all).
    // False where the viewer takes its scale from elsewhere (see platform.h),
    // and the test is to be skipped.
    bool setDesktopResources(const char *resources)
    {
        if (!platformUnderTest().scaleFromXResources)
            return false;
        resources_.emplace(resources);
        return true;
    }

    // Every test here needs an X display (tests/support/display.h).
    void SetUp() override { TERRE_SKIP_WITHOUT_DISPLAY(); }

    std::optional<ResourceDatabase> resources_;  // put back as it was after the viewer has gone
    ScratchDir dir_;
    std::unique_ptr<RunningViewer> viewer_;
};

constexpr const char *SCALE_ELSEWHERE = "the viewer takes its scale from elsewhere than X resources (see platform.h)";

// The viewer started next to the Earth image, as the build lays it out.
class EarthViewerTest : public ViewerTest {
protected:
    void SetUp() override
    {
        TERRE_SKIP_WITHOUT_DISPLAY();
        dir_.copyIn(TERRE_EARTH_IMAGE, TEXTURE_NAME);
        ASSERT_NO_FATAL_FAILURE(start());
    }
};

TEST_F(EarthViewerTest, OpensA260By260WindowTitledLaTerreAt50_50)
{
    EXPECT_EQ(viewer_->title(), "La terre");
    const WindowGeometry g = viewer_->geometry();
    EXPECT_EQ(g.width, 260) << "client area width";
    EXPECT_EQ(g.height, 260) << "client area height";
    // With no window manager, nothing moves the window from where the viewer
    // asked for it; where the client area then lands depends on the platform.
    const Platform &platform = platformUnderTest();
    EXPECT_EQ(g.x, platform.clientX) << "left edge on the screen (" << platform.name << ")";
    EXPECT_EQ(g.y, platform.clientY) << "top edge on the screen (" << platform.name << ")";
}

// The images of a _NET_WM_ICON value by size: each image there is its width
// and height, then its pixels row by row as 0xAARRGGBB. Reports a value that
// does not divide into whole images, or an image that is not square.
std::map<unsigned long, std::vector<unsigned long>> iconImages(const std::vector<unsigned long> &value)
{
    std::map<unsigned long, std::vector<unsigned long>> images;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value.size() - i < 2) {
            ADD_FAILURE() << "_NET_WM_ICON ends inside an image's size";
            break;
        }
        const unsigned long width = value[i], height = value[i + 1];
        if (width == 0 || height == 0 || (value.size() - i - 2) / width < height) {
            ADD_FAILURE() << "_NET_WM_ICON holds a " << width << " x " << height << " image it has no room for";
            break;
        }
        EXPECT_EQ(width, height) << "an icon that is not square";
        const auto first = value.begin() + static_cast<std::ptrdiff_t>(i + 2);
        images[width].assign(first, first + static_cast<std::ptrdiff_t>(width * height));
        i += 2 + width * height;
    }
    return images;
}

// The pixels of the PNG at `path` as 0xAARRGGBB words, row by row; empty
// when it cannot be read.
std::vector<unsigned long> argbPixels(const std::string &path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_ARGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) != 0;
    png_image_free(&image);
    std::vector<unsigned long> pixels;
    for (std::size_t i = 0; read && i + 4 <= bytes.size(); i += 4)
        pixels.push_back(static_cast<unsigned long>(bytes[i]) << 24 | static_cast<unsigned long>(bytes[i + 1]) << 16 |
                         static_cast<unsigned long>(bytes[i + 2]) << 8 | bytes[i + 3]);
    return pixels;
}

// The window as a desktop sees it: the class that the installed desktop
// entry names, the process that shows it, and the globe icon at the sizes
// of title bars, task bars and window switchers.
TEST_F(EarthViewerTest, WindowNamesItsProgramAndProcessAndCarriesTheGlobeIcon)
{
    if (!platformUnderTest().ownX11Window)
        GTEST_SKIP() << "the X window is the platform's, not the viewer's (see platform.h)";
    // The properties go out before the first frame.
    waitFor(drawn, "the first frame");

    EXPECT_EQ(viewer_->windowClass(), (std::pair<std::string, std::string>("terre", TERRE_EXPECTED_WINDOW_CLASS)));
    EXPECT_EQ(viewer_->cardinalProperty("_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(viewer_->pid())});

    const std::map<unsigned long, std::vector<unsigned long>> icons =
        iconImages(viewer_->cardinalProperty("_NET_WM_ICON"));
    for (unsigned long size : {16ul, 32ul, 48ul})
        EXPECT_EQ(icons.count(size), 1u) << "expected a " << size << " x " << size << " icon";
    const std::vector<unsigned long> installed = argbPixels(TERRE_ICON_48);
    ASSERT_EQ(installed.size(), 48u * 48u) << "cannot read " << TERRE_ICON_48;
    if (icons.count(48) == 1) {
        const std::vector<unsigned long> &shown = icons.at(48);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            differing += shown[i] != installed[i];
        EXPECT_EQ(differing, 0u) << "pixels of the 48-pixel icon that differ from " << TERRE_ICON_48;
    }
}

TEST_F(EarthViewerTest, StartsWithALibrarySphereOfOneColourLitFromTheRight)
{
    const testgl::Picture start = waitFor(drawn, "the first frame");
    const Disc disc = discOf(start);
    EXPECT_NEAR(disc.centreX, WINDOW_CENTRE_PX, 1.0) << describe(start);
    EXPECT_NEAR(disc.centreY, WINDOW_CENTRE_PX, 1.0) << describe(start);
    EXPECT_NEAR(disc.radiusX, GLOBE_RADIUS_PX, 2.0) << describe(start);
    EXPECT_NEAR(disc.radiusY, GLOBE_RADIUS_PX, 2.0) << describe(start);
    // A round disc on black fills pi r^2 of its box, a square would fill 4 r^2.
    EXPECT_NEAR(disc.lit, 3.14159 * GLOBE_RADIUS_PX * GLOBE_RADIUS_PX, 600) << describe(start);
    EXPECT_TRUE(start.at(0, 0).isBlack() && start.at(259, 259).isBlack()) << "expected black corners";

    // The library sphere has no texture coordinates: it takes one texel's
    // colour, shaded by the light that comes from +X.
    EXPECT_TRUE(isOneColourShaded(start)) << describe(start);
    const double right = meanBrightness(start, 180, 120, 200, 140);
    const double left = meanBrightness(start, 60, 120, 80, 140);
    EXPECT_GT(right, 100.0) << "expected the right side bright";
    EXPECT_LT(left, 20.0) << "expected the left side dark";
}

TEST_F(EarthViewerTest, SpaceShowsTheEarthOnTheMeshAndSpaceAgainTheOneColourSphere)
{
    waitFor(drawn, "the first frame");
    viewer_->type(" ");
    const testgl::Picture earth = waitFor(showsEarth, "the Earth on the mesh after Space");
    EXPECT_GE(discOf(earth).lit, 30000) << describe(earth);

    viewer_->type(" ");
    const testgl::Picture sphere = waitFor(
        [](const testgl::Picture &p) { return drawn(p) && isOneColourShaded(p); },
        "the one-colour library sphere after Space again");
    EXPECT_LT(distinctColours(sphere), EARTH_COLOURS) << describe(sphere);
}

TEST_F(EarthViewerTest, EnterTurnsTheTextureOffAndOnAgain)
{
    waitFor(drawn, "the first frame");
    viewer_->type(" ");
    waitFor(showsEarth, "the Earth on the mesh after Space");

    viewer_->type(ENTER);
    const testgl::Picture plain = waitFor(showsPlainGlobe, "a grey untextured globe after Enter");
    EXPECT_GT(meanBrightness(plain, 180, 120, 200, 140), 100.0) << "expected the lit white material on the right";

    viewer_->type(ENTER);
    waitFor(showsEarth, "the Earth again after Enter a second time");
}

TEST_F(EarthViewerTest, SpinsWithoutInputUntilAStopsItAndAStartsItAgain)
{
    waitFor(drawn, "the first frame");
    viewer_->type(" ");
    const testgl::Picture earth = waitFor(showsEarth, "the Earth on the mesh after Space");
    // The mesh's picture changes as it turns; the library sphere would look
    // the same at every angle.
    awaited(viewer_->waitForChange(earth), "the globe to turn with no input");

    viewer_->type("a");
    const testgl::Picture still = awaited(viewer_->waitUntilSteady(), "the spin to stop after a");
    EXPECT_FALSE(viewer_->waitForChange(still, Seconds(1.5)))
        << "expected the picture to stay as it was while the spin is off";

    viewer_->type("a");
    awaited(viewer_->waitForChange(still), "the globe to turn again after a second a");
}

TEST_F(EarthViewerTest, FOutlinesTheNearFacesAndFAgainFillsThem)
{
    const testgl::Picture filled = stillEarth();
    const testgl::Picture outlined = typeAndSettle("f", filled);
    // The near faces' edges draw a net of lines over the far side.
    EXPECT_GE(edgePixels(outlined), 2 * edgePixels(filled))
        << "edge pixels: filled " << edgePixels(filled) << ", outlined " << edgePixels(outlined);
    EXPECT_NEAR(discOf(outlined).lit, discOf(filled).lit, 1500) << "expected the same globe, " << describe(outlined);

    const testgl::Picture refilled = typeAndSettle("f", outlined);
    EXPECT_TRUE(same(refilled, filled)) << differingPixels(refilled, filled)
                                        << " pixels differ from the filled globe before the two f";

    // The pictures shown in the README.
    saveCapture(filled, "globe.png");
    saveCapture(outlined, "outlines.png");
}

TEST_F(EarthViewerTest, PlusAndMinusMakeTheOutlinedMeshFinerAndCoarser)
{
    const testgl::Picture outlined = typeAndSettle("f", stillEarth());
    const testgl::Picture fine = typeAndSettle(std::string(10, '+'), outlined);     // 82 slices and stacks
    const testgl::Picture coarse = typeAndSettle(std::string(74, '-'), fine);       // 8 slices and stacks
    EXPECT_GE(2 * edgePixels(fine), 3 * edgePixels(coarse))
        << "edge pixels: 82 slices " << edgePixels(fine) << ", 8 slices " << edgePixels(coarse);
}

TEST_F(EarthViewerTest, MinusStopsAtOneSliceAndStack)
{
    waitFor(drawn, "the first frame");
    viewer_->type(" ");
    waitFor(showsEarth, "the Earth on the mesh after Space");
    // One slice and one stack make a mesh of no area: nothing is drawn. So is
    // nothing at zero or fewer, but from one a single + gives two slices and
    // two stacks, a flat shape that shows as it spins.
    viewer_->type(std::string(100, '-'));
    waitFor([](const testgl::Picture &p) { return !drawn(p); }, "an empty picture after 100 presses of -");
    viewer_->type("+");
    waitFor(drawn, "a shape again after one + (- must stop at one slice)");
}

TEST_F(EarthViewerTest, LeftDragTurnsTheSceneAndRightDragDoesNot)
{
    const testgl::Picture filled = stillEarth();
    const testgl::Picture outlined = typeAndSettle("f", filled);
    typeAndSettle("f", outlined);

    // A right drag, then the outline picture again: each f draws a frame, so
    // a turn left by the drag would show in it.
    viewer_->drag(3, 130, 130, 190, 160);
    const testgl::Picture afterRightDrag = typeAndSettle("f", filled);
    EXPECT_TRUE(same(afterRightDrag, outlined))
        << "expected a right drag to turn nothing, but " << differingPixels(afterRightDrag, outlined)
        << " pixels differ from the outlines before it";
    typeAndSettle("f", afterRightDrag);

    viewer_->drag(1, 130, 130, 190, 160);
    const testgl::Picture turned = awaited(viewer_->waitForChange(filled), "the scene to turn with a left drag");
    EXPECT_TRUE(drawn(turned)) << "expected the turned globe, saw a " << describe(turned);
}

TEST_F(EarthViewerTest, EscapeEndsTheViewerWithStatusZeroAndAQuietConsole)
{
    waitFor(drawn, "the first frame");
    viewer_->type(ESCAPE);
    const std::optional<int> status = viewer_->waitForExit();
    ASSERT_TRUE(status.has_value()) << "expected the viewer to exit after Escape";
    EXPECT_EQ(*status, 0) << "standard error: " << viewer_->standardErrorAsWritten();
    EXPECT_EQ(viewer_->standardError(), "");
}

// The installed command, named by TERRE_E2E_LAUNCHER (the package test sets
// it to the launcher of an unpacked package), started where there is no image:
// it must run the viewer where the installation keeps the shipped one.
class InstalledLauncher : public ViewerTest {
protected:
    void SetUp() override
    {
        const char *launcher = std::getenv("TERRE_E2E_LAUNCHER");
        if (launcher == nullptr || *launcher == '\0')
            GTEST_SKIP() << "TERRE_E2E_LAUNCHER names no installed launcher";
        TERRE_SKIP_WITHOUT_DISPLAY();
        launcher_ = launcher;
    }

    std::string launcher_;
};

// A desktop entry's value of `key`, empty when it has none.
std::string desktopEntryValue(const std::string &path, const std::string &key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return {};
}

TEST_F(InstalledLauncher, ShowsTheEarthFromADirectoryWithoutTheImage)
{
    ASSERT_NO_FATAL_FAILURE(start(launcher_));
    waitFor(drawn, "the first frame");

    // The launcher hands its process over to the viewer, so that a shell
    // that started the command recognises the window by its process id; and
    // the window's class is the one the installed desktop entry expects, so
    // that the shell ties the window to the entry's name and icon.
    if (platformUnderTest().ownX11Window) {
        EXPECT_EQ(viewer_->cardinalProperty("_NET_WM_PID"),
                  std::vector<unsigned long>{static_cast<unsigned long>(viewer_->pid())});
        const char *entry = std::getenv("TERRE_E2E_DESKTOP_ENTRY");
        if (entry != nullptr && *entry != '\0') {
            const std::string startupClass = desktopEntryValue(entry, "StartupWMClass");
            EXPECT_NE(startupClass, "") << entry << " has no StartupWMClass";
            EXPECT_EQ(viewer_->windowClass().second, startupClass) << "the window's class against " << entry;
        }
    }

    viewer_->type(" ");
    waitFor(showsEarth, "the Earth on the mesh after Space");

    // The launcher hands over to the viewer, so the viewer's status is the
    // command's.
    viewer_->type(ESCAPE);
    EXPECT_EQ(viewer_->waitForExit(), std::optional<int>(0))
        << "expected exit status 0 after Escape; standard error: " << viewer_->standardErrorAsWritten();
    EXPECT_EQ(viewer_->standardError(), "");
}

// Start-ups where the image cannot serve: the globe is drawn lit and
// untextured on both spheres.
struct BrokenImage {
    const char *name;
    void (*prepare)(const ScratchDir &dir);
    bool libpngComplains;  // a "libpng error: " line on standard error
};

// Names the case in GoogleTest's messages.
void PrintTo(const BrokenImage &c, std::ostream *out) { *out << c.name; }

class BrokenImageTest : public ViewerTest, public ::testing::WithParamInterface<BrokenImage> {};

TEST_P(BrokenImageTest, DrawsAWhiteGlobeOnBothSpheres)
{
    GetParam().prepare(dir_);
    ASSERT_NO_FATAL_FAILURE(start());

    const testgl::Picture sphere = waitFor(showsPlainGlobe, "a grey library sphere");
    EXPECT_GE(meanBrightness(sphere, 180, 120, 200, 140), 100.0) << "expected the lit white material on the right";

    // With the spin stopped, the only new frame is the one Space asks for.
    viewer_->type("a");
    const testgl::Picture still = awaited(viewer_->waitUntilSteady(), "the spin to stop after a");
    const testgl::Picture mesh = typeAndSettle(" ", still);
    EXPECT_TRUE(showsPlainGlobe(mesh)) << "expected a grey mesh after Space, saw a " << describe(mesh);

    viewer_->type(ESCAPE);
    EXPECT_EQ(viewer_->waitForExit(), std::optional<int>(0))
        << "expected exit status 0 after Escape; standard error: " << viewer_->standardErrorAsWritten();
    const std::string errors = viewer_->standardError();
    if (GetParam().libpngComplains)
        EXPECT_EQ(errors.rfind("libpng error: ", 0), 0u) << "standard error: " << errors;
    else
        EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, BrokenImageTest,
    ::testing::Values(
        BrokenImage{"NoImage", [](const ScratchDir &) {}, false},
        BrokenImage{"TextFileNamedLikeTheImage",
                    [](const ScratchDir &dir) { dir.write(TEXTURE_NAME, "This is not a picture of the Earth.\n"); },
                    false},
        BrokenImage{"TruncatedImage",
                    [](const ScratchDir &dir) { dir.copyPrefixIn(TERRE_EARTH_IMAGE, 100000, TEXTURE_NAME); },
                    true},
        BrokenImage{"ImageDataFailingItsChecksum",
                    [](const ScratchDir &dir) { dir.copyIn(TERRE_PNGSUITE_DIR "/xcsn0g01.png", TEXTURE_NAME); },
                    true}),
    [](const ::testing::TestParamInfo<BrokenImage> &info) { return std::string(info.param.name); });

// GLUT's options reach GLUT: -geometry sets the parts of the window that it
// names, and the viewer's own 260 x 260 at (50, 50) gives the rest. On a
// scaled desktop the parts given are taken as they are, in the screen's own
// pixels, and the rest is scaled.
struct GeometryCase {
    const char *name;
    const char *geometry;
    int width, height, x, y;
    const char *resources = nullptr;  // the X resource database; null: as it is
};

void PrintTo(const GeometryCase &c, std::ostream *out) { *out << c.name; }

class GeometryOptionTest : public ViewerTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryOptionTest, SetsThePartsOfTheWindowThatItNames)
{
    const GeometryCase &c = GetParam();
    if (c.resources != nullptr && !setDesktopResources(c.resources))
        GTEST_SKIP() << SCALE_ELSEWHERE;
    ASSERT_NO_FATAL_FAILURE(start(viewerUnderTest(), StartOptions{{"-geometry", c.geometry}}));
    const WindowGeometry g = viewer_->geometry();
    EXPECT_EQ(g.width, c.width) << "client area width";
    EXPECT_EQ(g.height, c.height) << "client area height";
    // Where the client area lands for the position asked for depends on the
    // platform, by as much as for the viewer's own (50, 50).
    const Platform &platform = platformUnderTest();
    EXPECT_EQ(g.x, c.x + platform.clientX - 50) << "left edge on the screen (" << platform.name << ")";
    EXPECT_EQ(g.y, c.y + platform.clientY - 50) << "top edge on the screen (" << platform.name << ")";
    waitFor(drawn, "the globe in the window");
}

INSTANTIATE_TEST_SUITE_P(
    Options, GeometryOptionTest,
    ::testing::Values(GeometryCase{"SizeAndPosition", "300x200+20+30", 300, 200, 20, 30},
                      GeometryCase{"SizeOnly", "200x300", 200, 300, 50, 50},
                      GeometryCase{"PositionOnly", "+20+30", 260, 260, 20, 30}),
    [](const ::testing::TestParamInfo<GeometryCase> &info) { return std::string(info.param.name); });

// The desktop's scale, as X11 desktops announce it: the Xft.dpi resource in
// the X server's resource database, read when the viewer starts. At a scale
// s the window is round(260 s) a side at (round(50 s), round(50 s)), and the
// globe fills it as at 100 %; a value that is no positive number is no scale.
struct ScaleCase {
    const char *name;
    const char *resources;  // the database, or null for none
    int side;               // the window's width and height
    int position;           // its x and y as asked of GLUT
};

void PrintTo(const ScaleCase &c, std::ostream *out) { *out << c.name; }

class DesktopScaleTest : public ViewerTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DesktopScaleTest, SizesAndPlacesTheWindowAndTheGlobeFromXftDpi)
{
    const ScaleCase &c = GetParam();
    if (!setDesktopResources(c.resources))
        GTEST_SKIP() << SCALE_ELSEWHERE;
    dir_.copyIn(TERRE_EARTH_IMAGE, TEXTURE_NAME);
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = viewer_->geometry();
    EXPECT_EQ(g.width, c.side) << "client area width";
    EXPECT_EQ(g.height, c.side) << "client area height";
    const Platform &platform = platformUnderTest();
    EXPECT_EQ(g.x, c.position + platform.clientX - 50) << "left edge on the screen";
    EXPECT_EQ(g.y, c.position + platform.clientY - 50) << "top edge on the screen";

    // The globe keeps its share of the window: twice as wide at 200 %.
    const double scale = c.side / 260.0;
    const testgl::Picture start = waitFor(drawn, "the first frame");
    const Disc disc = discOf(start);
    EXPECT_NEAR(disc.radiusX, GLOBE_RADIUS_PX * scale, 2.0) << describe(start);
    EXPECT_NEAR(disc.radiusY, GLOBE_RADIUS_PX * scale, 2.0) << describe(start);
    EXPECT_NEAR(disc.centreX, (c.side - 1) / 2.0, 1.0) << describe(start);
    EXPECT_NEAR(disc.centreY, (c.side - 1) / 2.0, 1.0) << describe(start);
}

INSTANTIATE_TEST_SUITE_P(
    XftDpi, DesktopScaleTest,
    ::testing::Values(ScaleCase{"NoDatabase", nullptr, 260, 50},
                      ScaleCase{"NoXftDpi", "Xft.antialias:\t1\nXft.hinting:\t1\n", 260, 50},
                      ScaleCase{"Dpi96", "Xft.dpi:\t96\n", 260, 50},
                      ScaleCase{"Dpi0", "Xft.dpi:\t0\n", 260, 50},
                      ScaleCase{"DpiNegative", "Xft.dpi:\t-5\n", 260, 50},
                      ScaleCase{"DpiNotANumber", "Xft.dpi:\tabc\n", 260, 50},
                      ScaleCase{"Dpi144", "Xft.dpi:\t144\n", 390, 75},
                      ScaleCase{"Dpi192", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 520, 100}),
    [](const ::testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

TEST_F(ViewerTest, ReadsTheScaleFromTheDisplayThatTheDisplayOptionNames)
{
    if (!setDesktopResources("Xft.dpi: 192\n"))
        GTEST_SKIP() << SCALE_ELSEWHERE;
    const char *display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "the tests need DISPLAY set";
    StartOptions options;
    options.arguments = {"-display", display};
    options.withoutDisplayVariable = true;
    ASSERT_NO_FATAL_FAILURE(start(viewerUnderTest(), options));
    const WindowGeometry g = viewer_->geometry();
    EXPECT_EQ(g.width, 520) << "client area width";
    EXPECT_EQ(g.height, 520) << "client area height";
}

INSTANTIATE_TEST_SUITE_P(
    At200Percent, GeometryOptionTest,
    ::testing::Values(GeometryCase{"SizeOnly", "300x300", 300, 300, 100, 100, "Xft.dpi: 192\n"},
                      GeometryCase{"PositionOnly", "+20+30", 520, 520, 20, 30, "Xft.dpi: 192\n"},
                      GeometryCase{"SizeAndPosition", "300x200+20+30", 300, 200, 20, 30, "Xft.dpi: 192\n"}),
    [](const ::testing::TestParamInfo<GeometryCase> &info) { return std::string(info.param.name); });

// The same hand movement turns the globe as far at every scale: a quarter
// turn to the right takes 90 pixels at 100 % and 180 at 200 %. The light
// turns with the scene, from the right to behind the globe, which leaves the
// whole near side of the white untextured globe dark but for the ambient
// light (a half turn would light its left side, none its right side).
struct DragCase {
    const char *name;
    const char *resources;  // null: the tests' X server as it is
    int pixels;             // the drag's length, to the right
};

void PrintTo(const DragCase &c, std::ostream *out) { *out << c.name; }

class ScaledDragTest : public ViewerTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(ScaledDragTest, AQuarterTurnLeavesTheNearSideDark)
{
    const DragCase &c = GetParam();
    if (c.resources != nullptr && !setDesktopResources(c.resources))
        GTEST_SKIP() << SCALE_ELSEWHERE;
    dir_.copyIn(TERRE_EARTH_IMAGE, TEXTURE_NAME);
    ASSERT_NO_FATAL_FAILURE(start());
    const int side = viewer_->geometry().width;
    // Untextured: the white material shows the light plainly.
    const testgl::Picture lit = typeAndSettle(ENTER, stillEarth());
    const int centre = side / 2, radius = static_cast<int>(GLOBE_RADIUS_PX * side / 260.0);
    // Boxes a third of the radius wide, halfway out on either side.
    const int box = radius / 3, offset = radius / 2;
    const auto brightnessOf = [&](const testgl::Picture &p, int dx) {
        return meanBrightness(p, centre + dx - box / 2, centre - box / 2, centre + dx + box / 2, centre + box / 2);
    };
    ASSERT_GT(brightnessOf(lit, offset), 100.0) << "expected the right side lit before the drag, " << describe(lit);

    viewer_->drag(1, centre - c.pixels / 2, centre, centre + (c.pixels + 1) / 2, centre);
    awaited(viewer_->waitForChange(lit), "the scene to turn with the drag");
    const testgl::Picture turned = awaited(viewer_->waitUntilSteady(), "the picture to settle after the drag");
    for (int dx : {-offset, 0, offset})
        EXPECT_LT(brightnessOf(turned, dx), 16.0)
            << "expected the near side dark " << dx << " pixels right of the centre, " << describe(turned);
    EXPECT_GT(discOf(turned).lit, 0) << "expected the globe still there in the dark";
}

INSTANTIATE_TEST_SUITE_P(
    QuarterTurn, ScaledDragTest,
    ::testing::Values(DragCase{"At100PercentBy90Pixels", nullptr, 90},
                      DragCase{"At200PercentBy180Pixels", "Xft.dpi: 192\n", 180}),
    [](const ::testing::TestParamInfo<DragCase> &info) { return std::string(info.param.name); });

// The outlines of `f` are one pixel wide at 100 % and two at 200 %: measured
// on a coarse untextured mesh turned a quarter to the left, so that the light
// comes from the front and the outlines of the near faces stand bright over
// the unlit far side.
struct OutlineCase {
    const char *name;
    const char *resources;
    int pixelsPerDegree;
    int lineWidth;
};

void PrintTo(const OutlineCase &c, std::ostream *out) { *out << c.name; }

class ScaledOutlineTest : public ViewerTest, public ::testing::WithParamInterface<OutlineCase> {};

TEST_P(ScaledOutlineTest, DrawsLinesAsWideAsTheScale)
{
    const OutlineCase &c = GetParam();
    if (c.resources != nullptr && !setDesktopResources(c.resources))
        GTEST_SKIP() << SCALE_ELSEWHERE;
    dir_.copyIn(TERRE_EARTH_IMAGE, TEXTURE_NAME);
    ASSERT_NO_FATAL_FAILURE(start());
    const int centre = viewer_->geometry().width / 2;
    const testgl::Picture earth = stillEarth();
    // Untextured, outlined, 16 slices and stacks.
    const testgl::Picture coarse = typeAndSettle(ENTER + std::string("f") + std::string(56, '-'), earth);
    const int pixels = 90 * c.pixelsPerDegree;
    viewer_->drag(1, centre + pixels / 2, centre, centre - (pixels + 1) / 2, centre);
    awaited(viewer_->waitForChange(coarse), "the scene to turn with the drag");
    const testgl::Picture lines = awaited(viewer_->waitUntilSteady(), "the picture to settle after the drag");
    saveCapture(lines, std::string("outlines-") + c.name + ".png");
    EXPECT_EQ(commonLineWidth(lines, 64), c.lineWidth) << describe(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, ScaledOutlineTest,
    ::testing::Values(OutlineCase{"At100Percent", nullptr, 1, 1},
                      OutlineCase{"At200Percent", "Xft.dpi: 192\n", 2, 2}),
    [](const ::testing::TestParamInfo<OutlineCase> &info) { return std::string(info.param.name); });

// The desktop's DPI as set outside the tests, named by TERRE_E2E_DESKTOP_DPI:
// under Wine, scripts/test-windows sets the prefix's LogPixels to it and runs
// this test. The window is round(260 DPI / 96) a side and shows the Earth.
TEST_F(ViewerTest, FollowsTheDesktopDpiSetOutsideTheTests)
{
    const char *text = std::getenv("TERRE_E2E_DESKTOP_DPI");
    if (text == nullptr || *text == '\0')
        GTEST_SKIP() << "TERRE_E2E_DESKTOP_DPI names no DPI set for the desktop";
    const int dpi = std::atoi(text);
    ASSERT_GT(dpi, 0) << "TERRE_E2E_DESKTOP_DPI is \"" << text << "\", not a DPI";
    const int side = static_cast<int>(std::lround(260.0 * dpi / 96.0));
    dir_.copyIn(TERRE_EARTH_IMAGE, TEXTURE_NAME);
    ASSERT_NO_FATAL_FAILURE(start());
    const WindowGeometry g = viewer_->geometry();
    EXPECT_EQ(g.width, side) << "client area width at " << dpi << " DPI";
    EXPECT_EQ(g.height, side) << "client area height at " << dpi << " DPI";
    waitFor(drawn, "the first frame");
    viewer_->type(" ");
    const testgl::Picture earth = waitFor(showsEarth, "the Earth on the mesh after Space");
    EXPECT_NEAR(discOf(earth).radiusX, GLOBE_RADIUS_PX * side / 260.0, 2.0) << describe(earth);
}

TEST_F(ViewerTest, DisplayOptionLeadsTheViewerToTheScreen)
{
    const Platform &platform = platformUnderTest();
    StartOptions options;
    if (platform.displayArgument != nullptr) {
        options.arguments = {"-display", platform.displayArgument};
    } else {
        const char *display = std::getenv("DISPLAY");
        ASSERT_NE(display, nullptr) << "the tests need DISPLAY set";
        options.arguments = {"-display", display};
        options.withoutDisplayVariable = true;
    }
    ASSERT_NO_FATAL_FAILURE(start(viewerUnderTest(), options));
    waitFor(drawn, "the first frame");
    viewer_->type(ESCAPE);
    EXPECT_EQ(viewer_->waitForExit(), std::optional<int>(0))
        << "expected exit status 0 after Escape; standard error: " << viewer_->standardErrorAsWritten();
    EXPECT_EQ(viewer_->standardErrorAsWritten(), "");
}

// The command line answered where there is no display, as over ssh or in a
// script: the viewer started without DISPLAY in its environment. A viewer
// that went on to glutInit would end there with GLUT's own message about the
// display and status 1.
struct ConsoleCase {
    const char *name;
    std::vector<std::string> arguments;
    int status;
    std::string standardOutput;
    std::string standardError;
};

void PrintTo(const ConsoleCase &c, std::ostream *out) { *out << c.name; }

class CommandLineWithoutDisplayTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(CommandLineWithoutDisplayTest, IsAnsweredOnTheConsole)
{
    const ConsoleCase &c = GetParam();
    ScratchDir dir;
    dir.copyIn(TERRE_EARTH_IMAGE, TEXTURE_NAME);
    StartOptions options;
    options.arguments = c.arguments;
    options.withoutDisplayVariable = true;
    const Finished run = runToEnd(viewerUnderTest(), dir.path(), options);
    EXPECT_EQ(run.status, std::optional<int>(c.status)) << "standard error: " << run.standardError;
    EXPECT_EQ(run.standardOutput, c.standardOutput);
    EXPECT_EQ(run.standardError, c.standardError);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineWithoutDisplayTest,
    ::testing::Values(
        ConsoleCase{"Help", {"--help"}, 0, helpText(), ""},
        ConsoleCase{"Version", {"--version"}, 0, TERRE_EXPECTED_VERSION_LINE "\n", ""},
        ConsoleCase{"VersionAfterGlutOptions", {"-geometry", "300x200", "-iconic", "--version"}, 0,
                    TERRE_EXPECTED_VERSION_LINE "\n", ""},
        ConsoleCase{"AnImageName", {"mymap.png"}, 2, "", "terre: unknown argument 'mymap.png' (see 'terre --help')\n"},
        ConsoleCase{"UnknownOption", {"--bogus"}, 2, "", "terre: unknown argument '--bogus' (see 'terre --help')\n"},
        ConsoleCase{"GeometryWithoutItsValue", {"-geometry"}, 2, "",
                    "terre: -geometry needs a window geometry such as 260x260+50+50 (see 'terre --help')\n"}),
    [](const ::testing::TestParamInfo<ConsoleCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
