// The Earth image that the scene reads, by name: for the messages that
// name it, which need nothing else of the scene.
#pragma once

// The texture image, read from the working directory.
constexpr const char TEXTURE_FILE[] = "Terre-02048.png";
