// Cells read block by block through the engine's cell reader give, cell for
// cell, the value of the engine's opening of the same raster, and query's
// class of it the opening's class: declared and undeclared no-data, NaN and
// -9999, values beyond the classes' byte and the int32 range, striped and
// tiled compressed layouts, a file mask and an alpha band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <gdal.h>

#include "query/point_query.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella::cli {
namespace {

using test::Handle;
using test::RasterFixture;
using test::TempDir;

// Checks that reading a raster cell by cell gives the same values, missing cells and classes as
// opening it whole through the engine. WriteCase turns a CellCase into a GeoTIFF filled by
// CellValue, and the main test walks its grid through both readers side by side. Further tests
// damage one compressed tile, open an absent file and check which paths the engine reads by
// itself. The last one starts the program on a pair of pipes and holds a conversation with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Decides how WriteCase marks cells invalid beyond the no-data value: not at all, with a mask for
// the whole dataset, or with a second band used as alpha.
enum class Extra { kNone, kFileMask, kAlpha };

// The name is also the file name, so cases written into one folder need different names. When
// declaresNoData is set the file declares 7; the options go to the GeoTIFF driver as creation
// options.
struct CellCase {
    const char* name;
    int width, height;
    GDALDataType type;
    bool declaresNoData;
    Extra extra;
    std::vector<std::string> options;
};

// Every kind of cell the rules tell apart, spread over the grid.
double CellValue(int x, int y, GDALDataType type) {
    // Integer types take their values from a separate list without NaN or fractions. For UInt16
    // GDAL clamps the negative ones to 0 when it writes them.
    const bool integral = type != GDT_Float32 && type != GDT_Float64;
    const double floats[] = {7, kNaN, -9999, -1e10, 255.5, 256, 1000, -3, 3e9, -0.5, 0, 12.25};
    const double whole[] = {7, -9999, 255, 256, 1000, -3, 0, 12};
    // The pattern is fixed, so a failure can be repeated. Cell 0, 0 picks entry 0, the value 7;
    // cell 1, 2 picks (7 + 6) % 12 = 1, which is NaN in the floating-point list.
    const int pick = (x * 7 + y * 3) % 12;
    if (integral) return whole[pick % 8];
    // Special values go where x + y is a multiple of 3. The other cells get a plain slope in steps
    // of one half, which Float32 holds exactly.
    return pick < 12 && (x + y) % 3 == 0 ? floats[pick] : 0.5 * x - 3.0 * y;
}

std::string WriteCase(const TempDir& dir, const CellCase& c) {
    const std::string path = dir.File(std::string(c.name) + ".tif");
    RasterFixture fixture;
    fixture.width = c.width;
    fixture.height = c.height;
    fixture.type = c.type;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            fixture.values.push_back(CellValue(x, y, c.type));
    // 7 stands first in both value lists, so a declared no-data value really occurs in the grid.
    // Where it is not declared, 7 is an ordinary value.
    if (c.declaresNoData) fixture.noData = 7;
    fixture.geoTransform = std::vector<double>{500000, 30, 0, 4650000, 0, -30};
    fixture.options = c.options;
    if (c.extra == Extra::kNone) return test::WriteRaster(path, fixture);
    // A band with its own mask: the writer's dataset gets one more band (alpha)
    // or a per-dataset mask.
    GDALAllRegister();
    // GDAL expects a list of C strings ended by a null pointer. The entries point into c.options,
    // which outlives the call.
    std::vector<const char*> options;
    for (const std::string& o : c.options)
        options.push_back(o.c_str());
    if (c.extra == Extra::kAlpha) options.push_back("ALPHA=YES");
    options.push_back(nullptr);
    const int bands = c.extra == Extra::kAlpha ? 2 : 1;
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), c.width, c.height,
                                      bands, c.type, const_cast<char**>(options.data()));
    // These checks are EXPECT and not ASSERT because a fatal assertion can stand only in a
    // function that returns void.
    EXPECT_NE(dataset, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (c.declaresNoData) GDALSetRasterNoDataValue(band, 7);
    // The buffer holds doubles whatever the type of the band; GDAL converts them as it writes.
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, c.width, c.height, fixture.values.data(), c.width,
                           c.height, GDT_Float64, 0, 0),
              CE_None);
    std::vector<uint8_t> validity(fixture.values.size());
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            validity[static_cast<std::size_t>(y) * c.width + x] = (x + 2 * y) % 5 == 1 ? 0 : 255;
    GDALRasterBandH target = nullptr;
    if (c.extra == Extra::kAlpha) {
        target = GDALGetRasterBand(dataset, 2);
    } else {
        // The option puts the mask inside the TIFF instead of in a file beside it. It is cleared
        // again right after, so that later writes on this thread are not affected.
        CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES");
        if (GDALCreateDatasetMaskBand(dataset, GMF_PER_DATASET) == CE_None)
            target = GDALGetMaskBand(band);
        CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
    }
    EXPECT_NE(target, nullptr);
    EXPECT_EQ(GDALRasterIO(target, GF_Write, 0, 0, c.width, c.height, validity.data(), c.width,
                           c.height, GDT_Byte, 0, 0),
              CE_None);
    // Closing writes out what GDAL still holds in memory, so it must come before anyone reads the
    // path.
    GDALClose(dataset);
    return path;
}

