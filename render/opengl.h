// OpenGL's own header, through GLUT's: on every system GLUT's header first
// includes what that system's GL header needs (<windows.h> on Windows), so
// no file here has to know which system it is built for.
#pragma once

#include <GL/glut.h>
