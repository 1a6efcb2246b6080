// One-time GL set-up: light, material, depth test and the Earth texture.
#pragma once

#include "render/texture_file.h"

// Sets up a white directional light and a white front material, switches on
// lighting and depth testing, and uploads TEXTURE_FILE as the default 2D
// texture (repeat wrapping, nearest filtering). Without a readable image the
// scene is set up all the same, untextured. Needs a current GL context; call
// once. GL_TEXTURE_2D itself is switched per frame by onDisplay. Returns
// whether the image was read and uploaded.
bool initScene();
