// Prints the PngSuite table that pngsuite_test.cpp checks against, from the
// checked-in one:
//   loader_print_pngsuite_table > /tmp/table.txt && mv /tmp/table.txt tests/loader/pngsuite_table.txt
// Comments and the rows of other libpng releases are kept as they are; each
// row that holds for the libpng this program runs against is replaced by what
// the loader does now. A file whose pixels come out differently on another
// release needs rows with release ranges, written by hand with the reason;
// check_pngsuite_table.py with the table as third argument finds such files.
// With a directory as argument it also writes each accepted file's RGB bytes
// there (NAME.rgb) and the libpng release number (libpng-version), for
// checking the table with another decoder.
#include "loader_support.h"
#include "texture/texture_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

// What the loader does with `file` now, written under `dump` if not empty.
SuiteRow observe(const std::string &suite, const std::string &file, const std::string &dump)
{
    const SuiteRow row = observeSuiteFile(suite, file);
    if (!dump.empty() && row.outcome == "accepted") {
        int width = 0, height = 0;
        unsigned char *bytes = loadTextureImage((suite + "/" + file).c_str(), &width, &height);
        if (std::FILE *out = std::fopen((dump + "/" + file + ".rgb").c_str(), "wb")) {
            std::fwrite(bytes, 1, static_cast<size_t>(width) * height * 3, out);
            std::fclose(out);
        }
        std::free(bytes);
    }
    return row;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string suite = TERRE_PNGSUITE_DIR;
    const std::string dump = argc > 1 ? argv[1] : "";
    const unsigned long libpng = png_access_version_number();
    std::set<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(suite))
        if (entry.path().extension() == ".png")
            files.insert(entry.path().filename().string());

    std::vector<std::string> lines;
    std::ifstream table(TERRE_PNGSUITE_TABLE);
    for (std::string line; std::getline(table, line);)
        lines.push_back(line);
    if (std::none_of(lines.begin(), lines.end(), [](const std::string &line) { return !line.empty() && line[0] != '#'; })) {
        // Most likely the shell emptied it for this program's output.
        std::fprintf(stderr, "%s holds no rows: print the table to another file, then move it there\n",
                     TERRE_PNGSUITE_TABLE);
        return 1;
    }

    std::set<std::string> listed;
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '#') {
            std::printf("%s\n", line.c_str());
            continue;
        }
        const SuiteRow recorded = parseSuiteRow(line);
        if (!files.count(recorded.file)) {
            std::fprintf(stderr, "dropped %s: it is not in the suite\n", recorded.file.c_str());
            continue;
        }
        listed.insert(recorded.file);
        if (!holdsFor(recorded, libpng)) {
            std::printf("%s\n", line.c_str());
            continue;
        }
        SuiteRow seen = observe(suite, recorded.file, dump);
        seen.libpng = recorded.libpng;
        std::printf("%s\n", formatSuiteRow(seen).c_str());
    }
    for (const std::string &file : files)
        if (!listed.count(file)) {
            std::fprintf(stderr, "added %s, new in the suite, at the end\n", file.c_str());
            std::printf("%s\n", formatSuiteRow(observe(suite, file, dump)).c_str());
        }

    if (!dump.empty())
        if (std::FILE *out = std::fopen((dump + "/libpng-version").c_str(), "w")) {
            std::fprintf(out, "%lu\n", libpng);
            std::fclose(out);
        }
    return 0;
}
