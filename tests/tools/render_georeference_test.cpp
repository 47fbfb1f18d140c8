// Pictures put back on the map: a world file and an .aux.xml beside a PNG,
// JPEG or WEBP, and an RGBA GeoTIFF in the raster's system.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Renders rasters with the tessella program and checks that the results can be placed on the map.
// GDAL reopens the pictures with their side files and the geotransform, coordinate system and band
// count are compared with the raster's, scaled to the picture's width; a world file is also read
// as plain numbers to check the order of its lines. Two further tests cover when side files must
// be absent: a raster without a geotransform, and a render that fails. A UTM raster is written
// anew before each test.
ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// The defaults are what a file that cannot be opened returns, so callers test opened and
// georeferenced before they trust the numbers.
struct ReadBack {
    bool opened = false, georeferenced = false;
    std::array<double, 6> transform{};
    std::string wkt;
    int bands = 0, width = 0;
};

// As a GIS reads it: side files included.
ReadBack Georeference(const std::string& path) {
    GDALAllRegister();
    // GDAL reads .aux.xml files through this setting. The thread's own value overrides the
    // process-wide one, so the side file is seen whatever is set elsewhere; it has to be set
    // before GDALOpen.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "YES");
    ReadBack back;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (dataset) {
        back.opened = true;
        // The return code decides, not the numbers: GDAL fills in a default transform even when
        // the file has none.
        back.georeferenced = GDALGetGeoTransform(dataset, back.transform.data()) == CE_None;
        // The string belongs to the dataset, so it is copied before GDALClose frees it.
        back.wkt = GDALGetProjectionRef(dataset);
        back.bands = GDALGetRasterCount(dataset);
        back.width = GDALGetRasterXSize(dataset);
        GDALClose(dataset);
    }
    // A null value removes the thread's override, so later GDAL calls see the general setting
    // again.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    return back;
}

class RenderGeoreference : public ::testing::Test {
  protected:
    TempDir dir;
    std::string raster;
    void SetUp() override {
        RasterFixture dem;
        dem.width = 60;
        dem.height = 40;
        dem.geoTransform = std::vector<double>{500000, 30, 0, 4000000, 0, -30};
        dem.projectionWkt = UtmWkt(33);
        // Each value is column plus row, from 0 at the top left to 98 at the bottom right, so
        // those two corners hold the extremes.
        for (int i = 0; i < 2400; ++i)
            dem.values.push_back(i % 60 + i / 60);
        raster = WriteRaster(dir.File("dem.tif"), dem);
    }
};

