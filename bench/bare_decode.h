// The floor for the loader: libpng decoding the same file with no
// transformations into one buffer, and nothing else.
#pragma once

#include <cstddef>

// Decodes the PNG at `path` into one malloc'd block of its rows as stored
// (png_read_image, no transformations). Returns the block, or null on any
// failure; `bytes` receives its size. The caller frees the block.
unsigned char *bareDecodePng(const char *path, size_t *bytes);
