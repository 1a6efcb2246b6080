// terre: the Earth as a textured, lit, spinning globe.
//
//   left drag  turn the scene (one degree per pixel at 100 %)
//   Enter      texture on/off
//   Space      GLUT library sphere / the viewer's own textured mesh
//   +  -       more / fewer slices and stacks
//   a          spin on/off
//   f          near faces filled / outlined
//   Escape     quit
//
// The texture is read from "Terre-02048.png" in the working directory.
//
// Options: --help, --version and GLUT's own (see app/command_line.h); any
// other argument ends the program with status 2 before a window opens.
//
// On a desktop that announces a scale (200 %, say), the window, its outlines
// and the drag are scaled to match (see platform/platform.h); at 100 % they
// are as above.
//
// What differs from one system to another (X11, Windows, the browser) is in
// platform/, one folder for each, behind platform/platform.h.
#include "app/command_line.h"
#include "app/display_scale.h"
#include "app/viewer_state.h"
#include "input/input_handlers.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "render/scene.h"

#include <GL/glut.h>

int main(int argc, char **argv)
{
    // A Windows program started from Explorer has no console: see
    // platform/platform.h for where its messages go then.
    connectConsole();

    // Answered before glutInit, which needs a display: --help, --version and
    // arguments that nothing takes.
    const CommandLine commandLine = readCommandLine(argc, argv);
    if (commandLine.action != RUN_VIEWER)
        return answerCommandLineWhereSeen(commandLine);

    // Read once, before the window is made, from the display that GLUT is
    // about to open; its connection stays open until the window exists.
    const double scale =
        readDisplayScale(commandLine.displayName.empty() ? nullptr : commandLine.displayName.c_str());
    viewerState.displayScale = scale;

    routeGlutMessages(argv[0]);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    // glutInit has applied -geometry, in the screen's own pixels; these would
    // undo the parts it gave.
    if (!commandLine.geometrySize)
        glutInitWindowSize(scaledPixels(260, scale), scaledPixels(260, scale));
    if (!commandLine.geometryPosition)
        glutInitWindowPosition(scaledPixels(50, scale), scaledPixels(50, scale));
    glutCreateWindow("La terre");  // the GL context is current from here on
    // GLUT's own connection holds the display now.
    endDisplayScaleReading();
    // GLUT has asked for the window to be shown already and offers no way in
    // before that: the window's class, process id and icons follow at once,
    // ahead of the first frame.
    identifyWindow();

    // Where the loader's lines could not be printed, they are shown now, in
    // one box, before the first frame.
    showTextureMessages(initScene());

    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKeyboard);
    glutMotionFunc(onMotion);
    glutMouseFunc(onMouse);
    glutIdleFunc(onIdle);  // viewerState.animating starts on
    glutDisplayFunc(onDisplay);
    // In the browser: the page's keys, pointer, frames and ending.
    prepareMainLoop();

    glutMainLoop();
    return 0;
}
