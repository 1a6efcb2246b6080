// initScene on the shared test window: the light, the material, the enables
// and the texture upload, read back from GL.
#include "support/display.h"
#include "support/gl_window.h"

#include "render/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- Fixture files ----

// Writes an 8-bit RGB PNG with no colour-space chunks (no gAMA, sRGB, bKGD),
// so the loader hands back exactly these bytes. Rows are packed, top row first.
bool writeRgbPng(const fs::path &path, int width, int height, const std::vector<std::uint8_t> &rgb)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // With no error handlers given, libpng uses its own: it prints the message on standard error
    // and jumps to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // An error in a later libpng call comes back here as a non-zero setjmp, so the clean-up is
    // shared with a failed allocation. The null check comes first because png_jmpbuf needs a valid
    // png.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio may hold the last bytes until the close, so a full disk can show up only here.
    return std::fclose(file) == 0;
}

// A picture whose every pixel has its own colour, so a shifted row shows.
std::vector<std::uint8_t> distinctPixels(int width, int height)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The casts wrap at 256, but 35 and 45 are odd, so red differs between any two columns
            // and green between any two rows up to 256 x 256. At width 5, pixel (1, 0) is (50, 25,
            // 13) and pixel (0, 1) is (15, 70, 45).
            rgb.push_back(static_cast<std::uint8_t>(15 + 35 * x));
            rgb.push_back(static_cast<std::uint8_t>(25 + 45 * y));
            rgb.push_back(static_cast<std::uint8_t>(5 + 8 * (y * width + x)));
        }
    return rgb;
}

// Width and height from a PNG file's header, or 0 x 0.
std::pair<int, int> pngSize(const fs::path &path)
{
    png_image image{};
    // libpng refuses a png_image whose version is not set or whose other fields were not cleared
    // first.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {0, 0};
    std::pair<int, int> size{static_cast<int>(image.width), static_cast<int>(image.height)};
    // The read stops after the header, so the state libpng allocated for it has to be freed by
    // hand.
    png_image_free(&image);
    return size;
}

// ---- Console capture ----

struct Console {
    std::string out;
    std::string err;
};

std::string readAll(FILE *file)
{
    // The redirected descriptor shares its file offset with this stream, so after the action the
    // position is at the end of what was written.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// Runs `action` with file descriptors 1 and 2 sent to temporary files, and
// returns what was written there, from C++ stdio and the libraries alike.
template <typename Action>
Console captureConsole(Action action)
{
    // Text already buffered would otherwise be flushed during the action and be counted as its
    // output.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    // Duplicates keep the real outputs open while descriptors 1 and 2 point elsewhere; they are
    // put back and closed below.
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    action();
    // Flushed while the descriptors still point at the temporary files; later, the buffered text
    // would go to the real output and be missing from the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    // Read before the fclose calls, because a tmpfile is deleted when it is closed.
    Console console{readAll(out), readAll(err)};
    std::fclose(out);
    std::fclose(err);
    return console;
}

// ---- GL read-back ----

std::string describe(const std::vector<GLfloat> &v)
{
    std::ostringstream s;
    s << "(";
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? ", " : "") << v[i];
    s << ")";
    return s.str();
}

// Whose state a parameter belongs to, which decides the GL query that readLighting uses.
enum class Owner { Light0, FrontMaterial, BackMaterial, LightModel };

// One lighting parameter and the value GL starts with.
struct LightingDefault {
    const char *name;
    Owner owner;
    GLenum pname;
    // Its length is also the number of components read back and compared: one for the spot
    // cut-off, four for a colour.
    std::vector<GLfloat> value;
};

// Reads into room for four floats, the most these parameters have, then trims to count, which must
// therefore be at most 4. The filler matches no expected value, so a component that GL leaves
// unwritten fails the comparison.
std::vector<GLfloat> readLighting(Owner owner, GLenum pname, size_t count)
{
    std::vector<GLfloat> v(4, -99.0f);
    switch (owner) {
    case Owner::Light0: glGetLightfv(GL_LIGHT0, pname, v.data()); break;
    case Owner::FrontMaterial: glGetMaterialfv(GL_FRONT, pname, v.data()); break;
    case Owner::BackMaterial: glGetMaterialfv(GL_BACK, pname, v.data()); break;
    // The light model belongs to no light or face, so it is read with the general query, which
    // returns its booleans as 0 or 1.
    case Owner::LightModel: glGetFloatv(pname, v.data()); break;
    }
    v.resize(count);
    return v;
}

