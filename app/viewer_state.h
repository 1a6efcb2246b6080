// The one record that every GLUT handler reads and writes.
//
// GLUT hands its callbacks no context pointer, so the viewer keeps what the
// user has chosen, and how the globe is turned, in a single process-wide
// instance, `viewerState`. Flags are ints holding 0 or 1.
#pragma once

// Which sphere the frame draws.
enum SphereKind {
    SPHERE_LIBRARY = 0,  // GLUT's solid sphere (drawLibrarySphere): lit, but without texture coordinates
    SPHERE_MESH = 1,     // drawTexturedSphere: the textured latitude-band mesh
};

constexpr int DEFAULT_SPHERE_DETAIL = 72;

struct ViewerState {
    int sphereDetail = DEFAULT_SPHERE_DETAIL;  // slices and stacks alike, >= 1
    int textureEnabled = 1;
    int fillPolygons = 1;                      // 0: near faces drawn as outlines
    int animating = 1;                         // onIdle is registered with GLUT
    int lastMouseX = 0;                        // pointer at the last drag event
    int lastMouseY = 0;                        //   (window pixels, y down)
    int sphereKind = SPHERE_LIBRARY;           // any other value draws no sphere
    float spinAngle = 0.0f;                    // degrees about the globe's axis, in [0, 360)
    int dragging = 0;                          // left button held
    float viewAngleX = 0.0f;                   // degrees, from vertical drags
    float viewAngleY = 0.0f;                   // degrees, from horizontal drags
    // The desktop's scale, set once before the window is made: device pixels
    // per pixel at 100 % (1, or 2 at 200 %). A drag turns one degree per this
    // many device pixels; outlines are this many pixels wide, rounded.
    double displayScale = 1.0;
    // Device pixels dragged in all, right and down, since the start; the
    // angles have turned by the whole degrees that these make at
    // displayScale, so the part of a degree that a slow drag leaves over is
    // kept for the next motion.
    long long dragTravelX = 0;
    long long dragTravelY = 0;
};

extern ViewerState viewerState;
