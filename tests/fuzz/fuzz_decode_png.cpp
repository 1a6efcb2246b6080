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
#include "texture/texture_loader.h"

#include <sys/mman.h>
#include <unistd.h>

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

}  // namespace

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
