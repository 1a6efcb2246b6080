/*
 * Decodes a PNG with plain libpng calls into one contiguous block, reached through a temporary
 * table of row pointers. Failures after the file is open meet in one cleanup branch, and `*bytes`
 * stays 0 unless the whole image was read.
 */
#include "bare_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

unsigned char *bareDecodePng(const char *path, size_t *bytes)
{
    *bytes = 0;
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Volatile: read again after libpng jumps back on an error.
    unsigned char *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero.
    // Whatever was not yet allocated is still null, which free accepts.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        std::fclose(file);
        return nullptr;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels = static_cast<unsigned char *>(std::malloc(rowBytes * height));
    rows = static_cast<png_bytep *>(std::malloc(height * sizeof(png_bytep)));
    // Joins the same cleanup through libpng's jump; png_error does not return.
    if (pixels == nullptr || rows == nullptr)
        png_error(png, "out of memory");
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = pixels + i * rowBytes;
    png_read_image(png, rows);
    // Reads on to the end of the PNG, so errors after the pixel data also count as failure.
    png_read_end(png, nullptr);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    *bytes = rowBytes * height;
    return pixels;
}
