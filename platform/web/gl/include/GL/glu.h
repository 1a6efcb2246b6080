// The viewer calls nothing of GLU; emscripten's <GL/glut.h> includes this
// header all the same, and finds the page's own, which adds nothing to GL.
#pragma once

#include <GL/gl.h>
