// The web page's GL (platform/web/gl/gl.cpp, compiled here without WebGL:
// what it hands to WebGL is captured instead) against the desktop's GL:
// the same error codes for the same calls, and the same matrices and light.

#include "render_fixture.h"

#include "platform/web/gl/pipeline.h"
#include "support/gl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The page's GL under its own names (platform/web/gl/include/GL/gl.h).
extern "C" {
// The parameter types come from the desktop's gl.h, so each function used below fits the same
// pointer in Api as its desktop counterpart. C linkage makes the linker look for exactly these
// unmangled names.
void terre_glBegin(GLenum mode);
void terre_glEnd(void);
void terre_glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void terre_glNormal3f(GLfloat x, GLfloat y, GLfloat z);
void terre_glTexCoord2f(GLfloat s, GLfloat t);
void terre_glMatrixMode(GLenum mode);
void terre_glLoadIdentity(void);
void terre_glPushMatrix(void);
void terre_glPopMatrix(void);
void terre_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void terre_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar);
void terre_glEnable(GLenum cap);
void terre_glDisable(GLenum cap);
void terre_glLightfv(GLenum light, GLenum pname, const GLfloat *params);
void terre_glMaterialfv(GLenum face, GLenum pname, const GLfloat *params);
void terre_glPolygonMode(GLenum face, GLenum mode);
void terre_glLineWidth(GLfloat width);
void terre_glPixelStorei(GLenum pname, GLint param);
void terre_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                        GLenum format, GLenum type, const GLvoid *pixels);
void terre_glTexParameterf(GLenum target, GLenum pname, GLfloat param);
void terre_glClear(GLbitfield mask);
void terre_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void terre_glFlush(void);
GLenum terre_glGetError(void);
}

// What the page's GL hands to WebGL, kept for the tests.
namespace {

// One drawBatch call as it stood when it was made. The sizes are taken down here because a batch
// can be recorded over later: in the matrix test, number 0 is drawn first with 72 strips and then
// with one, and the first entry must still say 72.
struct Drawn {
    int number;
    size_t vertices, primitives;
    bool changed;
    pagegl::DrawState state;
};
// Entries stand in the order of drawing and the tests read them by index, so the list has to be
// emptied before a test or a case counts its own draws.
std::vector<Drawn> drawn;

}  // namespace

