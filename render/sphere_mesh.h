// The viewer's own sphere: latitude bands with normals and texture coordinates.
#pragma once

// Draws a sphere of `radius` centred on the origin in immediate mode, as
// `bands` GL_QUAD_STRIPs from the south pole northwards, each with
// `segments` + 1 columns (the last repeats the first, closing the seam).
//
// Y is the polar axis; longitude 0 lies on +X and grows towards +Z. Texture
// coordinate s runs from 1 at longitude 0 to 0 at 360 degrees, t from 1 at the
// south pole to 0 at the north pole, so an equirectangular image whose top row
// is the north pole wraps the globe. Quads face outwards (counter-clockwise
// seen from outside) and every normal has unit length.
//
// Draws nothing when `bands` <= 0. Leaves the last texture coordinate and
// normal current; changes no other GL state.
void drawTexturedSphere(float radius, int bands, int segments);
