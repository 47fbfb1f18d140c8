// The rasters the commands read: a band chosen among several, containers of
// subdatasets, files without a raster, and a conversion that never harms its
// input nor leaves half a result.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"

namespace tessella::test {
namespace {

using nlohmann::json;

// Gives the program no input text; a test that has to feed standard input calls RunProgram itself
// with a third argument.
ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// The sides differ so that swapped rows and columns show up. Cell indices run row by row from 0 to
// 11, which keeps the bands of WriteThreeBands apart: 100 to 111, 200 to 211 and 300 to 311.
constexpr int kWidth = 4, kHeight = 3;

// Band b holds 100 b + the cell's index.
std::string WriteThreeBands(const std::string& path) {
    // Drivers must be registered before one is looked up by name; calling this again in a later
    // test does no harm.
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      3, GDT_Float32, nullptr);
    EXPECT_NE(dataset, nullptr);
    // The upper left corner is at (1000, 2000) and cells are 10 x 10, so the point (1005, 1995) is
    // the centre of cell 0 0.
    double transform[6] = {1000, 10, 0, 2000, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    for (int b = 1; b <= 3; ++b) {
        std::vector<float> values(kWidth * kHeight);
        for (int i = 0; i < kWidth * kHeight; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(100 * b + i);
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, kWidth, kHeight,
                               values.data(), kWidth, kHeight, GDT_Float32, 0, 0),
                  CE_None);
    }
    // Closing flushes the file, which must be complete before another process opens it.
    GDALClose(dataset);
    return path;
}

std::vector<float> FirstBand(const std::string& path) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    // gtest's ASSERT macros return without a value and so cannot be used in a function that
    // returns one; hence EXPECT and a return by hand. The empty result then fails the caller's
    // check of the size.
    EXPECT_NE(dataset, nullptr) << path;
    if (!dataset) return {};
    const int w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
    std::vector<float> values(static_cast<std::size_t>(w) * h);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, w, h, values.data(), w, h,
                           GDT_Float32, 0, 0),
              CE_None);
    GDALClose(dataset);
    return values;
}

