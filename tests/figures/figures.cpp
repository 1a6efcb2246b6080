// Draws the pictures of the guide, the README and the icons with the viewer's
// own code, each from a chosen state, in the shared GL test window.
//
//   terre_figures OUT_DIR [--compare-with SOURCE_DIR]
//
// Writes every picture under OUT_DIR at its path in the repository
// (docs/figures/*.png, docs/globe.png, docs/outlines.png,
// assets/terre-{16,32,48,256,192,512}.png, assets/terre-maskable-512.png,
// assets/terre-touch-180.png), and docs/figures/views.tsv: for each panel
// of a picture that shows a viewer state, the web page's address fragment
// that opens the page in that state, written from the same Shot that the
// panel is drawn from (the guide's links are made from it). With
// --compare-with, each is then compared with the file of the same path
// under SOURCE_DIR; each picture that differs by more than the tolerance
// below, and each link that is not the one written here, is named, and the
// exit status is 1.
// scripts/figures runs it on a private Xvfb with Mesa's llvmpipe.

#include "app/viewer_state.h"
#include "picture_file.h"
#include "render/frame.h"
#include "render/scene.h"
#include "support/display.h"
#include "support/gl_window.h"
#include "texture/texture_loader.h"

#include <GL/glut.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using figures::Rgba;