// Everything about lighting that the scene leaves as GL has it: ambient and
// specular, attenuation, spot, the back material and the light model.
const LightingDefault LIGHTING_DEFAULTS[] = {
    {"light 0 ambient", Owner::Light0, GL_AMBIENT, {0, 0, 0, 1}},
    {"light 0 specular", Owner::Light0, GL_SPECULAR, {1, 1, 1, 1}},
    {"light 0 constant attenuation", Owner::Light0, GL_CONSTANT_ATTENUATION, {1}},
    {"light 0 linear attenuation", Owner::Light0, GL_LINEAR_ATTENUATION, {0}},
    {"light 0 quadratic attenuation", Owner::Light0, GL_QUADRATIC_ATTENUATION, {0}},
    {"light 0 spot cut-off", Owner::Light0, GL_SPOT_CUTOFF, {180}},
    {"light 0 spot exponent", Owner::Light0, GL_SPOT_EXPONENT, {0}},
    {"front ambient", Owner::FrontMaterial, GL_AMBIENT, {0.2f, 0.2f, 0.2f, 1}},
    {"front specular", Owner::FrontMaterial, GL_SPECULAR, {0, 0, 0, 1}},
    {"front emission", Owner::FrontMaterial, GL_EMISSION, {0, 0, 0, 1}},
    {"front shininess", Owner::FrontMaterial, GL_SHININESS, {0}},
    {"back diffuse", Owner::BackMaterial, GL_DIFFUSE, {0.8f, 0.8f, 0.8f, 1}},
    {"light model ambient", Owner::LightModel, GL_LIGHT_MODEL_AMBIENT, {0.2f, 0.2f, 0.2f, 1}},
    {"light model local viewer", Owner::LightModel, GL_LIGHT_MODEL_LOCAL_VIEWER, {0}},
    {"light model two side", Owner::LightModel, GL_LIGHT_MODEL_TWO_SIDE, {0}},
};

struct Level0 {
    GLint width, height, internalFormat;
};

// Reads whichever texture is bound to GL_TEXTURE_2D, so it describes the default texture only
// while binding 0 is current, as SetUp leaves it. An emptied level reads as 0 x 0.
Level0 defaultTextureLevel0()
{
    Level0 level{};
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &level.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &level.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &level.internalFormat);
    return level;
}

// A query that fails leaves 0, which is neither GL_REPEAT nor GL_NEAREST, so the checks on it fail
// too.
GLint textureParameter(GLenum pname)
{
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
    return value;
}

// The light, material and enables that initScene sets whether or not it finds
// a texture.
void expectWhiteLightingWithDepthTest()
{
    const std::vector<GLfloat> white{1, 1, 1, 1};
    EXPECT_EQ(readLighting(Owner::Light0, GL_DIFFUSE, 4), white)
        << "light 0 diffuse: expected white, saw " << describe(readLighting(Owner::Light0, GL_DIFFUSE, 4));
    EXPECT_EQ(readLighting(Owner::FrontMaterial, GL_DIFFUSE, 4), white)
        << "front diffuse: expected white, saw " << describe(readLighting(Owner::FrontMaterial, GL_DIFFUSE, 4));
    for (const LightingDefault &d : LIGHTING_DEFAULTS) {
        // Asking for as many components as the table lists keeps the vectors the same length,
        // without which they could never be equal.
        const std::vector<GLfloat> seen = readLighting(d.owner, d.pname, d.value.size());
        EXPECT_EQ(seen, d.value) << d.name << ": expected GL's default " << describe(d.value) << ", saw "
                                 << describe(seen);
    }
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING)) << "lighting should be on";
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0)) << "light 0 should be on";
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the depth test should be on";
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL)) << "glColor must not override the white material";
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "texturing is switched per frame, not by initScene";
}

