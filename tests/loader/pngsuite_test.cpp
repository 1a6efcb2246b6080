// The loader on the whole PngSuite, against the checked-in table
// pngsuite_table.txt and against references that do not go through it.
#include "loader_support.h"
#include "texture/texture_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace loadertest;

namespace loadertest {
// Names the row in test output instead of dumping its bytes.
void PrintTo(const SuiteRow &row, std::ostream *out) { *out << row.file; }
}  // namespace loadertest

namespace {

const std::string SUITE_DIR = TERRE_PNGSUITE_DIR;
const std::string TABLE_PATH = TERRE_PNGSUITE_TABLE;

// Every row of the table, whichever libpng release it holds for.
const std::vector<SuiteRow> &table()
{
    static const std::vector<SuiteRow> rows = readSuiteTable(TABLE_PATH);
    return rows;
}

// The libpng this program runs against, which may be another release than the
// headers it was compiled with.
unsigned long libpngHere() { return png_access_version_number(); }

// The rows that hold for that libpng: what the loader must do here.
const std::vector<SuiteRow> &rowsHere()
{
    static const std::vector<SuiteRow> rows = rowsFor(table(), libpngHere());
    return rows;
}

std::string releaseName(unsigned long release)
{
    return std::to_string(release / 10000) + "." + std::to_string(release / 100 % 100) + "."
           + std::to_string(release % 100);
}

std::string nameOf(const std::string &file) { return file.substr(0, file.size() - 4); }

bool isCorrupt(const std::string &file) { return file[0] == 'x'; }

// The non-interlaced file with the same pixels, or "" if there is none:
// basi* are the interlaced basn*, sNNi* the interlaced sNNn*, and oi*n*
// split the image data of basn*g16 / basn*c16 over several IDAT chunks.
std::string twinOf(const std::string &file)
{
    if (file.rfind("basi", 0) == 0)
        return "basn" + file.substr(4);
    if (file.size() == 12 && file[0] == 's' && file[3] == 'i')
        return file.substr(0, 3) + "n" + file.substr(4);
    if (file.rfind("oi", 0) == 0)
        return "basn" + file.substr(4);
    return "";
}

// Rows with release ranges must still give each file exactly one row for
// every libpng release: no gap, no overlap, and no range that holds nowhere.
TEST(PngSuite, TheTableListsEveryFileOfTheSuiteOnceForEachLibpngRelease)
{
    std::set<std::string> onDisk;
    for (const auto &entry : std::filesystem::directory_iterator(SUITE_DIR))
        if (entry.path().extension() == ".png")
            onDisk.insert(entry.path().filename().string());
    for (const SuiteRow &row : table())
        EXPECT_TRUE(isLibpngRange(row.libpng))
            << row.file << ": \"" << row.libpng << "\" is not a libpng release range (libpng<X or libpng>=X)";
    for (const unsigned long release : releasesToTry(table(), libpngHere())) {
        SCOPED_TRACE("libpng " + releaseName(release));
        std::set<std::string> inTable;
        for (const SuiteRow &row : rowsFor(table(), release))
            EXPECT_TRUE(inTable.insert(row.file).second) << row.file << " is listed twice in " << TABLE_PATH;
        for (const std::string &file : onDisk)
            EXPECT_TRUE(inTable.count(file)) << file << " is missing from " << TABLE_PATH;
        for (const std::string &file : inTable)
            EXPECT_TRUE(onDisk.count(file)) << TABLE_PATH << " lists " << file << ", which is not in the suite";
    }
}

TEST(PngSuite, TheTableRefusesExactlyTheFilesStartingWithX)
{
    for (const SuiteRow &row : table()) {
        if (isCorrupt(row.file)) {
            EXPECT_NE(row.outcome, "accepted") << row.file << " is corrupt and must be refused";
            EXPECT_EQ(row.width, 0) << row.file;
            EXPECT_EQ(row.height, 0) << row.file;
        } else {
            EXPECT_EQ(row.outcome, "accepted") << row.file << " is a valid PNG and must be accepted";
        }
    }
}

TEST(PngSuite, TheTableGivesTheSizesStoredInEachHeader)
{
    for (const SuiteRow &row : table()) {
        if (row.outcome != "accepted")
            continue;
        const PngLayout layout = readLayout(SUITE_DIR + "/" + row.file);
        ASSERT_TRUE(layout.valid) << row.file;
        EXPECT_EQ(uint32_t(row.width), layout.width) << row.file;
        EXPECT_EQ(uint32_t(row.height), layout.height) << row.file;
    }
}

TEST(PngSuite, TheTableGivesInterlacedFilesTheHashOfTheirTwins)
{
    for (const unsigned long release : releasesToTry(table(), libpngHere())) {
        SCOPED_TRACE("libpng " + releaseName(release));
        const std::vector<SuiteRow> rows = rowsFor(table(), release);
        std::map<std::string, std::string> hashOf;
        for (const SuiteRow &row : rows)
            hashOf[row.file] = row.hash;
        int pairs = 0;
        for (const SuiteRow &row : rows) {
            const std::string twin = twinOf(row.file);
            if (twin.empty())
                continue;
            ++pairs;
            ASSERT_TRUE(hashOf.count(twin)) << "the twin " << twin << " of " << row.file << " is not in the table";
            EXPECT_EQ(row.hash, hashOf[twin]) << row.file << " and " << twin << " hold the same pixels";
        }
        EXPECT_GT(pairs, 0) << "no interlaced twins found: the naming rule no longer matches the suite";
    }
}

class PngSuiteFile : public testing::TestWithParam<SuiteRow> {};

TEST_P(PngSuiteFile, LoadsAsTheTableRecords)
{
    const SuiteRow &recorded = GetParam();
    Console printed;
    const int descriptorsBefore = openDescriptorCount();
    const SuiteRow seen = observeSuiteFile(SUITE_DIR, recorded.file, &printed);

    EXPECT_EQ(seen, recorded) << "with libpng " << releaseName(libpngHere()) << "\nexpected: "
                              << formatSuiteRow(recorded) << "\n     saw: " << formatSuiteRow(seen);
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << "the load left the file open";
    EXPECT_EQ(printed.out, "") << "the loader printed on standard output";
    // What libpng's default warning handler prints is libpng's, and which
    // files it warns about changes between releases: those lines are allowed
    // for any file. Beyond them a valid file loads in silence, and a refused
    // one gets the loader's single "libpng error: " line.
    int errorLines = 0;
    for (const std::string &line : linesOf(printed.err)) {
        if (isLibpngWarning(line))
            continue;
        if (seen.outcome == "refused-with-error" && line.rfind("libpng error: ", 0) == 0)
            ++errorLines;
        else
            ADD_FAILURE() << "unexpected line on standard error for a file " << seen.outcome << ": " << line;
    }
    if (seen.outcome == "refused-with-error") {
        EXPECT_EQ(errorLines, 1) << "expected one \"libpng error: \" line, standard error held:\n" << printed.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, PngSuiteFile, testing::ValuesIn(rowsHere()),
                         [](const testing::TestParamInfo<SuiteRow> &info) { return nameOf(info.param.file); });

// libpng's simplified reader is an independent decoder path (its own
// transformations, its own row handling) for the files whose pixels the
// loader must pass through unchanged: no gAMA (no gamma correction), no bKGD
// and no tRNS (no compositing or alpha), and samples of 8 bits or fewer. It
// cannot stand in for 16-bit files: it takes 16-bit data without gAMA to be
// linear and converts it to sRGB, where the loader keeps the high byte.
TEST(PngSuite, FilesWithoutGammaBackgroundOrTransparencyMatchLibpngsSimplifiedReader)
{
    int compared = 0;
    for (const SuiteRow &row : rowsHere()) {
        const std::string path = SUITE_DIR + "/" + row.file;
        const PngLayout layout = readLayout(path);
        if (isCorrupt(row.file) || !layout.valid || layout.has("gAMA") || layout.has("bKGD") || layout.has("tRNS")
            || layout.bitDepth > 8)
            continue;
        SCOPED_TRACE(row.file);
        ++compared;

        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> reference(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, reference.data(), 0, nullptr), 0) << image.message;

        int width = -1, height = -1;
        unsigned char *bytes = loadTextureImage(path.c_str(), &width, &height);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(uint32_t(width), image.width);
        EXPECT_EQ(uint32_t(height), image.height);
        const std::vector<unsigned char> loaded(bytes, bytes + reference.size());
        std::free(bytes);
        const auto firstDifference = std::mismatch(loaded.begin(), loaded.end(), reference.begin());
        EXPECT_TRUE(firstDifference.first == loaded.end())
            << "byte " << (firstDifference.first - loaded.begin()) << " is " << int{*firstDifference.first}
            << ", libpng's simplified reader gives " << int{*firstDifference.second};
        EXPECT_EQ(row.hash, fnv1a(reference.data(), reference.size())) << "the table's hash for " << row.file;
    }
    EXPECT_GT(compared, 0) << "no file of the suite qualified for the comparison";
}

}  // namespace