TEST_F(RenderGeoreference, PicturesOpenWhereTheRasterLies) {
    struct Case {
        std::string output;
        std::vector<std::string> options;
        std::vector<std::string> sideFiles;
        // The raster is 60 cells of 30 m wide, so the pixel size is 1800 / width: 60 for 30
        // pixels, 150 for 12, 120 for 15. These widths also give whole heights (20, 8 and 10
        // rows), so the vertical size is the same.
        double cell;  // the picture's pixel size
        int bands;
    };
    const Case cases[] = {
        {"map.png", {"--world-file"}, {"map.pgw", "map.png.aux.xml"}, 30, 1},
        {"map.jpg", {"--world-file", "--width", "30"}, {"map.jgw", "map.jpg.aux.xml"}, 60, 1},
        {"map.webp", {"--world-file", "--width", "12"}, {"map.wpw", "map.webp.aux.xml"}, 150, 3},
        {"map.tif", {"--ramp", "terrain"}, {}, 30, 4},
        {"small.tif", {"--width", "15"}, {}, 120, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", raster, "-o", dir.File(c.output)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = Tessella(args);
        ASSERT_EQ(run.exitCode, 0) << c.output << run.err;
        // The world file's extension is the first and last letter of the picture's, then w: png
        // gives pgw, webp gives wpw.
        for (const std::string& side : c.sideFiles)
            EXPECT_TRUE(std::filesystem::exists(dir.File(side))) << side;
        const ReadBack back = Georeference(dir.File(c.output));
        ASSERT_TRUE(back.opened) << c.output;
        ASSERT_TRUE(back.georeferenced) << c.output;
        // The corner stays put at every size. A world file holds the centre of the first pixel
        // instead, 500015 and 3999985 for map.png, so a half-pixel slip in writing it could show
        // here.
        EXPECT_DOUBLE_EQ(back.transform[0], 500000) << c.output;
        EXPECT_DOUBLE_EQ(back.transform[3], 4000000) << c.output;
        EXPECT_DOUBLE_EQ(back.transform[1], c.cell) << c.output;
        EXPECT_DOUBLE_EQ(back.transform[5], -c.cell) << c.output;
        // A world file is six bare numbers, so for PNG, JPEG and WEBP the system has to come from
        // the .aux.xml.
        EXPECT_NE(back.wkt.find("UTM zone 33N"), std::string::npos) << c.output;
        if (c.output.find(".tif") != std::string::npos) {
            EXPECT_EQ(back.bands, c.bands);
        }
    }
    // The GeoTIFF is RGBA with the picture's colours.
    const Picture tiff = ReadPicture(dir.File("map.tif"));
    const Picture png = ReadPicture(dir.File("map.png"));
    ASSERT_EQ(tiff.width, 60);
    EXPECT_EQ(tiff.At(0, 0)[3], 255);
    // The corners hold the lowest and highest values, so equal colours would mean a flat picture.
    EXPECT_NE(tiff.At(0, 0), tiff.At(59, 39));
    EXPECT_NE(png.At(0, 0), png.At(59, 39));
}

TEST_F(RenderGeoreference, WithoutAGeotransformNoSideFilesAreMade) {
    RasterFixture plain;
    plain.width = plain.height = 4;
    plain.values.assign(16, 3.5);
    plain.values[0] = 1;
    const std::string bare = WriteRaster(dir.File("bare.tif"), plain);
    const ProgramResult run =
        Tessella({"render", bare, "-o", dir.File("bare.png"), "--world-file"});
    // The missing georeference is a warning, not a failure: the picture is still made and only the
    // side files are left out.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("not georeferenced"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("bare.pgw")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("bare.png.aux.xml")));
}

TEST_F(RenderGeoreference, ARotatedRastersWorldFileKeepsEachTermInItsLine) {
    // The rotation terms differ, so a world file that swaps them puts the
    // picture on a mirrored grid. Lines: x size, row rotation, column
    // rotation, y size, then the centre of the top left pixel.
    RasterFixture turned;
    turned.width = 40;
    turned.height = 20;
    // The order is x origin, x per column, x per row, y origin, y per column, y per row. So 4 is
    // the x shift for each row and -3 the y shift for each column.
    turned.geoTransform = std::vector<double>{1000, 30, 4, 5000, -3, -30};
    turned.projectionWkt = UtmWkt(33);
    for (int i = 0; i < 800; ++i)
        turned.values.push_back(0.5 * i);
    const std::string rotated = WriteRaster(dir.File("turned.tif"), turned);
    const struct {
        const char* width;
        // Raster width over picture width: at 20 pixels each pixel spans two cells, so all four
        // size and rotation terms double.
        double scale;
    } cases[] = {{"40", 1}, {"20", 2}};
    for (const auto& c : cases) {
        const ProgramResult run = Tessella(
            {"render", rotated, "-o", dir.File("turned.png"), "--world-file", "--width", c.width});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // If the file is missing, nothing is read and the empty list fails the comparison below.
        std::ifstream world(dir.File("turned.pgw"));
        std::vector<double> lines;
        for (double term; world >> term;)
            lines.push_back(term);
        const double s = c.scale;
        // The centre is the corner plus half a column step and half a row step. For s = 2 that is
        // 1000 + 30 + 4 = 1034 and 5000 - 3 - 30 = 4967.
        const std::vector<double> expected = {
            30 * s, -3 * s, 4 * s, -30 * s, 1000 + 15 * s + 2 * s, 5000 - 1.5 * s - 15 * s};
        // Exact comparison works because whole and half numbers are held exactly in a double.
        // Comparing whole vectors also catches a missing or extra line.
        EXPECT_EQ(lines, expected) << "--width " << c.width;
    }
}

TEST_F(RenderGeoreference, AFailedRenderLeavesNoSideFile) {
    // The ramp name "sunset" must be refused, which makes the run fail although a world file was
    // asked for.
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("map.png"), "--world-file", "--ramp", "sunset"});
    EXPECT_EQ(run.exitCode, 1);
    // SetUp has already written dem.tif, so one entry is what should be left. Counting entries
    // also catches map.png itself or a leftover temporary file, which the two checks by name below
    // would miss.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()) ||
                std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()) == 1)
        << "only the raster stays";
    EXPECT_FALSE(std::filesystem::exists(dir.File("map.pgw")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("map.png.aux.xml")));
}

}  // namespace
}  // namespace tessella::test
