/*
 * Holds RGBA pictures as one flat byte array and moves them to and from PNG files through libpng's
 * simplified API. Pictures are filled with one colour, put together by pasting, then written;
 * reading gives the same four-byte layout whatever the file's own format.
 */
#include "picture_file.h"

#include <png.h>

#include <filesystem>
#include <system_error>

namespace figures {

// The cast comes first so that the whole product is computed in size_t, not int; 2 by 3 pixels
// give 24 bytes.
Rgba::Rgba(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
    : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4)
{
    for (size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = r;
        bytes[i + 1] = g;
        bytes[i + 2] = b;
        bytes[i + 3] = a;
    }
}

// Overwrites all four channels, alpha included, without blending. The panel must lie wholly inside
// this picture, since at() checks no bounds.
void Rgba::paste(const Rgba &panel, int x, int y)
{
    for (int row = 0; row < panel.height; ++row)
        for (int column = 0; column < panel.width; ++column) {
            const std::uint8_t *from = panel.at(column, row);
            std::uint8_t *to = at(x + column, y + row);
            for (int c = 0; c < 4; ++c)
                to[c] = from[c];
        }
}

bool writePng(const Rgba &picture, const std::string &path, bool withAlpha)
{
    // An error here is dropped because a folder that is still missing makes the write below fail.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Declared outside the branch because `pixels` may point into it until the write.
    std::vector<std::uint8_t> rgb;
    const void *pixels = picture.bytes.data();
    if (!withAlpha) {
        rgb.reserve(picture.bytes.size() / 4 * 3);
        for (size_t i = 0; i < picture.bytes.size(); i += 4)
            rgb.insert(rgb.end(), picture.bytes.begin() + i, picture.bytes.begin() + i + 3);
        pixels = rgb.data();
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
}

bool readPng(const std::string &path, Rgba *picture)
{
    *picture = Rgba();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Must be set before PNG_IMAGE_SIZE, which depends on it: four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    Rgba read;
    read.width = static_cast<int>(image.width);
    read.height = static_cast<int>(image.height);
    read.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, read.bytes.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *picture = std::move(read);
    return true;
}

}  // namespace figures
