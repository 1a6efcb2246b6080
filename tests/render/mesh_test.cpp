// The viewer's own sphere mesh, read back through GL's feedback mode.

#include "feedback.h"
#include "render_fixture.h"

#include "render/sphere_mesh.h"
#include "support/gl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

// A vertex as the mesh issued it: its band, its column and whether it is the
// band's lower (southern) or upper vertex of that column.
struct MeshVertex {
    int band, column, upper;
    FeedbackVertex at;
};

// Feedback of one drawTexturedSphere call. A mesh of `bands` x `segments`
// issues bands * (segments + 1) * 2 vertices.
Feedback meshFeedback(float radius, int bands, int segments)
{
    const int issued = std::max(bands, 1) * (std::abs(segments) + 1) * 2;
    return feedbackOf([&] { drawTexturedSphere(radius, bands, segments); }, issued);
}

// Names every vertex of every polygon by band, column and row, from its
// texture coordinates: s = 1 - column / segments, t = 1 - row / bands, and a
// polygon lies in the band between its two rows.
std::vector<MeshVertex> meshVertices(const Feedback &feedback, int bands, int segments)
{
    std::vector<MeshVertex> vertices;
    for (const auto &polygon : feedback.polygons) {
        int lowestRow = bands;
        for (const FeedbackVertex &v : polygon)
            lowestRow = std::min(lowestRow, static_cast<int>(std::lround((1.0 - v.t) * bands)));
        for (const FeedbackVertex &v : polygon) {
            const int row = static_cast<int>(std::lround((1.0 - v.t) * bands));
            const int column = static_cast<int>(std::lround((1.0 - v.s) * segments));
            vertices.push_back(MeshVertex{lowestRow, column, row - lowestRow, v});
        }
    }
    return vertices;
}

// Where a vertex with texture coordinates (s, t) belongs on a sphere of
// `radius`: longitude 360 * (1 - s) degrees from +X towards +Z, latitude from
// -90 degrees at t = 1 to +90 at t = 0.
void expectedPosition(float radius, float s, float t, double out[3])
{
    const double longitude = 2 * PI * (1.0 - s);
    const double latitude = PI * (1.0 - t) - PI / 2;
    out[0] = radius * std::cos(longitude) * std::cos(latitude);
    out[1] = radius * std::sin(latitude);
    out[2] = radius * std::sin(longitude) * std::cos(latitude);
}

double distance(const FeedbackVertex &a, const FeedbackVertex &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::string describe(const FeedbackVertex &v)
{
    std::ostringstream text;
    text << "(" << v.x << ", " << v.y << ", " << v.z << ") with texture (" << v.s << ", " << v.t << ")";
    return text.str();
}

using SphereMesh = RenderTest;

TEST_F(SphereMesh, IssuesTwoVerticesForEachOfSegmentsPlusOneColumnsInEveryBand)
{
    const struct {
        int bands, segments;
    } cases[] = {{1, 1}, {1, 3}, {2, 2}, {3, 5}, {5, 1}, {7, 40}, {72, 72}};
    for (const auto &c : cases) {
        SCOPED_TRACE("bands " + std::to_string(c.bands) + ", segments " + std::to_string(c.segments));
        const Feedback feedback = meshFeedback(4.0f, c.bands, c.segments);
        ASSERT_EQ(feedback.problem, "");

        std::set<std::tuple<int, int, int>> issued;
        for (const MeshVertex &v : meshVertices(feedback, c.bands, c.segments))
            issued.insert({v.band, v.column, v.upper});
        EXPECT_EQ(static_cast<int>(issued.size()), c.bands * (c.segments + 1) * 2)
            << "expected bands * (segments + 1) * 2 distinct vertices";
        // A strip of n columns is n - 1 quads, each two triangles.
        EXPECT_EQ(feedback.triangleCount(), c.bands * c.segments * 2)
            << "expected two triangles for each quad of each band";
    }
}

TEST_F(SphereMesh, DrawsNothingWithoutBandsOrWithNegativeSegments)
{
    const struct {
        int bands, segments;
    } cases[] = {{0, 72}, {-1, 72}, {-72, -72}, {0, 0}, {3, -1}, {72, -72}};
    for (const auto &c : cases) {
        SCOPED_TRACE("bands " + std::to_string(c.bands) + ", segments " + std::to_string(c.segments));
        // A texture coordinate the mesh never issues: it stays current only
        // if no vertex was issued.
        glTexCoord2f(0.25f, 0.75f);
        const Feedback feedback = meshFeedback(4.0f, c.bands, c.segments);
        EXPECT_EQ(feedback.problem, "");
        EXPECT_EQ(feedback.polygons.size(), 0u) << "expected no polygon at all";
        // An unbalanced glBegin would make the next GL call an error.
        EXPECT_EQ(testgl::drainGlErrors(), static_cast<unsigned>(GL_NO_ERROR))
            << "expected every glBegin closed by its glEnd";
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, current);
        EXPECT_EQ(current[0], 0.25f) << "expected no texture coordinate issued";
        EXPECT_EQ(current[1], 0.75f) << "expected no texture coordinate issued";
    }
}

