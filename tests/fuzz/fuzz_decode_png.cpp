// libFuzzer target for the PNG decoder: every input is written to a file and
// decoded, under AddressSanitizer (with leak checking) and UBSan.
//
// decodePng only reads from a path, so the input goes into one anonymous
// in-memory file (memfd) that is reused for every run and opened by its
// /proc/self/fd path: no disk traffic, nothing left behind.
//
// Besides crashes, hangs and leaks (memory and open files), the target aborts when the loader breaks
// its contract: a success must give a non-empty image whose samples are all
// 0-255 and whose texture bytes (loadTextureImage) are those samples, and a
// failure must leave the record empty.
//
// libpng rejects a chunk whose CRC does not match, so most blind mutations
// would stop at the first changed chunk. The custom mutator below repairs the
// CRCs after libFuzzer's mutation (most of the time), letting changed headers,
// palettes, transparency, background and gamma chunks reach the decoder.
#include "texture/texture_loader.h"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The reusable input file, created on the first run.
struct InputFile {
    int fd;
    std::string path;
};

const InputFile &inputFile()
{
    static const InputFile file = [] {
        const int fd = memfd_create("terre-fuzz-png", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return InputFile{fd, "/proc/self/fd/" + std::to_string(fd)};
    }();
    return file;
}

// Replaces the file's content with `data`.
void writeInput(const std::uint8_t *data, std::size_t size)
{
    if (ftruncate(inputFile().fd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(inputFile().fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

// The lowest file descriptor that is free now. A load that leaves its file
// open shows as a change here: LeakSanitizer cannot see a leaked FILE, since
// the C library still lists every open stream.
int lowestFreeFd()
{
    const int fd = dup(inputFile().fd);
    close(fd);
    return fd;
}

void checkContract(int ok, const ImageRecord &record)
{
    if (!ok) {
        if (record.width != 0 || record.height != 0 || record.samples != nullptr) {
            std::fprintf(stderr, "decodePng failed but left a %dx%d record (samples %p)\n",
                         record.width, record.height, static_cast<void *>(record.samples));
            std::abort();
        }
        return;
    }
    if (record.width <= 0 || record.height <= 0 || record.samples == nullptr) {
        std::fprintf(stderr, "decodePng succeeded with a %dx%d record (samples %p)\n",
                     record.width, record.height, static_cast<void *>(record.samples));
        std::abort();
    }
    const std::size_t count = static_cast<std::size_t>(record.width) * record.height * 3;
    for (std::size_t k = 0; k < count; ++k)
        if (record.samples[k] < 0 || record.samples[k] > 255) {
            std::fprintf(stderr, "sample %zu is %d, outside 0-255\n", k, record.samples[k]);
            std::abort();
        }
}

// For an image that decodes, loadTextureImage must give the same size and the
// record's samples as bytes. Failures are not repeated: most inputs fail, and
// loadTextureImage fails exactly when decodePng does.
void checkTextureBytes(const ImageRecord &record)
{
    int width = -1, height = -1;
    unsigned char *bytes = loadTextureImage(inputFile().path.c_str(), &width, &height);
    if (bytes == nullptr || width != record.width || height != record.height) {
        std::fprintf(stderr, "decodePng gave %dx%d but loadTextureImage gave %dx%d (bytes %p)\n", record.width,
                     record.height, width, height, static_cast<void *>(bytes));
        std::abort();
    }
    const std::size_t count = static_cast<std::size_t>(width) * height * 3;
    for (std::size_t k = 0; k < count; ++k)
        if (bytes[k] != record.samples[k]) {
            std::fprintf(stderr, "byte %zu is %d but sample %zu is %d\n", k, bytes[k], k, record.samples[k]);
            std::abort();
        }
    std::free(bytes);
}

constexpr std::size_t SIGNATURE_BYTES = 8;

std::uint32_t readBigEndian(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
           | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void writeBigEndian(std::uint8_t *p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// Rewrites the CRC of every complete chunk (length, type, data, CRC) after the
// signature, up to the first chunk that runs past the end.
void repairChunkCrcs(std::uint8_t *data, std::size_t size)
{
    std::size_t at = SIGNATURE_BYTES;
    while (at + 12 <= size) {
        const std::size_t length = readBigEndian(data + at);
        if (length > size - at - 12)
            return;
        const uLong crc = crc32(0L, data + at + 4, static_cast<uInt>(length + 4));
        writeBigEndian(data + at + 8 + length, static_cast<std::uint32_t>(crc));
        at += length + 12;
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t *data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0)  // one mutant in eight keeps its CRCs, to reach libpng's CRC errors
        repairChunkCrcs(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    writeInput(data, size);
    const int freeFd = lowestFreeFd();
    ImageRecord record{-1, -1, reinterpret_cast<int *>(1)};  // decodePng must overwrite it
    const int ok = decodePng(inputFile().path.c_str(), &record);
    checkContract(ok, record);
    if (ok)
        checkTextureBytes(record);
    std::free(record.samples);
    if (lowestFreeFd() != freeFd) {
        std::fprintf(stderr, "the load left a file open\n");
        std::abort();
    }
    return 0;
}
