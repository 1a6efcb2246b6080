// What the user has chosen, as controls that show the viewer's switches read
// it (the page's buttons under the globe, and the view its address names): a copy, taken when asked for, of
// the part of viewerState that the keys change.
#pragma once

struct ViewerSettings {
    bool textureOn;
    bool meshDrawn;    // the viewer's own textured mesh, not the library sphere
    bool spinning;
    bool facesFilled;  // the near faces filled, not drawn as outlines
    int detail;        // slices and stacks
    float spinAngle;   // degrees about the globe's axis, in [0, 360)
    float viewAngleX;  // degrees that vertical drags have turned the scene
    float viewAngleY;  // degrees that horizontal drags have turned the scene
    double displayScale;  // device pixels a drag moves for each degree
};

// The settings as they are now.
ViewerSettings currentViewerSettings();