namespace {

// The frame's tilt of the globe's axis, in degrees about +Z (render/frame.cpp).
constexpr float AXIAL_TILT = -23.0f;
constexpr int PANEL = testgl::WINDOW_SIZE;  // the viewer's window, 260 x 260
constexpr int GAP = 8;                      // between panels of one figure
const std::uint8_t BACKGROUND[] = {128, 128, 128};  // neutral grey between panels

// How far a picture drawn again may be from its committed copy and still be
// current. Measured: Mesa's llvmpipe draws every picture here pixel for
// pixel alike from run to run, and alike in Debian 12 (Mesa 22.3) and
// Debian 13 (Mesa 25.0); not one pixel differs. The smallest change that
// matters, the spin half a degree on (one idle step) or a drag of one
// degree, moves one channel by more than 8 in 2.6 % (the four meshes of
// mesh-detail.png) to 22 % (the 256-pixel icon) of the pixels. The
// tolerance leaves room for the rounding of another CPU or Mesa, which moves
// a channel by a unit or two, or flips a few pixels along an edge: a pixel
// counts as changed when a channel moved by more than CHANNEL_TOLERANCE,
// and a picture is stale when more than CHANGED_FRACTION of its pixels
// changed, five times less than the smallest change above.
constexpr int CHANNEL_TOLERANCE = 2;
constexpr double CHANGED_FRACTION = 0.005;

// What the viewer's state holds for one picture. The spin is stopped in
// every one: a still.
struct Shot {
    int sphereKind = SPHERE_MESH;
    int detail = DEFAULT_SPHERE_DETAIL;
    int texture = 1;
    int fill = 1;
    float spin = 0;
    float viewAngleX = 0;
    float viewAngleY = 0;
};

// The Earth turned so that Africa and Europe face the viewer (the mesh's
// longitude 0, where the image's left edge meets its right, is the far side
// then).
constexpr float SPIN_AFRICA = 90.0f;
// The light, along +X, turned by the horizontal drag to come from in front.
constexpr float LIGHT_IN_FRONT = -90.0f;

void applyShot(const Shot &shot)
{
    viewerState = ViewerState{};
    viewerState.sphereKind = shot.sphereKind;
    viewerState.sphereDetail = shot.detail;
    viewerState.textureEnabled = shot.texture;
    viewerState.fillPolygons = shot.fill;
    viewerState.spinAngle = shot.spin;
    viewerState.viewAngleX = shot.viewAngleX;
    viewerState.viewAngleY = shot.viewAngleY;
}

// A number as the page's address writes it: no trailing zeros.
std::string addressNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// The web page's address fragment that opens it in `shot`'s state
// (docs/web.md names its settings): the spin off, at the shot's angle.
std::string fragmentOf(const Shot &shot)
{
    const auto onOff = [](bool on) { return on ? "on" : "off"; };
    return std::string("sphere=") + (shot.sphereKind == SPHERE_MESH ? "mesh" : "library") +
           "&texture=" + onOff(shot.texture != 0) + "&outlines=" + onOff(shot.fill == 0) +
           "&detail=" + std::to_string(shot.detail) + "&spin=off&angle=" + addressNumber(shot.spin) +
           "&yaw=" + addressNumber(shot.viewAngleY) + "&pitch=" + addressNumber(shot.viewAngleX);
}

Rgba fromTestPicture(const testgl::Picture &picture)
{
    Rgba out(picture.width, picture.height, 0, 0, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const testgl::Rgb p = picture.at(x, y);
            std::uint8_t *q = out.at(x, y);
            q[0] = p.r;
            q[1] = p.g;
            q[2] = p.b;
        }
    return out;
}

// The largest window drawn in one piece: Xvfb's screen is 1024 x 768, and
// what lies beyond it is not drawn.
constexpr int LARGEST_WINDOW = 640;

// The viewer's frame for `shot` in a window of `size` x `size`: its reshape
// and display handlers, read back from the window as X shows it. A frame
// larger than LARGEST_WINDOW is drawn in n x n tiles, each in a window of
// size / n through the same projection narrowed to that tile (the tile
// stretched to the whole view: x' = n x + n - 1 - 2 i in the view's
// coordinates), and put together.
Rgba drawShot(const Shot &shot, int size = PANEL)
{
    const int tiles = (size + LARGEST_WINDOW - 1) / LARGEST_WINDOW;
    if (tiles == 1) {
        testgl::resizeTestWindow(size, size);
        onReshape(size, size);
        applyShot(shot);
        onDisplay();
        return fromTestPicture(testgl::readWindow());
    }
    if (size % tiles != 0) {
        std::fprintf(stderr, "terre_figures: %d pixels do not split into %d tiles\n", size, tiles);
        std::exit(1);
    }
    const int tile = size / tiles;
    testgl::resizeTestWindow(tile, tile);
    Rgba out(size, size, 0, 0, 0);
    for (int j = 0; j < tiles; ++j)
        for (int i = 0; i < tiles; ++i) {
            onReshape(size, size);
            GLfloat projection[16];
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
            glViewport(0, 0, tile, tile);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glTranslatef(static_cast<float>(tiles - 1 - 2 * i), static_cast<float>(tiles - 1 - 2 * j), 0);
            glScalef(static_cast<float>(tiles), static_cast<float>(tiles), 1);
            glMultMatrixf(projection);
            glMatrixMode(GL_MODELVIEW);
            applyShot(shot);
            onDisplay();
            // Tile row j counts up from the bottom, the picture's rows down.
            out.paste(fromTestPicture(testgl::readWindow()), i * tile, (tiles - 1 - j) * tile);
        }
    return out;
}

// Which pixels the globe covers in the frame of drawShot: the same geometry
// drawn unlit and untextured in white.
Rgba coverageOf(const Shot &shot, int size)
{
    Shot plain = shot;
    plain.texture = 0;
    plain.fill = 1;
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    Rgba mask = drawShot(plain, size);
    glEnable(GL_LIGHTING);
    return mask;
}

// Panels side by side on the neutral background.
Rgba sideBySide(const std::vector<Rgba> &panels)
{
    int width = GAP * static_cast<int>(panels.size() - 1), height = 0;
    for (const Rgba &p : panels) {
        width += p.width;
        height = std::max(height, p.height);
    }
    Rgba out(width, height, BACKGROUND[0], BACKGROUND[1], BACKGROUND[2]);
    int x = 0;
    for (const Rgba &p : panels) {
        out.paste(p, x, (height - p.height) / 2);
        x += p.width + GAP;
    }
    return out;
}

// The globe with its spin axis, and the vertical it leans from: drawGlobe
// under the drag rotations as the display handler applies them, then the
// axis through the same tilt, read from the back buffer before any swap.
Rgba drawTiltedAxis(const Shot &shot)
{
    testgl::resizeTestWindow(PANEL, PANEL);
    onReshape(PANEL, PANEL);
    applyShot(shot);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPolygonMode(GL_FRONT, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glPushMatrix();
        glRotatef(viewerState.viewAngleX, 1, 0, 0);
        glRotatef(viewerState.viewAngleY, 0, 1, 0);
        drawGlobe();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_DEPTH_TEST);
        glLineWidth(2);
        glColor3f(0.6f, 0.6f, 0.6f);  // the vertical, unturned
        glBegin(GL_LINES);
            glVertex3f(0, -4.9f, 0);
            glVertex3f(0, 4.9f, 0);
        glEnd();
        glPushMatrix();
            glRotatef(AXIAL_TILT, 0, 0, 1);
            glColor3f(1.0f, 0.8f, 0.1f);  // the spin axis
            glBegin(GL_LINES);
                glVertex3f(0, -4.9f, 0);
                glVertex3f(0, 4.9f, 0);
            glEnd();
        glPopMatrix();
        glLineWidth(1);
        glColor3f(1, 1, 1);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
    glPopMatrix();
    glFinish();
    Rgba out = fromTestPicture(testgl::readBackBuffer());
    glutSwapBuffers();
    return out;
}

// The texture image, a quarter of its size each way (each pixel the mean of
// 4 x 4), with the mesh's texture coordinates at `detail` slices and stacks
// drawn over it: s = i / slices across, t = j / stacks down; the seam
// (s = 0 and 1) in red.
Rgba textureGrid(const std::string &imagePath, int detail)
{
    int width = 0, height = 0;
    unsigned char *rgb = loadTextureImage(imagePath.c_str(), &width, &height);
    if (rgb == nullptr) {
        std::fprintf(stderr, "terre_figures: cannot read %s\n", imagePath.c_str());
        std::exit(1);
    }
    constexpr int STEP = 4;
    Rgba out(width / STEP, height / STEP, 0, 0, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < STEP; ++dy)
                    for (int dx = 0; dx < STEP; ++dx)
                        sum += rgb[(static_cast<size_t>(y * STEP + dy) * width + x * STEP + dx) * 3 + c];
                out.at(x, y)[c] = static_cast<std::uint8_t>((sum + STEP * STEP / 2) / (STEP * STEP));
            }
    std::free(rgb);

