// OpenGL's own header. Windows' version of it needs the calling conventions
// that <windows.h> defines, so there that comes first; elsewhere it stands
// alone.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <GL/gl.h>
