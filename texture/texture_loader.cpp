#include "texture/texture_loader.h"

// The memory hints below need the POSIX memory-mapping calls and Linux's
// advice values; elsewhere the loader is the same without them.
#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(MADV_HUGEPAGE) && defined(_SC_PAGESIZE)
#define TERRE_HAVE_HUGE_PAGE_ADVICE 1
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SIGNATURE_BYTES = 8;
constexpr double SCREEN_GAMMA = 2.2;
constexpr double BACKGROUND_GAMMA = 1.0;
constexpr int RGB_SAMPLES = 3;
const char OUT_OF_MEMORY[] = "Visual PNG: out of memory";

#ifdef TERRE_HAVE_HUGE_PAGE_ADVICE

// Blocks at least this large are worth backing with transparent huge pages.
constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// Faults in the pages of [first, last) with one call per 512 pages, where
// some of them are not resident yet. Memory already in use (a block reused
// from the heap) is left alone: there the call would only cost time.
void populateFreshPages(uintptr_t first, uintptr_t last, uintptr_t pageSize)
{
#ifdef MADV_POPULATE_WRITE
    unsigned char resident[512];  // bit 0 of each: the page is resident
    const uintptr_t chunk = sizeof resident * pageSize;
    for (uintptr_t at = first; at < last; at += chunk) {
        const uintptr_t end = std::min(last, at + chunk);
        if (mincore(reinterpret_cast<void *>(at), end - at, resident) != 0)
            return;
        const size_t pages = (end - at) / pageSize;
        if (std::any_of(resident, resident + pages, [](unsigned char page) { return (page & 1) == 0; }))
            madvise(reinterpret_cast<void *>(at), end - at, MADV_POPULATE_WRITE);
    }
#else
    (void)first;
    (void)last;
    (void)pageSize;
#endif
}

// Prepares a large block for its first writes. The texture's blocks are tens
// of megabytes written once and read once, and a first touch of fresh memory
// costs a page fault for every 4 KiB page: the kernel is asked to back the
// block with transparent huge pages (one fault per 2 MiB), and the pages at
// either end that no whole huge page covers are faulted in together. Only the
// page-aligned part is advised: the block stays malloc's, freed with free, and
// both requests are hints that the kernel may ignore (or not know) at no cost
// to correctness.
void prepareLargeBlock(void *block, size_t bytes)
{
    if (block == nullptr || bytes < HUGE_PAGE_BYTES)
        return;
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + pageSize - 1) / pageSize * pageSize;
    const uintptr_t last = (start + bytes) / pageSize * pageSize;
    if (last <= first)
        return;
    madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    const uintptr_t hugeFirst = (first + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    const uintptr_t hugeLast = last / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    if (hugeLast <= hugeFirst) {
        populateFreshPages(first, last, pageSize);
        return;
    }
    populateFreshPages(first, hugeFirst, pageSize);
    populateFreshPages(hugeLast, last, pageSize);
}

#else

// Without the advice calls a large block is simply written as it comes.
void prepareLargeBlock(void *, size_t) {}

#endif  // TERRE_HAVE_HUGE_PAGE_ADVICE

// The two passes over every sample. Each is a plain loop over blocks that do
// not overlap (restrict parameters), which the compiler turns into vector code
// with no aliasing check: 16 bytes widened or narrowed per step.
void widenSamples(const png_byte *__restrict bytes, int *__restrict samples, size_t count)
{
    for (size_t k = 0; k < count; ++k)
        samples[k] = bytes[k];
}

void narrowSamples(const int *__restrict samples, unsigned char *__restrict bytes, size_t count)
{
    for (size_t k = 0; k < count; ++k)
        bytes[k] = static_cast<unsigned char>(samples[k]);  // the low 8 bits
}

// The decoder's state for the load in progress. It lives at file scope, not on
// the stack, so that it is still intact when libpng jumps back to decodePng
// after an error.
FILE *pngFile;
png_structp pngRead;
png_infop pngInfo;
png_bytep imageBuffer;   // the decoded rows, back to back
png_bytepp rowTable;     // rowTable[i] points at row i of imageBuffer

// Ends a load, successful or not: frees the buffers, destroys the libpng
// structures and closes the file, whichever of them exist.
void releaseDecoder()
{
    std::free(rowTable);
    rowTable = nullptr;
    std::free(imageBuffer);
    imageBuffer = nullptr;
    if (pngRead != nullptr)
        png_destroy_read_struct(&pngRead, pngInfo != nullptr ? &pngInfo : nullptr, nullptr);
    pngRead = nullptr;
    pngInfo = nullptr;
    if (pngFile != nullptr)
        std::fclose(pngFile);
    pngFile = nullptr;
}

// Fails a load without a message: releases everything and returns 0.
int abandonLoad()
{
    releaseDecoder();
    return 0;
}

// Asks libpng for 8-bit RGB rows whatever the file holds. The tests are made
// on the header as stored in the file.
void requestRgb8(int bitDepth, int colorType)
{
    if (bitDepth == 16)
        png_set_strip_16(pngRead);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(pngRead);
    if (bitDepth < 8)
        png_set_expand(pngRead);
    const bool hasTransparency = png_get_valid(pngRead, pngInfo, PNG_INFO_tRNS) != 0;
    if (hasTransparency)
        png_set_expand(pngRead);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(pngRead);

    png_color_16p background = nullptr;
    const bool hasBackground = png_get_bKGD(pngRead, pngInfo, &background) != 0;
    if (hasBackground)
        png_set_background(pngRead, background, PNG_BACKGROUND_GAMMA_FILE, 1, BACKGROUND_GAMMA);

    double fileGamma = 0.0;
    if (png_get_gAMA(pngRead, pngInfo, &fileGamma) != 0)
        png_set_gamma(pngRead, SCREEN_GAMMA, fileGamma);

    // Without a background to composite onto, transparency is dropped so that
    // every row holds exactly three samples per pixel, as the texture needs.
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;
    if (hasAlpha && !hasBackground)
        png_set_strip_alpha(pngRead);

    // png_read_image hands back whole images only when libpng de-interlaces.
    png_set_interlace_handling(pngRead);
}