TEST_F(SphereMesh, RunsBandByBandFromTheSouthPoleWithTexture11ToTheNorthPoleWith00)
{
    const int bands = 72, segments = 72;
    const Feedback feedback = meshFeedback(4.0f, bands, segments);
    ASSERT_EQ(feedback.problem, "");
    ASSERT_FALSE(feedback.polygons.empty());

    const FeedbackVertex southPole{0, -4, 0, 1, 1};
    const FeedbackVertex northPole{0, 4, 0, 0, 0};
    const auto holds = [](const std::vector<FeedbackVertex> &polygon, const FeedbackVertex &wanted) {
        return std::any_of(polygon.begin(), polygon.end(), [&](const FeedbackVertex &v) {
            return v.s == wanted.s && v.t == wanted.t && distance(v, wanted) < 1e-5;
        });
    };
    EXPECT_TRUE(holds(feedback.polygons.front(), southPole))
        << "expected the first quad to start at " << describe(southPole);
    EXPECT_TRUE(holds(feedback.polygons.back(), northPole))
        << "expected the last quad to end at " << describe(northPole);

    // The bands come northwards, one after the other.
    const std::vector<MeshVertex> vertices = meshVertices(feedback, bands, segments);
    for (size_t i = 1; i < vertices.size(); ++i)
        ASSERT_GE(vertices[i].band, vertices[i - 1].band) << "a band south of the last one came after it";

    // The last vertex issued leaves its texture coordinate and its normal
    // current: the north pole's.
    GLfloat texture[4], normal[3];
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texture);
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    EXPECT_EQ(texture[0], 0.0f);
    EXPECT_EQ(texture[1], 0.0f);
    EXPECT_NEAR(normal[0], 0.0f, 1e-6);
    EXPECT_NEAR(normal[1], 1.0f, 1e-6);
    EXPECT_NEAR(normal[2], 0.0f, 1e-6);
}