    const auto paint = [&](int x, int y, const std::uint8_t colour[3]) {
        std::uint8_t *p = out.at(x, y);
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
    };
    const std::uint8_t line[] = {255, 220, 40};
    const std::uint8_t seam[] = {255, 60, 60};
    for (int j = 0; j <= detail; ++j) {
        const int y = std::min(out.height - 1, j * out.height / detail);
        for (int x = 0; x < out.width; ++x)
            paint(x, y, line);
    }
    for (int i = 0; i <= detail; ++i) {
        const int x = std::min(out.width - 1, i * out.width / detail);
        for (int y = 0; y < out.height; ++y)
            paint(x, y, i == 0 || i == detail ? seam : line);
    }
    return out;
}

// An icon of `size` pixels: the globe lit from in front, drawn `scale` times
// larger in a window whose disc (radius 0.4 of the window) fills the crop,
// then shrunk by averaging each scale x scale block. Alpha is the share of
// the block that the globe covers, and the colour the mean over the covered
// part, so the edge is smooth on any panel.
//
// Even lit from in front, the globe's edge, where the light grazes it, is
// near black and would melt into a dark panel. A rim of sky blue, one icon
// pixel wide (a fortieth of the icon at larger sizes) and fading inwards
// over half as much again, stands apart from dark and light panels alike.
Rgba icon(const Shot &shot, int size, int scale)
{
    const int crop = size * scale;
    const int window = crop * 10 / 8;
    const int origin = (window - crop) / 2;
    Rgba lit = drawShot(shot, window);
    const Rgba mask = coverageOf(shot, window);

    const std::uint8_t rim[] = {120, 180, 240};
    const double radius = 0.4 * window, centre = window / 2.0;
    const double rimWidth = std::max(1.0, size / 40.0) * scale;
    for (int y = 0; y < window; ++y)
        for (int x = 0; x < window; ++x) {
            const double inside = radius - std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double weight = inside < rimWidth ? 1.0 : 1.0 - (inside - rimWidth) / (0.5 * rimWidth);
            if (weight <= 0)
                continue;
            std::uint8_t *p = lit.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::lround(weight * rim[c] + (1 - weight) * p[c]));
        }
    Rgba out(size, size, 0, 0, 0, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            long sum[3] = {0, 0, 0};
            int covered = 0;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    const int px = origin + x * scale + dx, py = origin + y * scale + dy;
                    if (mask.at(px, py)[0] < 128)
                        continue;
                    ++covered;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += lit.at(px, py)[c];
                }
            if (covered == 0)
                continue;
            std::uint8_t *p = out.at(x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((sum[c] + covered / 2) / covered);
            p[3] = static_cast<std::uint8_t>((covered * 255 + scale * scale / 2) / (scale * scale));
        }
    return out;
}

