// The viewer's icons, the PNG files assets/terre-16.png, terre-32.png and
// terre-48.png, built into the program (cmake/embed_files.cmake writes their
// bytes into a source file of the build).
#pragma once

extern const unsigned char ICON_16[];
extern const unsigned long ICON_16_SIZE;
extern const unsigned char ICON_32[];
extern const unsigned long ICON_32_SIZE;
extern const unsigned char ICON_48[];
extern const unsigned long ICON_48_SIZE;