// Each test runs initScene in a fresh empty working directory on the shared
// window, and leaves the window as it found it: the GL state is pushed and
// popped around the test, and the default texture is emptied before and after.
class InitScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        TERRE_SKIP_WITHOUT_DISPLAY();
        testgl::openTestWindow();
        // Errors left by earlier tests would otherwise be blamed on initScene.
        testgl::drainGlErrors();
        // Pushed before anything is changed, so that the pop restores the state as found. The
        // attribute stack covers enables, lights, materials, bindings and texture parameters, but
        // not texture images, which is why the default texture is emptied by hand.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // Pixel store modes, such as the unpack alignment and the pack alignment that a test sets,
        // are client state and need their own push.
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Texturing starts off so that finding it on afterwards means initScene enabled it.
        glDisable(GL_TEXTURE_2D);
        emptyDefaultTexture();

        // The working directory belongs to the whole process, so TearDown has to put it back for
        // later tests.
        previousDirectory = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "terre-scene-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real directory name only after
        // this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a temporary directory";
        directory = pattern;
        fs::current_path(directory);
    }

    void TearDown() override
    {
        if (!testsupport::displayNamed())
            return;  // nothing was set up
        // Done before the pops, because binding texture 0 here changes state that glPopAttrib then
        // restores.
        emptyDefaultTexture();
        glPopClientAttrib();
        glPopAttrib();
        EXPECT_EQ(testgl::drainGlErrors(), static_cast<unsigned>(GL_NO_ERROR))
            << "restoring the window's GL state raised an error";
        // Leaves the temporary directory before deleting it, so that the process is not left in a
        // directory that no longer exists.
        fs::current_path(previousDirectory);
        // With an error code passed, a failed removal is ignored rather than thrown out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // Runs initScene, expecting no GL error from it, and returns its console
    // output; what initScene returned is kept in `loaded`.
    Console runInitScene()
    {
        // The capture covers initScene alone, so that messages from the checks do not end up in
        // the console output under test.
        Console console = captureConsole([this] { loaded = initScene(); });
        // Returns the first pending error and clears the rest, so TearDown's own check starts from
        // none.
        const unsigned error = testgl::drainGlErrors();
        EXPECT_EQ(error, static_cast<unsigned>(GL_NO_ERROR)) << "initScene raised GL error 0x" << std::hex << error;
        return console;
    }

    fs::path textureFile() const { return directory / TEXTURE_FILE; }

    bool loaded = false;  // initScene's answer: whether the image was uploaded

private:
    static void emptyDefaultTexture()
    {
        glBindTexture(GL_TEXTURE_2D, 0);
        // A 0 x 0 image replaces level 0 and frees its texels; with no size, the null pointer
        // means there is nothing to read. A test can then tell an upload from none by the level's
        // size.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }

    fs::path previousDirectory;
    fs::path directory;
};

TEST_F(InitScene, UploadsTheEarthImageToTheDefaultTextureAsRepeatingNearestRgb)
{
    const fs::path earth = fs::path(TERRE_SOURCE_DIR) / "assets" / TEXTURE_FILE;
    fs::copy_file(earth, textureFile());
    // The expected size comes from the file's header through libpng, not from initScene, so the
    // two can disagree.
    const auto [width, height] = pngSize(earth);
    // Stops here if the header is unreadable, since the size checks below would otherwise compare
    // with 0.
    ASSERT_GT(width, 0) << "cannot read the size of " << earth;

    const Console console = runInitScene();

    EXPECT_TRUE(loaded) << "initScene should say that the image was uploaded";
    expectWhiteLightingWithDepthTest();
    // Starts at a value that is no texture name, so a query that writes nothing cannot pass for
    // binding 0.
    GLint binding = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
    EXPECT_EQ(binding, 0) << "the image belongs in the default texture";
    // glIsTexture is true only once a name has been bound, so this finds textures that were bound
    // under the low names GL usually hands out first.
    for (GLuint name = 1; name <= 8; ++name)
        EXPECT_FALSE(glIsTexture(name)) << "no texture object should exist, but " << name << " does";

    const Level0 level = defaultTextureLevel0();
    EXPECT_EQ(level.width, width) << "level 0 width: expected the image's";
    EXPECT_EQ(level.height, height) << "level 0 height: expected the image's";
    // GL may report the legacy component count 3, the unsized format or the sized one for the same
    // RGB request.
    EXPECT_TRUE(level.internalFormat == 3 || level.internalFormat == GL_RGB || level.internalFormat == GL_RGB8)
        << "expected an RGB internal format, saw 0x" << std::hex << level.internalFormat;
    GLint alphaBits = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
    EXPECT_EQ(alphaBits, 0) << "an RGB texture has no alpha";

    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), GL_REPEAT) << "wrap S: expected GL_REPEAT";
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_T), GL_REPEAT) << "wrap T: expected GL_REPEAT";
    EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST) << "magnification: expected GL_NEAREST";
    // GL's initial minification filter uses mipmaps; with level 0 alone the texture would be
    // incomplete and would not be applied.
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST)
        << "minification: expected GL_NEAREST (there are no mipmaps)";
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1) << "the texture rows are packed, so the unpack alignment should be 1";

    EXPECT_EQ(console.out, "") << "nothing should be printed on standard output";
    EXPECT_EQ(console.err, "") << "nothing should be printed on standard error";
}

// ---- Rows that do not fill whole 4-byte words ----

struct Size {
    int width, height;
};

// GoogleTest finds this by argument-dependent lookup, and PrintToStringParamName turns it into the
// test's name, such as 5x3. It must therefore print only letters, digits and underscores, and
// differently for each parameter.
void PrintTo(const Size &size, std::ostream *os) { *os << size.width << "x" << size.height; }

class InitSceneOddWidth : public InitScene, public ::testing::WithParamInterface<Size> {};