// The colour behind the opaque icons: the web page's background.
const std::uint8_t PAGE_BACKGROUND[] = {0x20, 0x20, 0x20};

// An opaque icon of `size` pixels for a launcher that cuts it to its own
// shape (a circle, a rounded square): the icon of `globe` pixels, drawn at
// `scale`, laid over the page's background at the centre. A maskable icon
// keeps everything that matters inside a circle of 80 % of its size, the
// part that every such shape keeps.
Rgba opaqueIcon(const Shot &shot, int size, int globe, int scale)
{
    const Rgba front = icon(shot, globe, scale);
    Rgba out(size, size, PAGE_BACKGROUND[0], PAGE_BACKGROUND[1], PAGE_BACKGROUND[2]);
    const int origin = (size - globe) / 2;
    for (int y = 0; y < globe; ++y)
        for (int x = 0; x < globe; ++x) {
            const std::uint8_t *p = front.at(x, y);
            std::uint8_t *q = out.at(origin + x, origin + y);
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>((p[c] * p[3] + q[c] * (255 - p[3]) + 127) / 255);
        }
    return out;
}

// How `fresh` differs from `committed`, pixel by pixel.
struct Difference {
    bool sameSize = true;
    long changed = 0;    // pixels with a channel moved by more than CHANNEL_TOLERANCE
    long differing = 0;  // pixels with any channel moved at all
    int largest = 0;     // the largest move of any channel
};

Difference compare(const Rgba &fresh, const Rgba &committed)
{
    Difference d;
    if (fresh.width != committed.width || fresh.height != committed.height) {
        d.sameSize = false;
        return d;
    }
    for (size_t i = 0; i < fresh.bytes.size(); i += 4) {
        int most = 0;
        for (int c = 0; c < 4; ++c)
            most = std::max(most, std::abs(fresh.bytes[i + c] - committed.bytes[i + c]));
        d.largest = std::max(d.largest, most);
        d.changed += most > CHANNEL_TOLERANCE ? 1 : 0;
        d.differing += most > 0 ? 1 : 0;
    }
    return d;
}

struct Output {
    std::string path;  // relative to the repository
    bool withAlpha;
    std::function<Rgba()> draw;
    // The panels, left to right, that show a viewer state as it is (a
    // link opens the page in each); none for a picture drawn otherwise.
    std::vector<Shot> views = {};
};

// A picture of `views` side by side (or one alone), each a panel that the
// page can be opened in.
Output viewsOf(const std::string &path, const std::vector<Shot> &views)
{
    return {path, false, [views] {
                std::vector<Rgba> panels;
                for (const Shot &view : views)
                    panels.push_back(drawShot(view));
                return panels.size() == 1 ? panels[0] : sideBySide(panels);
            },
            views};
}

