// terre: the Earth as a textured, lit, spinning globe.
//
//   left drag  turn the scene (one degree per pixel)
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
#include "app/command_line.h"
#include "app/viewer_state.h"
#include "app/window_identity.h"
#include "input/input_handlers.h"
#include "render/frame.h"
#include "render/scene.h"

#include <GL/glut.h>

#include <cstdio>

int main(int argc, char **argv)
{
    // Answered before glutInit, which needs a display: --help, --version and
    // arguments that nothing takes.
    const CommandLine commandLine = readCommandLine(argc, argv);
    if (commandLine.action != RUN_VIEWER)
        return answerCommandLine(commandLine, stdout, stderr);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    // glutInit has applied -geometry; these would undo the parts it gave.
    if (!commandLine.geometrySize)
        glutInitWindowSize(260, 260);
    if (!commandLine.geometryPosition)
        glutInitWindowPosition(50, 50);
    glutCreateWindow("La terre");  // the GL context is current from here on
    // GLUT has asked for the window to be shown already and offers no way in
    // before that: the window's class, process id and icons follow at once,
    // ahead of the first frame.
    identifyWindow();

    initScene();

    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onKeyboard);
    glutMotionFunc(onMotion);
    glutMouseFunc(onMouse);
    glutIdleFunc(onIdle);  // viewerState.animating starts on
    glutDisplayFunc(onDisplay);

    glutMainLoop();
    return 0;
}
