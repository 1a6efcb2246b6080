#include "e2e/platform.h"

#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>

namespace e2e {
namespace {

// freeglut's X11 code creates the window's X window, which is its client
// area, at the position asked for; with no window manager on the tests' X
// server nothing moves it.
const Platform LINUX = {"linux", 50, 50, "\n", nullptr, nullptr, true, true};

const Platform WINE = {
    "wine",
    // On Windows, freeglut places the window's outer corner, frame included,
    // at the position asked for and gives the client area the size asked for
    // (AdjustWindowRectEx). The frame of a titled, resizable window in a new
    // Wine prefix has a 4-pixel border and a 19-pixel caption, so the client
    // area starts 4 pixels right of and 4 + 19 below (50, 50). With no window
    // manager, the X window that Wine shows is that client area alone.
    54, 73,
    // Windows' C runtime writes text streams with CRLF line ends.
    "\r\n",
    // freeglut takes the display name from the DISPLAY variable on every
    // platform, and on Windows, when one is set, measures the screen through
    // CreateDC(name). Wine hands the Unix environment to Windows programs, so
    // the viewer sees DISPLAY=":N", the X display, which names no Windows
    // display device: CreateDC fails and freeglut warns before the window
    // opens. Windows sets no DISPLAY, so its users never see this (with
    // DISPLAY removed from the Windows environment under Wine, or with
    // "-display DISPLAY" on the command line, the warning goes too).
    "freeglut \\([^\\n]*\\): fgPlatformInitialize: CreateDC failed, Screen size info may be incorrect\\n"
    "This is quite likely caused by a bad '-display' parameter\\n",
    // On Windows, freeglut uses the display name only for that CreateDC, and
    // "DISPLAY" names the screen there; with it the warning above goes away,
    // which shows that the option reached GLUT. Wine itself reaches the X
    // server through the DISPLAY variable, which therefore stays.
    "DISPLAY",
    false,
    // Windows' DPI: under Wine, the LogPixels value of the prefix's
    // registry, which scripts/test-windows sets (see TERRE_E2E_DESKTOP_DPI).
    false,
};

}  // namespace

const Platform &platformUnderTest()
{
    const char *name = std::getenv("TERRE_E2E_PLATFORM");
    if (name == nullptr || *name == '\0' || std::strcmp(name, LINUX.name) == 0)
        return LINUX;
    if (std::strcmp(name, WINE.name) == 0)
        return WINE;
    throw std::runtime_error(std::string("TERRE_E2E_PLATFORM names no known platform: ") + name);
}

std::string withCommonLineEnds(const std::string &text)
{
    const std::string lineEnd = platformUnderTest().lineEnd;
    if (lineEnd == "\n")
        return text;
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(lineEnd); at != std::string::npos; at = text.find(lineEnd, from)) {
        result.append(text, from, at - from).push_back('\n');
        from = at + lineEnd.size();
    }
    return result.append(text, from, std::string::npos);
}

std::string withoutStartupNoise(const std::string &text)
{
    const char *noise = platformUnderTest().startupNoise;
    std::smatch found;
    if (noise == nullptr || !std::regex_search(text, found, std::regex(noise), std::regex_constants::match_continuous))
        return text;
    return text.substr(found.length(0));
}

}  // namespace e2e
