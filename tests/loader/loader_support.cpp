/*
 * Support code for the loader tests. It builds PNG streams with libpng and damages them on
 * request, writes them to a per-process scratch directory, and runs the loader on a path while
 * catching what is printed and counting open descriptors. That observation is boiled down to a
 * one-line row (size, outcome, pixel hash) that compares equal to a row read from a text table.
 * Table rows may be limited to a range of libpng releases, so rows are filtered by release number
 * before they are compared.
 */
#include "loader_support.h"

#include "texture/texture_loader.h"

#include <zlib.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace fs = std::filesystem;

namespace loadertest {

namespace {

constexpr size_t SIGNATURE_BYTES = 8;

// Stored samples per pixel. packRow multiplies it by the width, so PngPicture::samples must hold
// exactly this many values for each pixel.
int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette index
    }
}

// Packs one row of stored samples the way PNG lays them out: sub-byte
// samples from the high bits down, 16-bit samples big-endian.
std::vector<png_byte> packRow(const PngPicture &picture, int row)
{
    // Counts samples, not pixels: a 16-pixel RGB row has 48, and row 2 starts at sample 96.
    const int perRow = picture.width * channelsOf(picture.colorType);
    const unsigned *samples = picture.samples.data() + static_cast<size_t>(row) * perRow;
    const int depth = picture.bitDepth;
    // Rounds up to whole bytes: five 2-bit samples are 10 bits, (10 + 7) / 8 = 2 bytes. The zero
    // fill matters, since samples below 8 bits are ORed in and the unused bits at the end of the
    // row stay 0.
    std::vector<png_byte> packed((static_cast<size_t>(perRow) * depth + 7) / 8, 0);
    for (int i = 0; i < perRow; ++i) {
        const unsigned value = samples[i];
        if (depth == 16) {
            packed[2 * i] = static_cast<png_byte>(value >> 8);
            packed[2 * i + 1] = static_cast<png_byte>(value & 0xff);
        } else if (depth == 8) {
            packed[i] = static_cast<png_byte>(value);
        } else {
            // At depth 2, sample 5 starts at bit 10, so it goes into byte 1 with shift 8 - 2 - 2 =
            // 4, just below sample 4. The value is not masked: it must fit the depth, or its high
            // bits run into the sample before it.
            const int bit = i * depth;
            const int shift = 8 - depth - bit % 8;
            packed[bit / 8] = static_cast<png_byte>(packed[bit / 8] | (value << shift));
        }
    }
    return packed;
}