constexpr const char *VIEWS_PATH = "docs/figures/views.tsv";

// The links of every panel that shows a viewer state: a line for each,
//   PICTURE PANEL FRAGMENT KIND DETAIL TEXTURE FILL SPIN VIEW_X VIEW_Y
// (tab-separated; PANEL counts from 1, the state as terre_web_reference
// takes it, for the browser cases that open each link).
std::string viewsTable(const std::vector<Output> &outputs)
{
    std::ostringstream out;
    out << "# Written by scripts/figures (tests/figures/figures.cpp): each panel of a picture that shows\n"
           "# a viewer state, the web page's fragment that opens it so, and the state itself.\n"
           "# picture\tpanel\tfragment\tkind detail texture fill spin view_x view_y\n";
    for (const Output &output : outputs)
        for (size_t i = 0; i < output.views.size(); ++i) {
            const Shot &v = output.views[i];
            out << output.path << '\t' << i + 1 << '\t' << fragmentOf(v) << '\t' << v.sphereKind << ' '
                << v.detail << ' ' << v.texture << ' ' << v.fill << ' ' << addressNumber(v.spin) << ' '
                << addressNumber(v.viewAngleX) << ' ' << addressNumber(v.viewAngleY) << '\n';
        }
    return out.str();
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// How many of the committed table's lines are not the ones written now,
// each named.
int staleLinks(const std::string &fresh, const std::string &committedPath)
{
    std::ifstream file(committedPath);
    if (!file) {
        std::printf("%s: STALE, missing or unreadable\n", VIEWS_PATH);
        return 1;
    }
    std::stringstream committed;
    committed << file.rdbuf();
    const std::vector<std::string> want = linesOf(fresh), have = linesOf(committed.str());
    int stale = 0;
    for (size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(none)";
        const std::string h = i < have.size() ? have[i] : "(none)";
        if (w == h)
            continue;
        std::printf("%s: STALE link, line %zu is \"%s\" for its picture, \"%s\" committed\n", VIEWS_PATH, i + 1,
                    w.c_str(), h.c_str());
        ++stale;
    }
    if (stale == 0)
        std::printf("%s: current, %zu lines\n", VIEWS_PATH, want.size());
    return stale;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--compare-with") == 0)) {
        std::fprintf(stderr, "usage: terre_figures OUT_DIR [--compare-with SOURCE_DIR]\n");
        return 2;
    }
    // Taken before the change of directory below.
    const std::string outDir = std::filesystem::absolute(argv[1]).string();
    const std::string sourceDir = argc == 4 ? std::filesystem::absolute(argv[3]).string() : "";
    if (const int status = testsupport::statusWithoutDisplay("terre_figures"))
        return status;

    // The scene reads its texture from the working directory, as the viewer does.
    if (chdir(TERRE_ASSETS_DIR) != 0) {
        std::perror("terre_figures: " TERRE_ASSETS_DIR);
        return 1;
    }
    testgl::openTestWindow(PANEL, PANEL);
    initScene();

    // The default view: the light from the right, half the globe in shadow.
    Shot earth;
    earth.spin = SPIN_AFRICA;
    // Turned 50 degrees so that most of the near side is lit.
    Shot turned = earth;
    turned.viewAngleY = -50;
    // The icons' view: the light from in front, the drag's turn made up by
    // the spin so that Africa and Europe still face the viewer.
    Shot front = earth;
    front.viewAngleY = LIGHT_IN_FRONT;
    front.spin = SPIN_AFRICA - LIGHT_IN_FRONT;
    front.viewAngleX = 15;  // a little from above: more of the north

    Shot outlines = earth;
    outlines.fill = 0;
    Shot library = turned;
    library.sphereKind = SPHERE_LIBRARY;
    library.texture = 0;
    std::vector<Shot> details;
    for (int detail : {4, 8, 16, 72}) {
        Shot s = turned;
        s.detail = detail;
        s.fill = 0;
        s.texture = 0;
        details.push_back(s);
    }
    Shot untextured = turned;
    untextured.texture = 0;
    Shot dragged = earth;
    dragged.viewAngleY = -60;

    const std::vector<Output> outputs = {
        viewsOf("docs/globe.png", {earth}),
        viewsOf("docs/outlines.png", {outlines}),
        viewsOf("docs/figures/library-and-mesh.png", {library, turned}),
        viewsOf("docs/figures/mesh-detail.png", details),
        viewsOf("docs/figures/texture-off-on.png", {untextured, turned}),
        viewsOf("docs/figures/drag.png", {earth, dragged}),
        {"docs/figures/tilt.png", false, [&] { return drawTiltedAxis(earth); }},
        {"docs/figures/texture-grid.png", false,
         [&] { return textureGrid(std::string(TERRE_ASSETS_DIR) + "/" + TEXTURE_FILE, 16); }},
        {"assets/terre-16.png", true, [&] { return icon(front, 16, 16); }},
        {"assets/terre-32.png", true, [&] { return icon(front, 32, 16); }},
        {"assets/terre-48.png", true, [&] { return icon(front, 48, 8); }},
        {"assets/terre-256.png", true, [&] { return icon(front, 256, 2); }},
        // The web page's, for its manifest and iOS's home screen.
        {"assets/terre-192.png", true, [&] { return icon(front, 192, 2); }},
        {"assets/terre-512.png", true, [&] { return icon(front, 512, 2); }},
        // The globe 384 of 512 pixels across, its rim inside the safe
        // circle of 410.
        {"assets/terre-maskable-512.png", false, [&] { return opaqueIcon(front, 512, 384, 2); }},
        // iOS rounds the corners of a square that it fills with black where
        // it is transparent: opaque, the globe 80 % across.
        {"assets/terre-touch-180.png", false, [&] { return opaqueIcon(front, 180, 144, 4); }},
    };

    int stale = 0;
    const std::string views = viewsTable(outputs);
    {
        std::error_code ignored;
        std::filesystem::create_directories(outDir + "/docs/figures", ignored);
        std::ofstream file(outDir + "/" + VIEWS_PATH, std::ios::binary);
        file << views;
        if (!file) {
            std::fprintf(stderr, "terre_figures: cannot write %s/%s\n", outDir.c_str(), VIEWS_PATH);
            return 1;
        }
    }
    if (!sourceDir.empty())
        stale += staleLinks(views, sourceDir + "/" + VIEWS_PATH);
    for (const Output &output : outputs) {
        const Rgba picture = output.draw();
        const std::string path = outDir + "/" + output.path;
        if (!figures::writePng(picture, path, output.withAlpha)) {
            std::fprintf(stderr, "terre_figures: cannot write %s\n", path.c_str());
            return 1;
        }
        if (sourceDir.empty())
            continue;
        Rgba committed;
        const std::string committedPath = sourceDir + "/" + output.path;
        if (!figures::readPng(committedPath, &committed)) {
            std::printf("%s: STALE, missing or unreadable\n", output.path.c_str());
            ++stale;
            continue;
        }
        const Difference d = compare(picture, committed);
        const long all = static_cast<long>(picture.width) * picture.height;
        if (!d.sameSize) {
            std::printf("%s: STALE, %d x %d drawn, %d x %d committed\n", output.path.c_str(), picture.width,
                        picture.height, committed.width, committed.height);
            ++stale;
            continue;
        }
        const bool current = d.changed <= CHANGED_FRACTION * all;
        std::printf("%s: %s, %ld of %ld pixels differ by more than %d (%ld at all, the largest by %d)\n",
                    output.path.c_str(), current ? "current" : "STALE", d.changed, all, CHANNEL_TOLERANCE,
                    d.differing, d.largest);
        stale += current ? 0 : 1;
    }
    if (stale > 0) {
        std::printf("%d picture(s) or link(s) stale: run scripts/figures to draw them again (fresh ones are in %s)\n",
                    stale,
                    outDir.c_str());
        return 1;
    }
    return 0;
}
