// Where the viewer's messages reach the user.
//
// Started from a terminal, the viewer prints on standard output and error as
// any command does. On Windows, terre.exe is a GUI program, so that Explorer,
// a shortcut or the Start menu opens no console window beside the globe; a
// GUI program has a console only when it attaches to the one of the command
// prompt that started it. Where it has neither a console nor a file or pipe
// to write to, what the user must know is shown in a message box titled
// "terre" instead, and GLUT's warnings are dropped. Elsewhere every call here
// leaves the console as it is and the messages as they always were, but in
// the browser, where the page says too that the image could not be read.
#pragma once

#include "app/command_line.h"

// Call first in main. Windows: standard output and error that lead to a
// file, a pipe or a console are kept as they are (redirection wins); the
// others are tied to the console of the parent process, when it has one.
// Without a standard error after that, the texture loader's lines are held
// for showTextureMessages. Elsewhere: nothing.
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
// page shows. Elsewhere, and with a standard error, the lines were
// printed as they came and this does nothing.
void showTextureMessages(bool textureLoaded);