// With width 5 a row is 15 bytes. If GL unpacked with alignment 4 it would step 16 bytes per row,
// so row 1 would start one byte late and texel (0, 1) would read (70, 45, 50) instead of (15, 70,
// 45).
TEST_P(InitSceneOddWidth, UploadsEveryTextureRowIntact)
{
    const Size size = GetParam();
    const std::vector<std::uint8_t> source = distinctPixels(size.width, size.height);
    ASSERT_TRUE(writeRgbPng(textureFile(), size.width, size.height, source));

    runInitScene();
    EXPECT_TRUE(loaded) << "initScene should say that the image was uploaded";

    const Level0 level = defaultTextureLevel0();
    // These must stop the test, because GL writes as many texels as the level has, and the buffer
    // below is sized from the source picture.
    ASSERT_EQ(level.width, size.width);
    ASSERT_EQ(level.height, size.height);
    std::vector<std::uint8_t> texels(source.size() + 16, 0xEE);  // room to show an overrun
    // GL's default of 4 would pad each row on the way back and break the packed index used below.
    // TearDown's client pop undoes this.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            // For width 5, texel (2, 1) is at (1 * 5 + 2) * 3 = 21, the same offset in both
            // buffers.
            const size_t k = (static_cast<size_t>(y) * size.width + x) * 3;
            // Ends at the first wrong texel, as one shifted row would make nearly all later ones
            // fail. The unary plus prints the bytes as numbers, not characters.
            ASSERT_TRUE(texels[k] == source[k] && texels[k + 1] == source[k + 1] && texels[k + 2] == source[k + 2])
                << "texel (" << x << ", " << y << "): expected (" << +source[k] << ", " << +source[k + 1] << ", "
                << +source[k + 2] << "), read back (" << +texels[k] << ", " << +texels[k + 1] << ", "
                << +texels[k + 2] << ")";
        }
}

// Each row is 3, 15 or 18 bytes: not a multiple of GL's default alignment of 4.
INSTANTIATE_TEST_SUITE_P(RowsOf, InitSceneOddWidth,
                         ::testing::Values(Size{5, 3}, Size{1, 4}, Size{6, 2}),
                         ::testing::PrintToStringParamName());

// ---- Files that give no texture ----

struct UnusableFile {
    // Also the suffix of the test's name, so it has to be unique and alphanumeric.
    const char *name;
    void (*make)(const fs::path &path);  // writes the file, or leaves it absent
    bool libpngErrors;                   // whether libpng's error lines are expected
};

void PrintTo(const UnusableFile &file, std::ostream *os) { *os << file.name; }

void noFile(const fs::path &) {}

void textFile(const fs::path &path)
{
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before initScene runs.
    std::ofstream(path) << "This is not a picture of the Earth.\n";
}

void emptyFile(const fs::path &path)
{
    // Braces are needed: with parentheses this would declare a variable called path instead of
    // opening the file.
    std::ofstream{path};
}

// A valid PNG cut off in the middle of its image data.
void truncatedPng(const fs::path &path)
{
    // A failed ASSERT returns from this function only; the test that called it is marked as failed
    // but carries on.
    ASSERT_TRUE(writeRgbPng(path, 64, 64, distinctPixels(64, 64)));
    // Half the file still holds the signature and header, so reading starts normally and fails
    // only once the image data runs out.
    fs::resize_file(path, fs::file_size(path) / 2);
}

class InitSceneWithoutTexture : public InitScene, public ::testing::WithParamInterface<UnusableFile> {};

TEST_P(InitSceneWithoutTexture, SetsUpTheLitSceneWithNoTexture)
{
    // Runs after SetUp has moved into the empty directory, so the file made here, if any, is the
    // only one in it.
    GetParam().make(textureFile());

    const Console console = runInitScene();
    EXPECT_FALSE(loaded) << "initScene should say that no image was uploaded";

    expectWhiteLightingWithDepthTest();
    const Level0 level = defaultTextureLevel0();
    // 0 x 0 is what SetUp left, so any other size means that something was uploaded despite the
    // unusable file.
    EXPECT_EQ(level.width, 0) << "no texture should have been uploaded";
    EXPECT_EQ(level.height, 0) << "no texture should have been uploaded";
    EXPECT_EQ(console.out, "") << "nothing should be printed on standard output";
    if (!GetParam().libpngErrors) {
        EXPECT_EQ(console.err, "") << "nothing should be printed on standard error";
    } else {
        // Checked separately because the loop below tests nothing when the output is empty.
        EXPECT_NE(console.err, "") << "libpng's error should be reported";
        std::istringstream lines(console.err);
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("libpng error: ", 0), 0u)
                << "standard error should hold only libpng error lines, saw: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Given, InitSceneWithoutTexture,
                         ::testing::Values(UnusableFile{"NoFile", noFile, false},
                                           UnusableFile{"TextFile", textFile, false},
                                           UnusableFile{"EmptyFile", emptyFile, false},
                                           UnusableFile{"TruncatedPng", truncatedPng, true}),
                         ::testing::PrintToStringParamName());

}  // namespace