namespace pagegl {

// The functions with nothing to record have empty bodies, so the page's calls leave no trace in
// the desktop's GL that they are compared with.
void clearBuffers(bool, bool) {}
int maxTextureSize()
{
    // Answers with the desktop's own limit, so that an image too wide for one GL is too wide for
    // the other. This needs the desktop's context to be current.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}
void defaultViewport(int *viewport)
{
    // A viewport of zeros will do, as the test that checks the viewport sets its own first.
    for (int k = 0; k < 4; ++k)
        viewport[k] = 0;
}
void setTextureImage(int, int, int, const void *) {}
void setTextureFilters(bool) {}
void contextRestored() {}
// These slots outlive a frame and also a test, since SetUp does not empty them. What a slot holds
// from the frame before is what the next frame under that number is compared with.
Batch keptBatches[8];
Batch &keptBatch(int number)
{
    // Numbers from 8 up share the last slot: 3 gives slot 3, 9 gives slot 7. The result is a
    // reference, so the recorder and the tests work on the same storage.
    return keptBatches[number < 8 ? number : 7];
}
void drawBatch(int number, bool changed, const DrawState &state)
{
    // The batch must already be complete in its slot at this point, because its sizes are read now
    // and not when a test looks at them.
    const Batch &batch = keptBatch(number);
    drawn.push_back(Drawn{number, batch.vertices.size(), batch.primitives.size(), changed, state});
}
double bufferBytes() { return 0; }

}  // namespace pagegl

namespace {

// One GL or the other, called alike.
struct Api {
    // DESKTOP and PAGE fill these members by position, so the order here must match both lists.
    // Neighbours of the same type, such as PushMatrix and PopMatrix, would still compile if
    // swapped in a list, and the tests would then call the wrong function.
    const char *name;
    void (*Begin)(GLenum);
    void (*End)();
    void (*Vertex3f)(GLfloat, GLfloat, GLfloat);
    void (*MatrixMode)(GLenum);
    void (*LoadIdentity)();
    void (*PushMatrix)();
    void (*PopMatrix)();
    void (*Rotatef)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
    void (*Enable)(GLenum);
    void (*Lightfv)(GLenum, GLenum, const GLfloat *);
    void (*Materialfv)(GLenum, GLenum, const GLfloat *);
    void (*PolygonMode)(GLenum, GLenum);
    void (*LineWidth)(GLfloat);
    void (*PixelStorei)(GLenum, GLint);
    void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *);
    void (*TexParameterf)(GLenum, GLenum, GLfloat);
    void (*Clear)(GLbitfield);
    void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
    void (*Flush)();
    GLenum (*GetError)();
};

const Api DESKTOP = {"desktop GL", glBegin, glEnd, glVertex3f, glMatrixMode, glLoadIdentity, glPushMatrix,
                     glPopMatrix, glRotatef, glOrtho, glEnable, glLightfv, glMaterialfv, glPolygonMode,
                     glLineWidth, glPixelStorei, glTexImage2D, glTexParameterf, glClear, glViewport, glFlush,
                     glGetError};
const Api PAGE = {"page's GL", terre_glBegin, terre_glEnd, terre_glVertex3f, terre_glMatrixMode,
                  terre_glLoadIdentity, terre_glPushMatrix, terre_glPopMatrix, terre_glRotatef, terre_glOrtho,
                  terre_glEnable, terre_glLightfv, terre_glMaterialfv, terre_glPolygonMode, terre_glLineWidth,
                  terre_glPixelStorei, terre_glTexImage2D, terre_glTexParameterf, terre_glClear, terre_glViewport,
                  terre_glFlush, terre_glGetError};

// Stands in for one enum argument at a time while the others are valid, so the error can be put
// down to that argument. It is small enough to pass through a GLfloat unchanged, which the
// glTexParameterf rows rely on.
constexpr GLenum NOT_AN_ENUM = 0x7777;
const GLfloat WHITE[4] = {1, 1, 1, 1};
// 4 x 4 texels of three bytes. A row takes 12 bytes, a multiple of 4, so uploads read no further
// than these 48 bytes even under GL's default unpack alignment of 4.
const unsigned char TEXELS[4 * 4 * 3] = {};

// The calls take the GL as a parameter, so one lambda serves both sides and the two sequences
// cannot drift apart.
struct Row {
    const char *what;
    std::function<void(const Api &)> calls;
};

class PageGlTest : public RenderTest {
protected:
    void SetUp() override
    {
        // The page's GL keeps its state from one test to the next, so an error left pending would
        // be reported in the wrong test. Reading an error clears it, which is what ends the loop.
        RenderTest::SetUp();
        while (terre_glGetError() != GL_NO_ERROR) {
        }
        drawn.clear();
    }
};

// Calls within the page's GL that GL refuses, and some that it takes: the
// code that glGetError gives next, the desktop's and the page's alike. Each
// row leaves both GLs as it found them.
TEST_F(PageGlTest, GivesTheDesktopsErrorCodes)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const std::vector<Row> rows = {
        {"a frame as the viewer draws it", [](const Api &gl) {
             gl.Lightfv(GL_LIGHT0, GL_DIFFUSE, WHITE);
             gl.Materialfv(GL_FRONT, GL_DIFFUSE, WHITE);
             gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
             gl.PushMatrix();
             gl.PolygonMode(GL_FRONT, GL_LINE);
             gl.LineWidth(2.0f);
             gl.Rotatef(30, 1, 0, 0);
             gl.Begin(GL_QUAD_STRIP);
             gl.Vertex3f(0, 0, 0), gl.Vertex3f(1, 0, 0), gl.Vertex3f(0, 1, 0), gl.Vertex3f(1, 1, 0);
             gl.End();
             gl.PopMatrix();
             gl.PolygonMode(GL_FRONT, GL_FILL);
             gl.LineWidth(1.0f);
             gl.Flush();
         }},
        {"glBegin with a primitive that GL does not have", [](const Api &gl) { gl.Begin(NOT_AN_ENUM); }},
        {"glEnd without glBegin", [](const Api &gl) { gl.End(); }},
        {"glBegin inside glBegin", [](const Api &gl) {
             // The inner glBegin is refused and leaves the outer primitive open, so a single glEnd
             // closes it.
             gl.Begin(GL_TRIANGLE_STRIP);
             gl.Begin(GL_QUAD_STRIP);
             gl.End();
         }},
        {"state calls between glBegin and glEnd", [](const Api &gl) {
             // GL refuses these calls inside a primitive, so neither the rotation nor the lighting
             // takes effect and there is nothing to undo afterwards.
             gl.Begin(GL_TRIANGLE_STRIP);
             gl.Rotatef(10, 0, 0, 1);
             gl.Enable(GL_LIGHTING);
             gl.Clear(GL_COLOR_BUFFER_BIT);
             gl.End();
         }},
        {"glEnable of no capability", [](const Api &gl) { gl.Enable(NOT_AN_ENUM); }},
        {"glMatrixMode of no stack", [](const Api &gl) { gl.MatrixMode(NOT_AN_ENUM); }},
        {"glPopMatrix of the last modelview matrix", [](const Api &gl) { gl.PopMatrix(); }},
        {"glPopMatrix of the last projection matrix", [](const Api &gl) {
             // The other rows count on the modelview stack being selected, hence the switch back.
             gl.MatrixMode(GL_PROJECTION);
             gl.PopMatrix();
             gl.MatrixMode(GL_MODELVIEW);
         }},
        {"31 pushes fill the modelview stack of 32", [](const Api &gl) {
             // The stack starts with one matrix on it, so 31 pushes bring it to 32 and the same
             // number of pops return it to one.
             for (int i = 0; i < 31; ++i)
                 gl.PushMatrix();
             for (int i = 0; i < 31; ++i)
                 gl.PopMatrix();
         }},
        {"a 32nd push overflows it", [](const Api &gl) {
             // The refused push adds no matrix, so 31 pops are enough. The overflow stays the
             // pending error, being the first.
             for (int i = 0; i < 32; ++i)
                 gl.PushMatrix();
             for (int i = 0; i < 31; ++i)
                 gl.PopMatrix();
         }},
        {"glOrtho of an empty box", [](const Api &gl) { gl.Ortho(1, 1, -1, 1, -1, 1); }},
        {"glLineWidth of 0", [](const Api &gl) { gl.LineWidth(0.0f); }},
        {"glLineWidth below 0", [](const Api &gl) { gl.LineWidth(-2.0f); }},
        {"glPolygonMode of no mode", [](const Api &gl) { gl.PolygonMode(GL_FRONT, NOT_AN_ENUM); }},
        {"glPolygonMode of no face", [](const Api &gl) { gl.PolygonMode(NOT_AN_ENUM, GL_LINE); }},
        {"glLightfv of no parameter", [](const Api &gl) { gl.Lightfv(GL_LIGHT0, NOT_AN_ENUM, WHITE); }},
        {"glMaterialfv of no parameter", [](const Api &gl) { gl.Materialfv(GL_FRONT, NOT_AN_ENUM, WHITE); }},
        {"glPixelStorei of an alignment of 3", [](const Api &gl) { gl.PixelStorei(GL_UNPACK_ALIGNMENT, 3); }},
        {"glPixelStorei of no parameter", [](const Api &gl) { gl.PixelStorei(NOT_AN_ENUM, 1); }},
        {"glTexImage2D of a 4 x 4 image, internal format 3", [](const Api &gl) {
             // An internal format of 3 is GL's old way of asking for three components, RGB. The
             // alignment goes back to 4, GL's default, for the rows that follow.
             gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
             gl.TexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, TEXELS);
             gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
         }},
        {"glTexImage2D of a negative width", [](const Api &gl) {
             gl.TexImage2D(GL_TEXTURE_2D, 0, 3, -1, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, TEXELS);
         }},
        {"glTexImage2D wider than GL_MAX_TEXTURE_SIZE", [maxSize](const Api &gl) {
             // With a limit of 16384 this asks for a width of 32768. A null pointer is allowed for
             // the pixels, so the width is the one thing to refuse.
             gl.TexImage2D(GL_TEXTURE_2D, 0, 3, maxSize * 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
         }},
        {"glTexImage2D of a negative level", [](const Api &gl) {
             gl.TexImage2D(GL_TEXTURE_2D, -1, 3, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, TEXELS);
         }},
        {"glTexImage2D with a border of 2", [](const Api &gl) {
             gl.TexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 2, GL_RGB, GL_UNSIGNED_BYTE, TEXELS);
         }},
        {"glTexImage2D of no target", [](const Api &gl) {
             gl.TexImage2D(NOT_AN_ENUM, 0, 3, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, TEXELS);
         }},
        {"glTexImage2D of no format", [](const Api &gl) {
             gl.TexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 0, NOT_AN_ENUM, GL_UNSIGNED_BYTE, TEXELS);
         }},
        {"glTexImage2D of no type", [](const Api &gl) {
             gl.TexImage2D(GL_TEXTURE_2D, 0, 3, 4, 4, 0, GL_RGB, NOT_AN_ENUM, TEXELS);
         }},
        {"glTexParameterf of no filter", [](const Api &gl) {
             gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(NOT_AN_ENUM));
         }},
        {"glTexParameterf of no parameter", [](const Api &gl) {
             gl.TexParameterf(GL_TEXTURE_2D, NOT_AN_ENUM, static_cast<GLfloat>(GL_NEAREST));
         }},
        {"glClear of a bit that names no buffer", [](const Api &gl) { gl.Clear(GL_COLOR_BUFFER_BIT | 0x1); }},
        {"glViewport of a negative width", [](const Api &gl) { gl.Viewport(0, 0, -1, 10); }},
        {"the first error is kept", [](const Api &gl) {
             // The two calls fail with different codes, an invalid value and then an invalid enum,
             // so the code read back shows which of them was kept.
             gl.LineWidth(0.0f);
             gl.Enable(NOT_AN_ENUM);
         }},
    };
    for (const Row &row : rows) {
        for (const Api *gl : {&DESKTOP, &PAGE}) {
            row.calls(*gl);
        }
        // No row states the code it expects: the desktop's answer is the reference. Reading both
        // errors here also clears them, so a mismatch in one row does not spill into the next.
        const GLenum desktop = DESKTOP.GetError(), page = PAGE.GetError();
        EXPECT_EQ(page, desktop) << row.what << ": the desktop's GL gives 0x" << std::hex << desktop
                                 << ", the page's 0x" << page;
        // Nothing more is pending: only the first error is kept.
        EXPECT_EQ(PAGE.GetError(), static_cast<GLenum>(DESKTOP.GetError())) << row.what << ", second call";
    }
    // One row uploads an image successfully. Giving the desktop's default texture an empty image
    // keeps a 4 x 4 one from staying there.
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, 0, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    testgl::drainGlErrors();
}

