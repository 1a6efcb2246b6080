#include "platform/shared/held_loader_lines.h"

#include "texture/texture_loader.h"

namespace {

std::string lines;  // the loader's lines, each ending in "\n"

// Called from within libpng's error handling, through C frames: nothing may
// escape it. A line that finds no memory is lost.
void holdLine(const char *line)
{
    try {
        lines.append(line).push_back('\n');
    } catch (...) {
    }
}

}  // namespace

void holdLoaderLines()
{
    setLoaderLineSink(holdLine);
}

const std::string &heldLoaderLines()
{
    return lines;
}

void forgetHeldLoaderLines()
{
    lines.clear();
}
