// `tessella info` agrees with GDAL's own tools on the same file.
#include <gtest/gtest.h>

#include <gdal.h>
#include <gdal_rat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "maps/class_names.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella {
namespace {

using nlohmann::json;

// Runs the command-line program on small rasters written to a temporary folder and holds its text
// and JSON against GDAL's view of the same file, taken from gdalinfo, gdallocationinfo or the GDAL
// library. WriteBands makes most of the files, InfoJson runs a command and parses its output, and
// GdalinfoStats supplies the reference figures. One test calls the class-name reader directly on
// an open band. Files must be closed before a program is started on them, and the GDAL tools are
// expected in /usr/bin.
double Field(const std::string& text, const std::string& pattern) {
    std::smatch match;
    // NaN stands for text that was not found. EXPECT_NEAR fails on NaN even when both sides are
    // NaN, so a missing line cannot pass as agreement.
    if (!std::regex_search(text, match, std::regex(pattern))) return NAN;
    // The number is the first capture group, so a pattern must have one; stod throws if the group
    // does not start with a number.
    return std::stod(match[1]);
}

TEST(CliInfo, MinimumAndMaximumMatchGdalinfo) {
    test::TempDir dir;
    test::RasterFixture fixture;
    fixture.width = 40;
    fixture.height = 30;
    fixture.noData = -32768;
    // Every 37th cell, the first included, is missing. The others are quarter steps between 100
    // and 1100, which Float32 holds exactly: i = 1 gives 7919 % 4001 = 3918, so 1079.5.
    for (int i = 0; i < 40 * 30; ++i)
        fixture.values.push_back(i % 37 == 0 ? -32768.0 : 100.0 + 0.25 * ((i * 7919) % 4001));
    fixture.geoTransform = std::vector<double>{1000, 10, 0, 5000, 0, -10};
    fixture.projectionWkt = test::UtmWkt(31);
    const std::string path = test::WriteRaster(dir.File("dem.tif"), fixture);

    const auto ours = test::RunProgram(TESSELLA_CLI_PATH, {"info", path});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const auto gdal = test::RunProgram("/usr/bin/gdalinfo", {"-mm", path});
    ASSERT_EQ(gdal.exitCode, 0) << gdal.err;
    // The class has no comma, so the match stops between the two numbers gdalinfo prints as
    // "min,max". The maximum is found by first stepping over the minimum and the comma.
    const std::string number = R"(([-+0-9.eE]+))";
    const double gdalMin = Field(gdal.out, "Computed Min/Max=" + number);
    const double gdalMax = Field(gdal.out, "Computed Min/Max=[-+0-9.eE]+," + number);
    // The tolerance is half a unit of the third decimal, the precision of gdalinfo's output.
    EXPECT_NEAR(Field(ours.out, "minimum: +" + number), gdalMin, 5e-4);
    EXPECT_NEAR(Field(ours.out, "maximum: +" + number), gdalMax, 5e-4);
    EXPECT_NE(ours.out.find("40 x 30"), std::string::npos);
    EXPECT_NE(ours.out.find("UTM zone 31N"), std::string::npos);
    // Northern UTM zones have the codes 32600 plus the zone: 31 gives 32631.
    EXPECT_NE(ours.out.find("EPSG:32631"), std::string::npos) << ours.out;
}

TEST(CliInfo, UnreadablePathFailsClearly) {
    test::TempDir dir;
    const auto run = test::RunProgram(TESSELLA_CLI_PATH, {"info", dir.File("none.tif")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("cannot open " + dir.File("none.tif") + " as a raster layer"),
              std::string::npos)
        << run.err;
}

// One band of a raster the tests write through GDAL.
struct BandSpec {
    GDALDataType type = GDT_Float32;
    // Called once for each cell with the column and row, both from 0.
    std::function<double(int x, int y)> value;
    // When empty, the band declares no no-data value at all.
    std::optional<double> noData;
    std::string description;
};

// Expected figures further down rest on this size: 96 cells in all, and 32 for each code that
// fills a third of the 12 columns. Changing it means working them out again.
constexpr int kWidth = 12;
constexpr int kHeight = 8;

// A GeoTIFF of kWidth x kHeight with the given bands; `before` may add what
// the file says of itself (an attribute table, a mask) before it is closed.
std::string WriteBands(const std::string& path, const std::vector<BandSpec>& bands,
                       bool georeferenced = true,
                       const std::function<void(GDALDatasetH)>& before = {}) {
    GDALAllRegister();
    // The dataset is created with one cell type, taken from the first band, so `bands` must not be
    // empty and the types of later bands have no effect.
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      static_cast<int>(bands.size()), bands.front().type, nullptr);
    if (!dataset) throw std::runtime_error("cannot create " + path);
    if (georeferenced) {
        double transform[6] = {500000, 30, 0, 4600000, 0, -30};
        GDALSetGeoTransform(dataset, transform);
    }
    for (std::size_t b = 0; b < bands.size(); ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, static_cast<int>(b) + 1);
        std::vector<double> values;
        // Rows form the outer loop because GDALRasterIO reads the buffer row by row; swapping the
        // loops would scramble the picture.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                values.push_back(bands[b].value(x, y));
        if (bands[b].noData) GDALSetRasterNoDataValue(band, *bands[b].noData);
        if (!bands[b].description.empty()) GDALSetDescription(band, bands[b].description.c_str());
        // The buffer is Float64 whatever the band's type; GDAL converts the values, so a test must
        // choose ones that the type can hold.
        if (GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, values.data(), kWidth, kHeight,
                         GDT_Float64, 0, 0) != CE_None)
            throw std::runtime_error("cannot write " + path);
    }
    // Runs after the cells are written and while the dataset is still open, so band handles are
    // valid inside the callback.
    if (before) before(dataset);
    // Closing flushes the file to disk; the programs started later read it from there.
    GDALClose(dataset);
    return path;
}

