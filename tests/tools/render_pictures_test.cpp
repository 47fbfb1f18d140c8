// The pictures `tessella render` chooses for the rasters people have, run as
// a user runs the command: the picture kind, pixels against the ramp or class
// colour they must have, transparent missing cells, overlays reprojected into
// the raster's system and point markers; then bad input, which must fail with
// a message naming the argument and leave no file behind.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>
#include <gdal_rat.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "maps/class_colours.h"
#include "support/fixtures.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"

namespace tessella::test {
namespace {

// Runs the built command line program as a separate process, so the tests below see what a user
// sees: the exit code, the two output streams and the files written. The list starts with the
// subcommand; the program's own name is not part of it.
ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// The ramp entry the default black-to-white picture gives a value.
int GreyLevel(double value, double low, double high) {
    // Worked in float, since a double could land on the other side of a whole number before the
    // cut to int. The fraction is cut, not rounded: 20 in 10..30 scales to 0.5, then 127.5, and
    // gives 127. Values at or past the ends clamp to 0 and 255. The ends must differ, and a
    // missing value must not be passed in, because a NaN passes both clamps and reaches the cast.
    const float scaled =
        (static_cast<float>(value) - static_cast<float>(low)) / static_cast<float>(high - low);
    return scaled <= 0.0f ? 0 : scaled >= 1.0f ? 255 : static_cast<int>(scaled * 255.0f);
}

// Builds the WKT from the EPSG code through GDAL's C interface. OSRExportToWkt allocates the text,
// so it is copied into a string before CPLFree releases it.
std::string Wgs84Wkt() {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    char* text = nullptr;
    OSRExportToWkt(srs, &text);
    std::string wkt = text;
    CPLFree(text);
    OSRDestroySpatialReference(srs);
    return wkt;
}

// Transforms x, y from one system into another, traditional axis order.
void Transform(const std::string& fromWkt, const std::string& toWkt, double& x, double& y) {
    // The point is changed in place. ASSERT_NE can only stand in a function returning void, and it
    // leaves this function alone: a caller goes on with x and y still in the old system, though
    // the test is already marked as failed.
    OGRSpatialReferenceH from = OSRNewSpatialReference(fromWkt.c_str());
    OGRSpatialReferenceH to = OSRNewSpatialReference(toWkt.c_str());
    // EPSG:4326 defines latitude as its first axis, and GDAL 3 follows that by default. The
    // traditional order on both sides keeps x as longitude or easting and y as latitude or
    // northing, which is how the callers pass them.
    OSRSetAxisMappingStrategy(from, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(to, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(from, to);
    ASSERT_NE(transform, nullptr);
    EXPECT_TRUE(OCTTransform(transform, 1, &x, &y, nullptr));
    OCTDestroyCoordinateTransformation(transform);
    OSRDestroySpatialReference(from);
    OSRDestroySpatialReference(to);
}

// A vector layer of WKT features in a coordinate system, written as GeoJSON
// (for WGS84) or GeoPackage.
std::string WriteVectorIn(const std::string& path, const std::string& wkt,
                          const std::vector<std::pair<std::string, std::string>>& features) {
    // The layer is called "features" and its one text field "name" whatever the caller writes.
    // Tests lean on both: one labels points with the field "name", another expects the layer name
    // in an error message.
    GDALAllRegister();
    // The suffix has 8 characters, and the length test comes first because size() is unsigned: for
    // a shorter path the subtraction would wrap round to a huge offset.
    const bool json = path.size() > 8 && path.substr(path.size() - 8) == ".geojson";
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName(json ? "GeoJSON" : "GPKG"), path.c_str(),
                                      0, 0, 0, GDT_Unknown, nullptr);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(wkt.c_str());
    // An unknown geometry type lets one layer hold lines and points together, as the overlay test
    // needs.
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "features", srs, wkbUnknown, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("name", OFTString);
    OGR_L_CreateField(layer, field, TRUE);
    OGR_Fld_Destroy(field);
    for (const auto& [geometry, name] : features) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        // The parser moves this pointer forward past the text it has read. It works on a local
        // pointer, so the caller's string is left as it was and the cast away from const does no
        // harm.
        char* text = const_cast<char*>(geometry.c_str());
        OGRGeometryH shape = nullptr;
        OGR_G_CreateFromWkt(&text, nullptr, &shape);
        // The "Directly" form hands the geometry over to the feature, so it is freed with the
        // feature below and must not be destroyed here as well.
        OGR_F_SetGeometryDirectly(feature, shape);
        OGR_F_SetFieldString(feature, 0, name.c_str());
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    OSRDestroySpatialReference(srs);
    // Closing writes out what GDAL still holds in memory. The command is another process and reads
    // the file from disk, so the path is returned only after this.
    GDALClose(dataset);
    return path;
}

// GoogleTest builds a new object of this class for each test, so each has a folder of its own and
// file names such as plain.tif can be used again in another test.
class RenderPictures : public ::testing::Test {
  protected:
    TempDir dir;
};

// ---- The picture each raster gets ----------------------------------------

struct ContinuousCase {
    // More than a label for failures: the test searches it for "40 heights" to choose the cell
    // values, so rewording that case changes what is tested.
    const char* name;
    GDALDataType type;
    // Empty where the file declares no no-data value. In the Float32 case the NaN cells must then
    // be taken as missing by themselves.
    std::optional<double> noData;
    double missing;  // the value written into missing cells
};

// Each case writes 200 cells, punches three holes, renders with default options and compares every
// pixel with GreyLevel over the range of the cells that are left. The command must also report the
// picture as continuous.
TEST_F(RenderPictures, MeasurementsGetTheBlackToWhiteRampAndTransparentGaps) {
    const ContinuousCase cases[] = {
        {"Int16 DEM with no-data", GDT_Int16, -32768.0, -32768.0},
        {"Float32 with NaN", GDT_Float32, std::nullopt, std::nan("")},
        {"Int16 DEM of 40 heights in 0..999", GDT_Int16, -1.0, -1.0},
    };
    for (const ContinuousCase& c : cases) {
        RasterFixture fixture;
        fixture.width = 20;
        fixture.height = 10;
        fixture.type = c.type;
        fixture.noData = c.noData;
        fixture.geoTransform = std::vector<double>{400000, 30, 0, 5000000, 0, -30};
        fixture.projectionWkt = UtmWkt(32);
        // This case has 40 distinct whole numbers, 100 to 373 in steps of 7, each five times over
        // before the gaps are made. So much repetition must still not turn a height raster into
        // classes.
        const bool fewHeights = std::string(c.name).find("40 heights") != std::string::npos;
        for (int i = 0; i < 200; ++i)
            fixture.values.push_back(fewHeights            ? 100 + i % 40 * 7
                                     : c.type == GDT_Int16 ? 250 + 11 * i
                                                           : 0.5 + 0.37 * i);
        // Put in after the ramp is filled, so they replace ordinary values. The same three indices
        // are tested by hand in the two loops below and must be changed together with them.
        for (int i : {3, 57, 124})
            fixture.values[i] = c.missing;
        const std::string raster = WriteRaster(dir.File("measure.tif"), fixture);
        const std::string out = dir.File("measure.png");
        const ProgramResult run = Tessella({"render", raster, "-o", out});
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.out.find("continuous"), std::string::npos) << c.name << ": " << run.out;

        // The range the picture should have used, taken from the valid cells: counting -32768
        // would push nearly all heights to the white end. In the first case it is 250 to 2439, so
        // cell 100 with 1350 scales to 0.5025 and must be grey 128.
        double low = 1e300, high = -1e300;
        for (int i = 0; i < 200; ++i)
            if (i != 3 && i != 57 && i != 124) {
                low = std::min(low, fixture.values[i]);
                high = std::max(high, fixture.values[i]);
            }
        const Picture picture = ReadPicture(out);
        ASSERT_EQ(picture.width, 20) << c.name;
        ASSERT_EQ(picture.height, 10) << c.name;
        // The file holds one grey band and one opacity band, while At still answers with four
        // values, which is why the pixels below are compared as red, green, blue and opacity.
        EXPECT_EQ(picture.bands, 2) << c.name << ": grey with opacity";
        for (int i = 0; i < 200; ++i) {
            // Cells are stored row by row, 20 to a row: cell 57 is column 17 of row 2.
            const Rgba pixel = picture.At(i % 20, i / 20);
            if (i == 3 || i == 57 || i == 124) {
                EXPECT_EQ(pixel[3], 0) << c.name << " cell " << i;
            } else {
                const int g = GreyLevel(fixture.values[i], low, high);
                EXPECT_EQ(pixel, (Rgba{g, g, g, 255})) << c.name << " cell " << i;
            }
        }
    }
}

struct ClassCase {
    const char* name;
    GDALDataType type;
    // Listed in rising order. The expected built-in colour is found from a code's place in this
    // list, so a new case should keep that order.
    std::vector<double> codes;  // cycled over the cells
    bool colourTable;
};

// Renders small rasters with few distinct codes and no class switch, and expects the command to
// choose classes by itself. Colours must come from the file's own table where it has one,
// otherwise from the built-in list, and a legend must appear beside the picture.
TEST_F(RenderPictures, ClassRastersGetOneColourPerCode) {
    const ClassCase cases[] = {
        {"Byte with a colour table", GDT_Byte, {0, 1, 2, 3}, true},
        {"Byte classes without one", GDT_Byte, {11, 21, 22, 41, 52, 71, 90, 95}, false},
        {"3-code whole-number Float32", GDT_Float32, {10, 20, 30}, false},
    };
    // Indexed by the code itself, so the case with a colour table may only use codes 0 to 3.
    const std::array<int, 3> tableColours[] = {
        {0, 0, 0}, {200, 30, 30}, {30, 160, 40}, {20, 40, 220}};
    for (const ClassCase& c : cases) {
        RasterFixture fixture;
        fixture.width = 16;
        fixture.height = 4;
        fixture.type = c.type;
        // The extra i / 16 shifts the cycle by one cell per row. Without it the 4 and 8 codes
        // would fit the 16 columns evenly and all rows would be alike, hiding a mix-up of rows.
        // Cell 16, the first of row 1, takes code number 17 % 4 = 1 in the first case.
        for (int i = 0; i < 64; ++i)
            fixture.values.push_back(c.codes[(i + i / 16) % c.codes.size()]);
        std::string raster = WriteRaster(dir.File("classes.tif"), fixture);
        if (c.colourTable) {
            // A VRT keeps the colour table and the category names itself.
            std::string xml =
                "<VRTDataset rasterXSize=\"16\" rasterYSize=\"4\">\n"
                " <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
                "  <ColorInterp>Palette</ColorInterp>\n  <CategoryNames>\n"
                "   <Category>Water</Category><Category>Urban</Category>\n"
                "   <Category>Forest</Category><Category>Crops</Category>\n"
                "  </CategoryNames>\n  <ColorTable>\n";
            for (const auto& rgb : tableColours)
                xml += "   <Entry c1=\"" + std::to_string(rgb[0]) + "\" c2=\"" +
                       std::to_string(rgb[1]) + "\" c3=\"" + std::to_string(rgb[2]) +
                       "\" c4=\"255\"/>\n";
            // The source is named relative to the VRT, so classes.vrt has to lie in the same
            // folder as classes.tif.
            xml +=
                "  </ColorTable>\n  <SimpleSource><SourceFilename relativeToVRT=\"1\">"
                "classes.tif</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n"
                " </VRTRasterBand>\n</VRTDataset>\n";
            WriteText(dir.File("classes.vrt"), xml);
            // From here the command is given the VRT; the GeoTIFF stays as the source of its
            // cells.
            raster = dir.File("classes.vrt");
        }
        const std::string out = dir.File("classes.png");
        const ProgramResult run = Tessella({"render", raster, "-o", out, "--legend"});
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.out.find("classes"), std::string::npos) << c.name << ": " << run.out;
        const Picture picture = ReadPicture(out);
        ASSERT_EQ(picture.width, 16) << c.name;
        // No cell is missing, so the picture needs no opacity band.
        EXPECT_EQ(picture.bands, 3) << c.name;
        for (int i = 0; i < 64; ++i) {
            const double code = fixture.values[i];
            // The place of the code among the codes, which picks the built-in colour: 22 is third
            // in its list and gets colour 2, not colour 22. The search cannot fail, as the cells
            // were filled from this same list.
            const std::size_t index = static_cast<std::size_t>(
                std::find(c.codes.begin(), c.codes.end(), code) - c.codes.begin());
            Rgba expected;
            if (c.colourTable) {
                const auto& rgb = tableColours[static_cast<int>(code)];
                expected = {rgb[0], rgb[1], rgb[2], 255};
            } else {
                const maps::Rgba own = maps::BuiltInClassColour(index);
                expected = {own.r, own.g, own.b, 255};
            }
            EXPECT_EQ(picture.At(i % 16, i / 16), expected) << c.name << " code " << code;
        }
        // The legend's name is the picture's name with _legend put before the extension.
        const Picture legend = ReadPicture(dir.File("classes_legend.png"));
        // Asks for more than 14 pixels a class, without fixing the layout: the raster with 8 codes
        // needs a legend taller than 112 pixels.
        EXPECT_GT(legend.height, static_cast<int>(c.codes.size()) * 14) << c.name;
    }
}

TEST_F(RenderPictures, TheLegendNamesTheClassesOfTheAttributeTable) {
    // Land cover coded 10, 20, 30, named only in its attribute table: the
    // legend, one line of code and name per class, is as wide as its
    // longest line, so a named legend is wider than an unnamed one.
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "no DejaVu Sans font";
    RasterFixture fixture;
    fixture.width = 6;
    fixture.height = 2;
    fixture.type = GDT_Byte;
    fixture.values = {10, 20, 30, 10, 20, 30, 30, 20, 10, 30, 20, 10};
    // Two files with the same cells. Only the second gets an attribute table, so a difference in
    // legend width can come from nothing but the names.
    const std::string plain = WriteRaster(dir.File("plain.tif"), fixture);
    const std::string named = WriteRaster(dir.File("lc.tif"), fixture);
    {
        // Opened for update in a block of its own, so that the dataset is closed, and the table
        // stored, before the command reads the file.
        GDALDatasetH dataset = GDALOpen(named.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        GDALRasterAttributeTableH table = GDALCreateRasterAttributeTable();
        // The usage tells a reader what a column is for. GFU_MinMax marks a column where one
        // number is the whole class, and GFU_Name marks the class names. The columns are numbered
        // as they are created, 0 and 1, and the loop below relies on that.
        GDALRATCreateColumn(table, "Value", GFT_Integer, GFU_MinMax);
        GDALRATCreateColumn(table, "Class_Name", GFT_String, GFU_Name);
        const char* names[] = {"Tree cover", "Shrubland", "Permanent water bodies"};
        for (int i = 0; i < 3; ++i) {
            // Writing to the row just past the end makes the table grow by one, so the rows have
            // to be filled in order from 0. The codes come out as 10, 20 and 30.
            GDALRATSetValueAsInt(table, i, 0, 10 * (i + 1));
            GDALRATSetValueAsString(table, i, 1, names[i]);
        }
        // The band makes its own copy, so the table built here still belongs to this test and is
        // destroyed next.
        GDALSetDefaultRAT(GDALGetRasterBand(dataset, 1), table);
        GDALDestroyRasterAttributeTable(table);
        GDALClose(dataset);
    }
    auto legendWidth = [&](const std::string& raster, const std::string& out) {
        // Both rasters are rendered with the same switches, --classes among them, so the choice of
        // picture kind cannot differ between the two widths.
        const ProgramResult run = Tessella({"render", raster, "-o", out, "--classes", "--legend"});
        EXPECT_EQ(run.exitCode, 0) << raster << run.err;
        // Turns named.png into named_legend.png, the file the --legend switch writes.
        return ReadPicture(std::filesystem::path(out).replace_extension().string() + "_legend.png")
            .width;
    };
    // "30  Permanent water bodies" against "30": far wider.
    EXPECT_GT(legendWidth(named, dir.File("named.png")),
              legendWidth(plain, dir.File("plain.png")) + 60);
}

// Paints one raster of three values under different switches and colour files, and compares the
// three pixels with colours worked out by hand.
TEST_F(RenderPictures, SwitchesAndColourFilesChooseThePicture) {
    RasterFixture fixture;
    fixture.width = 4;
    fixture.height = 1;
    fixture.type = GDT_Float32;
    // The fourth cell repeats the second, so the last check of the loop can show that equal values
    // get equal colours wherever they lie.
    fixture.values = {10, 20, 30, 20};
    const std::string raster = WriteRaster(dir.File("three.tif"), fixture);
    // Positions in per cent run over the data's range, so 10 is blue and 30 is red. For 20 the
    // expected colour is entry 127 of 255: 127 of red and 255 - 127 = 128 of blue. The nv line is
    // the colour of missing cells, and this raster has none.
    WriteText(dir.File("relief.txt"),
              "# a colour-relief file\n0% 0 0 255\n100% 255 0 0\nnv 0 0 0 0\n");
    // Mixes the accepted forms: blanks or commas between the numbers, with or without an opacity.
    // Code 10 is left out on purpose of the third pixel's neighbour check: it must fall back to
    // its built-in colour.
    WriteText(dir.File("codes.txt"), "20 1 2 3\n30,4,5,6,255\n");
    // The first stop is blue with no opacity, yet its pixel is expected as four zeros: a fully
    // transparent pixel carries no colour. Half way, the opacity is 127 like the red.
    WriteText(dir.File("fading.txt"), "0% 0 0 255 0\n100% 255 0 0 255\n");
    auto builtIn = [](std::size_t index) {
        const maps::Rgba c = maps::BuiltInClassColour(index);
        return Rgba{c.r, c.g, c.b, 255};
    };
    // The colours expected for cells 0 to 2, that is for the values 10, 20 and 30. The fourth
    // pixel is checked against the second instead.
    struct Case {
        std::vector<std::string> options;
        std::vector<Rgba> pixels;
    } cases[] = {
        // Three codes: classes by default.
        {{}, {builtIn(0), builtIn(1), builtIn(2)}},
        // Forced continuous: black to white over 10..30.
        {{"--continuous"}, {{0, 0, 0, 255}, {127, 127, 127, 255}, {255, 255, 255, 255}}},
        // A colour-relief ramp interpolated: blue, the mid purple, red.
        {{"--continuous", "--colours", dir.File("relief.txt")},
         {{0, 0, 255, 255}, {127, 0, 128, 255}, {255, 0, 0, 255}}},
        // The file's opacity carries into the picture.
        {{"--continuous", "--colours", dir.File("fading.txt")},
         {{0, 0, 0, 0}, {127, 0, 128, 127}, {255, 0, 0, 255}}},
        // The range fixed by hand: 20 and above are white.
        {{"--continuous", "--range", "0,20"},
         {{127, 127, 127, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}},
        // Class colours as the file gives them, the rest built in.
        {{"--colours", dir.File("codes.txt")}, {builtIn(0), {1, 2, 3, 255}, {4, 5, 6, 255}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", raster, "-o", dir.File("three.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = Tessella(args);
        std::string label;
        for (const auto& option : c.options)
            label += option + " ";
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << run.err;
        const Picture picture = ReadPicture(dir.File("three.png"));
        ASSERT_EQ(picture.width, 4) << label;
        // Covers just the three listed colours; going to the picture's width would read past the
        // end of the list.
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(picture.At(x, 0), c.pixels[x]) << label << " pixel " << x;
        EXPECT_EQ(picture.At(3, 0), picture.At(1, 0)) << label;
    }
}

// The same two gaps are painted in three ways, and the number of bands must follow from what the
// picture needs to hold.
TEST_F(RenderPictures, MissingCellsTransparentPaintedOrCheckered) {
    RasterFixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.type = GDT_Float32;
    fixture.noData = -1;
    for (int i = 0; i < 64; ++i)
        fixture.values.push_back(i);
    // Cells 0 and 4 lie in the first row, far enough apart to fall on squares of different grey.
    fixture.values[0] = fixture.values[4] = -1;  // checkerboard greys 240 and 248 there
    const std::string raster = WriteRaster(dir.File("gaps.tif"), fixture);
    struct Case {
        std::vector<std::string> options;
        Rgba at0, at4;
        // Grey with opacity takes 2 bands; filling the gaps with orange makes an opaque colour
        // picture of 3; the checkerboard is grey and opaque, so 1 is enough.
        int bands;
    } cases[] = {
        {{}, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
        {{"--nodata-colour", "#FF8000"}, {255, 128, 0, 255}, {255, 128, 0, 255}, 3},
        {{"--checkerboard"}, {240, 240, 240, 255}, {248, 248, 248, 255}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", raster, "-o", dir.File("gaps.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = Tessella(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Picture picture = ReadPicture(dir.File("gaps.png"));
        // The number of options serves as the label of a failure, as it differs between the cases:
        // 0, 2 and 1.
        EXPECT_EQ(picture.bands, c.bands) << c.options.size();
        EXPECT_EQ(picture.At(0, 0), c.at0) << c.options.size();
        EXPECT_EQ(picture.At(4, 0), c.at4) << c.options.size();
        EXPECT_EQ(picture.At(1, 0)[3], 255);
    }
}

TEST_F(RenderPictures, ACutSpansItsOwnLowAndHighPercentiles) {
    // Values 0..99: the 5th percentile is 4 (the cut's black), the 90th 89
    // (its white); neither end mirrors the other.
    RasterFixture fixture;
    // The cells hold 0.5 to 99.5, one of each. Five of the hundred are at or below 4.5 and ninety
    // at or below 89.5, so these are the exact ends of the cut.
    fixture.width = 100;
    fixture.height = 1;
    fixture.type = GDT_Float32;
    for (int i = 0; i < 100; ++i)
        fixture.values.push_back(i + 0.5);
    const std::string raster = WriteRaster(dir.File("hundred.tif"), fixture);
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("cut.png"), "--stretch", "5,90"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = ReadPicture(dir.File("cut.png"));
    for (int x = 0; x < 100; ++x) {
        // Pixels 0 to 4 must be black and 89 to 99 white, with the ramp between. A cut that used 5
        // per cent at both ends, or 10, would move one of the two limits and fail.
        const int g = GreyLevel(x + 0.5, 4.5, 89.5);
        EXPECT_EQ(picture.At(x, 0), (Rgba{g, g, g, 255})) << x;
    }
}

// Infinity must not widen the range: with an infinite end the scaling of 0 and 10 would have no
// usable result. The finite cells span the ramp, and the infinite ones take the colour of the end
// they lie beyond.
TEST_F(RenderPictures, InfiniteCellsLeaveTheRampToTheFiniteValues) {
    RasterFixture fixture;
    fixture.width = 4;
    fixture.height = 1;
    fixture.type = GDT_Float32;
    fixture.values = {0, 10, INFINITY, -INFINITY};
    const std::string raster = WriteRaster(dir.File("infinite.tif"), fixture);
    // The empty string stands for leaving the option out, so the default range and a percentile
    // cut over everything must both ignore infinite cells.
    for (const char* stretch : {"", "0,100"}) {
        std::vector<std::string> args = {"render", raster, "-o", dir.File("infinite.png")};
        if (*stretch) args.insert(args.end(), {"--stretch", stretch});
        ASSERT_EQ(Tessella(args).exitCode, 0) << stretch;
        const Picture picture = ReadPicture(dir.File("infinite.png"));
        EXPECT_EQ(picture.At(0, 0), (Rgba{0, 0, 0, 255})) << stretch;
        EXPECT_EQ(picture.At(1, 0), (Rgba{255, 255, 255, 255})) << stretch;
        EXPECT_EQ(picture.At(2, 0), (Rgba{255, 255, 255, 255})) << stretch;
        EXPECT_EQ(picture.At(3, 0), (Rgba{0, 0, 0, 255})) << stretch;
    }
}

// ---- Overlays in the other system, and points --------------------------

TEST_F(RenderPictures, OverlaysAreReprojectedAndPointsMarked) {
    // Each case pairs a raster and a vector in different systems, one each way round. The
    // coordinates are chosen to fall on the raster: the first covers eastings 500000 to 520000 and
    // northings 4985000 to 5000000. The line there ends at 9.3 degrees, past the right edge, so
    // its end must be clipped.
    struct Case {
        const char* name;
        std::string rasterWkt;
        std::vector<double> geoTransform;
        std::string vectorWkt, vectorFile;
        double x0, y0, x1, y1, px, py;  // a line and a point in the vector's system
    } cases[] = {
        {"projected raster, geographic overlay",
         UtmWkt(32),
         {500000, 100, 0, 5000000, 0, -100},
         Wgs84Wkt(),
         "wgs84.geojson",
         9.05,
         45.1,
         9.3,
         45.1,
         9.15,
         45.05},
        {"geographic raster, projected overlay",
         Wgs84Wkt(),
         {8.9, 0.002, 0, 45.2, 0, -0.002},
         UtmWkt(32),
         "utm.gpkg",
         505000,
         4990000,
         520000,
         4990000,
         512000,
         4980000},
    };
    for (const Case& c : cases) {
        RasterFixture fixture;
        fixture.width = 200;
        fixture.height = 150;
        fixture.type = GDT_Float32;
        fixture.geoTransform = c.geoTransform;
        fixture.projectionWkt = c.rasterWkt;
        // A grey ramp from left to right, so a pure red pixel can only come from the overlay.
        for (int i = 0; i < 200 * 150; ++i)
            fixture.values.push_back(i % 200);
        const std::string raster = WriteRaster(dir.File("base.tif"), fixture);
        // Fixed notation with ten decimals, since std::to_string stops at six, which in degrees is
        // about a tenth of a metre.
        auto number = [](double v) {
            char text[64];
            std::snprintf(text, sizeof text, "%.10f", v);
            return std::string(text);
        };
        const std::string vector =
            WriteVectorIn(dir.File(c.vectorFile), c.vectorWkt,
                          {{"LINESTRING (" + number(c.x0) + " " + number(c.y0) + ", " +
                                number(c.x1) + " " + number(c.y1) + ")",
                            "road"},
                           {"POINT (" + number(c.px) + " " + number(c.py) + ")", "Town"}});
        const std::string out = dir.File("over.png");
        const ProgramResult run =
            Tessella({"render", raster, "-o", out, "--overlay", vector + "=#FF0000"});
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
        const Picture picture = ReadPicture(out);
        ASSERT_EQ(picture.width, 200) << c.name;

        // Gives the pixel where a point of the vector should land. x and y are taken by value, so
        // Transform changes copies and the case keeps its coordinates. The cell height g[5] is
        // negative, and so is y minus the top edge, which makes the row positive. With 100 m cells
        // from 500000, an easting of 503930 is 39.3 cells in and gives column 39.
        auto pixelOf = [&](double x, double y, int& column, int& row) {
            Transform(c.vectorWkt, c.rasterWkt, x, y);
            const auto& g = c.geoTransform;
            column = static_cast<int>((x - static_cast<float>(g[0])) / static_cast<float>(g[1]));
            row = static_cast<int>((y - static_cast<float>(g[3])) / static_cast<float>(g[5]));
        };
        int sx = 0, sy = 0, ex = 0, ey = 0, mx = 0, my = 0;
        pixelOf(c.x0, c.y0, sx, sy);
        pixelOf(c.x1, c.y1, ex, ey);
        pixelOf(c.px, c.py, mx, my);
        // Checks the expected position before any pixel is read. Nothing is asked of the line's
        // end, which may lie outside the picture.
        ASSERT_TRUE(sx >= 0 && sx < 200 && sy >= 0 && sy < 150) << c.name << " " << sx << "," << sy;
        // The marker needs a margin of 4 pixels, as the checks of its ring read that far from the
        // centre.
        ASSERT_TRUE(mx >= 4 && mx < 196 && my >= 4 && my < 146) << c.name;
        const Rgba red{255, 0, 0, 255};
        EXPECT_EQ(picture.At(sx, sy), red) << c.name << ": the line's first pixel";
        // Along the line, every column between its ends has a red pixel
        // within a row of the straight line between them.
        for (int x = std::min(sx, ex) + 1; x < std::min(std::max(sx, ex), 200); x += 7) {
            // The share of the way from start to end at this column. The divisor cannot be 0: the
            // loop body runs only when the two ends are at least two columns apart.
            const double t = static_cast<double>(x - sx) / (ex - sx);
            const int y = static_cast<int>(std::lround(sy + t * (ey - sy)));
            bool found = false;
            // The row is tested before At is called, so a line near the top or bottom edge does
            // not read outside the picture.
            for (int dy = -1; dy <= 1; ++dy)
                found = found || (y + dy >= 0 && y + dy < 150 && picture.At(x, y + dy) == red);
            EXPECT_TRUE(found) << c.name << " column " << x;
        }
        // The point: a red disc in a white ring.
        EXPECT_EQ(picture.At(mx, my), red) << c.name;
        // Red still 3 pixels from the centre and white at 4 fix the size of the disc and the start
        // of its ring; the last check, at 6, makes sure that the red does not go on outside.
        EXPECT_EQ(picture.At(mx + 3, my), red) << c.name;
        EXPECT_EQ(picture.At(mx + 4, my), (Rgba{255, 255, 255, 255})) << c.name;
        EXPECT_EQ(picture.At(mx, my - 4), (Rgba{255, 255, 255, 255})) << c.name;
        EXPECT_NE(picture.At(mx + 6, my), red) << c.name;
    }
}

// A missing coordinate system is no error: the command must succeed, warn on the error stream, and
// draw the coordinates as if they were in the raster's own system.
TEST_F(RenderPictures, AVectorWithoutASystemIsDrawnWithAWarning) {
    RasterFixture fixture;
    fixture.width = 10;
    fixture.height = 10;
    fixture.geoTransform = std::vector<double>{0, 1, 0, 10, 0, -1};
    fixture.projectionWkt = UtmWkt(32);
    fixture.values.assign(100, 5.0);
    const std::string raster = WriteRaster(dir.File("flat.tif"), fixture);
    // The empty second entry leaves the layer without a coordinate system. The line runs at y =
    // 8.5, which is 1.5 cells below the top edge at 10, so it belongs in row 1, from column 1 to
    // column 8.
    const std::string bare =
        WriteVector(dir.File("bare.shp"), "ESRI Shapefile",
                    {{"bare", {}, {}, {{"LINESTRING (1.5 8.5, 8.5 8.5)", {}}}}});
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("flat.png"), "--overlay", bare + "=#00FF00"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no coordinate system"), std::string::npos) << run.err;
    const Picture picture = ReadPicture(dir.File("flat.png"));
    EXPECT_EQ(picture.At(1, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(picture.At(7, 1), (Rgba{0, 255, 0, 255}));
}

// Compares the same map with and without --labels by counting light pixels where the text should
// stand. Counting avoids depending on the exact shapes of the letters.
TEST_F(RenderPictures, PointsAreLabelledByAField) {
    RasterFixture fixture;
    fixture.width = 100;
    fixture.height = 40;
    fixture.geoTransform = std::vector<double>{0, 1, 0, 40, 0, -1};
    fixture.projectionWkt = UtmWkt(32);
    fixture.values.assign(4000, 1.0);  // one value: the whole picture black
    const std::string raster = WriteRaster(dir.File("plain.tif"), fixture);
    const std::string towns =
        WriteVectorIn(dir.File("towns.gpkg"), UtmWkt(32), {{"POINT (20.5 20.5)", "Upton"}});
    // Renders, checks that the marker sits at column 20, row 19 (40 - 20.5 = 19.5 cells down), and
    // returns the number of light pixels in a box to its right.
    auto whiteInLabelBox = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            "render", raster, "-o", dir.File("towns.png"), "--overlay", towns + "=#0000FF"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramResult run = Tessella(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const Picture picture = ReadPicture(dir.File("towns.png"));
        EXPECT_EQ(picture.At(20, 19), (Rgba{0, 0, 255, 255}));
        int light = 0;  // the label's white halo shows on the black picture
        // The box starts at column 27, clear of the marker's own white ring round column 20. If it
        // reached further left, the ring would be counted and the run without labels could not
        // give 0.
        for (int y = 8; y < 30; ++y)
            for (int x = 27; x < 80; ++x)
                light += picture.At(x, y)[0] > 128;
        return light;
    };
    EXPECT_EQ(whiteInLabelBox({}), 0);
    // Tested after the run without labels, so that half is still checked on a machine without the
    // font.
    if (!std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
        GTEST_SKIP() << "no DejaVu Sans font";
    EXPECT_GT(whiteInLabelBox({"--labels", "name"}), 50);
}

TEST_F(RenderPictures, BandChoosesTheBandPainted) {
    GDALAllRegister();
    const std::string raster = dir.File("two.tif");
    GDALDatasetH made =
        GDALCreate(GDALGetDriverByName("GTiff"), raster.c_str(), 3, 1, 2, GDT_Float32, nullptr);
    ASSERT_NE(made, nullptr);
    // The first band is a single value and the second a ramp, so painting the wrong band could not
    // give the three different greys expected below.
    float first[3] = {5, 5, 5}, second[3] = {0, 10, 20};
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(made, 1), GF_Write, 0, 0, 3, 1, first, 3, 1,
                           GDT_Float32, 0, 0),
              CE_None);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(made, 2), GF_Write, 0, 0, 3, 1, second, 3, 1,
                           GDT_Float32, 0, 0),
              CE_None);
    // The dataset has to be closed before the command starts, or the file on disk may lack the
    // cells.
    GDALClose(made);
    // Band 2 holds three whole numbers, which would be painted as classes by default; --continuous
    // makes the greys predictable: 10 in 0..20 is 127.
    const ProgramResult run =
        Tessella({"render", raster, "-o", dir.File("two.png"), "--band", "2", "--continuous"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture picture = ReadPicture(dir.File("two.png"));
    EXPECT_EQ(picture.At(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(picture.At(1, 0), (Rgba{127, 127, 127, 255}));
    EXPECT_EQ(picture.At(2, 0), (Rgba{255, 255, 255, 255}));
    // Without the option, the error stream must still mention --band, so a user learns that the
    // raster has more than one.
    const ProgramResult unread = Tessella({"render", raster, "-o", dir.File("one.png")});
    EXPECT_NE(unread.err.find("--band"), std::string::npos) << unread.err;
}

// ---- Formats and preview -------------------------------------------------

TEST_F(RenderPictures, ThePictureFormatFollowsTheExtension) {
    // Checks the driver GDAL recognises each written file by, so a PNG under another name would
    // fail. JPEG loses detail, so no pixels are compared. One name has its extension in capitals,
    // which must work too.
    RasterFixture fixture;
    fixture.width = 32;
    fixture.height = 16;
    for (int i = 0; i < 512; ++i)
        fixture.values.push_back(i);
    const std::string raster = WriteRaster(dir.File("ramp.tif"), fixture);
    for (const auto& [name, driver] :
         std::vector<std::pair<std::string, std::string>>{{"ramp.jpg", "JPEG"},
                                                          {"ramp.JPEG", "JPEG"},
                                                          {"ramp.webp", "WEBP"},
                                                          {"ramp.png", "PNG"}}) {
        const ProgramResult run = Tessella({"render", raster, "-o", dir.File(name)});
        ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.err;
        EXPECT_EQ(ReadPicture(dir.File(name)).driver, driver) << name;
    }
}

// Renders the same small picture twice, as a preview and with --exact, and needs them to be equal
// to each other and to the cells worked out from the fixture.
TEST_F(RenderPictures, APreviewShowsTheCellsUnderItsPixels) {
    RasterFixture fixture;
    fixture.width = 64;
    fixture.height = 32;
    fixture.type = GDT_Float32;
    for (int i = 0; i < 64 * 32; ++i)
        fixture.values.push_back(std::sin(i * 0.01) * 100 + (i % 64) * 0.5);
    const std::string raster = WriteRaster(dir.File("wave.tif"), fixture);
    // The preview reads the cells under the pixel centres; --exact paints the
    // same cells from the engine's opening of the whole grid.
    const std::string preview = dir.File("preview.png"), exact = dir.File("exact.png");
    // A range given by hand makes a grey depend on the cell value alone, not on which cells a run
    // happened to read. Values above 100 do occur in this raster and must come out white.
    ASSERT_EQ(Tessella({"render", raster, "-o", preview, "--width", "16", "--range", "-100,100"})
                  .exitCode,
              0);
    ASSERT_EQ(
        Tessella({"render", raster, "-o", exact, "--width", "16", "--exact", "--range", "-100,100"})
            .exitCode,
        0);
    const Picture a = ReadPicture(preview), b = ReadPicture(exact);
    ASSERT_EQ(a.width, 16);
    ASSERT_EQ(a.height, 8);
    EXPECT_EQ(a.pixels, b.pixels);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // One pixel covers 4 by 4 cells, and its centre falls on cell 2 of the 4 each way.
            // Pixel (0, 0) shows row 2, column 2, which is index 2 * 64 + 2 = 130.
            const double v = fixture.values[static_cast<std::size_t>(4 * y + 2) * 64 + 4 * x + 2];
            const int g = GreyLevel(v, -100, 100);
            EXPECT_EQ(a.At(x, y), (Rgba{g, g, g, 255})) << x << "," << y;
        }
}

// Builds an overview whose values differ from those of the full grid, so the greys of the picture
// tell which of the two was read.
TEST_F(RenderPictures, APreviewReadsTheOverviewItsSizeNeeds) {
    RasterFixture fixture;
    fixture.width = 64;
    fixture.height = 64;
    fixture.type = GDT_Float32;
    for (int i = 0; i < 64 * 64; ++i)
        fixture.values.push_back(i % 64);
    const std::string raster = WriteRaster(dir.File("columns.tif"), fixture);
    {
        GDALDatasetH dataset = GDALOpen(raster.c_str(), GA_Update);
        ASSERT_NE(dataset, nullptr);
        // Halving 64 columns gives an overview of 32, exactly the width asked for below.
        int factor = 2;
        ASSERT_EQ(GDALBuildOverviews(dataset, "AVERAGE", 1, &factor, 0, nullptr, nullptr, nullptr),
                  CE_None);
        GDALClose(dataset);
    }
    // Column pairs averaged: 0.5, 2.5, ... in the overview, where a decimated
    // read would give the odd columns 1, 3, ...
    const std::string out = dir.File("columns.png");
    ASSERT_EQ(Tessella({"render", raster, "-o", out, "--width", "32", "--range", "0,63"}).exitCode,
              0);
    const Picture picture = ReadPicture(out);
    ASSERT_EQ(picture.width, 32);
    for (int x = 0; x < 32; ++x) {
        // Pixel 3 averages columns 6 and 7 to 6.5, which is grey 26; reading column 7 of the full
        // grid would give 28. Rows are all alike here, so checking a single one is enough.
        const int g = GreyLevel(2 * x + 0.5, 0, 63);
        EXPECT_EQ(picture.At(x, 5), (Rgba{g, g, g, 255})) << x;
    }
}

TEST_F(RenderPictures, APreviewReadInPartsSamplesAsOneRead) {
    // Tall enough for the rows to be read in parallel parts, at a ratio that
    // is not a whole number.
    RasterFixture fixture;
    // 900 columns painted as 401 gives 2.244 cells to a pixel, and 601 rows then make 267.8,
    // rounded to the 268 expected below.
    fixture.width = 900;
    fixture.height = 601;
    fixture.type = GDT_Float32;
    fixture.options = {"TILED=YES", "COMPRESS=DEFLATE"};
    // The value grows by 3 a row and cycles through 0 to 6 along it, so it reaches 600 * 3 + 6 =
    // 1806, the top of the range used. A sample one row off moves the grey by just 0.42 of a step,
    // so it would show in some pixels and not in others.
    for (int i = 0; i < 900 * 601; ++i)
        fixture.values.push_back(i / 900 * 3 + i % 900 % 7);
    const std::string raster = WriteRaster(dir.File("parts.tif"), fixture);
    const std::string preview = dir.File("parts.png"), exact = dir.File("parts-exact.png");
    ASSERT_EQ(
        Tessella({"render", raster, "-o", preview, "--width", "401", "--range", "0,1806"}).exitCode,
        0);
    ASSERT_EQ(
        Tessella({"render", raster, "-o", exact, "--width", "401", "--range", "0,1806", "--exact"})
            .exitCode,
        0);
    const Picture a = ReadPicture(preview), b = ReadPicture(exact);
    ASSERT_EQ(a.height, 268);
    // Compared inside EXPECT_TRUE, so a failure does not print the more than 100000 pixels of both
    // pictures.
    EXPECT_TRUE(a.pixels == b.pixels);
}

// Converts a raster into the engine's own layer file, puts a misleading header beside it, and
// expects the same picture from the layer file as from the GeoTIFF it was made from.
TEST_F(RenderPictures, TheEnginesOwnLayerFileIsReadByTheEngineWhateverLiesBesideIt) {
    RasterFixture fixture;
    fixture.width = 40;
    fixture.height = 30;
    fixture.type = GDT_Float32;
    for (int i = 0; i < 1200; ++i)
        fixture.values.push_back(100 + i % 40 * 3 + i / 40);
    const std::string raster = WriteRaster(dir.File("grid.tif"), fixture);
    const std::string layerFile = dir.File("grid.rlg");
    ASSERT_EQ(Tessella({"convert", raster, layerFile}).exitCode, 0);
    // A float grid's header beside it makes GDAL take the layer file for raw cells.
    WriteText(dir.File("grid.hdr"),
              "ncols 40\nnrows 30\nxllcorner 0\nyllcorner 0\n"
              "cellsize 1\nNODATA_value -9999\nbyteorder LSBFIRST\n");
    // One width is the full size and the other a preview at about 3.08 cells to a pixel, so both
    // ways of painting are covered.
    for (const char* width : {"40", "13"}) {
        // The GeoTIFF through the engine too, so both span the whole layer's range.
        ASSERT_EQ(Tessella({"render", raster, "-o", dir.File("a.png"), "--width", width, "--exact"})
                      .exitCode,
                  0);
        const ProgramResult run =
            Tessella({"render", layerFile, "-o", dir.File("b.png"), "--width", width});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(ReadPicture(dir.File("a.png")).pixels == ReadPicture(dir.File("b.png")).pixels)
            << "width " << width;
    }
}

// ---- Bad input ----------------------------------------------------------

TEST_F(RenderPictures, BadInputFailsNamingTheArgumentAndLeavesNoFile) {
    // Sets up good inputs and a few broken ones, then runs a table of bad commands. Each must fail
    // with a message holding the expected words and leave the folder as it was.
    RasterFixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    fixture.geoTransform = std::vector<double>{400000, 10, 0, 5000000, 0, -10};
    fixture.projectionWkt = UtmWkt(32);
    fixture.values.assign(64, 3.5);
    const std::string raster = WriteRaster(dir.File("in.tif"), fixture);
    // Only 4 columns wide and 400 rows high, so --width 1000 would ask for 100000 rows. The width
    // alone is within reach; it is the height following from it that must be refused.
    RasterFixture tall = fixture;
    tall.width = 4;
    tall.height = 400;
    tall.values.assign(1600, 1.0);
    const std::string tallRaster = WriteRaster(dir.File("tall.tif"), tall);
    // A raster too big to paint whole, written sparse so it costs no disk.
    RasterFixture huge;
    huge.width = 60000;
    huge.height = 60000;
    huge.type = GDT_Byte;
    huge.options = {"SPARSE_OK=TRUE", "TILED=YES"};
    huge.values.assign(1, 0.0);
    std::string hugeRaster;
    {
        GDALAllRegister();
        // GDAL reads creation options up to a null pointer, so the list has to end with one.
        const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", nullptr};
        GDALDatasetH made = GDALCreate(GDALGetDriverByName("GTiff"), dir.File("huge.tif").c_str(),
                                       60000, 60000, 1, GDT_Byte, const_cast<char**>(options));
        ASSERT_NE(made, nullptr);
        GDALClose(made);
        hugeRaster = dir.File("huge.tif");
    }
    const std::string roads = WriteVectorIn(dir.File("roads.gpkg"), UtmWkt(32),
                                            {{"LINESTRING (400010 4999990, 400050 4999990)", "a"}});
    WriteText(dir.File("bad.txt"), "0 0 0 0\n50% 10 20\n");
    WriteText(dir.File("junk.shp"), "not a shapefile");
    // A valid picture that later serves as input and output of the same command. Its bytes are
    // kept so the end of the test can prove that the refused run did not touch it.
    const std::string inputCopy = dir.File("in-copy.png");
    ASSERT_EQ(Tessella({"render", raster, "-o", inputCopy}).exitCode, 0);
    const std::vector<uint8_t> inputBytes = ReadFile(inputCopy);

    // Shared by most of the cases, none of which may create it. A file left by one case would also
    // fail the existence check of those that follow.
    const std::string out = dir.File("out.png");
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // part of the message
    } cases[] = {
        {{"render", dir.File("absent.tif"), "-o", out}, "absent.tif"},
        {{"render", dir.File("junk.shp"), "-o", out}, "junk.shp"},
        {{"render", raster, "-o", out, "--overlay", dir.File("absent.gpkg")}, "--overlay"},
        {{"render", raster, "-o", out, "--overlay", dir.File("junk.shp")}, "--overlay"},
        {{"render", raster, "-o", out, "--ramp", "rainbow"}, "--ramp 'rainbow'"},
        {{"render", raster, "-o", out, "--colours", dir.File("bad.txt")}, "bad.txt:2:"},
        {{"render", raster, "-o", out, "--colours", dir.File("absent.txt")}, "--colours"},
        {{"render", raster, "-o", out, "--overlay", roads + ":rivers"},
         "no layer 'rivers' in '" + roads + "'; its layers: 'features'"},
        {{"render", raster, "-o", dir.File("out.bmp")}, "-o '" + dir.File("out.bmp") + "'"},
        {{"render", raster, "-o", dir.File("out")}, "unknown picture format"},
        {{"render", raster, "-o", out, "--width", "70000"}, "--width"},
        {{"render", raster, "-o", out, "--width", "0"}, "--width"},
        {{"render", tallRaster, "-o", out, "--width", "1000"}, "--width 1000"},
        {{"render", hugeRaster, "-o", out}, "a full-size picture"},
        {{"render", raster, "-o", out, "--range", "5,1"}, "--range"},
        {{"render", raster, "-o", out, "--stretch", "2"}, "--stretch"},
        {{"render", raster, "-o", out, "--nodata-colour", "orange"}, "--nodata-colour"},
        {{"render", raster, "-o", dir.File("no-such-folder/out.png")}, "no-such-folder"},
        {{"render", inputCopy, "-o", inputCopy}, "would overwrite an input file"},
    };
    for (const Case& c : cases) {
        // Counting the folder's entries before and after also catches temporary or side files
        // under names the test does not know. A directory iterator can be walked only once, so
        // each count starts a new one.
        const auto before = std::distance(std::filesystem::directory_iterator(dir.path()),
                                          std::filesystem::directory_iterator());
        const ProgramResult run = Tessella(c.args);
        std::string label;
        for (std::size_t i = 1; i < c.args.size(); ++i)
            label += c.args[i] + " ";
        EXPECT_NE(run.exitCode, 0) << label;
        // A crash also gives a code other than 0, so the check above would accept it. RunProgram
        // reports an abnormal end as -1, and bad input must end in an ordinary exit.
        EXPECT_NE(run.exitCode, -1) << label << ": did not exit normally\n" << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << label << "\n" << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << label;
        const auto after = std::distance(std::filesystem::directory_iterator(dir.path()),
                                         std::filesystem::directory_iterator());
        EXPECT_EQ(after, before) << label << ": a file was left behind";
    }
    EXPECT_EQ(ReadFile(inputCopy), inputBytes);
}

}  // namespace
}  // namespace tessella::test
