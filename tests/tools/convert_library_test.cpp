// Convert as a library function: it prints nothing and returns its status
// and messages; it asks GDAL to open the source no more than twice whatever
// the output (once for the program, once for the engine or the copy's
// fresh comparison); a class raster whose colour table a GeoTIFF cannot
// hold converts as gdal_translate converts it; no message shows the staged
// files.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "support/fixtures.h"
#include "support/gdal_openings.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const std::vector<double> kTransform = {500000, 30, 0, 4650000, 0, -30};

std::string ValuesRaster(const TempDir& dir, const std::string& name) {
    RasterFixture fixture;
    fixture.width = 4;
    fixture.height = 3;
    fixture.values = {1.5, -9999, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    fixture.noData = -9999;
    fixture.geoTransform = kTransform;
    fixture.projectionWkt = UtmWkt(33);
    return WriteRaster(dir.File(name), fixture);
}

// Int16 class codes with a colour table and category names on band 1, as an
// ENVI file holds them.
std::string EnviClassRaster(const TempDir& dir) {
    GDALAllRegister();
    const std::string path = dir.File("cls.bsq");
    GDALDatasetH d =
        GDALCreate(GDALGetDriverByName("ENVI"), path.c_str(), 4, 3, 1, GDT_Int16, nullptr);
    if (!d) throw std::runtime_error("cannot create " + path);
    GDALSetGeoTransform(d, const_cast<double*>(kTransform.data()));
    GDALSetProjection(d, UtmWkt(33).c_str());
    GDALRasterBandH band = GDALGetRasterBand(d, 1);
    std::vector<int16_t> codes = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2};
    if (GDALRasterIO(band, GF_Write, 0, 0, 4, 3, codes.data(), 4, 3, GDT_Int16, 0, 0) != CE_None)
        throw std::runtime_error("cannot write " + path);
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    const GDALColorEntry colours[] = {
        {0, 0, 0, 255}, {255, 0, 0, 255}, {0, 160, 0, 255}, {0, 0, 255, 255}};
    for (int i = 0; i < 4; ++i)
        GDALSetColorEntry(table, i, &colours[i]);
    GDALSetRasterColorTable(band, table);
    GDALDestroyColorTable(table);
    const char* names[] = {"none", "urban", "forest", "water", nullptr};
    GDALSetRasterCategoryNames(band, const_cast<char**>(names));
    GDALClose(d);
    return path;
}

struct Palette {
    std::vector<std::array<short, 4>> entries;
    std::vector<std::string> names;
    bool operator==(const Palette&) const = default;
};

Palette ReadPalette(const std::string& path) {
    Palette p;
    GDALDatasetH d = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!d) return p;
    GDALRasterBandH band = GDALGetRasterBand(d, 1);
    if (GDALColorTableH table = GDALGetRasterColorTable(band))
        for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
            const GDALColorEntry* e = GDALGetColorEntry(table, i);
            p.entries.push_back({e->c1, e->c2, e->c3, e->c4});
        }
    for (char** n = GDALGetRasterCategoryNames(band); n && *n; ++n)
        p.names.emplace_back(*n);
    GDALClose(d);
    return p;
}

TEST(ConvertLibrary, ReturnsItsMessagesAndPrintsNothing) {
    TempDir dir;
    const std::string input = ValuesRaster(dir, "in.tif");
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> bands;
        cli::ConvertStatus status;
        const char* message;  // a part of the first message; null: none
        bool warning;
    } cases[] = {
        {"done", "out.asc", {}, cli::ConvertStatus::kDone, nullptr, false},
        {"usage", "out.png", {}, cli::ConvertStatus::kUsageError, "OUT must end in", false},
        {"data", "in.tif.d/out.tif", {}, cli::ConvertStatus::kDataFailure, "cannot write", false},
    };
    std::filesystem::create_directories(dir.File("in.tif.d/out.tif"));
    for (const Case& c : cases) {
        cli::ConvertRequest request;
        request.input = input;
        request.output = dir.File(c.output);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const cli::ConvertResult result = cli::Convert(request);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        if (!c.message) {
            EXPECT_TRUE(result.messages.empty()) << c.name;
            std::vector<std::string> written = result.written;
            std::sort(written.begin(), written.end());
            EXPECT_EQ(written, (std::vector<std::string>{request.output, dir.File("out.prj")}))
                << c.name;
            continue;
        }
        ASSERT_FALSE(result.messages.empty()) << c.name;
        EXPECT_NE(result.messages[0].text.find(c.message), std::string::npos)
            << c.name << ": " << result.messages[0].text;
        EXPECT_EQ(result.messages[0].warning, c.warning) << c.name;
        EXPECT_TRUE(result.written.empty()) << c.name;
    }
}

