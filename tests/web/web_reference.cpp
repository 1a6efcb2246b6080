// Draws the desktop viewer's frames for states that the web page's test asks
// for, with the viewer's own drawing code in the shared GL test window, so
// that scripts/test-web can compare the page's frames with them.
//
//   terre_web_reference ASSETS_DIR
//   terre_web_reference --constants
//
// --constants prints the viewer's figures that the page's cases judge by,
// one "NAME VALUE" a line, and needs no display: spin_step (degrees a pass)
// and passes_per_second (of the idle pacing), as render/ has them.
//
// Reads one request a line on standard input:
//   KIND DETAIL TEXTURE FILL SPIN VIEW_X VIEW_Y SCALE SIZE OUT_PATH
// (KIND 0 the library sphere, 1 the mesh; TEXTURE and FILL 0 or 1; SPIN and
// the view angles in degrees; SCALE the desktop's scale; SIZE the window's
// side in device pixels) and writes the frame as a binary PPM to OUT_PATH,
// then prints "ok" (or "error: ..." for a line it cannot take) and flushes,
// so that the caller can wait for each answer. Ends at the end of input.
// Runs on the X display that DISPLAY names, with Mesa's llvmpipe as the
// scripts set it.

#include "app/viewer_state.h"
#include "render/frame.h"
#include "render/idle_pacing.h"
#include "render/scene.h"
#include "render/spin.h"
#include "support/display.h"
#include "support/gl_window.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: terre_web_reference ASSETS_DIR | --constants\n");
        return 2;
    }
    if (std::string(argv[1]) == "--constants") {
        std::printf("spin_step %.9g\npasses_per_second %d\n", static_cast<double>(SPIN_STEP),
                    IDLE_PASSES_PER_SECOND);
        return 0;
    }
    if (const int status = testsupport::statusWithoutDisplay("terre_web_reference"))
        return status;
    // The scene reads its texture from the working directory, as the viewer does.
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    testgl::openTestWindow();
    initScene();

    int currentSize = testgl::WINDOW_SIZE;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        int kind, detail, texture, fill, size;
        float spin, viewX, viewY;
        double scale;
        std::string out;
        if (!(in >> kind >> detail >> texture >> fill >> spin >> viewX >> viewY >> scale >> size >> out) ||
            detail < 1 || size < 1 || scale <= 0) {
            std::cout << "error: cannot read the request '" << line << "'" << std::endl;
            continue;
        }
        if (size != currentSize) {
            testgl::resizeTestWindow(size, size);
            currentSize = size;
        }
        onReshape(size, size);
        viewerState = ViewerState{};
        viewerState.sphereKind = kind;
        viewerState.sphereDetail = detail;
        viewerState.textureEnabled = texture;
        viewerState.fillPolygons = fill;
        viewerState.spinAngle = spin;
        viewerState.viewAngleX = viewX;
        viewerState.viewAngleY = viewY;
        viewerState.displayScale = scale;
        onDisplay();
        const testgl::Picture picture = testgl::readWindow();
        std::ofstream file(out, std::ios::binary);
        file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        for (const testgl::Rgb &p : picture.pixels)
            file.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
        file.close();
        if (!file)
            std::cout << "error: cannot write " << out << std::endl;
        else
            std::cout << "ok" << std::endl;
    }
    return 0;
}