// A directory iterator gives its entries in no set order, so they are sorted to let two listings
// be compared with ==. Folders are listed by name but not entered.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CliBand, EveryCommandReadsTheChosenBand) {
    TempDir dir;
    const std::string path = WriteThreeBands(dir.File("three.tif"));

    // Without --band the first band is read, and the warning about the others goes to stderr,
    // where it cannot spoil the JSON on stdout.
    const ProgramResult first = Tessella({"info", path, "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(json::parse(first.out)["minimum"], 100);
    EXPECT_NE(first.err.find("has 3 bands; only band 1 is read"), std::string::npos) << first.err;

    const ProgramResult second = Tessella({"info", path, "--band", "2", "--json"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const json j = json::parse(second.out);
    EXPECT_EQ(j["band"], 2);
    EXPECT_EQ(j["bandCount"], 3);
    EXPECT_EQ(j["minimum"], 200);
    // 200 + 4 * 3 - 1 = 211, the last cell of band 2.
    EXPECT_EQ(j["maximum"], 200 + kWidth * kHeight - 1);
    EXPECT_EQ(j["geoTransform"][0], 1000);
    EXPECT_EQ(second.err, "") << "a chosen band needs no warning";

    // --cell takes the column first: column 1, row 2 is index 2 * 4 + 1 = 9, so band 3 gives 309.
    // Swapped, the cell would be column 2, row 1 with 306.
    const ProgramResult cell =
        Tessella({"query", path, "--band", "3", "--cell", "1", "2", "--valonly"});
    ASSERT_EQ(cell.exitCode, 0) << cell.err;
    EXPECT_EQ(cell.out, std::to_string(300 + 2 * kWidth + 1) + "\n");

    const std::string out = dir.File("second.tif");
    const ProgramResult convert = Tessella({"convert", path, out, "--band", "2"});
    ASSERT_EQ(convert.exitCode, 0) << convert.err;
    // The chosen band is read back as band 1 of the output, with the values of band 2 in their old
    // order.
    const std::vector<float> values = FirstBand(out);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (int i = 0; i < kWidth * kHeight; ++i)
        EXPECT_EQ(values[static_cast<std::size_t>(i)], 200 + i);

    for (const char* command : {"info", "convert"}) {
        std::vector<std::string> args = {command, path};
        if (std::string(command) == "convert") args.push_back(dir.File("x.tif"));
        // A band beyond the last counts as a mistake in the command line, exit code 2, although
        // the program has to open the file to find it out.
        args.insert(args.end(), {"--band", "4"});
        const ProgramResult beyond = Tessella(args);
        EXPECT_EQ(beyond.exitCode, 2) << command;
        EXPECT_NE(beyond.err.find("band 4 is out of range"), std::string::npos) << beyond.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.tif")));
}

// A netCDF file of two variables, written through GDAL's multidimensional
// interface.
std::string WriteTwoVariables(const std::string& path) {
    // An empty path tells the caller that the file could not be made, and
    // AContainerListsItsSubdatasetsWithThePathToOpenEach then skips.
    GDALDriverH driver = GDALGetDriverByName("netCDF");
    if (!driver) return "";
    GDALDatasetH dataset = GDALCreateMultiDimensional(driver, path.c_str(), nullptr, nullptr);
    if (!dataset) return "";
    GDALGroupH root = GDALDatasetGetRootGroup(dataset);
    // The slowest dimension comes first, y before x, and count below must follow the same order
    // for the buffer to be read row by row.
    GDALDimensionH dims[2] = {
        GDALGroupCreateDimension(root, "y", nullptr, nullptr, kHeight, nullptr),
        GDALGroupCreateDimension(root, "x", nullptr, nullptr, kWidth, nullptr)};
    GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float32);
    const char* names[] = {"height", "depth"};
    for (int v = 0; v < 2; ++v) {
        GDALMDArrayH array = GDALGroupCreateMDArray(root, names[v], 2, dims, type, nullptr);
        // Each variable holds a single value, height 10 and depth 20, so the minimum alone tells
        // which one was opened.
        std::vector<float> values(kWidth * kHeight, static_cast<float>(10 * (v + 1)));
        const GUInt64 start[2] = {0, 0};
        const size_t count[2] = {kHeight, kWidth};
        EXPECT_TRUE(GDALMDArrayWrite(array, start, count, nullptr, nullptr, type, values.data(),
                                     nullptr, 0));
        GDALMDArrayRelease(array);
    }
    // The type and the dimensions serve both arrays, so they are released only after the loop, and
    // the dataset is closed last to finish the file.
    GDALExtendedDataTypeRelease(type);
    GDALDimensionRelease(dims[0]);
    GDALDimensionRelease(dims[1]);
    GDALGroupRelease(root);
    GDALClose(dataset);
    return path;
}

// A masked band of a file read by query and stats is the engine's band
// opening: band 2 of an RGBA file, whose alpha band marks cells missing.
TEST(CliBand, QueryAndStatsOfAMaskedBandAreTheBandOpenings) {
    TempDir dir;
    const std::string path = dir.File("rgba.tif");
    GDALAllRegister();
    // The options make the fourth band an alpha band; the list must end with a null pointer.
    const char* options[] = {"PHOTOMETRIC=RGB", "ALPHA=YES", nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      4, GDT_Byte, const_cast<char**>(options));
    ASSERT_NE(dataset, nullptr);
    for (int b = 1; b <= 4; ++b) {
        std::vector<uint8_t> values(kWidth * kHeight);
        // Alpha is 0 at indices 1, 4, 7 and 10 and 255 elsewhere, which masks 4 of the 12 cells.
        // Band 2 itself holds 20 + i, 20 to 31, also under the mask.
        for (int i = 0; i < kWidth * kHeight; ++i)
            values[static_cast<std::size_t>(i)] =
                static_cast<uint8_t>(b == 4 ? (i % 3 == 1 ? 0 : 255) : 10 * b + i);
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, kWidth, kHeight,
                               values.data(), kWidth, kHeight, GDT_Byte, 0, 0),
                  CE_None);
    }
    GDALClose(dataset);

    // The expected text comes from the library's own reading of the band, not from the bytes
    // written above, so the test holds the program to the library.
    Handle layer(OpenDataLayerBand(path.c_str(), 2));
    ASSERT_TRUE(layer) << GetLastFailure();
    std::string cells, expected;
    int valid = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column) {
            // One "column row" line for each cell, in the same order as the lines gathered in
            // expected: a missing cell adds "nan", any other its whole number.
            cells += std::to_string(column) + " " + std::to_string(row) + "\n";
            const float v = LayerGetPointDataXY(layer.get(), column, row);
            valid += !std::isnan(v);
            expected += std::isnan(v) ? "nan\n" : std::to_string(static_cast<int>(v)) + "\n";
        }
    // With no cell masked, or all of them, the comparison below could pass without the mask being
    // applied properly, so both kinds must occur.
    ASSERT_GT(valid, 0);
    ASSERT_LT(valid, kWidth * kHeight);  // the alpha band masks some cells
    // The "-" after --cell makes query read its cells from standard input, here all twelve in one
    // run.
    const ProgramResult query = RunProgram(
        TESSELLA_CLI_PATH, {"query", path, "--band", "2", "--cell", "-", "--valonly"}, cells);
    // A missing cell is a valid answer, so the "nan" lines leave the exit code at 0.
    ASSERT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, expected);
    const ProgramResult stats = Tessella({"stats", path, "--band", "2", "--json"});
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_EQ(json::parse(stats.out)["validCells"], valid);
}

