// Prints the PngSuite table that pngsuite_test.cpp checks against:
//   loader_print_pngsuite_table > tests/loader/pngsuite_table.txt
// With a directory as argument it also writes each accepted file's RGB bytes
// there (NAME.rgb), for checking the table with another decoder.
#include "loader_support.h"
#include "texture/texture_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace loadertest;

int main(int argc, char **argv)
{
    const std::string suite = TERRE_PNGSUITE_DIR;
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(suite))
        if (entry.path().extension() == ".png")
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());

    std::printf("# How the loader treats each file of tests/data/pngsuite: width, height,\n"
                "# outcome, and the 64-bit FNV-1a hash of the RGB bytes it returns.\n"
                "# Written by loader_print_pngsuite_table. Checked without the loader by\n"
                "# check_pngsuite_table.py (an independent decoder: exact where pixels pass\n"
                "# through, within 1 after gamma or compositing) and by pngsuite_test.cpp\n"
                "# (header sizes, interlaced twins, libpng's simplified reader).\n");
    for (const std::string &file : files) {
        const SuiteRow row = observeSuiteFile(suite, file);
        std::printf("%s\n", formatSuiteRow(row).c_str());
        if (argc > 1 && row.outcome == "accepted") {
            int width = 0, height = 0;
            unsigned char *bytes = loadTextureImage((suite + "/" + file).c_str(), &width, &height);
            if (std::FILE *out = std::fopen((std::string(argv[1]) + "/" + file + ".rgb").c_str(), "wb")) {
                std::fwrite(bytes, 1, static_cast<size_t>(width) * height * 3, out);
                std::fclose(out);
            }
            std::free(bytes);
        }
    }
    return 0;
}