// Comparing bits tells -0 from 0, which == on floats does not.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Later tests pick entries 0 and 3 by index, so new cases belong at the end. The sizes are often
// no multiple of the block size: 200 x 33 in tiles of 16 needs 13 x 3 tiles, with the last column
// and row partly filled.
const CellCase kCases[] = {
    {"striped_declared", 70, 9, GDT_Float32, true, Extra::kNone, {}},
    {"striped_undeclared", 70, 9, GDT_Float32, false, Extra::kNone, {}},
    {"one_column", 1, 40, GDT_Float32, true, Extra::kNone, {}},
    {"wide_tiled_deflate",
     200,
     33,
     GDT_Float32,
     true,
     Extra::kNone,
     {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"}},
    {"int16_strips_of_rows",
     65,
     20,
     GDT_Int16,
     true,
     Extra::kNone,
     {"BLOCKYSIZE=4", "COMPRESS=DEFLATE"}},
    {"file_mask", 70, 12, GDT_Float32, true, Extra::kFileMask, {}},
    {"file_mask_tiled",
     64,
     20,
     GDT_Float32,
     false,
     Extra::kFileMask,
     {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"}},
    {"alpha_band", 66, 10, GDT_UInt16, true, Extra::kAlpha, {}},
};

TEST(CellReader, EveryCellAsTheEngineOpensIt) {
    TempDir dir;
    for (const CellCase& c : kCases) {
        const std::string path = WriteCase(dir, c);
        Handle layer(OpenDataLayer(path.c_str()));
        ASSERT_TRUE(layer) << c.name << ": " << GetLastFailure();
        LayerMarkClassifiedData(layer.get());
        CellReaderPointer cells(OpenCellReader(path.c_str(), 1));
        ASSERT_TRUE(cells) << c.name << ": " << GetLastFailure();
        int32_t width = 0, height = 0, cellsWidth = 0, cellsHeight = 0;
        GetLayerSize(layer.get(), &width, &height);
        double transform[6], cellsTransform[6];
        ASSERT_EQ(GetCellReaderGrid(cells.get(), &cellsWidth, &cellsHeight, cellsTransform), 1);
        // The loops below use the layer's size for both readers, so the sizes must agree before
        // any cell is read.
        ASSERT_EQ(cellsWidth, width) << c.name;
        ASSERT_EQ(cellsHeight, height) << c.name;
        GetLayerAffineTransform(layer.get(), transform);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(cellsTransform[i], transform[i]) << c.name;
        const float noData = CellReaderNoData(cells.get());
        int missing = 0;
        for (int32_t row = 0; row < height; ++row)
            for (int32_t column = 0; column < width; ++column) {
                const double file = CellReaderValue64(cells.get(), column, row);
                // NaN can mean a missing cell or a failed read. An empty failure text after the
                // call tells that it was not a failure.
                ASSERT_STREQ(GetLastFailure(), "") << c.name;
                // The file's value, which the engine holds as float32.
                const float value = TessellaCellIsValid(static_cast<float>(file), noData)
                                        ? static_cast<float>(file)
                                        : std::numeric_limits<float>::quiet_NaN();
                const float engine = LayerGetPointDataXY(layer.get(), column, row);
                const std::string where = std::string(c.name) + ", column " +
                                          std::to_string(column) + ", row " + std::to_string(row);
                // NaN equals nothing, not even itself, so missing cells need a check of their own.
                if (std::isnan(engine)) {
                    ++missing;
                    EXPECT_TRUE(std::isnan(value)) << where << ": " << value;
                } else {
                    EXPECT_EQ(BitsOf(value), BitsOf(engine)) << where;
                }
                // The class is compared for missing cells too, where value is NaN.
                EXPECT_EQ(ClassOfValue(value), LayerGetPointClassXY(layer.get(), column, row))
                    << where;
            }
        EXPECT_GT(missing, 0) << c.name;  // the fixture holds missing cells to tell apart
    }
}

// A tile whose bytes are damaged fails the cells it holds with the reason,
// as the engine's opening of the raster fails; the other tiles still answer.
TEST(CellReader, ADamagedTileFailsItsCellsAndSaysWhy) {
    TempDir dir;
    const CellCase tiled = kCases[3];  // 16 x 16 DEFLATE tiles
    const std::string path = WriteCase(dir, tiled);
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    const char* offset =
        GDALGetMetadataItem(GDALGetRasterBand(dataset, 1), "BLOCK_OFFSET_1_0", "TIFF");
    ASSERT_NE(offset, nullptr);
    // The text belongs to the dataset, so it is turned into a number before GDALClose.
    const long at = std::atol(offset);
    GDALClose(dataset);
    // Opening with r+b overwrites bytes in place without changing the file's length, so the
    // offsets of the other tiles stay right.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, at, SEEK_SET);
    const char garbage[16] = {'\x7f', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07',
                              '\x08', '\x09', '\x0a', '\x0b', '\x0c', '\x0d', '\x0e', '\x0f'};
    std::fwrite(garbage, 1, sizeof garbage, file);
    std::fclose(file);

    EXPECT_EQ(Handle(OpenDataLayer(path.c_str())), nullptr);  // the engine's opening fails
    // Opening succeeds although a tile is damaged; the failure shows when a cell in that tile is
    // asked for.
    CellReaderPointer cells(OpenCellReader(path.c_str(), 1));
    ASSERT_TRUE(cells) << GetLastFailure();
    // With tiles of 16, column 20 lies in tile column 20 / 16 = 1 and row 3 in tile row 0, the
    // tile overwritten above.
    EXPECT_TRUE(std::isnan(CellReaderValue64(cells.get(), 20, 3)));  // in tile (1, 0)
    const std::string error = GetLastFailure();
    EXPECT_NE(error.find("column 20, row 3 cannot be read"), std::string::npos) << error;
    // Cell 3, 3 picks entry (21 + 9) % 12 = 6, which is 1000, so NaN here could not be a missing
    // cell. The empty text afterwards shows that the earlier failure does not linger.
    EXPECT_FALSE(std::isnan(CellReaderValue64(cells.get(), 3, 3)));  // tile (0, 0) is whole
    EXPECT_STREQ(GetLastFailure(), "");
}

TEST(CellReader, AFileItCannotOpenSaysWhy) {
    TempDir dir;
    EXPECT_FALSE(CellReaderPointer(OpenCellReader(dir.File("absent.tif").c_str(), 1)));
    EXPECT_NE(std::string(GetLastFailure()).find("absent.tif"), std::string::npos)
        << GetLastFailure();
}

TEST(CellReader, TheEnginesOwnFilesAreOpenedWhole) {
    // The ending is judged without regard to case and on the last part of the path: dir.flt/x.tif
    // goes through GDAL although its folder ends in .flt.
    const struct {
        const char* path;
        bool throughGdal;
    } cases[] = {{"a.rlg", false}, {"b.FLT", false}, {"dir.flt/x.tif", true},
                 {"c.tif", true},  {"d.vrt", true},  {"/vsimem/x", true}};
    for (const auto& c : cases)
        EXPECT_EQ(!ReadByEngineItself(c.path), c.throughGdal) << c.path;
}

// What arrives on fd within a few seconds, up to the first newline; empty
// when nothing came.
std::string LineWithin(int fd, int seconds) {
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
        // The time limit applies to each byte, not to the whole line. Reading one byte at a time
        // leaves whatever follows the newline in the pipe.
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, seconds * 1000) != 1 || read(fd, &c, 1) != 1) return line;
        line += c;
    }
    return line;
}

// A host talking to `query -` through pipes gets each answer while it waits,
// before it asks the next question.
TEST(QueryLines, EachAnswerComesWhileTheHostWaits) {
    TempDir dir;
    const std::string path = WriteCase(dir, kCases[0]);
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's standard input and output become the pipe ends, and both survive execl.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // The child must drop its copy of the writing end. While it held one, its own input would
        // never reach the end, even after the parent closes its side.
        close(toChild[1]);
        close(fromChild[0]);
        execl(TESSELLA_CLI_PATH, TESSELLA_CLI_PATH, "query", path.c_str(), "--cell", "-",
              static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves without running the test process's exit handlers
        // or flushing its buffers a second time, and 127 fails the status check at the end.
        _exit(127);
    }
    close(toChild[0]);
    // With the parent's copy of this end closed, a child that dies early shows up as the end of
    // the output and not as a wait for the full time limit.
    close(fromChild[1]);
    // The next question is written after the last answer has arrived, so a program that held its
    // answers back until its input ended would fail here. 69 8 is the last cell of the 70 x 9
    // grid.
    for (const char* question : {"1 2\n", "3 4\n", "69 8\n"}) {
        ASSERT_EQ(write(toChild[1], question, std::strlen(question)),
                  static_cast<ssize_t>(std::strlen(question)));
        const std::string answer = LineWithin(fromChild[0], 10);
        // The answer repeats the question without its newline, as in "1 2: column". Searching
        // backwards from position 0 finds a match at the very start or none.
        EXPECT_EQ(answer.rfind(std::string(question, std::strlen(question) - 1) + ": column", 0),
                  0u)
            << "asked " << question << "got '" << answer << "'";
    }
    // This ends the child's input and lets it finish. It must come before waitpid, which would
    // otherwise wait for a child that is itself waiting for questions.
    close(toChild[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(fromChild[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tessella::cli