// One reading of the file's facts by the program, and one by the engine
// (or, for GDAL's copy, the fresh reading the copy is compared with); the
// read-backs of the staged output are left out of the count.
TEST(ConvertLibrary, OpensTheSourceAtMostTwice) {
    if (kSanitized) GTEST_SKIP() << "a preloaded counter does not mix with the sanitizers";
    TempDir dir;
    const std::string input = ValuesRaster(dir, "in.tif");
    const std::string bands = dir.File("rgb.tif");
    {
        RasterFixture fixture;
        fixture.width = 2;
        fixture.height = 1;
        fixture.values = {1, 2};
        WriteRaster(dir.File("one.tif"), fixture);
        GDALDatasetH one = GDALOpen(dir.File("one.tif").c_str(), GA_ReadOnly);
        const char* args[] = {"-b", "1", "-b", "1", "-b", "1", nullptr};
        GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
        GDALClose(GDALTranslate(bands.c_str(), one, options, nullptr));
        GDALTranslateOptionsFree(options);
        GDALClose(one);
    }
    struct Case {
        const char* output;
        std::vector<std::string> flags;
        std::string source;
    } cases[] = {
        {"out.tif", {}, input},
        {"out.rlg", {}, input},
        {"out.asc", {}, input},
        {"out.flt", {}, input},
        {"stream.tif", {"--stream"}, input},
        {"copy.envi", {"-of", "ENVI"}, input},
        {"two.tif", {"-b", "3", "-b", "1"}, bands},
        {"first.asc", {"-b", "1"}, bands},
        {"second.flt", {"--band", "2"}, bands},
        {"third.tif", {"--band", "3", "--stream"}, bands},
    };
    int run = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", c.source, dir.File(c.output)};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CountedRun counted = RunCountingGdalOpenings(
            TESSELLA_CLI_PATH, args, dir.File("openings" + std::to_string(run++) + ".log"));
        ASSERT_EQ(counted.result.exitCode, 0) << c.output << ": " << counted.result.err;
        // Every raster opening but a read-back of the staged output reads
        // the source (a band's VRT included).
        int ofSource = 0;
        std::string seen;
        for (const GdalOpening& opening : counted.openings) {
            seen += "\n  " + opening.path;
            ofSource += opening.IsRaster() && opening.path.find(".tessella-") == std::string::npos;
        }
        EXPECT_GE(ofSource, 1) << c.output << seen;
        EXPECT_LE(ofSource, 2) << c.output << seen;
    }
}

// GTiff cannot hold a colour table on Int16 cells: GDAL says so as a
// failure, yet keeps the table in the .aux.xml, as gdal_translate leaves it.
TEST(ConvertLibrary, AnInt16ClassRasterKeepsItsColoursAndNamesBesideTheTiff) {
    TempDir dir;
    const std::string input = EnviClassRaster(dir);
    const Palette source = ReadPalette(input);
    ASSERT_EQ(source.names.size(), 4u);
    ASSERT_GE(source.entries.size(), 4u);
    const std::string output = dir.File("out.tif");
    const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, {"convert", input, output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::exists(output + ".aux.xml"));
    EXPECT_EQ(ReadPalette(output), source);
    GDALDatasetH copy = GDALOpen(output.c_str(), GA_ReadOnly);
    ASSERT_TRUE(copy);
    EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(copy, 1)), GDT_Int16);
    GDALClose(copy);
}

// GDAL names the file it writes in its messages: the user's OUT, never the
// private folder the set is staged in.
TEST(ConvertLibrary, MessagesNameOutNotTheStagedFiles) {
    TempDir dir;
    const std::string input = ValuesRaster(dir, "in.tif");
    const std::string output = dir.File("out.tif");
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-co", "TILED=YES", "-co", "BLOCKXSIZE=8"},
          std::vector<std::string>{"-co", "PHOTOMETRIC=YCBCR"}}) {
        std::vector<std::string> args = {"convert", input, output};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, args);
        EXPECT_EQ(run.exitCode, 1) << options.back();
        // Once as the program names it, once in GDAL's own words.
        const std::size_t first = run.err.find(output + ": ");
        ASSERT_NE(first, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(output + ": ", first + 1), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".tessella-"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("/new/"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A system with a prime meridian other than Greenwich (NTF Paris) and a
// compound one (horizontal and vertical) read back as the source's from
// GDAL's copy and from the engine's streamed GeoTIFF.
TEST(ConvertLibrary, ParisAndCompoundSystemsReadBackAsTheSources) {
    TempDir dir;
    for (const char* code : {"EPSG:27563", "EPSG:7405"}) {
        OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRSetFromUserInput(system, code), OGRERR_NONE) << code;
        char* wkt = nullptr;
        OSRExportToWkt(system, &wkt);
        RasterFixture fixture;
        fixture.width = 2;
        fixture.height = 2;
        fixture.values = {1, 2, 3, 4};
        fixture.geoTransform = std::vector<double>{600000, 100, 0, 200000, 0, -100};
        fixture.projectionWkt = wkt;
        CPLFree(wkt);
        const std::string input = WriteRaster(dir.File("in.tif"), fixture);
        for (const char* flag : {"", "--stream"}) {
            const std::string output = dir.File(std::string("out") + flag + ".tif");
            std::vector<std::string> args = {"convert", input, output};
            if (*flag) args.push_back(flag);
            const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, args);
            ASSERT_EQ(run.exitCode, 0) << code << " " << flag << ": " << run.err;
            GDALDatasetH copy = GDALOpen(output.c_str(), GA_ReadOnly);
            ASSERT_TRUE(copy);
            OGRSpatialReferenceH read = GDALGetSpatialRef(copy);
            EXPECT_TRUE(read && OSRIsSame(read, system)) << code << " " << flag;
            GDALClose(copy);
        }
        OSRDestroySpatialReference(system);
    }
}

}  // namespace
}  // namespace tessella::test
