// What the viewer needs of the system it runs on, beyond OpenGL and GLUT:
// where its messages reach the user, the desktop's scale, the window's
// identity, the page around it in a browser, and the idle handler's wait.
//
// Each system has a folder of its own beside this header, with the
// CMakeLists.txt that builds it, and the build adds the one it targets (the
// top-level CMakeLists.txt, TERRE_PLATFORM):
//   x11/      Linux and the BSDs: the scale from Xft.dpi, the window's class,
//             process id and icons
//   windows/  the DPI, and a message box where a GUI program has no console
//   web/      the page: its keys, pointer, frames and ending, its messages
//             and its device pixel ratio; its GL over WebGL (gl/); the
//             page's own files
//   plain/    any other system: a scale of 1, and the pieces below
// What more than one of them takes is in shared/, a file for each thing:
// the console as it is (stdio_messages.cpp), no window properties
// (no_window_identity.cpp), GLUT's own main loop (glut_main_loop.cpp), the
// idle handler's sleep (idle_sleep.cpp), the loader's lines held for later
// (held_loader_lines.h), GLUT's sphere as GLUT builds it (glut_sphere.h:
// the page's glutSolidSphere, and the desktop's beyond what its GLUT can
// draw), and the system's GL and GLUT (system_gl.cmake).
// A platform hands its input to the handlers registered with GLUT, as GLUT
// does, and reads the viewer's state only through app/viewer_settings.h.
// Every call but the last is made once, from app/main.cpp, in the order
// below.
#pragma once

#include "app/command_line.h"

// --- Where messages go -----------------------------------------------------
//
// Started from a terminal, the viewer prints on standard output and error as
// any command does. On Windows, terre.exe is a GUI program, so that Explorer,
// a shortcut or the Start menu opens no console window beside the globe; a
// GUI program has a console only when it attaches to the one of the command
// prompt that started it. Where it has neither a console nor a file or pipe
// to write to, what the user must know is shown in a message box titled
// "terre" instead, and GLUT's warnings are dropped. In the browser, standard
// output and error reach the console and the page, and the page says too
// that the image could not be read.

// Call first in main. Windows: standard output and error that lead to a
// file, a pipe or a console are kept as they are (redirection wins); the
// others are tied to the console of the parent process, when it has one.
// Without a standard error after that, the texture loader's lines are held
// for showTextureMessages. In the browser they are held too. Elsewhere:
// nothing.
void connectConsole();

// Answers a command line that does not run the viewer, as answerCommandLine
// does on standard output and error; on Windows, where the one it would
// write to leads nowhere, in a message box: the help and the version with
// the information icon, a refusal with the error icon. Returns the exit
// status, the same either way.
int answerCommandLineWhereSeen(const CommandLine &commandLine);

// Call before glutInit. Windows: GLUT's fatal errors are printed as GLUT
// prints them ("freeglut (PROGRAM): ..."), or shown in an error box, before
// the program ends with status 1 as GLUT would; its warnings are printed on
// standard error where there is one and dropped otherwise. `programName` is
// the name GLUT prints (argv[0]). Elsewhere GLUT keeps its own handlers.
void routeGlutMessages(const char *programName);

// Call after initScene, with what it returned. Windows without a standard
// error: shows in one warning box that the image could not be read (the
// globe is then drawn without it) and the loader's held lines, if there was
// anything to say. In the browser: the same, on standard error, which the
// page shows. Elsewhere, and with a standard error, the lines were printed
// as they came and this does nothing.
void showTextureMessages(bool textureLoaded);

// --- The desktop's scale ---------------------------------------------------
//
// How large the desktop draws things: 1 at 100 %, 2 at 200 %, so that the
// window, its outlines and the drag keep the size and feel they have at
// 100 % on a screen of high density.

// The desktop's scale, read once, before the window is made:
// - X11: the Xft.dpi resource of the display's resource database (the
//   RESOURCE_MANAGER property of its root window, which xrdb and the
//   desktops' settings daemons set) divided by 96. `displayName` is the
//   display that GLUT will open: the -display argument, or null for the one
//   DISPLAY names.
// - Windows: the system's DPI divided by 96; the executable declares itself
//   DPI-aware in its manifest, so Windows tells the real DPI rather than 96.
// - In the browser: the page's device pixel ratio.
// - Elsewhere, and when nothing valid is set: 1.
// Prints nothing and never fails: a display that cannot be opened gives 1,
// and glutInit then reports it as it always has.
// On X11 the connection that read the scale stays open until
// endDisplayScaleReading: an X server that is left without clients resets,
// and refuses the connections that arrive meanwhile, so closing it before
// GLUT's own is made would lose GLUT's whenever the viewer is the server's
// only client (a kiosk, a server started for the viewer alone).
double readDisplayScale(const char *displayName);

// Closes the connection that readDisplayScale kept open; called once GLUT's
// window exists. Does nothing where none is open.
void endDisplayScaleReading();

// --- The window's identity -------------------------------------------------

// Tells the desktop whose window the viewer's is, on the window whose GL
// context is current (call it right after glutCreateWindow): on X11 its
// class, which ties it to the installed desktop entry, the process that
// shows it, and the globe icon for title bars, task bars and window
// switchers. Elsewhere nothing (Windows takes the executable's own icon and
// version resources). Prints nothing and never fails the program: a
// property that cannot be set is left out.
void identifyWindow();

// --- The main loop ---------------------------------------------------------

// Call once, after the GLUT handlers are set and right before glutMainLoop.
// In the browser it joins the viewer to the page (see web/web_page.cpp):
// keys read from the character they produce and a left-button or one-finger
// drag, handed to the keyboard, mouse and motion handlers registered with
// GLUT; frames in the browser's animation frames; Escape ending the page;
// the version shown. Elsewhere GLUT's main loop does all of that, and this
// does nothing.
void prepareMainLoop();

// --- The idle handler's wait -------------------------------------------------

// Called by the idle handler before each pass. On the desktop, whose GLUT
// calls the idle handler again as soon as it returns, it sleeps out the rest
// of the period (render/idle_pacing.h, idleWait), giving the CPU back; the
// deadline is kept while `a` stops the spin, so that a restart more than a
// period later does not wait (shared/idle_sleep.cpp). In the browser, whose
// page calls the idle handler only when a pass is due and where a sleep
// would hold the page, it returns at once (web/idle_wait.cpp).
void waitForIdlePass();
