// The globe's polygons in immediate mode, and how its front faces are drawn.
//
// On the desktop these are GL's own calls: glBegin with GL_QUAD_STRIP or
// GL_TRIANGLE_STRIP, glTexCoord2f, glNormal3f, glVertex3f, glEnd, and
// glPolygonMode with glLineWidth. In the browser (emscripten), GL is an
// emulation over WebGL, which draws only triangles and lines: it has no quad
// strips in immediate mode and no polygon mode. There the strips are sent as
// triangles, and front faces drawn as outlines are sent as their edges, in
// lines of the width asked for; back faces stay filled, as on the desktop.
#pragma once

enum StripKind {
    STRIP_OF_QUADS = 0,      // GL_QUAD_STRIP: each new pair of vertices closes a quad
    STRIP_OF_TRIANGLES = 1,  // GL_TRIANGLE_STRIP: each new vertex closes a triangle
};

void beginStrip(StripKind kind);
void stripTexCoord(float s, float t);
void stripNormal(float x, float y, float z);
void stripVertex(float x, float y, float z);
void endStrip();

// Front faces filled, or drawn as outlines `outlineWidth` pixels wide.
void setFrontFaces(bool filled, float outlineWidth);
