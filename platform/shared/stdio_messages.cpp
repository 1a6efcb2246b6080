#include "platform/platform.h"

#include <cstdio>

// Standard output and error are the console's, as they always were; GLUT
// and the texture loader print there themselves.
void connectConsole() {}

int answerCommandLineWhereSeen(const CommandLine &commandLine)
{
    return answerCommandLine(commandLine, stdout, stderr);
}

void routeGlutMessages(const char *) {}

void showTextureMessages(bool) {}