LoaderLineSink lineSink;  // null: standard error

// Prints one of the loader's lines, `prefix` then `message`. The line is
// built in a fixed buffer, not a string: the error hook jumps away right
// after, past any destructor.
void printLoaderLine(const char *prefix, png_const_charp message)
{
    if (lineSink == nullptr) {
        std::fprintf(stderr, "%s%s\n", prefix, message);
        return;
    }
    char line[1024];
    std::snprintf(line, sizeof line, "%s%s", prefix, message);
    lineSink(line);
}

// libpng's warnings, as its default handler prints them, through the same
// sink as the error line.
void pngWarningHook(png_structp, png_const_charp message) { printLoaderLine("libpng warning: ", message); }

}  // namespace

void setLoaderLineSink(LoaderLineSink sink) { lineSink = sink; }

void pngErrorHook(png_structp png, png_const_charp message)
{
    printLoaderLine("libpng error: ", message);
    // Returning would let libpng print its own line before jumping; jump back
    // to decodePng's recovery point directly instead.
    png_longjmp(png, 1);
}

void allocImageRecord(int width, int height, ImageRecord *record)
{
    record->width = width;
    record->height = height;
    record->samples = nullptr;
    if (width < 0 || height < 0)
        return;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    record->samples = static_cast<int *>(std::calloc(pixels, RGB_SAMPLES * sizeof(int)));
    if (record->samples != nullptr)
        prepareLargeBlock(record->samples, pixels * RGB_SAMPLES * sizeof(int));
}

int decodePng(const char *path, ImageRecord *record)
{
    *record = ImageRecord{0, 0, nullptr};

    pngFile = std::fopen(path, "rb");
    if (pngFile == nullptr)
        return 0;

    png_byte signature[SIGNATURE_BYTES];
    if (std::fread(signature, 1, SIGNATURE_BYTES, pngFile) != SIGNATURE_BYTES
        || png_sig_cmp(signature, 0, SIGNATURE_BYTES) != 0)
        return abandonLoad();

    pngRead = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorHook, pngWarningHook);
    if (pngRead == nullptr)
        return abandonLoad();
    pngInfo = png_create_info_struct(pngRead);
    if (pngInfo == nullptr)
        return abandonLoad();

    // Every libpng error lands here, through pngErrorHook. Only file-scope
    // state is read after the jump, and nothing with a destructor is alive.
    if (setjmp(png_jmpbuf(pngRead)))
        return abandonLoad();

    png_init_io(pngRead, pngFile);
    png_set_sig_bytes(pngRead, SIGNATURE_BYTES);
    png_read_info(pngRead, pngInfo);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(pngRead, pngInfo, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    requestRgb8(bitDepth, colorType);

    png_read_update_info(pngRead, pngInfo);
    png_get_IHDR(pngRead, pngInfo, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    const size_t rowBytes = png_get_rowbytes(pngRead, pngInfo);

    // Rows must be packed RGB with exactly three bytes a pixel, and every
    // size must fit the types it is used in, before anything is allocated.
    const size_t rgbRowBytes = static_cast<size_t>(width) * RGB_SAMPLES;
    if (bitDepth != 8 || rowBytes != rgbRowBytes || width > INT32_MAX || height > INT32_MAX
        || (height != 0 && rowBytes > SIZE_MAX / height))
        return abandonLoad();

    imageBuffer = static_cast<png_bytep>(std::malloc(rowBytes * height));
    if (imageBuffer == nullptr)
        png_error(pngRead, OUT_OF_MEMORY);
    prepareLargeBlock(imageBuffer, rowBytes * height);
    rowTable = static_cast<png_bytepp>(std::malloc(height * sizeof(png_bytep)));
    if (rowTable == nullptr)
        png_error(pngRead, OUT_OF_MEMORY);
    for (png_uint_32 i = 0; i < height; ++i)
        rowTable[i] = imageBuffer + i * rowBytes;

    png_read_image(pngRead, rowTable);
    png_read_end(pngRead, nullptr);

    // The rows are in; only the pixel bytes are still needed.
    std::free(rowTable);
    rowTable = nullptr;
    png_destroy_read_struct(&pngRead, &pngInfo, nullptr);
    std::fclose(pngFile);
    pngFile = nullptr;

    allocImageRecord(static_cast<int>(width), static_cast<int>(height), record);
    if (record->samples == nullptr) {
        *record = ImageRecord{0, 0, nullptr};
        return abandonLoad();
    }

    widenSamples(imageBuffer, record->samples, rowBytes * height);

    std::free(imageBuffer);
    imageBuffer = nullptr;
    return 1;
}

unsigned char *loadTextureImage(const char *path, int *width, int *height)
{
    *width = 0;
    *height = 0;

    ImageRecord record;
    if (!decodePng(path, &record))
        return nullptr;

    const size_t count = static_cast<size_t>(record.width) * record.height * RGB_SAMPLES;
    auto *bytes = static_cast<unsigned char *>(std::malloc(count));
    if (bytes == nullptr) {
        std::free(record.samples);
        return nullptr;
    }
    prepareLargeBlock(bytes, count);
    narrowSamples(record.samples, bytes, count);
    std::free(record.samples);

    *width = record.width;
    *height = record.height;
    return bytes;
}
