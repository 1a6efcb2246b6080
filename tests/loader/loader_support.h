// Shared by the loader tests: PNG fixtures written with libpng at test time,
// byte-level surgery on PNG streams, a console capture and a few probes.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace loadertest {

// A picture to encode, described as the file will store it.
struct PngPicture {
    int width = 1;
    int height = 1;
    int bitDepth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    // The stored samples, row by row from the top, each pixel's channels in
    // file order (one palette index per pixel for palette pictures).
    std::vector<unsigned> samples;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;         // tRNS of a palette picture
    std::optional<png_color_16> transparent;    // tRNS of a grey or RGB picture
    std::optional<png_color_16> background;     // bKGD
    std::optional<double> gamma;                // gAMA
};

// The PNG stream of `picture`, written by libpng; empty if libpng refused it.
std::vector<unsigned char> encodePng(const PngPicture &picture);

// Writes `bytes` to a file called `name` in the scratch directory and returns
// its path.
std::string writeScratchFile(const std::string &name, const std::vector<unsigned char> &bytes);

// encodePng then writeScratchFile.
std::string writePng(const std::string &name, const PngPicture &picture);

// The scratch directory of this process, made on first use and removed at exit.
const std::string &scratchDir();

// The whole content of a file (empty if it cannot be read).
std::vector<unsigned char> readFile(const std::string &path);

// Offset of the length field of the first chunk of `type` in a PNG stream,
// or -1 when there is none.
long findChunk(const std::vector<unsigned char> &png, const char *type);

// Rewrites the CRC of the chunk starting at `offset` to match its content.
void fixChunkCrc(std::vector<unsigned char> &png, long offset);

// Stores a width and a height in the IHDR of `png`, with a valid CRC.
void setHeaderSize(std::vector<unsigned char> &png, uint32_t width, uint32_t height);

// The header fields and the chunk types of a PNG file, read byte by byte
// without libpng, so that they can serve as an independent reference.
struct PngLayout {
    bool valid = false;  // a PNG signature followed by an IHDR
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    std::vector<std::string> chunks;
    bool has(const char *type) const;
};
PngLayout readLayout(const std::string &path);

// What a piece of code printed on standard output and standard error.
struct Console {
    std::string out;
    std::string err;
};
Console captureConsole(const std::function<void()> &action);

// The lines of `text`, without their line ends.
std::vector<std::string> linesOf(const std::string &text);

// How many file descriptors this process has open.
int openDescriptorCount();

// 64-bit FNV-1a of a block of bytes, as 16 hex digits.
std::string fnv1a(const unsigned char *bytes, size_t count);

// What one call of loadTextureImage gave back, with what it printed. The
// bytes are copied and the loader's block freed.
struct LoadResult {
    bool loaded = false;  // a non-null pointer came back
    int width = -1;
    int height = -1;
    std::vector<unsigned char> bytes;
    Console console;
    int descriptorsLeftOpen = 0;
};
LoadResult loadCaptured(const std::string &path);

// One line of the PngSuite table: how the loader treats one file.
struct SuiteRow {
    std::string file;
    int width = 0;
    int height = 0;
    std::string outcome;  // "accepted", "refused-quietly" or "refused-with-error"
    std::string hash;     // fnv1a of the RGB bytes, "-" when refused
    // The libpng releases the row holds for: "" for every release, or
    // "libpng<X" / "libpng>=X" with X a release such as 1.6.47.
    std::string libpng;
    // The same observation: file, sizes, outcome and hash. The release range
    // says where a row holds, not what was seen, and is left out.
    bool operator==(const SuiteRow &other) const;
};
SuiteRow observeSuiteFile(const std::string &directory, const std::string &file, Console *printed = nullptr);
std::string formatSuiteRow(const SuiteRow &row);
SuiteRow parseSuiteRow(const std::string &line);  // one row as formatSuiteRow writes it
std::vector<SuiteRow> readSuiteTable(const std::string &path);  // skips '#' lines

// A libpng release as libpng numbers them (png_access_version_number):
// "1.6.47" is 10647. 0 when the text is not MAJOR.MINOR.RELEASE.
unsigned long libpngReleaseNumber(const std::string &release);

// Whether `range` is "" or "libpng<X" / "libpng>=X" with X a release.
bool isLibpngRange(const std::string &range);

// Whether a row holds for the libpng release numbered `release`.
bool holdsFor(const SuiteRow &row, unsigned long release);

// The rows of `table` that hold for the libpng release numbered `release`.
std::vector<SuiteRow> rowsFor(const std::vector<SuiteRow> &table, unsigned long release);

// A release on either side of every boundary that the table's ranges name,
// and `also`: every behaviour the table records is seen at one of them.
std::vector<unsigned long> releasesToTry(const std::vector<SuiteRow> &table, unsigned long also);

// Whether a line on standard error is one that libpng's default warning
// handler prints ("libpng warning: ..."): libpng's own, allowed for any file.
bool isLibpngWarning(const std::string &line);

// One RGB pixel, for readable expectations and failure messages.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &other) const { return r == other.r && g == other.g && b == other.b; }
};
std::string describe(const Rgb &pixel);

// The pixels of a loaded image, top row first.
std::vector<Rgb> pixelsOf(const unsigned char *bytes, int width, int height);

}  // namespace loadertest