json InfoJson(const std::vector<std::string>& args) {
    const auto run = test::RunProgram(TESSELLA_CLI_PATH, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The check above does not stop the test, so a failed run returns a null value rather than
    // throwing on output that is not JSON.
    return run.exitCode == 0 ? json::parse(run.out) : json();
}

json GdalinfoStats(const std::string& path) {
    // With -stats GDAL also stores the figures in an .aux.xml beside the raster. Left there, it
    // would be read together with the file by whatever opens it next.
    const auto run = test::RunProgram("/usr/bin/gdalinfo", {"-json", "-stats", path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::remove((path + ".aux.xml").c_str());  // the next reader sees the file alone
    return json::parse(run.out);
}

// Three bands of three types, as a multispectral file has them: info names
// every band as gdalinfo does, and gives the figures of each with
// --all-bands, both from the engine's openings and (stats) window by window.
TEST(CliInfo, EveryBandIsDescribedAndMeasuredAsGdalinfoDoes) {
    test::TempDir dir;
    // In the second band the diagonal takes the no-data value in 8 cells, and 0.25 * x * y gives 7
    // at (4, 7) and (7, 4) as well, so 86 of 96 cells are valid. The first band runs from 100.5 to
    // 251.5 and never meets 7.
    const std::string path = WriteBands(
        dir.File("three.tif"),
        {{GDT_Float32, [](int x, int y) { return 100.5 + x + 20 * y; }, 7.0, "red"},
         {GDT_Float32, [](int x, int y) { return x == y ? 7.0 : 0.25 * (x * y); }, 7.0, "nir"},
         {GDT_Float32, [](int x, int) { return -3.0 * x; }, 7.0, "swir"}});
    const json gdal = GdalinfoStats(path);

    const json described = InfoJson({"info", path, "--json"});
    ASSERT_EQ(described["bands"].size(), 3u) << described.dump(1);
    for (int b = 0; b < 3; ++b) {
        const json& ours = described.at("bands").at(b);
        const json& theirs = gdal.at("bands").at(b);
        EXPECT_EQ(ours.at("band"), b + 1);
        EXPECT_EQ(ours.at("dataType"), theirs.at("type")) << b;
        EXPECT_EQ(ours.at("description"), theirs.at("description")) << b;
        // JSON numbers compare by value, so 7 and 7.0 are equal however each program writes them.
        EXPECT_EQ(ours.at("noData"), theirs.at("noDataValue")) << b;
        EXPECT_EQ(ours.at("colourInterpretation"), theirs.at("colorInterpretation")) << b;
    }
    const auto text = test::RunProgram(TESSELLA_CLI_PATH, {"info", path});
    EXPECT_NE(text.out.find("band 2: Float32, no-data 7, Undefined, mask NODATA, \"nir\""),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("band 3: Float32, no-data 7, Undefined, mask NODATA, \"swir\""),
              std::string::npos)
        << text.out;

    for (const char* command : {"info", "stats"}) {
        const json all = InfoJson({command, path, "--all-bands", "--json"});
        ASSERT_EQ(all["bands"].size(), 3u) << command;
        for (int b = 0; b < 3; ++b) {
            const json& figures = all["bands"][b]["figures"];
            const json& theirs = gdal["bands"][b];
            const std::string where = std::string(command) + ", band " + std::to_string(b + 1);
            ASSERT_TRUE(figures.is_object()) << where << "\n" << all.dump(1);
            // Exact comparison works because the extremes are multiples of 0.25, which three
            // decimals show in full, such as 19.25 for 0.25 * 11 * 7. The mean has no such
            // guarantee and gets a tolerance.
            EXPECT_EQ(figures["minimum"].get<double>(), theirs["minimum"].get<double>()) << where;
            EXPECT_EQ(figures["maximum"].get<double>(), theirs["maximum"].get<double>()) << where;
            EXPECT_NEAR(figures["mean"].get<double>(), theirs["mean"].get<double>(),
                        1e-3)  // gdalinfo gives 3 decimals
                << where;
        }
        const auto lines = test::RunProgram(TESSELLA_CLI_PATH, {command, path, "--all-bands"});
        EXPECT_NE(lines.out.find("figures of every band"), std::string::npos) << lines.out;
        // The third band is -3 * x, whole numbers from 0 down to -3 * 11 = -33, with no cell equal
        // to 7, so all 96 are valid.
        EXPECT_NE(lines.out.find("  band 3:\n  whole numbers: yes\n  valid cells:   96\n"
                                 "  minimum:       -33\n"),
                  std::string::npos)
            << command << "\n"
            << lines.out;
        EXPECT_EQ(lines.err, "") << "every band is read: nothing to warn of";
        // Asking for all bands and for one band contradict each other, and the command must refuse
        // with exit code 2.
        EXPECT_EQ(test::RunProgram(TESSELLA_CLI_PATH, {command, path, "--all-bands", "--band", "2"})
                      .exitCode,
                  2);
    }
}

// A land-cover file names its classes in a raster attribute table: info
// lists the names, and a query gives the class with its code.
TEST(CliInfo, AttributeTableNamesTheClasses) {
    test::TempDir dir;
    const std::string path = WriteBands(
        dir.File("lc.tif"), {{GDT_Byte, [](int x, int) { return 10 * (1 + x % 3); }, 0.0, ""}},
        true, [](GDALDatasetH dataset) {
            GDALRasterAttributeTableH table = GDALCreateRasterAttributeTable();
            // The order of creation fixes the column numbers used below: 0 holds the code, 1 the
            // name.
            GDALRATCreateColumn(table, "Value", GFT_Integer, GFU_MinMax);
            GDALRATCreateColumn(table, "Class_Name", GFT_String, GFU_Name);
            const char* names[] = {"Tree cover", "Shrubland", "Grassland"};
            for (int i = 0; i < 3; ++i) {
                GDALRATSetValueAsInt(table, i, 0, 10 * (i + 1));
                GDALRATSetValueAsString(table, i, 1, names[i]);
            }
            GDALSetDefaultRAT(GDALGetRasterBand(dataset, 1), table);
            // The band has been given the table, but this handle still belongs to the caller and
            // must be freed here.
            GDALDestroyRasterAttributeTable(table);
        });
    const auto text = test::RunProgram(TESSELLA_CLI_PATH, {"info", path});
    EXPECT_NE(text.out.find("attribute table: 3 rows, columns Value, Class_Name"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("     20: Shrubland\n"), std::string::npos) << text.out;
    const json j = InfoJson({"info", path, "--json"});
    EXPECT_EQ(j["classNames"], json::parse(R"([{"code":10,"name":"Tree cover"},
        {"code":20,"name":"Shrubland"},{"code":30,"name":"Grassland"}])"));
    // The list at the top level is that of the first band, so both places must agree.
    EXPECT_EQ(j["bands"][0]["classNames"], j["classNames"]);
    EXPECT_EQ(j["attributeTable"]["rows"], 3);
    // The classes counted carry their names: 4 columns of each in 12.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", path, "--classified"},
          std::vector<std::string>{"stats", path, "--classified"},
          std::vector<std::string>{"info", path, "--categories"}}) {
        const auto counted = test::RunProgram(TESSELLA_CLI_PATH, args);
        // Code 20 fills columns 1, 4, 7 and 10 over 8 rows, which makes 32 cells.
        EXPECT_NE(counted.out.find("     20  32 cells  Shrubland\n"), std::string::npos)
            << args[0] << " " << args[2] << "\n"
            << counted.out;
    }
    const json classes = InfoJson({"stats", path, "--classified", "--json"})["classes"];
    EXPECT_EQ(classes[2], json::parse(R"({"code":30,"cells":32,"name":"Grassland"})"));

    const auto query =
        test::RunProgram(TESSELLA_CLI_PATH, {"query", path, "--cell", "2", "0", "--json"});
    ASSERT_EQ(query.exitCode, 0) << query.err;
    // Column 2 holds 10 * (1 + 2 % 3) = 30.
    EXPECT_EQ(json::parse(query.out)["class"], 30) << query.out;
}

// The codes an attribute table names, however it gives them: a value
// column, minimum and maximum columns, linear binning, or the row itself.
TEST(CliInfo, ClassNamesFollowEveryLayoutOfTheAttributeTable) {
    const struct {
        const char* name;
        GDALRATFieldUsage valueUsage;  // GFU_Generic: no value column
        bool linear;
        // The code expected for each row. With linear binning, row r stands for 5 + 2 * r, giving
        // 5, 7 and 9; with neither a value column nor binning, the row number itself is the code.
        std::vector<long long> codes;
    } cases[] = {
        {"value column", GFU_MinMax, false, {10, 20, 30}},
        {"minimum column", GFU_Min, false, {10, 20, 30}},
        {"linear binning", GFU_Generic, true, {5, 7, 9}},
        {"row numbers", GFU_Generic, false, {0, 1, 2}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // The cells hold 1 throughout: the names must come from the table, not from the values
        // present.
        const std::string path = WriteBands(dir.File(std::string(c.name) + ".tif"),
                                            {{GDT_Byte, [](int, int) { return 1; }, {}, ""}});
        GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALRasterAttributeTableH table = GDALCreateRasterAttributeTable();
        GDALRATCreateColumn(table, "Label", GFT_String, GFU_Name);
        // The value column is number 1 only when it is created, so the loop below writes to it
        // under the same condition.
        if (c.valueUsage != GFU_Generic) GDALRATCreateColumn(table, "V", GFT_Integer, c.valueUsage);
        if (c.linear) GDALRATSetLinearBinning(table, 5, 2);
        for (int row = 0; row < 3; ++row) {
            // Row 1 gets an empty name. The temporary string lives until the call ends, so its
            // c_str() is still valid inside it.
            GDALRATSetValueAsString(table, row, 0,
                                    row == 1 ? "" : ("class " + std::to_string(row)).c_str());
            if (c.valueUsage != GFU_Generic) GDALRATSetValueAsInt(table, row, 1, 10 * (row + 1));
        }
        GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
        GDALSetDefaultRAT(band, table);
        GDALDestroyRasterAttributeTable(table);
        // Names are read before the dataset is closed, because closing it makes the band handle
        // invalid.
        const std::vector<maps::ClassName> names = maps::ReadClassNames(band);
        GDALClose(dataset);
        // The row without a name is left out.
        ASSERT_EQ(names.size(), 2u) << c.name;
        EXPECT_EQ(names[0].code, c.codes[0]) << c.name;
        EXPECT_EQ(names[0].name, "class 0") << c.name;
        // The second name returned belongs to row 2: leaving out the unnamed row must not shift
        // the codes of those after it.
        EXPECT_EQ(names[1].code, c.codes[2]) << c.name;
        EXPECT_EQ(names[1].name, "class 2") << c.name;
    }
}

// A satellite scene with a mask of its own (the earth's disc) and no-data 0,
// as image_geos has them: GDAL's mask band is the file's mask alone, so a 0
// inside the disc is a cell. info counts what that mask counts, and query
// reads such a cell as gdallocationinfo does.
TEST(CliInfo, AFileMaskBesideNoDataZeroCountsAsGdalsMaskBand) {
    test::TempDir dir;
    // A disc of radius 4 around column 6, row 4. Its lowest point would fall on row 8, outside the
    // raster, so 48 of the 96 cells are inside.
    const auto disc = [](int x, int y) { return (x - 6) * (x - 6) + (y - 4) * (y - 4) <= 16; };
    const std::string path = WriteBands(
        dir.File("image_geos.tif"),
        {{GDT_Byte, [](int x, int y) { return (x + y) % 4 == 0 ? 0 : x + 10 * y; }, 0.0, ""}}, true,
        [&](GDALDatasetH dataset) {
            GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
            // A failed assertion here leaves only the callback; WriteBands still goes on to close
            // the file.
            ASSERT_EQ(GDALCreateMaskBand(band, GMF_PER_DATASET), CE_None);
            std::vector<uint8_t> mask;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    mask.push_back(disc(x, y) ? 255 : 0);
            ASSERT_EQ(GDALRasterIO(GDALGetMaskBand(band), GF_Write, 0, 0, kWidth, kHeight,
                                   mask.data(), kWidth, kHeight, GDT_Byte, 0, 0),
                      CE_None);
        });
    // Opened again so that the mask is judged as it was saved, the way the programs will meet it.
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    // The flags must name the file's mask alone. A mask derived from no-data would carry
    // GMF_NODATA and drop the zeros inside the disc, and the counts below would then test
    // something else.
    ASSERT_EQ(GDALGetMaskFlags(band), GMF_PER_DATASET);
    std::vector<uint8_t> mask(kWidth * kHeight);
    ASSERT_EQ(GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, 0, kWidth, kHeight, mask.data(),
                           kWidth, kHeight, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(dataset);
    long long gdalValid = 0;
    // In a mask band, zero means missing and anything else counts as valid.
    for (uint8_t m : mask)
        gdalValid += m != 0;

    for (const char* command : {"info", "stats"}) {
        const json j = InfoJson({command, path, "--json"});
        EXPECT_EQ(j["validCells"], gdalValid) << command;
        EXPECT_EQ(j["minimum"], 0) << command << ": a 0 inside the disc is a cell";
        EXPECT_EQ(j["noData"], 0) << command << ": the file's declared value is still shown";
    }
    // Column 6, row 2 lies inside the disc and holds 0.
    const auto ours =
        test::RunProgram(TESSELLA_CLI_PATH, {"query", path, "--cell", "6", "2", "--valonly"});
    // gdallocationinfo takes column and row in the same order as --cell. At (6, 2) the sum is 8, a
    // multiple of 4, so the stored value is 0.
    const auto gdal = test::RunProgram("/usr/bin/gdallocationinfo", {"-valonly", path, "6", "2"});
    EXPECT_EQ(ours.out, "0\n") << ours.err;
    EXPECT_EQ(gdal.out, "0\n");
}

// The small faults: a raster without a geotransform says so instead of
// printing the engine's cell numbering as one, and a band without a valid
// cell has no range (not 0 to 0), in info and stats, text and JSON.
TEST(CliInfo, NoGeotransformAndNoValidCellAreSaidSo) {
    test::TempDir dir;
    // Passing false leaves out the geotransform, so the file has no position on the ground.
    const std::string plain =
        WriteBands(dir.File("plain.tif"),
                   {{GDT_Float32, [](int x, int) { return x; }, std::nullopt, ""}}, false);
    const auto text = test::RunProgram(TESSELLA_CLI_PATH, {"info", plain});
    EXPECT_NE(text.out.find("geotransform:  none"), std::string::npos) << text.out;
    EXPECT_TRUE(InfoJson({"info", plain, "--json"})["geoTransform"].is_null());

    // Each cell equals the declared no-data value of -1, so none of the 96 is valid.
    const std::string empty =
        WriteBands(dir.File("empty.tif"), {{GDT_Int16, [](int, int) { return -1; }, -1.0, ""}});
    for (const char* command : {"info", "stats"}) {
        const auto lines = test::RunProgram(TESSELLA_CLI_PATH, {command, empty});
        // A raster without valid cells is still a readable file, so both commands must succeed and
        // report it.
        ASSERT_EQ(lines.exitCode, 0) << command << ": " << lines.err;
        EXPECT_NE(lines.out.find("valid cells:   0\n  minimum:       none (no valid cell)\n"
                                 "  maximum:       none (no valid cell)\n"),
                  std::string::npos)
            << command << "\n"
            << lines.out;
        const json j = InfoJson({command, empty, "--json"});
        EXPECT_EQ(j["validCells"], 0) << command;
        // JSON gives null here, so a reader can tell an empty band from one whose cells are all 0.
        EXPECT_TRUE(j["minimum"].is_null()) << command;
        EXPECT_TRUE(j["maximum"].is_null()) << command;
    }
}

}  // namespace
}  // namespace tessella
