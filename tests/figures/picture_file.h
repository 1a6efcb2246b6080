// RGBA pictures in memory and as PNG files, for the figures and the icons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace figures {

// Four bytes per pixel (red, green, blue, alpha), top row first.
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    Rgba() = default;
    Rgba(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);
    std::uint8_t *at(int x, int y) { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
    const std::uint8_t *at(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
    // Copies `panel` with its top-left corner at (x, y).
    void paste(const Rgba &panel, int x, int y);
};

// Writes `picture` as a PNG: RGBA when `withAlpha`, RGB otherwise. libpng's
// simplified writer adds no time or text chunk, so the same pixels give the
// same bytes on the same machine. Creates missing folders. Returns false on
// failure.
bool writePng(const Rgba &picture, const std::string &path, bool withAlpha);

// Reads any PNG as 8-bit RGBA (opaque where the file has no alpha). Returns
// false, leaving `picture` empty, when the file cannot be read.
bool readPng(const std::string &path, Rgba *picture);

}  // namespace figures