void strip(const Api &gl)
{
    // Four vertices make one primitive of one quad, so 72 calls add up to 288 vertices.
    gl.Begin(GL_QUAD_STRIP);
    gl.Vertex3f(0, 0, 0), gl.Vertex3f(1, 0, 0), gl.Vertex3f(0, 1, 0), gl.Vertex3f(1, 1, 0);
    gl.End();
}

// The viewer's transforms, the light placed between them as the viewer
// places it, and a mirrored box: the page draws with the matrices and light
// that the desktop's GL holds, and batches the strips drawn between two
// changes of state together.
TEST_F(PageGlTest, DrawsWithTheDesktopsMatricesAndLightAndBatchesStrips)
{
    // The last component, 0, makes this a direction and not a place.
    const GLfloat light[4] = {1, 0, 0, 0};
    for (const Api *gl : {&DESKTOP, &PAGE}) {
        gl->Viewport(0, 0, 300, 200);
        gl->MatrixMode(GL_PROJECTION);
        gl->LoadIdentity();
        // Left is greater than right, so x is scaled by 2 / (-5 - 5) = -0.2 and the picture is
        // mirrored.
        gl->Ortho(5, -5, -3.3, 3.3, -5, 5);
        gl->MatrixMode(GL_MODELVIEW);
        gl->LoadIdentity();
        gl->Rotatef(20, 1, 0, 0);
        gl->Rotatef(-35, 0, 1, 0);
        gl->PushMatrix();
        // GL transforms the light by the modelview matrix current at this call. Here that is the
        // two rotations above, which turn (1, 0, 0) into about (0.82, -0.20, 0.54). Placed after
        // the next two rotations, the light would turn with the globe.
        gl->Lightfv(GL_LIGHT0, GL_POSITION, light);
        gl->Rotatef(-23, 0, 0, 1);
        gl->Rotatef(123.5f, 0, 1, 0);
    }
    // Read before the matrices are popped and reset below, and before the page's extra rotation,
    // so they match the state of the first batch.
    GLfloat projection[16], modelview[16], position[4];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);

    PAGE.Clear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 72; ++i)
        strip(PAGE);
    // A changed matrix cannot share a batch with the strips before it, so the next strip goes into
    // batch 1.
    PAGE.Rotatef(10, 0, 0, 1);
    strip(PAGE);
    PAGE.Flush();
    PAGE.Clear(GL_COLOR_BUFFER_BIT);
    strip(PAGE);
    PAGE.Flush();
    for (const Api *gl : {&DESKTOP, &PAGE}) {
        gl->PopMatrix();
        gl->MatrixMode(GL_PROJECTION);
        gl->LoadIdentity();
        gl->MatrixMode(GL_MODELVIEW);
        gl->LoadIdentity();
    }
    EXPECT_EQ(PAGE.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Stops the test here if the count is off, as the lines below index three entries.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].number, 0);
    EXPECT_EQ(drawn[0].primitives, 72u);
    EXPECT_EQ(drawn[0].vertices, 72u * 4);
    EXPECT_EQ(drawn[1].number, 1);
    EXPECT_EQ(drawn[1].primitives, 1u);
    EXPECT_EQ(drawn[2].number, 0) << "the numbers start again at glClear";

    const pagegl::DrawState &d = drawn[0].state;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            // GL stores matrices by column: row r of column c is at c * 4 + r. The sum multiplies
            // a row of the projection by a column of the modelview matrix.
            float mvp = 0;
            for (int k = 0; k < 4; ++k)
                mvp += projection[k * 4 + row] * modelview[col * 4 + k];
            EXPECT_NEAR(d.modelview[col * 4 + row], modelview[col * 4 + row], 1e-5) << "modelview " << row << ", " << col;
            EXPECT_NEAR(d.mvp[col * 4 + row], mvp, 1e-5) << "projection x modelview " << row << ", " << col;
        }
    // The page hands over a unit vector, so the desktop's position is brought to length 1 before
    // the two are compared.
    const double length = std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(d.light[k], position[k] / length, 1e-5) << "the light's direction in eye coordinates, " << k;
    EXPECT_EQ(d.light[3], 0.0f);
    EXPECT_EQ(d.viewport[2], 300);
    EXPECT_EQ(d.viewport[3], 200);
}

}  // namespace

