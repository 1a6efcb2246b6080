// Reads a PNG file into tightly packed 8-bit RGB bytes for a GL texture.
//
// Any PNG that libpng accepts comes out as 8-bit RGB: 16-bit samples are cut
// to their high byte, palette and grey images (of any bit depth) become RGB,
// a bKGD chunk composites transparency onto that background colour, an alpha
// channel without bKGD is dropped, a file gamma (gAMA, or the one an sRGB
// chunk implies) is corrected for a screen gamma of 2.2, and interlaced images
// decode to the same bytes as their non-interlaced twins.
//
// Not re-entrant: one load at a time.
#pragma once

#include <png.h>

// A decoded image with one int (0-255) per sample: red, green, blue per
// pixel, pixels left to right, the top row first.
struct ImageRecord {
    int width;
    int height;
    int *samples;  // width * height * 3 values, from calloc
};

// Loads the PNG at `path` (relative to the working directory) and returns
// width * height * 3 bytes, red, green, blue per pixel, the top-left pixel
// first, rows following each other with no padding. The block comes from
// malloc and belongs to the caller, who frees it.
//
// On any failure returns null and sets both sizes to 0. Errors that libpng
// reports while reading, and a lack of memory for the decoded rows, print one
// "libpng error: <message>" line on standard error (see setLoaderLineSink);
// a missing file, a file that is not a PNG, or a lack of memory for the
// samples or the bytes fail without a word.
unsigned char *loadTextureImage(const char *path, int *width, int *height);

// Decodes the PNG at `path` into `record`. Returns 1 on success, with
// `record->samples` owned by the caller (free), or 0 on failure, leaving
// `record` empty (sizes 0, no samples).
int decodePng(const char *path, ImageRecord *record);

// Stores the sizes in `record` and gives it width * height * 3 zeroed
// samples; `samples` is null when they cannot be allocated.
void allocImageRecord(int width, int height, ImageRecord *record);

// The error function handed to libpng: prints "libpng error: <message>" on
// standard error and abandons the load in progress. Never returns.
void pngErrorHook(png_structp png, png_const_charp message);

// Where the loader's lines go: its "libpng error: " line and libpng's
// warnings ("libpng warning: <message>", as libpng's own handler prints
// them). By default, and after a call with null, each is written on standard
// error; a program that has no standard error to show (a Windows program
// started without a console) can take them instead. The sink gets one line
// at a time, without its line end, and must not throw.
using LoaderLineSink = void (*)(const char *line);
void setLoaderLineSink(LoaderLineSink sink);