TEST_F(SphereMesh, PutsEveryVertexOnTheSphereWhereItsTextureCoordinatesMapTheImage)
{
    const struct {
        float radius;
        int bands, segments;
    } cases[] = {{4.0f, 72, 72}, {1.0f, 5, 7}, {2.5f, 3, 4}, {7.0f, 2, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius) + ", bands " + std::to_string(c.bands) +
                     ", segments " + std::to_string(c.segments));
        const Feedback feedback = meshFeedback(c.radius, c.bands, c.segments);
        ASSERT_EQ(feedback.problem, "");
        const double tolerance = 1e-5 * FEEDBACK_BOX;
        double worstRadius = 0, worstPlace = 0;
        FeedbackVertex worst{};
        for (const auto &polygon : feedback.polygons)
            for (const FeedbackVertex &v : polygon) {
                worstRadius = std::max(worstRadius, std::fabs(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z) - c.radius));
                double wanted[3];
                expectedPosition(c.radius, v.s, v.t, wanted);
                const double off = std::sqrt((v.x - wanted[0]) * (v.x - wanted[0]) + (v.y - wanted[1]) * (v.y - wanted[1]) +
                                             (v.z - wanted[2]) * (v.z - wanted[2]));
                if (off > worstPlace) {
                    worstPlace = off;
                    worst = v;
                }
            }
        EXPECT_LT(worstRadius, tolerance) << "expected every vertex at distance " << c.radius << " from the centre";
        EXPECT_LT(worstPlace, tolerance) << "expected every vertex at the longitude and latitude its texture "
                                            "coordinates give; farthest off: " << describe(worst);
    }
}

TEST_F(SphereMesh, ClosesTheSeamOfEveryBandWithTheLastColumnOnTheFirst)
{
    const struct {
        int bands, segments;
    } cases[] = {{72, 72}, {3, 5}, {1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE("bands " + std::to_string(c.bands) + ", segments " + std::to_string(c.segments));
        const Feedback feedback = meshFeedback(4.0f, c.bands, c.segments);
        ASSERT_EQ(feedback.problem, "");
        const std::vector<MeshVertex> vertices = meshVertices(feedback, c.bands, c.segments);
        int seams = 0;
        for (const MeshVertex &first : vertices) {
            if (first.column != 0)
                continue;
            for (const MeshVertex &last : vertices) {
                if (last.column != c.segments || last.band != first.band || last.upper != first.upper)
                    continue;
                ++seams;
                EXPECT_EQ(first.at.s, 1.0f);
                EXPECT_EQ(last.at.s, 0.0f);
                // Float rounding only: the sine of the float nearest 2 pi is
                // about -1.7e-7, not 0.
                EXPECT_LT(distance(first.at, last.at), 1e-5)
                    << "expected column 0 at " << describe(first.at) << " and column " << c.segments
                    << " at the same place, saw " << describe(last.at);
            }
        }
        EXPECT_GT(seams, 0) << "expected the first and the last column in the feedback";
    }
}

// A 2 x 1 texture, green where s >= 0.5 and red below. The half of the sphere
// facing the viewer (+Z, longitudes 0 to 180 degrees) has s from 1 to 0.5,
// the far half s below 0.5.
void bindNearGreenFarRedTexture(GLuint *name)
{
    const GLubyte texels[] = {255, 0, 0, 0, 255, 0};
    glGenTextures(1, name);
    glBindTexture(GL_TEXTURE_2D, *name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glEnable(GL_TEXTURE_2D);
}

TEST_F(SphereMesh, FacesOutwardsSoThatCullingBackFacesStillCoversTheDiscWithTheNearSide)
{
    // Radius 4 in a box of +-5 over 260 pixels: a disc of radius 104.
    glMatrixMode(GL_PROJECTION);
    glOrtho(-5, 5, -5, 5, -5, 5);
    glMatrixMode(GL_MODELVIEW);
    GLuint texture = 0;
    bindNearGreenFarRedTexture(&texture);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT);
    drawTexturedSphere(4.0f, 72, 72);
    const testgl::Picture picture = testgl::readBackBuffer();
    glDeleteTextures(1, &texture);

    int green = 0, red = 0;
    for (const testgl::Rgb &p : picture.pixels) {
        green += p.g > 128 && p.r < 128 ? 1 : 0;
        red += p.r > 128 && p.g < 128 ? 1 : 0;
    }
    const double disc = PI * 104 * 104;
    EXPECT_NEAR(green, disc, 0.03 * disc) << "expected the near half (green) to cover the disc";
    EXPECT_LT(red, 0.01 * disc) << "expected the far half (red) culled as back faces";
}

}  // namespace
