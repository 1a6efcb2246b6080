// Every way a load can fail: what the caller gets back, what is printed, and
// that the loader is ready for the next file afterwards.
#include "loader_support.h"
#include "texture/texture_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

// A 16 x 16 RGB gradient, the healthy stream that the broken files start from.
PngPicture gradient()
{
    PngPicture p;
    p.width = 16;
    p.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            p.samples.insert(p.samples.end(), {unsigned(x * 16), unsigned(y * 16), unsigned((x + y) * 7)});
    return p;
}

const std::vector<unsigned char> &healthyStream()
{
    static const std::vector<unsigned char> stream = encodePng(gradient());
    return stream;
}

std::vector<unsigned char> firstBytes(size_t count)
{
    const auto &png = healthyStream();
    return std::vector<unsigned char>(png.begin(), png.begin() + static_cast<long>(count));
}

size_t offsetOf(const char *chunk) { return static_cast<size_t>(findChunk(healthyStream(), chunk)); }

// What a failing load may print.
enum class Printed {
    nothing,             // neither standard output nor standard error
    oneError,            // exactly one line on standard error: "libpng error: ..."
    oneErrorAndWarnings  // one "libpng error: " line, the others libpng warnings
};

struct FailureCase {
    const char *name;
    std::function<std::string()> makeFile;  // returns the path to load
    Printed printed;
    const char *errorContains;  // in the error line, when the message is known
};

std::string broken(const std::string &name, std::vector<unsigned char> bytes) { return writeScratchFile(name, bytes); }

std::vector<FailureCase> failureCases()
{
    return {
        {"MissingFile", [] { return scratchDir() + "/no-such-file.png"; }, Printed::nothing, ""},
        {"EmptyFile", [] { return broken("empty.png", {}); }, Printed::nothing, ""},
        {"TextFileWithAPngName",
         [] {
             const std::string text = "This is a text file, not a picture.\n";
             return broken("text.png", std::vector<unsigned char>(text.begin(), text.end()));
         },
         Printed::nothing, ""},
        {"Directory", [] { return scratchDir(); }, Printed::nothing, ""},
        {"SevenBytesOfTheSignature", [] { return broken("seven.png", firstBytes(7)); }, Printed::nothing, ""},
        {"SignatureOnly", [] { return broken("signature.png", firstBytes(8)); }, Printed::oneError, ""},
        {"HeaderOnly", [] { return broken("header.png", firstBytes(offsetOf("IHDR") + 25)); }, Printed::oneError, ""},
        {"TruncatedInsideTheImageData",
         [] {
             const size_t idat = offsetOf("IDAT");
             return broken("truncated.png", firstBytes(idat + 8 + 20));
         },
         Printed::oneError, ""},
        {"NoImageData",
         [] {
             std::vector<unsigned char> bytes = firstBytes(offsetOf("IHDR") + 25);
             const auto &png = healthyStream();
             bytes.insert(bytes.end(), png.begin() + static_cast<long>(offsetOf("IEND")), png.end());
             return broken("no-idat.png", bytes);
         },
         Printed::oneError, ""},
        {"DamagedCompressedImageData",
         [] {
             // An invalid zlib header with a valid CRC: the chunk arrives
             // intact, and its content cannot be inflated.
             std::vector<unsigned char> bytes = healthyStream();
             const long idat = findChunk(bytes, "IDAT");
             bytes[static_cast<size_t>(idat) + 8] = 0xff;
             bytes[static_cast<size_t>(idat) + 9] = 0xff;
             fixChunkCrc(bytes, idat);
             return broken("damaged-idat.png", bytes);
         },
         Printed::oneError, "IDAT"},
        {"DamagedDeflateBlock",
         [] {
             // A valid zlib header followed by a block of the reserved type 3.
             std::vector<unsigned char> bytes = healthyStream();
             const long idat = findChunk(bytes, "IDAT");
             bytes[static_cast<size_t>(idat) + 10] = 0xff;
             fixChunkCrc(bytes, idat);
             return broken("damaged-deflate.png", bytes);
         },
         Printed::oneError, "IDAT"},
        {"BadImageDataCrc",
         [] {
             std::vector<unsigned char> bytes = healthyStream();
             const size_t iend = offsetOf("IEND");
             bytes[iend - 1] ^= 0x55;  // the last byte of the IDAT CRC
             return broken("bad-idat-crc.png", bytes);
         },
         Printed::oneError, "CRC error"},
        {"BadHeaderCrc",
         [] {
             std::vector<unsigned char> bytes = healthyStream();
             bytes[offsetOf("IHDR") + 24] ^= 0x55;
             return broken("bad-ihdr-crc.png", bytes);
         },
         Printed::oneError, "CRC error"},
        {"AMillionByAMillionPixels",
         [] {
             std::vector<unsigned char> bytes = healthyStream();
             setHeaderSize(bytes, 1000000, 1000000);
             return broken("million.png", bytes);
         },
         // libpng accepts the header; the 3 TB image buffer cannot be had
         // (with the kernel's default overcommit policy, and under ASan).
         Printed::oneError, "Visual PNG: out of memory"},
        {"WidthBeyondLibpngsUserLimit",
         [] {
             std::vector<unsigned char> bytes = healthyStream();
             setHeaderSize(bytes, 2000000, 16);
             return broken("wide.png", bytes);
         },
         Printed::oneErrorAndWarnings, "IHDR"},
        {"WidthBeyondThePngMaximum",
         [] {
             std::vector<unsigned char> bytes = healthyStream();
             setHeaderSize(bytes, 0x80000000u, 16);
             return broken("too-wide.png", bytes);
         },
         Printed::oneError, "out of range"},
        {"ZeroHeight",
         [] {
             std::vector<unsigned char> bytes = healthyStream();
             setHeaderSize(bytes, 16, 0);
             return broken("flat.png", bytes);
         },
         Printed::oneErrorAndWarnings, "IHDR"},
    };
}

