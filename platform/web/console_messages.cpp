#include "platform/platform.h"

#include "platform/shared/held_loader_lines.h"
#include "render/texture_file.h"

#include <cstdio>

// In the browser, standard output goes to the console's log and standard
// error to its errors, and both onto the page under the globe (see
// platform/web/page.js). The loader's lines are held, so that the page says
// first what they are about, as Windows' box does.

void connectConsole()
{
    holdLoaderLines();
}

int answerCommandLineWhereSeen(const CommandLine &commandLine)
{
    return answerCommandLine(commandLine, stdout, stderr);
}

void routeGlutMessages(const char *) {}

void showTextureMessages(bool textureLoaded)
{
    if (!textureLoaded)
        std::fprintf(stderr,
                     "The Earth image, %s, could not be read from the page's folder, so the globe is drawn "
                     "without it.\n",
                     TEXTURE_FILE);
    std::fputs(heldLoaderLines().c_str(), stderr);
    std::fflush(stderr);
    forgetHeldLoaderLines();
}
