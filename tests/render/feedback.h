// What GL's feedback mode reports for a drawing, in object coordinates.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct FeedbackVertex {
    float x, y, z;  // object coordinates
    float s, t;     // texture coordinates
    float r = 0, g = 0, b = 0;  // colour, lit where lighting is on
};

struct Feedback {
    // Every polygon GL reported, in the order it reported them. Mesa splits
    // quads into triangles; nothing here depends on that.
    std::vector<std::vector<FeedbackVertex>> polygons;
    // Why the drawing could not be read back ("" when it could).
    std::string problem;
    // Triangles covered: a polygon of n vertices counts as n - 2.
    int triangleCount() const;
};

// The half-size of the box that feedback drawings are seen through: objects
// within BOX of the origin come back whole.
constexpr float FEEDBACK_BOX = 8.0f;

// Runs `draw` in feedback mode (GL_3D_COLOR_TEXTURE) through an orthographic
// box of +-FEEDBACK_BOX and a viewport of the same extent around the window
// origin, so that window coordinates read back as object coordinates (depth
// is mapped back too). The modelview matrix is whatever is current. Leaves
// GL in rendering mode with the projection and viewport it found.
Feedback feedbackOf(const std::function<void()> &draw, int maxVertices);
