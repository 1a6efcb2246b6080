#include "platform/platform.h"

#include "platform/shared/held_loader_lines.h"
#include "render/texture_file.h"

#include <GL/freeglut.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char BOX_TITLE[] = "terre";

bool standardOutputSeen;
bool standardErrorSeen;
const char *glutProgramName;

// Whether a standard handle leads somewhere: a file, a pipe, or a character
// device (a console, NUL). A GUI program started from Explorer has none.
bool leadsSomewhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A box owned by `owner` keeps that window disabled until it is closed.
void showBox(const std::string &text, UINT icon, HWND owner = nullptr)
{
    MessageBoxA(owner, text.c_str(), BOX_TITLE, MB_OK | icon | MB_SETFOREGROUND);
}

// GLUT's message as GLUT itself prints it, without the line end.
std::string glutLine(const char *format, va_list arguments)
{
    std::string line = "freeglut ";
    if (glutProgramName != nullptr)
        line.append("(").append(glutProgramName).append("): ");
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        std::string message(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&message[0], message.size(), format, arguments);
        message.resize(static_cast<size_t>(length));
        line += message;
    }
    return line;
}

// GLUT calls this in place of printing its fatal error and ending the
// program; it must not return.
void onGlutError(const char *format, va_list arguments)
{
    const std::string line = glutLine(format, arguments);
    if (standardErrorSeen) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    } else {
        showBox(line, MB_ICONERROR);
    }
    std::exit(1);
}

// Under Wine, freeglut warns at every start (see tests/e2e/platform.cpp): a
// box for each would be noise, so without a standard error they go unseen.
void onGlutWarning(const char *format, va_list arguments)
{
    if (standardErrorSeen)
        std::fprintf(stderr, "%s\n", glutLine(format, arguments).c_str());
}

}  // namespace

void connectConsole()
{
    standardOutputSeen = leadsSomewhere(STD_OUTPUT_HANDLE);
    standardErrorSeen = leadsSomewhere(STD_ERROR_HANDLE);
    // Only the streams that lead nowhere are tied to the parent's console:
    // `terre --version > v.txt` in a command prompt keeps its file.
    if ((!standardOutputSeen || !standardErrorSeen) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!standardOutputSeen)
            standardOutputSeen = std::freopen("CONOUT$", "w", stdout) != nullptr;
        if (!standardErrorSeen)
            standardErrorSeen = std::freopen("CONOUT$", "w", stderr) != nullptr;
    }
    if (!standardErrorSeen)
        holdLoaderLines();
}

int answerCommandLineWhereSeen(const CommandLine &commandLine)
{
    switch (commandLine.action) {
    case RUN_VIEWER:
        return 0;
    case REFUSE:
        if (standardErrorSeen)
            break;
        showBox(refusalLine(commandLine), MB_ICONERROR);
        return USAGE_ERROR_STATUS;
    case SHOW_HELP:
    case SHOW_VERSION:
        if (standardOutputSeen)
            break;
        showBox(commandLine.action == SHOW_HELP ? helpText() : versionLine(), MB_ICONINFORMATION);
        return 0;
    }
    return answerCommandLine(commandLine, stdout, stderr);
}

void routeGlutMessages(const char *programName)
{
    glutProgramName = programName;
    glutInitErrorFunc(onGlutError);
    glutInitWarningFunc(onGlutWarning);
}

void showTextureMessages(bool textureLoaded)
{
    if (standardErrorSeen || (textureLoaded && heldLoaderLines().empty()))
        return;
    std::string text;
    if (!textureLoaded) {
        char folder[MAX_PATH] = "";
        const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
        text = std::string("The Earth image, ") + TEXTURE_FILE + ", could not be read from the folder " +
               (length > 0 && length < sizeof folder ? folder : "that terre was started in") +
               ", so the globe is drawn without it.\n";
    }
    if (!heldLoaderLines().empty())
        text += (text.empty() ? "" : "\n") + heldLoaderLines();
    text.pop_back();  // the last line's end
    // Owned by the viewer's window, which waits behind it: closed meanwhile,
    // the window would be gone before its handlers are set.
    showBox(text, MB_ICONWARNING, WindowFromDC(wglGetCurrentDC()));
    forgetHeldLoaderLines();
}
