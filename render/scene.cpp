#include "render/scene.h"

#include "render/opengl.h"
#include "texture/texture_loader.h"

#include <cstdlib>

namespace {

const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

bool initScene()
{
    // Other lighting parameters keep GL's defaults; the light's position is
    // set on every frame, where it can follow the drag rotation.
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);

    int width = 0, height = 0;
    unsigned char *bytes = loadTextureImage(TEXTURE_FILE, &width, &height);
    if (bytes == nullptr)
        return false;

    // The rows are packed with no padding, whatever the width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_REPEAT));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_REPEAT));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_NEAREST));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_NEAREST));  // no mipmaps
    std::free(bytes);
    return true;
}