TEST(CliSources, AContainerListsItsSubdatasetsWithThePathToOpenEach) {
    GDALAllRegister();
    TempDir dir;
    const std::string path = WriteTwoVariables(dir.File("two.nc"));
    if (path.empty()) GTEST_SKIP() << "GDAL here has no netCDF driver";

    const ProgramResult info = Tessella({"info", path, "--json"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const json list = json::parse(info.out)["subdatasets"];
    ASSERT_EQ(list.size(), 2u) << info.out;
    const ProgramResult text = Tessella({"info", path});
    EXPECT_NE(text.out.find("subdatasets:   2"), std::string::npos) << text.out;
    // Each listed path is handed back to info unchanged: it must work as an argument as it stands,
    // and the plain text must show the same path as the JSON.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string open = list[i]["path"];
        EXPECT_NE(text.out.find(open), std::string::npos) << text.out;
        const ProgramResult one = Tessella({"info", open, "--json"});
        ASSERT_EQ(one.exitCode, 0) << open << "\n" << one.err;
        // The value is chosen by the name within the path, so the order of the list does not
        // matter.
        const double expected = open.find("height") != std::string::npos ? 10 : 20;
        EXPECT_EQ(json::parse(one.out)["minimum"], expected) << open;
    }
    // What cannot describe a container refuses it and says what to open.
    const ProgramResult query = Tessella({"query", path, "--cell", "0", "0"});
    // The command line is well formed and the file is what cannot be answered from, hence 1 and
    // not 2.
    EXPECT_EQ(query.exitCode, 1);
    EXPECT_NE(query.err.find("open one of its subdatasets"), std::string::npos) << query.err;
    EXPECT_NE(query.err.find(list[0]["path"].get<std::string>()), std::string::npos);
}

TEST(CliSources, AFileWithoutARasterFailsClearly) {
    TempDir dir;
    const std::string vectors =
        WriteVector(dir.File("points.gpkg"), "GPKG", {{"points", {}, {}, {{"POINT (1 2)", {}}}}});
    std::vector<std::string> files = {vectors};
    // A netCDF container without any variable.
    if (GDALDriverH netcdf = GDALGetDriverByName("netCDF")) {
        const std::string empty = dir.File("empty.nc");
        GDALDatasetH dataset = GDALCreateMultiDimensional(netcdf, empty.c_str(), nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        GDALClose(dataset);
        files.push_back(empty);
    }
    for (const std::string& file : files) {
        for (const char* command : {"info", "query"}) {
            std::vector<std::string> args = {command, file};
            // query needs a point to get as far as the file: without one it would be refused as a
            // bad command line with exit code 2.
            if (std::string(command) == "query") args.insert(args.end(), {"1", "2"});
            const ProgramResult run = Tessella(args);
            EXPECT_EQ(run.exitCode, 1) << command << " " << file;
            EXPECT_NE(run.err.find("no raster band and no subdataset"), std::string::npos)
                << run.err;
        }
    }
}

TEST(CliSources, JsonSurvivesBytesThatAreNotUtf8) {
    TempDir dir;
    const std::string path = WriteThreeBands(dir.File("in.tif"));
    // The first line is the centre of cell 0 0, value 100. The second is no point and holds the
    // byte 0xFF, which never occurs in UTF-8 and which the JSON library by default refuses to
    // write out.
    const ProgramResult run =
        RunProgram(TESSELLA_CLI_PATH, {"query", path, "-", "--json"}, "1005 1995\nx\xff y\n");
    // One unreadable line makes the whole run fail, yet the answer to the line before it is still
    // printed.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Each answer is one JSON object on a line of its own, so the output is cut at the first
    // newline and the halves are parsed apart.
    const auto second = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(json::parse(run.out.substr(0, run.out.find('\n')))["value"], 100);
    EXPECT_EQ(json::parse(second)["line"], "x\xef\xbf\xbd y") << "U+FFFD in place of the byte";
}

TEST(CliConvert, NeverReplacesItsInput) {
    TempDir dir;
    const std::string path = WriteThreeBands(dir.File("in.tif"));
    const std::vector<uint8_t> before = ReadFile(path);
    // The second spelling reaches the same file through "./", so comparing the two arguments as
    // text would not catch it.
    for (const std::string& out : {path, dir.File("./in.tif")}) {
        const ProgramResult run = Tessella({"convert", path, out});
        EXPECT_EQ(run.exitCode, 2) << out;
        EXPECT_NE(run.err.find("never replaces its input"), std::string::npos) << run.err;
    }
    // An ENVI raster keeps its header in in.hdr; a float grid named in.flt
    // would write its own in.hdr over it.
    GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
    const char* envi[] = {nullptr};
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("ENVI"), dir.File("grid.img").c_str(),
                                       source, 0, const_cast<char**>(envi), nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    GDALClose(copy);
    GDALClose(source);
    // Taken after the ENVI copy is closed, when its header is complete on disk, and before the
    // conversion that must leave it alone.
    const std::vector<uint8_t> header = ReadFile(dir.File("grid.hdr"));
    const auto entries = Entries(dir.path());
    const ProgramResult clash = Tessella({"convert", dir.File("grid.img"), dir.File("grid.flt")});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_NE(clash.err.find("a file of the input"), std::string::npos) << clash.err;
    EXPECT_EQ(ReadFile(dir.File("grid.hdr")), header);
    // The same names as before: neither grid.flt nor a temporary file may remain.
    EXPECT_EQ(Entries(dir.path()), entries) << "nothing was written";
    EXPECT_EQ(ReadFile(path), before);
}

TEST(CliConvert, AFolderInTheWayStopsTheConversionBeforeAnyFileMoves) {
    TempDir dir;
    const std::string input = WriteThreeBands(dir.File("in.tif"));
    // OUT itself a folder, and a folder where the float grid's data goes
    // while its header would land on an earlier file.
    std::filesystem::create_directory(dir.File("out.tif"));
    std::filesystem::create_directory(dir.File("grid.flt"));
    // The header's place is free to be overwritten while the data's is not; a conversion that
    // moved the header first would lose this text and only then fail.
    WriteText(dir.File("grid.hdr"), "an earlier header");
    const auto entries = Entries(dir.path());
    for (const char* name : {"out.tif", "grid.flt"}) {
        const ProgramResult run = Tessella({"convert", input, dir.File(name)});
        // The arguments make sense and the state of the disk is in the way, so the code is 1,
        // unlike the 2 for an output that would replace the input.
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_NE(run.err.find("folder"), std::string::npos) << run.err;
    }
    const std::vector<uint8_t> header = ReadFile(dir.File("grid.hdr"));
    EXPECT_EQ(std::string(header.begin(), header.end()), "an earlier header");
    EXPECT_EQ(Entries(dir.path()), entries);
}

TEST(CliConvert, AFailedConversionLeavesNothingBehind) {
    // The input lives in a folder of its own, so that the listing of the small disk shows only
    // what the conversion left there.
    TempDir inputs;
    RasterFixture fixture;
    fixture.width = fixture.height = 200;
    // 40,000 cells with steps of 0.125, which binary floating point holds exactly; the last is
    // 4999.875.
    for (int i = 0; i < 200 * 200; ++i)
        fixture.values.push_back(0.125 * i);
    fixture.geoTransform = std::vector<double>{0, 1, 0, 200, 0, -1};
    fixture.projectionWkt = UtmWkt(31);
    const std::string input = WriteRaster(inputs.File("in.tif"), fixture);
    for (const char* name : {"out.asc", "out.flt", "out.tif", "out.rlg"}) {
        // A new disk for each format, filled before the program starts, so that one format's
        // leftovers cannot be blamed on the next.
        SmallDisk disk(16 * 1024);
        disk.Fill();
        const ProgramResult run = Tessella({"convert", input, disk.File(name)});
        // The message says which limit was in force, a small tmpfs or a cap on the file size, as
        // the two can fail at different points of a write.
        EXPECT_EQ(run.exitCode, 1) << name << (disk.mounted() ? " (tmpfs)" : " (file-size limit)");
        EXPECT_NE(run.err.find("cannot write " + disk.File(name)), std::string::npos) << run.err;
        // The folder must be empty: no output, no header beside it and no temporary file.
        EXPECT_EQ(Entries(disk.path()), std::vector<std::string>{}) << name;
    }
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

TEST(CliSources, AProjectionWithoutANameOfItsOwnIsStillNamed) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.values = {1, 2, 3, 4};
    // The corner equals x_0 and y_0 of the projection below, so the raster starts at the
    // projection's centre, 10 degrees east and 52 north.
    fixture.geoTransform = std::vector<double>{4321000, 10, 0, 3210000, 0, -10};
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromProj4(srs,
                                 "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 "
                                 "+y_0=3210000 +ellps=GRS80 +units=m"),
              OGRERR_NONE);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    // The string keeps its own copy, so the buffer that GDAL allocated can be freed right after;
    // it has to go through CPLFree.
    fixture.projectionWkt = wkt;
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    // Checks the premise: if the system had a real name, the program could print that and the test
    // would prove nothing.
    ASSERT_NE(fixture.projectionWkt.find("\"unknown\""), std::string::npos)
        << "PROJ parameters give a system named unknown";
    const std::string path = WriteRaster(dir.File("laea.tif"), fixture);
    const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, {"info", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // In place of "unknown" the text is put together from the projection method and the ellipsoid.
    EXPECT_NE(run.out.find("projection:    unnamed Lambert Azimuthal Equal Area on GRS 1980"),
              std::string::npos)
        << run.out;
}

TEST(CliDemo, AFailedDemoRemovesWhatItWrote) {
    TempDir dir;
    // The class raster cannot be written where a folder holds its name; the
    // elevation before it was.
    std::filesystem::create_directory(dir.File("classes.tif"));
    // Stands for a file that was in the folder before; the clean-up may remove only what this run
    // wrote.
    WriteText(dir.File("mine.txt"), "the user's");
    const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, {"demo", dir.path().string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot create"), std::string::npos) << run.err;
    // Both entries were there before the run, so the elevation raster written first must be gone
    // again. The parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"classes.tif", "mine.txt"}));
}

}  // namespace
}  // namespace tessella::test
