/*
 * Snapshots viewerState, turning its int flags into bools.
 */
#include "app/viewer_settings.h"

#include "app/viewer_state.h"

ViewerSettings currentViewerSettings()
{
    const ViewerState &v = viewerState;
    // Positional: keep the order of ViewerSettings' fields, since swapped bools would still
    // compile.
    return ViewerSettings{v.textureEnabled != 0, v.sphereKind == SPHERE_MESH, v.animating != 0,
                          v.fillPolygons != 0, v.sphereDetail, v.spinAngle, v.viewAngleX,
                          v.viewAngleY, v.displayScale};
}