// libpng's write callback. The io pointer is the output vector that encodePng registers with
// png_set_write_fn, so that vector must outlive the writing.
void appendToBuffer(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given instead of null because libpng would then fall back to its own flush, which takes the io
// pointer for a FILE.
void flushNothing(png_structp) {}

// Each byte is widened to uint32_t before the shift: as a promoted int, a first byte of 128 or
// more would overflow when shifted by 24.
uint32_t readBigEndian(const unsigned char *bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void writeBigEndian(unsigned char *bytes, uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

// The scratch directory, removed when the process ends normally.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        // mkdtemp replaces the X's in place, so it needs a writable buffer. If it fails, path
        // stays empty and the destructor removes nothing.
        std::string pattern = (fs::temp_directory_path() / "terre-loader-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchDir()
    {
        // With an error_code, remove_all reports failure through it rather than by a filesystem
        // exception, which must not leave a destructor.
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer reports go to a copy of the original standard error, so that a
// fault inside captureConsole is still shown when the process halts.
const bool reportsBypassCapture = [] {
    // Runs during static initialisation, so the copy is made before a test can redirect standard
    // error. It stays open for good and therefore counts equally in both descriptor counts of
    // loadCaptured.
    static long reportFd = dup(STDERR_FILENO);
    __sanitizer_set_report_fd(reinterpret_cast<void *>(reportFd));
    return true;
}();
#endif

}  // namespace

// Encodes the picture in memory. The result is empty if libpng cannot be set up or reports an
// error, for example for a bit depth that the colour type does not allow.
std::vector<unsigned char> encodePng(const PngPicture &picture)
{
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    // Declared before setjmp so that an error jump lands where they are still in scope and their
    // destructors run on return.
    std::vector<std::vector<png_byte>> rows;
    std::vector<png_bytep> rowPointers;
    // libpng reports errors by jumping back here, so this must come before the first call that can
    // fail. The partly written stream is dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToBuffer, flushNothing);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The optional chunks are set after the header and before png_write_info, which writes them
    // out. The palette comes before its alpha values, which may be fewer than the palette entries:
    // PNG takes the rest as opaque.
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()), nullptr);
    if (picture.transparent) {
        png_color_16 colour = *picture.transparent;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (picture.background) {
        png_color_16 colour = *picture.background;
        png_set_bKGD(png, info, &colour);
    }
    if (picture.gamma)
        png_set_gAMA(png, info, *picture.gamma);
    png_write_info(png, info);
    if (picture.interlaced)
        png_set_interlace_handling(png);
    // All rows are packed first because png_write_image wants the whole picture: for an interlaced
    // one it goes over the full-width rows seven times and picks each pass's pixels itself.
    for (int row = 0; row < picture.height; ++row)
        rows.push_back(packRow(picture, row));
    for (auto &row : rows)
        rowPointers.push_back(row.data());
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Created on the first call and shared by the whole process, so two files written under one name
// replace each other.
const std::string &scratchDir()
{
    static ScratchDir dir;
    return dir.path;
}

// The stream is closed when the function returns, so the caller can load the path at once. An
// empty vector gives an empty file.
std::string writeScratchFile(const std::string &name, const std::vector<unsigned char> &bytes)
{
    const std::string path = (fs::path(scratchDir()) / name).string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string writePng(const std::string &name, const PngPicture &picture)
{
    return writeScratchFile(name, encodePng(picture));
}

// A file that cannot be opened reads as empty, which readLayout then reports as not valid.
std::vector<unsigned char> readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Returns the offset of the chunk's length field, not of its type, or -1 if there is none. From
// that offset the type is at +4 and the data at +8.
long findChunk(const std::vector<unsigned char> &png, const char *type)
{
    size_t at = SIGNATURE_BYTES;
    while (at + 12 <= png.size()) {
        const uint32_t length = readBigEndian(&png[at]);
        if (std::memcmp(&png[at + 4], type, 4) == 0)
            return static_cast<long>(at);
        // Length, type and CRC take 4 bytes each, and the length field counts only the data: an
        // IHDR with 13 data bytes at offset 8 puts the next chunk at 8 + 12 + 13 = 33.
        at += 12 + static_cast<size_t>(length);
    }
    return -1;
}

// Needed after any change to a chunk's type or data when the damage is to be met behind the CRC
// check. The offset must come from a successful findChunk, and the whole chunk must be present.
void fixChunkCrc(std::vector<unsigned char> &png, long offset)
{
    const size_t at = static_cast<size_t>(offset);
    const uint32_t length = readBigEndian(&png[at]);
    // The CRC covers the type and the data but not the length field, hence the start at +4 and the
    // 4 extra bytes.
    const uLong crc = crc32(0L, &png[at + 4], 4 + length);
    writeBigEndian(&png[at + 8 + length], static_cast<uint32_t>(crc));
}

// Changes only the declared size; the image data still holds the old picture. The stream must
// contain an IHDR chunk.
void setHeaderSize(std::vector<unsigned char> &png, uint32_t width, uint32_t height)
{
    const long header = findChunk(png, "IHDR");
    writeBigEndian(&png[static_cast<size_t>(header) + 8], width);
    writeBigEndian(&png[static_cast<size_t>(header) + 12], height);
    fixChunkCrc(png, header);
}

bool PngLayout::has(const char *type) const
{
    for (const std::string &chunk : chunks)
        if (chunk == type)
            return true;
    return false;
}

PngLayout readLayout(const std::string &path)
{
    static const unsigned char SIGNATURE[SIGNATURE_BYTES] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
    PngLayout layout;
    const std::vector<unsigned char> png = readFile(path);
    // 25 is a whole IHDR chunk (12 bytes of framing and 13 of data), so the fixed offsets up to 28
    // below are within the file.
    if (png.size() < SIGNATURE_BYTES + 25 || std::memcmp(png.data(), SIGNATURE, SIGNATURE_BYTES) != 0
        || std::memcmp(&png[12], "IHDR", 4) != 0)
        return layout;
    layout.valid = true;
    layout.width = readBigEndian(&png[16]);
    layout.height = readBigEndian(&png[20]);
    layout.bitDepth = png[24];
    layout.colorType = png[25];
    layout.interlace = png[28];
    // Starts again right after the signature, so IHDR is in the list too, and chunks are listed in
    // file order, repeats included.
    size_t at = SIGNATURE_BYTES;
    while (at + 12 <= png.size()) {
        layout.chunks.emplace_back(reinterpret_cast<const char *>(&png[at + 4]), 4);
        at += 12 + static_cast<size_t>(readBigEndian(&png[at]));
    }
    return layout;
}

// Redirects the descriptors rather than the C streams, so output written straight to descriptors 1
// and 2 is caught as well. The action must return normally, as the restoring comes after it.
Console captureConsole(const std::function<void()> &action)
{
    // Text still buffered from before belongs to the real output; unflushed, it would end up in
    // the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE *outFile = std::tmpfile();
    std::FILE *errFile = std::tmpfile();
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    dup2(fileno(outFile), STDOUT_FILENO);
    dup2(fileno(errFile), STDERR_FILENO);

    action();

    // Flushed before the descriptors are put back, or the action's last buffered text would go to
    // the real output.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);

    auto contentOf = [](std::FILE *file) {
        std::string text;
        // The descriptor written through shares its position with this file, which now stands at
        // the end of the text.
        std::rewind(file);
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, got);
        std::fclose(file);
        return text;
    };
    return Console{contentOf(outFile), contentOf(errFile)};
}

// A final line without a newline counts as a line, and a final newline adds no empty one: "a\nb"
// and "a\nb\n" both give two lines. Empty lines in between are kept.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Includes the descriptor that the directory walk itself opens, so only the difference between two
// counts means anything.
int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// 64-bit FNV-1a: XOR first, then multiply, with the product wrapping modulo 2^64. The text is 16
// hex digits, zero-padded, so equal hashes are equal strings.
std::string fnv1a(const unsigned char *bytes, size_t count)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

LoadResult loadCaptured(const std::string &path)
{
    LoadResult result;
    // Both counts are taken outside captureConsole, which closes its own temporary files and
    // copies, so the difference is what the loader left open.
    const int descriptorsBefore = openDescriptorCount();
    unsigned char *bytes = nullptr;
    result.console = captureConsole([&] { bytes = loadTextureImage(path.c_str(), &result.width, &result.height); });
    result.descriptorsLeftOpen = openDescriptorCount() - descriptorsBefore;
    result.loaded = bytes != nullptr;
    // Three bytes a pixel, so a 16 x 16 picture gives 768 bytes. They are copied because the
    // loader's buffer is freed here; free accepts the null of a failed load.
    if (bytes != nullptr && result.width > 0 && result.height > 0)
        result.bytes.assign(bytes, bytes + static_cast<size_t>(result.width) * result.height * 3);
    std::free(bytes);
    return result;
}

// The libpng range is left out on purpose of matching: an observed row has none, yet must equal
// the table row that applies to it.
bool SuiteRow::operator==(const SuiteRow &other) const
{
    return file == other.file && width == other.width && height == other.height && outcome == other.outcome
           && hash == other.hash;
}

bool isLibpngWarning(const std::string &line) { return line.rfind("libpng warning: ", 0) == 0; }

// Runs one load and sums it up as a row. The console output goes to printed if that is not null.
SuiteRow observeSuiteFile(const std::string &directory, const std::string &file, Console *printed)
{
    const LoadResult result = loadCaptured(directory + "/" + file);
    if (printed != nullptr)
        *printed = result.console;
    SuiteRow row;
    row.file = file;
    row.width = result.width;
    row.height = result.height;
    if (result.loaded) {
        row.outcome = "accepted";
        row.hash = fnv1a(result.bytes.data(), result.bytes.size());
    } else {
        // Warnings alone do not make a refusal one with an error: they are
        // libpng's, printed for valid files too.
        bool errorLine = false;
        // Any line that is not a libpng warning counts as an error line, whatever its wording.
        for (const std::string &line : linesOf(result.console.err))
            errorLine = errorLine || !isLibpngWarning(line);
        row.outcome = errorLine ? "refused-with-error" : "refused-quietly";
        // A placeholder rather than an empty field: parseSuiteRow splits on white space, and a
        // range after an empty hash would be read as the hash.
        row.hash = "-";
    }
    return row;
}

std::string formatSuiteRow(const SuiteRow &row)
{
    char line[160];
    std::snprintf(line, sizeof line, "%-14s %5d %6d  %-18s  %s", row.file.c_str(), row.width, row.height,
                  row.outcome.c_str(), row.hash.c_str());
    return row.libpng.empty() ? std::string(line) : std::string(line) + "  " + row.libpng;
}

// A line without a sixth field leaves the range empty, meaning all releases. The range must be a
// single word, since reading stops at the first space in it.
SuiteRow parseSuiteRow(const std::string &line)
{
    std::istringstream fields(line);
    SuiteRow row;
    fields >> row.file >> row.width >> row.height >> row.outcome >> row.hash >> row.libpng;
    return row;
}

std::vector<SuiteRow> readSuiteTable(const std::string &path)
{
    std::vector<SuiteRow> rows;
    std::ifstream table(path);
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        rows.push_back(parseSuiteRow(line));
    }
    return rows;
}

namespace {

// A range split into its comparison ("<" or ">=") and release number; an
// empty comparison for "" (every release) or a malformed range.
struct LibpngRange {
    std::string comparison;
    unsigned long release = 0;
};

// "libpng>=1.6.37" gives ">=" and 10637. "libpng<=1.6.37" matches the "<" prefix, but "=1.6.37" is
// no release, so the range comes back empty.
LibpngRange parseRange(const std::string &range)
{
    for (const char *comparison : {"<", ">="}) {
        const std::string prefix = std::string("libpng") + comparison;
        if (range.rfind(prefix, 0) == 0) {
            const unsigned long release = libpngReleaseNumber(range.substr(prefix.size()));
            if (release != 0)
                return LibpngRange{comparison, release};
        }
    }
    return LibpngRange{};
}

}  // namespace

// Gives the number in the form of PNG_LIBPNG_VER: 1.6.37 becomes 10637. 0 means malformed.
unsigned long libpngReleaseNumber(const std::string &release)
{
    unsigned major = 0, minor = 0, patch = 0;
    char end = 0;
    // The %c is there to catch trailing text: "1.6.37" converts 3 fields, "1.6.37x" 4 and "1.6" 2,
    // and only 3 passes. The limit of 99 keeps minor and patch from carrying into the next part.
    if (std::sscanf(release.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &end) != 3 || minor > 99 || patch > 99)
        return 0;
    return major * 10000ul + minor * 100ul + patch;
}

// The empty range is tested first, because parseRange answers it and a malformed one alike.
bool isLibpngRange(const std::string &range) { return range.empty() || !parseRange(range).comparison.empty(); }

// "<" excludes its release and ">=" includes it, so a pair of rows with the same release covers
// all releases without overlap: for 1.6.37, 10636 takes the first and 10637 the second.
bool holdsFor(const SuiteRow &row, unsigned long release)
{
    if (row.libpng.empty())
        return true;
    const LibpngRange range = parseRange(row.libpng);
    if (range.comparison == "<")
        return release < range.release;
    if (range.comparison == ">=")
        return release >= range.release;
    return false;  // malformed: holds nowhere, and the table test says so
}

std::vector<SuiteRow> rowsFor(const std::vector<SuiteRow> &table, unsigned long release)
{
    std::vector<SuiteRow> rows;
    for (const SuiteRow &row : table)
        if (holdsFor(row, release))
            rows.push_back(row);
    return rows;
}

// The choice of rows can change only at a release named in a range, so the number just below and
// the release itself cover both sides. With also = 10643 and one range at 1.6.37 the result is
// 10636, 10637, 10643. The set sorts them and drops duplicates.
std::vector<unsigned long> releasesToTry(const std::vector<SuiteRow> &table, unsigned long also)
{
    std::set<unsigned long> releases{also};
    for (const SuiteRow &row : table) {
        const LibpngRange range = parseRange(row.libpng);
        if (!range.comparison.empty())
            releases.insert({range.release - 1, range.release});
    }
    return std::vector<unsigned long>(releases.begin(), releases.end());
}

std::string describe(const Rgb &pixel)
{
    return "(" + std::to_string(pixel.r) + ", " + std::to_string(pixel.g) + ", " + std::to_string(pixel.b) + ")";
}

// Expects tightly packed RGB without row padding, at least 3 * width * height bytes; pixel i
// starts at byte 3 * i, row by row.
std::vector<Rgb> pixelsOf(const unsigned char *bytes, int width, int height)
{
    std::vector<Rgb> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.push_back(Rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return pixels;
}

}  // namespace loadertest