namespace {

// One frame of `strips` quad strips of four vertices at heights 0, 1, ...;
// the vertex `moved` (counted over the frame) a little to the side.
void frame(int strips, int moved = -1)
{
    // Clearing starts the numbers again, so each frame is recorded under number 0, over the frame
    // before.
    PAGE.Clear(GL_COLOR_BUFFER_BIT);
    // n runs on over the strips while k starts again in each. With `moved` at 5, the vertex is k =
    // 1 of strip 1 and lands at (1.5, 1) instead of (1, 1). The default of -1 matches no vertex.
    int n = 0;
    for (int i = 0; i < strips; ++i) {
        PAGE.Begin(GL_QUAD_STRIP);
        for (int k = 0; k < 4; ++k, ++n)
            PAGE.Vertex3f(static_cast<float>(k % 2) + (n == moved ? 0.5f : 0.0f), static_cast<float>(i + k / 2), 0);
        PAGE.End();
    }
    // The batch is still open after the last strip; this hands it to drawBatch.
    PAGE.Flush();
}

}  // namespace

// A batch is recorded over the one drawn under its number the frame before:
// an unchanged frame is drawn from what is kept, and a change anywhere
// (a vertex, fewer or more of them) is told and written over it.
TEST_F(PageGlTest, RecordsOverTheKeptBatchAndTellsAChange)
{
    struct Case {
        const char *what;
        int strips, moved;
        bool changed;
    };
    // Each case is judged against the one before it, so their order matters. Dropping a strip
    // leaves the first 8 vertices as they were, so the change shows in the count alone; 11 is the
    // last of 12 vertices, where a comparison that stopped early would miss it.
    const Case cases[] = {
        {"the first frame", 3, -1, true},
        {"the same frame again", 3, -1, false},
        {"a vertex in the middle moved", 3, 5, true},
        {"that frame again", 3, 5, false},
        {"the vertex back", 3, -1, true},
        {"a strip fewer", 2, -1, true},
        {"a strip more", 3, -1, true},
        {"the last vertex moved", 3, 11, true},
    };
    for (const Case &c : cases) {
        // Empties the list of draws but not the kept batch, which this frame has to be compared
        // with.
        drawn.clear();
        frame(c.strips, c.moved);
        ASSERT_EQ(drawn.size(), 1u) << c.what;
        EXPECT_EQ(drawn[0].changed, c.changed) << c.what;
        const pagegl::Batch &kept = pagegl::keptBatch(0);
        ASSERT_EQ(kept.vertices.size(), static_cast<size_t>(c.strips) * 4) << c.what;
        ASSERT_EQ(kept.primitives.size(), static_cast<size_t>(c.strips)) << c.what;
        for (int n = 0; n < c.strips * 4; ++n) {
            // The same formula as in frame(), worked out from n alone: vertex 6 is in strip 1 at
            // height 1 + 2 / 2 = 2. It is checked for unchanged frames too, so the kept data must
            // be right whether or not it was written again.
            const float x = static_cast<float>(n % 2) + (n == c.moved ? 0.5f : 0.0f);
            EXPECT_EQ(kept.vertices[static_cast<size_t>(n)].x, x) << c.what << ": vertex " << n;
            EXPECT_EQ(kept.vertices[static_cast<size_t>(n)].y, static_cast<float>(n / 4 + (n % 4) / 2))
                << c.what << ": vertex " << n;
        }
        // Strips lie one after another in the batch, so strip 2 starts at vertex 8.
        for (int i = 0; i < c.strips; ++i)
            EXPECT_EQ(kept.primitives[static_cast<size_t>(i)].first, static_cast<uint32_t>(4 * i)) << c.what;
    }
    EXPECT_EQ(PAGE.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}