// Checks what a failed load printed against what the case allows.
void expectPrinted(const Console &console, const FailureCase &c)
{
    EXPECT_EQ(console.out, "") << "a failed load must print nothing on standard output";
    const std::vector<std::string> lines = linesOf(console.err);
    if (c.printed == Printed::nothing) {
        EXPECT_EQ(console.err, "") << "expected a quiet failure";
        return;
    }
    int errorLines = 0;
    for (const std::string &line : lines) {
        if (line.rfind("libpng error: ", 0) == 0) {
            ++errorLines;
            EXPECT_NE(line.find(c.errorContains), std::string::npos)
                << "expected the error line to mention \"" << c.errorContains << "\", saw: " << line;
        } else {
            EXPECT_TRUE(c.printed == Printed::oneErrorAndWarnings && line.rfind("libpng warning: ", 0) == 0)
                << "unexpected line on standard error: " << line;
        }
    }
    EXPECT_EQ(errorLines, 1) << "expected exactly one \"libpng error: \" line, standard error held:\n" << console.err;
    if (!console.err.empty()) {
        EXPECT_EQ(console.err.back(), '\n') << "the error line must end with a newline";
    }
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

class FailedLoad : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedLoad, GivesNullAndZeroSizesAndPrintsOnlyWhatIsDue)
{
    const FailureCase &c = GetParam();
    const std::string path = c.makeFile();
    const LoadResult result = loadCaptured(path);

    EXPECT_FALSE(result.loaded) << "expected null from loadTextureImage";
    EXPECT_EQ(result.width, 0);
    EXPECT_EQ(result.height, 0);
    EXPECT_EQ(result.descriptorsLeftOpen, 0) << "the failed load left the file open";
    expectPrinted(result.console, c);
}

TEST_P(FailedLoad, LeavesTheDecodedRecordEmpty)
{
    const FailureCase &c = GetParam();
    const std::string path = c.makeFile();
    int stale = 7;
    ImageRecord record{13, 17, &stale};
    int status = -1;
    const Console console = captureConsole([&] { status = decodePng(path.c_str(), &record); });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.height, 0);
    EXPECT_EQ(record.samples, nullptr);
    expectPrinted(console, c);
}

TEST_P(FailedLoad, IsFollowedByAGoodLoad)
{
    const FailureCase &c = GetParam();
    const std::string path = c.makeFile();
    const LoadResult failed = loadCaptured(path);
    ASSERT_FALSE(failed.loaded);

    const LoadResult good = loadCaptured(writeScratchFile("good.png", healthyStream()));
    ASSERT_TRUE(good.loaded) << "the load after the failure failed too; it printed: " << good.console.err;
    EXPECT_EQ(good.width, 16);
    EXPECT_EQ(good.height, 16);
    const PngPicture picture = gradient();
    const std::vector<unsigned char> expected(picture.samples.begin(), picture.samples.end());
    EXPECT_TRUE(good.bytes == expected) << "the load after the failure gave other pixels than the file holds";
    EXPECT_EQ(good.console.err, "");
}

// What a sink was handed, each line with the line end that standard error
// would show.
std::string sunkLines;
void sinkLine(const char *line) { sunkLines.append(line).push_back('\n'); }

// A program with no standard error to show (terre.exe started without a
// console) takes the loader's lines through a sink: it must be handed
// exactly what standard error shows otherwise, and standard error nothing.
TEST_P(FailedLoad, HandsASinkTheLinesThatItWouldPrint)
{
    const FailureCase &c = GetParam();
    const std::string path = c.makeFile();
    const LoadResult printed = loadCaptured(path);

    sunkLines.clear();
    setLoaderLineSink(sinkLine);
    const LoadResult sunk = loadCaptured(path);
    setLoaderLineSink(nullptr);

    EXPECT_FALSE(sunk.loaded);
    EXPECT_EQ(sunk.console.err, "") << "with a sink, nothing may reach standard error";
    EXPECT_EQ(sunkLines, printed.console.err) << "the sink was handed other lines than standard error shows";
}

INSTANTIATE_TEST_SUITE_P(Loader, FailedLoad, testing::ValuesIn(failureCases()),
                         [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

}  // namespace
