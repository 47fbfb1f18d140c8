// What the file says, the program keeps: for rasters that say more than one
// float32 band (masks, alpha, scale/offset, Float64, Int32 past 2^24, colour
// tables with names, non-square cells, another dataset's header beside the
// target), what info reports, what query answers and what convert writes,
// each read back with GDAL and set against what GDAL reads from the source.
#include <gtest/gtest.h>

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

using nlohmann::json;

// 12 by 8 makes 96 cells. The cell values, masks and expected numbers below are worked out for
// this size.
constexpr int kWidth = 12;
constexpr int kHeight = 8;
const std::vector<double> kTransform = {500000, 30, 0, 4650000, 0, -30};

ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// EXPECT is used because ASSERT needs a function that returns void. After a failed run the result
// is a null json, so the output of a broken run is never parsed.
json InfoJson(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"info", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    const ProgramResult run = Tessella(all);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.exitCode == 0 ? json::parse(run.out) : json();
}

// A raster written band by band through GDAL; `setUp` adds what the case says.
std::string MakeRaster(const std::string& path, GDALDataType type, int bands,
                       const std::function<double(int band, int x, int y)>& value,
                       const std::function<void(GDALDatasetH)>& setUp = {},
                       std::vector<const char*> options = {}) {
    GDALAllRegister();
    // GDAL reads its option list up to a null pointer, so the terminator is added here and callers
    // pass only the options.
    options.push_back(nullptr);
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      bands, type, const_cast<char**>(options.data()));
    // Failures are thrown because ASSERT cannot be used in a function with a result. GoogleTest
    // reports the exception as a failure of the calling test.
    if (!dataset) throw std::runtime_error("cannot create " + path);
    GDALSetGeoTransform(dataset, const_cast<double*>(kTransform.data()));
    GDALSetProjection(dataset, UtmWkt(33).c_str());
    // One buffer of doubles serves the bands in turn. GDAL converts the doubles to the band's own
    // type while writing.
    std::vector<double> cells(kWidth * kHeight);
    for (int b = 1; b <= bands; ++b) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                cells[y * kWidth + x] = value(b, x, y);
        if (GDALRasterIO(GDALGetRasterBand(dataset, b), GF_Write, 0, 0, kWidth, kHeight,
                         cells.data(), kWidth, kHeight, GDT_Float64, 0, 0) != CE_None)
            throw std::runtime_error("cannot write " + path);
    }
    // Runs after the cells are written and before the file is closed, so a case can replace the
    // transform set above or add a mask, and the close still writes it out.
    if (setUp) setUp(dataset);
    GDALClose(dataset);
    return path;
}

// What GDAL reads of a band: everything a conversion must keep.
struct BandView {
    // False until both the cells and the mask have been read, so a file that opens but is damaged
    // inside counts as not opened.
    bool opened = false;
    int bands = 0;
    GDALDataType type = GDT_Unknown;
    bool hasNoData = false;
    double noData = 0;
    std::vector<double> values;
    std::vector<uint8_t> mask;
    int maskFlags = 0;
    double scale = 1, offset = 0;
    std::string description, colourInterpretation;
    std::vector<std::string> categoryNames;
    std::vector<std::array<short, 4>> palette;
    std::vector<std::string> metadata;
    // Six elements from the start, because GDAL writes the transform straight into this storage.
    std::vector<double> transform = std::vector<double>(6);
    std::string projection;

    // Compares every field, so one EXPECT_EQ covers a whole copy. A NaN in the values or in noData
    // makes two views unequal even when the files agree, so rasters with NaN need their fields
    // compared one by one.
    bool operator==(const BandView&) const = default;
};

BandView ReadBand(const std::string& path, int bandNumber = 1) {
    BandView v;
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    // A missing file gives the default view with opened false, and the tests can check that
    // without a crash.
    if (!dataset) return v;
    v.opened = true;
    v.bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, v.transform.data());
    v.projection = GDALGetProjectionRef(dataset);
    for (char** m = GDALGetMetadata(dataset, nullptr); m && *m; ++m)
        v.metadata.emplace_back(*m);
    GDALRasterBandH band = GDALGetRasterBand(dataset, bandNumber);
    const int w = GDALGetRasterBandXSize(band), h = GDALGetRasterBandYSize(band);
    v.type = GDALGetRasterDataType(band);
    // The number returned for a band without a no-data value looks like any other, so only this
    // flag tells whether one was declared.
    int declared = 0;
    v.noData = GDALGetRasterNoDataValue(band, &declared);
    v.hasNoData = declared != 0;
    // The size comes from the band and not from kWidth and kHeight, because cut copies are
    // smaller.
    v.values.resize(static_cast<std::size_t>(w) * h);
    v.mask.resize(v.values.size());
    // The mask band exists for every raster: GDAL derives it from the no-data value, the alpha
    // band or the stored mask, and gives 255 throughout where there is none. The same read
    // therefore works for all the cases.
    v.opened = GDALRasterIO(band, GF_Read, 0, 0, w, h, v.values.data(), w, h, GDT_Float64, 0, 0) ==
                   CE_None &&
               GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, 0, w, h, v.mask.data(), w, h,
                            GDT_Byte, 0, 0) == CE_None;
    v.maskFlags = GDALGetMaskFlags(band);
    v.scale = GDALGetRasterScale(band, nullptr);
    v.offset = GDALGetRasterOffset(band, nullptr);
    v.description = GDALGetDescription(band);
    v.colourInterpretation = GDALGetColorInterpretationName(GDALGetRasterColorInterpretation(band));
    // The list and its strings belong to the dataset. They are copied here because they are gone
    // after GDALClose.
    for (char** n = GDALGetRasterCategoryNames(band); n && *n; ++n)
        v.categoryNames.emplace_back(*n);
    // GDAL returns null for a band without a colour table, which leaves the palette empty.
    if (GDALColorTableH table = GDALGetRasterColorTable(band))
        for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
            const GDALColorEntry* e = GDALGetColorEntry(table, i);
            v.palette.push_back({e->c1, e->c2, e->c3, e->c4});
        }
    GDALClose(dataset);
    return v;
}

// GDAL's count of the cells its mask and the no-data value keep.
long long GdalValidCells(const BandView& v) {
    long long n = 0;
    // Three separate tests because no single one is enough: the mask alone may not cover what a
    // grid format declares, and a NaN no-data value never equals a cell, so NaN needs isnan.
    for (std::size_t i = 0; i < v.values.size(); ++i)
        n +=
            v.mask[i] != 0 && !(v.hasNoData && v.values[i] == v.noData) && !std::isnan(v.values[i]);
    return n;
}

// Rows 0 and 1 are masked whole, 24 cells, and column 5 in the other six rows, which makes 30
// masked and 66 valid cells. The mask and alpha rasters share this pattern.
bool Masked(int x, int y) {
    return y < 2 || x == 5;
}

// The cells under the mask hold ordinary numbers and no no-data value is declared, so a reader
// that ignores the mask finds 96 valid cells instead of 66.
std::string PerDatasetMaskRaster(const TempDir& dir) {
    return MakeRaster(
        dir.File("masked.tif"), GDT_Float32, 1, [](int, int x, int y) { return 10.0 * y + x; },
        [](GDALDatasetH d) {
            // The mask has to be created before it is fetched. Without this call GDALGetMaskBand
            // would return GDAL's implied mask, in which every cell is valid.
            GDALCreateDatasetMaskBand(d, GMF_PER_DATASET);
            GDALRasterBandH mask = GDALGetMaskBand(GDALGetRasterBand(d, 1));
            std::vector<uint8_t> m(kWidth * kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    m[y * kWidth + x] = Masked(x, y) ? 0 : 255;
            if (GDALRasterIO(mask, GF_Write, 0, 0, kWidth, kHeight, m.data(), kWidth, kHeight,
                             GDT_Byte, 0, 0) != CE_None)
                throw std::runtime_error("cannot write the mask");
        });
}

// Bands 1 to 3 hold 1000 * b + x + y, so a mixed-up band shows in the values. Band 4 is fully
// opaque or fully transparent.
std::string AlphaRaster(const TempDir& dir) {
    return MakeRaster(
        dir.File("rgba.tif"), GDT_UInt16, 4,
        [](int b, int x, int y) { return b == 4 ? (Masked(x, y) ? 0 : 65535) : 1000 * b + x + y; },
        {}, {"PHOTOMETRIC=RGB", "ALPHA=YES"});
}

// One missing cell at the upper left, and otherwise 100 * y + x, so the largest raw value is 711.
// A raw 203 means 203 * 0.01 + 273.15 = 275.18 K.
std::string ScaledRaster(const TempDir& dir) {
    return MakeRaster(
        dir.File("scaled.tif"), GDT_Int16, 1,
        [](int, int x, int y) { return x == 0 && y == 0 ? -32768 : 100 * y + x; },
        [](GDALDatasetH d) {
            GDALRasterBandH b = GDALGetRasterBand(d, 1);
            GDALSetRasterNoDataValue(b, -32768);
            GDALSetRasterScale(b, 0.01);
            GDALSetRasterOffset(b, 273.15);
            GDALSetRasterUnitType(b, "K");
        });
}

// Values float32 cannot hold: 0.1 in every cell of row 0, 2^24 + 1 in row 1.
double Unholdable(int x, int y) {
    // 0.1 * (x + 1) is exact in float32 only for 0.5 and 1. In row 1 float32 holds only even
    // integers, so each odd number moves by exactly 1.
    if (y == 0) return 0.1 * (x + 1);
    if (y == 1) return 16777217.0 + 2 * x;
    return x + y;
}

// Codes repeat 0, 1, 2 across the columns, and 0 is the no-data value, so 4 of the 12 columns are
// missing. Metadata is set on the dataset and on the band, because the two are stored and reported
// apart.
std::string ColourTableRaster(const TempDir& dir) {
    return MakeRaster(
        dir.File("classes.tif"), GDT_Byte, 1, [](int, int x, int) { return x % 3; },
        [](GDALDatasetH d) {
            GDALRasterBandH b = GDALGetRasterBand(d, 1);
            GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
            const GDALColorEntry colours[] = {{0, 0, 0, 0}, {34, 139, 34, 255}, {0, 0, 255, 255}};
            for (int i = 0; i < 3; ++i)
                GDALSetColorEntry(table, i, &colours[i]);
            GDALSetRasterColorTable(b, table);
            // GDAL keeps its own copy of the table, so this one has to be freed here.
            GDALDestroyColorTable(table);
            const char* names[] = {"unclassified", "forest", "water", nullptr};
            GDALSetRasterCategoryNames(b, const_cast<char**>(names));
            GDALSetDescription(b, "land cover");
            GDALSetRasterNoDataValue(b, 0);
            GDALSetMetadataItem(d, "SURVEY", "2024 flight", nullptr);
            GDALSetMetadataItem(b, "CLASSES", "3", nullptr);
        });
}

TEST(Fidelity, PerDatasetMaskIsMissingInInfoQueryAndEveryOutput) {
    TempDir dir;
    const std::string path = PerDatasetMaskRaster(dir);
    const BandView source = ReadBand(path);
    // Checks the fixture first: if GDAL did not see a mask for the whole dataset, the comparisons
    // below would prove nothing.
    ASSERT_TRUE(source.maskFlags & GMF_PER_DATASET);
    const json info = InfoJson({path});
    EXPECT_EQ(info["validCells"], GdalValidCells(source));
    EXPECT_EQ(info["maskFlags"], json({"PER_DATASET"}));
    // A cell is given as column, then row. Column 5 is masked, and its neighbour in column 4 holds
    // 10 * 4 + 4 = 44, so swapped or shifted indices would show.
    const ProgramResult masked = Tessella({"query", path, "--cell", "5", "4", "--valonly"});
    EXPECT_EQ(masked.out, "nan\n");
    EXPECT_EQ(Tessella({"query", path, "--cell", "4", "4", "--valonly"}).out, "44\n");

    ASSERT_EQ(Tessella({"convert", path, dir.File("copy.tif")}).exitCode, 0);
    const BandView copy = ReadBand(dir.File("copy.tif"));
    EXPECT_EQ(copy.mask, source.mask) << "the mask goes with the copy";
    // The values are compared in masked cells as well: the copy keeps the numbers under the mask
    // and does not fill them.
    EXPECT_EQ(copy.values, source.values);
    // These outputs are compared by the number of valid cells and not by mask, since an ASCII or
    // float grid has no mask of its own and has to mark missing cells by value.
    for (const std::string out : {"grid.asc", "grid.flt", "stream.tif"}) {
        std::vector<std::string> args = {"convert", path, dir.File(out)};
        if (out == "stream.tif") args.push_back("--stream");
        ASSERT_EQ(Tessella(args).exitCode, 0) << out;
        EXPECT_EQ(GdalValidCells(ReadBand(dir.File(out))), GdalValidCells(source)) << out;
    }
}

// A picture narrower than the raster reads a decimated grid through GDAL:
// its masked cells are transparent too, where GDAL's decimated mask says 0.
TEST(Fidelity, APreviewPictureLeavesMaskedCellsTransparent) {
    TempDir dir;
    const std::string path = PerDatasetMaskRaster(dir);
    const std::string picture = dir.File("preview.png");
    // Width 6 is half of the raster's 12 columns, so the height becomes 4 and the picture is made
    // from a reduced read.
    const ProgramResult run = Tessella({"render", path, "-o", picture, "--width", "6"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
    std::vector<uint8_t> mask(6 * 4);
    // The window is the full raster and the buffer is 6 by 4, so GDAL reduces the mask itself and
    // shows which cells it takes for each pixel.
    ASSERT_EQ(GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(source, 1)), GF_Read, 0, 0, kWidth,
                           kHeight, mask.data(), 6, 4, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(source);
    GDALDatasetH png = GDALOpen(picture.c_str(), GA_ReadOnly);
    ASSERT_TRUE(png);
    ASSERT_EQ(GDALGetRasterXSize(png), 6);
    std::vector<uint8_t> opacity(6 * 4);
    // The picture's opacity is its last band, whatever number of colour bands stands before it.
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(png, GDALGetRasterCount(png)), GF_Read, 0, 0, 6, 4,
                           opacity.data(), 6, 4, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(png);
    for (std::size_t i = 0; i < mask.size(); ++i)
        EXPECT_EQ(opacity[i] == 0, mask[i] == 0) << "pixel " << i;
}

TEST(Fidelity, AlphaBandMasksTheColourBandsAndGoesWithThem) {
    TempDir dir;
    const std::string path = AlphaRaster(dir);
    const BandView source = ReadBand(path);
    ASSERT_TRUE(source.maskFlags & GMF_ALPHA);
    // The alpha band covers the other bands too, so the first and the third must report the same
    // 66 valid cells.
    for (const char* band : {"1", "3"})
        EXPECT_EQ(InfoJson({path, "--band", band})["validCells"], GdalValidCells(source)) << band;

    const ProgramResult copy = Tessella({"convert", path, dir.File("all.tif")});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.err, "") << "every band goes out: no warning of bands left unread";
    const BandView all = ReadBand(dir.File("all.tif"), 1);
    EXPECT_EQ(all.bands, 4);
    EXPECT_EQ(all.type, GDT_UInt16);
    EXPECT_EQ(all.mask, source.mask);
    // One band out of four: the alpha band's mask becomes the copy's own.
    ASSERT_EQ(Tessella({"convert", path, dir.File("red.tif"), "-b", "1"}).exitCode, 0);
    const BandView red = ReadBand(dir.File("red.tif"));
    EXPECT_EQ(red.bands, 1);
    EXPECT_EQ(red.mask, source.mask);
    // A float grid has neither alpha nor mask, so the missing cells of band 2 have to arrive as
    // its no-data value.
    ASSERT_EQ(Tessella({"convert", path, dir.File("green.flt"), "-b", "2"}).exitCode, 0);
    EXPECT_EQ(GdalValidCells(ReadBand(dir.File("green.flt"))), GdalValidCells(source));
}

TEST(Fidelity, ScaleAndOffsetAreKeptShownAndAppliedOnlyWhenAsked) {
    TempDir dir;
    const std::string path = ScaledRaster(dir);
    const json info = InfoJson({path});
    EXPECT_EQ(info["scale"], 0.01);
    EXPECT_EQ(info["offset"], 273.15);
    EXPECT_EQ(info["unit"], "K");
    // The largest raw value is 711, which gives 280.26 K. DOUBLE_EQ allows for the last bits,
    // since the program may order the arithmetic differently.
    EXPECT_DOUBLE_EQ(info["physicalMaximum"].get<double>(), 711 * 0.01 + 273.15);
    const ProgramResult query = Tessella({"query", path, "--cell", "3", "2", "--json"});
    const json answer = json::parse(query.out);
    // The value stays raw, and the physical one is given beside it: 203 and 275.18 for column 3,
    // row 2.
    EXPECT_EQ(answer["value"], 203.0);
    EXPECT_DOUBLE_EQ(answer["physicalValue"].get<double>(), 203 * 0.01 + 273.15);

    ASSERT_EQ(Tessella({"convert", path, dir.File("copy.tif")}).exitCode, 0);
    const BandView source = ReadBand(path), copy = ReadBand(dir.File("copy.tif"));
    // Compares the whole view, so a plain copy must also keep the Int16 type, the no-data value
    // and the scale, not only the cells.
    EXPECT_EQ(copy, source);
    ASSERT_EQ(Tessella({"convert", path, dir.File("kelvin.tif"), "--unscale"}).exitCode, 0);
    const BandView kelvin = ReadBand(dir.File("kelvin.tif"));
    EXPECT_EQ(kelvin.type, GDT_Float64);
    // Once the values are physical, a scale left in the file would make readers apply it a second
    // time.
    EXPECT_EQ(kelvin.scale, 1.0);
    EXPECT_EQ(kelvin.offset, 0.0);
    // Starts at 1 because cell 0 is the missing one. Its no-data number is a marker and not a
    // measurement, so it is not checked against the formula; the count below makes sure it is
    // still missing.
    for (std::size_t i = 1; i < source.values.size(); ++i)
        EXPECT_DOUBLE_EQ(kelvin.values[i], source.values[i] * 0.01 + 273.15) << "cell " << i;
    EXPECT_EQ(GdalValidCells(kelvin), GdalValidCells(source));
    // Raw values through the engine, with scale and offset beside them.
    for (const std::string out : {"grid.asc", "grid.flt", "stream.tif"}) {
        std::vector<std::string> args = {"convert", path, dir.File(out)};
        if (out == "stream.tif") args.push_back("--stream");
        ASSERT_EQ(Tessella(args).exitCode, 0) << out;
        const BandView grid = ReadBand(dir.File(out));
        EXPECT_EQ(grid.scale, 0.01) << out;
        EXPECT_EQ(grid.offset, 273.15) << out;
        // Cell 5 holds the raw value 5. Had the scale been applied, it would read 273.2.
        EXPECT_EQ(grid.values[5], source.values[5]) << out;
    }
    // A layer file cannot take scale and offset along, so the conversion has to say so on stderr.
    const ProgramResult own = Tessella({"convert", path, dir.File("grid.rlg")});
    EXPECT_NE(own.err.find("without the band's scale"), std::string::npos) << own.err;
}

// A legend in physical units: raw 0..700 under scale 0.5 and offset 10 is
// labelled as the raster of the physical values 10..360 itself.
TEST(Fidelity, RenderLabelsItsLegendInPhysicalUnits) {
    TempDir dir;
    // Only the row decides the value, so the raw range is 0 to 700 and the physical one 0 * 0.5 +
    // 10 to 700 * 0.5 + 10.
    const auto raw = [](int, int, int y) { return 100.0 * y; };
    const std::string scaled =
        MakeRaster(dir.File("raw.tif"), GDT_Int16, 1, raw, [](GDALDatasetH d) {
            GDALSetRasterScale(GDALGetRasterBand(d, 1), 0.5);
            GDALSetRasterOffset(GDALGetRasterBand(d, 1), 10);
        });
    const std::string physical =
        MakeRaster(dir.File("physical.tif"), GDT_Float32, 1,
                   [&raw](int b, int x, int y) { return raw(b, x, y) * 0.5 + 10; });
    // Eight different whole numbers below 1000 would count as classes, so --continuous is needed
    // to get a ramp legend with its end values.
    for (const std::string& name : {std::string("raw"), std::string("physical")})
        ASSERT_EQ(Tessella({"render", dir.File(name + ".tif"), "-o", dir.File(name + ".png"),
                            "--continuous", "--legend"})
                      .exitCode,
                  0)
            << name;
    // The two legend files must match byte for byte, which covers the label text as well as the
    // strip.
    EXPECT_EQ(ReadFile(dir.File("raw_legend.png")), ReadFile(dir.File("physical_legend.png")));
}

// The engine's own layer file keeps its no-data value in a GeoTIFF.
TEST(Fidelity, TheEnginesOwnLayerFileKeepsItsMissingCellsInAGeoTiff) {
    TempDir dir;
    const std::string dem = ScaledRaster(dir);
    // Goes through the layer file in two steps, so the second conversion knows only what the .rlg
    // itself kept.
    ASSERT_EQ(Tessella({"convert", dem, dir.File("dem.rlg")}).exitCode, 0);
    ASSERT_EQ(Tessella({"convert", dir.File("dem.rlg"), dir.File("dem.tif")}).exitCode, 0);
    const BandView tiff = ReadBand(dir.File("dem.tif")), source = ReadBand(dem);
    // The value must be the one the DEM declared. Any other marker would leave the count of valid
    // cells right and still change the file's meaning.
    EXPECT_EQ(tiff.noData, -32768);
    EXPECT_EQ(GdalValidCells(tiff), GdalValidCells(source));
    EXPECT_EQ(tiff.values, source.values);
}

TEST(Fidelity, ValuesFloat32CannotHoldAreCountedAndKeptInACopy) {
    struct Case {
        const char* name;
        GDALDataType type;
        long long changed;
        double largest;
    } cases[] = {
        // Row 0 holds 0.1 .. 1.2, all but 0.5 and 1 beyond float32 (and
        // truncated to 0 and 1 in integers); row 1 odd integers past 2^24.
        {"Float64", GDT_Float64, 2 * kWidth - 2, 1.0},
        {"Int32", GDT_Int32, kWidth, 1.0},
        {"UInt32", GDT_UInt32, kWidth, 1.0},
        {"Float32", GDT_Float32, -1, 0},
    };
    for (const Case& c : cases) {
        // A new folder for each type, because the file names repeat from case to case.
        TempDir dir;
        const std::string path = MakeRaster(dir.File("values.tif"), c.type, 1,
                                            [](int, int x, int y) { return Unholdable(x, y); });
        const json info = InfoJson({path});
        // A negative count marks the Float32 raster: nothing can change there, so the report is
        // null and not a count of 0.
        if (c.changed < 0) {
            EXPECT_TRUE(info["float32Changes"].is_null()) << c.name;
        } else {
            // For Float64 this is 10 cells in row 0 and 12 in row 1, 22 in all. The integer types
            // lose only row 1.
            EXPECT_EQ(info["float32Changes"]["cells"], c.changed) << c.name;
            EXPECT_EQ(info["float32Changes"]["largestChange"], c.largest) << c.name;
        }
        ASSERT_EQ(Tessella({"convert", path, dir.File("copy.tif")}).exitCode, 0) << c.name;
        // The copy to GeoTIFF must match in every field, also where the count above is not 0: it
        // may not pass through float32.
        EXPECT_EQ(ReadBand(dir.File("copy.tif")), ReadBand(path)) << c.name;
        const ProgramResult grid = Tessella({"convert", path, dir.File("grid.flt")});
        ASSERT_EQ(grid.exitCode, 0) << c.name;
        // The float grid has to pass through float32, so it must warn exactly when cells change
        // and stay silent for the Float32 raster.
        EXPECT_EQ(grid.err.find("change in float32") != std::string::npos, c.changed > 0)
            << c.name << ": " << grid.err;
    }
}

TEST(Fidelity, ColourTableNamesDescriptionAndMetadataSurviveRoundTrips) {
    TempDir dir;
    const std::string a = ColourTableRaster(dir);
    const json info = InfoJson({a});
    EXPECT_EQ(info["colourInterpretation"], "Palette");
    EXPECT_EQ(info["palette"].size(), 256u) << "a GeoTIFF's colour table has 256 entries";
    // Entry 1 with all four channels, so a swapped colour order or a lost alpha would show.
    EXPECT_EQ(info["palette"][1], json({34, 139, 34, 255}));
    EXPECT_EQ(info["categoryNames"], json({"unclassified", "forest", "water"}));
    EXPECT_EQ(info["description"], "land cover");
    EXPECT_EQ(info["metadata"]["SURVEY"], "2024 flight");
    EXPECT_EQ(info["bandMetadata"]["CLASSES"], "3");

    // Two conversions in a row for each form. Something that survives the first but is written
    // where the second does not look is lost only in c.
    for (const char* ending : {".tif", ".cog.tif"}) {
        const std::string b = dir.File(std::string("b") + ending),
                          c = dir.File(std::string("c") + ending);
        ASSERT_EQ(Tessella({"convert", a, b}).exitCode, 0) << ending;
        ASSERT_EQ(Tessella({"convert", b, c}).exitCode, 0) << ending;
        BandView want = ReadBand(a), got = ReadBand(c);
        if (std::string(ending) == ".cog.tif") {
            // A COG carries its own layout words in the default domain.
            std::erase_if(got.metadata,
                          [](const std::string& m) { return m.rfind("LAYOUT", 0) == 0; });
        }
        // Compares the twice converted file with the first source and not with b, so small losses
        // cannot add up unnoticed.
        EXPECT_EQ(got, want) << ending;
    }
    const std::string round = dir.File("scaled_c.tif");
    const std::string scaled = ScaledRaster(dir);
    // The same two steps for the scaled raster, whose no-data value, scale and offset the colour
    // table raster does not have.
    ASSERT_EQ(Tessella({"convert", scaled, dir.File("scaled_b.tif")}).exitCode, 0);
    ASSERT_EQ(Tessella({"convert", dir.File("scaled_b.tif"), round}).exitCode, 0);
    EXPECT_EQ(ReadBand(round), ReadBand(scaled));
}

TEST(Fidelity, NonSquareCellsKeepTheirPlaceOrAreRefused) {
    TempDir dir;
    // Makes a raster with a fixed cell width and the given cell height. The new transform replaces
    // the one MakeRaster set, since setUp runs later.
    const auto make = [&](const std::string& name, double dy) {
        return MakeRaster(
            dir.File(name), GDT_Float32, 1, [](int, int x, int y) { return x + y; },
            [dy](GDALDatasetH d) {
                double t[6] = {10.123456789, 0.008333333333333337, 0, 50.98765432, 0, -dy};
                GDALSetGeoTransform(d, t);
            });
    };
    // Cells 0.00833 wide and 0.005 high, clearly not square.
    const std::string nonSquare = make("wide.tif", 0.005);
    const ProgramResult ascii = Tessella({"convert", nonSquare, dir.File("wide.asc")});
    ASSERT_EQ(ascii.exitCode, 0) << ascii.err;
    const BandView grid = ReadBand(dir.File("wide.asc")), source = ReadBand(nonSquare);
    // The six terms are compared, so cells forced to be square or an origin moved by rounding
    // would both show.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(grid.transform[i], source.transform[i], 1e-12) << "term " << i;
    // The float grid header has one cell size only, so this raster cannot be described. The
    // request is refused with code 2 and leaves neither of the two files behind.
    const ProgramResult flt = Tessella({"convert", nonSquare, dir.File("wide.flt")});
    EXPECT_EQ(flt.exitCode, 2);
    EXPECT_NE(flt.err.find("only square cells"), std::string::npos) << flt.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("wide.flt")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("wide.hdr")));

    // Square to the 16th digit: no warning, and the grid stays in place.
    const std::string square = make("square.tif", 0.008333333333333333);
    for (const std::string out : {"square.asc", "square.flt"}) {
        const ProgramResult run = Tessella({"convert", square, dir.File(out)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << out;
        const BandView back = ReadBand(dir.File(out));
        EXPECT_NEAR(back.transform[3], 50.98765432, 1e-9) << out;
        // The float grid gets a wider tolerance in x: 1e-5 is about an eighth of one per cent of
        // the cell width.
        EXPECT_NEAR(back.transform[0], 10.123456789, out == "square.flt" ? 1e-5 : 1e-12) << out;
    }
}

// An ENVI raster's x.hdr beside a new x.flt belongs to the ENVI raster.
TEST(Fidelity, AnotherDatasetsHeaderIsNeverReplacedWithoutOverwrite) {
    TempDir dir;
    const std::string input = PerDatasetMaskRaster(dir);
    GDALDatasetH in = GDALOpen(input.c_str(), GA_ReadOnly);
    // The ENVI driver writes its header as x.hdr, the very name the float grid x.flt would use.
    GDALDatasetH envi = GDALCreateCopy(GDALGetDriverByName("ENVI"), dir.File("x.envi").c_str(), in,
                                       FALSE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(envi);
    // Closing writes the header to disk, so this has to come before its bytes are read for the
    // comparison.
    GDALClose(envi);
    GDALClose(in);
    const std::vector<uint8_t> header = ReadFile(dir.File("x.hdr"));
    const ProgramResult refused = Tessella({"convert", input, dir.File("x.flt")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("belongs to another dataset"), std::string::npos) << refused.err;
    // Checks both sides of the refusal: the header is unchanged byte for byte, and no x.flt is
    // left that GDAL would pair with the wrong header.
    EXPECT_EQ(ReadFile(dir.File("x.hdr")), header);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.flt")));
    EXPECT_TRUE(ReadBand(dir.File("x.envi")).opened);

    // With --overwrite the same request goes through and x.hdr now describes the float grid. The
    // ENVI raster is not read again after this.
    const ProgramResult forced = Tessella({"convert", input, dir.File("x.flt"), "--overwrite"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(ReadBand(dir.File("x.flt")).opened);
}

// OUT.aux.xml describes OUT to GDAL: an earlier OUT's goes with it, and one
// without its OUT belongs to someone else.
TEST(Fidelity, SideFilesOfAnEarlierOrAnotherOutAreNotTakenOver) {
    TempDir dir;
    const std::string scaled = ScaledRaster(dir);
    const std::string plain = PerDatasetMaskRaster(dir);
    const std::string out = dir.File("grid.asc");
    // The ASCII grid has no place for scale and offset, so this run leaves them in a side file.
    // That sets up the stale file for the next step.
    ASSERT_EQ(Tessella({"convert", scaled, out}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(out + ".aux.xml"));
    // The second raster has no scale. With the old side file still there, GDAL would read its
    // values with 0.01 and 273.15.
    ASSERT_EQ(Tessella({"convert", plain, out}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(out + ".aux.xml"));
    EXPECT_EQ(ReadBand(out).scale, 1.0) << "the earlier grid's scale stayed with the new one";

    // Here the side file exists before any new.tif does, so it cannot come from an earlier run
    // with this output and is not replaced without being asked.
    const std::string orphan = dir.File("new.tif");
    WriteText(orphan + ".aux.xml", "<PAMDataset></PAMDataset>\n");
    const ProgramResult refused = Tessella({"convert", plain, orphan});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("belongs to another dataset"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_EQ(Tessella({"convert", plain, orphan, "--overwrite"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(orphan + ".aux.xml"));
}

TEST(Fidelity, CopyOptionsInGdalTranslatesSpelling) {
    TempDir dir;
    const std::string dem = ScaledRaster(dir);
    const std::string bands = AlphaRaster(dir);
    // The order of -b decides the order of the output: band 1 of the copy is source band 3, and
    // band 2 is source band 1.
    ASSERT_EQ(Tessella({"convert", bands, dir.File("two.tif"), "-b", "3", "-b", "1"}).exitCode, 0);
    const BandView two = ReadBand(dir.File("two.tif"), 1);
    EXPECT_EQ(two.bands, 2);
    EXPECT_EQ(two.values, ReadBand(bands, 3).values);
    EXPECT_EQ(ReadBand(dir.File("two.tif"), 2).values, ReadBand(bands, 1).values);

    // The window is column offset 2, row offset 1, 4 wide and 3 high: 12 cells. The first holds
    // 100 * 1 + 2 = 102, and the left edge moves by 2 * 30 to 500060.
    ASSERT_EQ(Tessella({"convert", dem, dir.File("cut.tif"), "-srcwin", "2", "1", "4", "3", "-ot",
                        "Int32", "-co", "COMPRESS=DEFLATE"})
                  .exitCode,
              0);
    const BandView cut = ReadBand(dir.File("cut.tif"));
    EXPECT_EQ(cut.type, GDT_Int32);
    ASSERT_EQ(cut.values.size(), 12u);
    EXPECT_EQ(cut.values[0], 102);
    EXPECT_EQ(cut.transform[0], 500060);
    EXPECT_EQ(Tessella({"convert", dem, dir.File("cut32.tif"), "-srcwin", "2", "1", "4", "3", "-ot",
                        "Int32"})
                  .err,
              "")
        << "Int32 holds every Int16: no warning";
    // Values past Byte's 255 are clipped: the copy says how many.
    const ProgramResult narrowed = Tessella({"convert", dem, dir.File("byte.tif"), "-ot", "Byte"});
    ASSERT_EQ(narrowed.exitCode, 0) << narrowed.err;
    // Rows 3 to 7 exceed 255, so 60 cells are expected, the largest change being 711 - 255 = 456.
    // The no-data cell is negative and so is not in this count.
    long long clipped = 0;
    for (double v : ReadBand(dem).values)
        clipped += v > 255;
    EXPECT_NE(narrowed.err.find(std::to_string(clipped) + " cells change in Byte, the largest by " +
                                std::to_string(711 - 255)),
              std::string::npos)
        << narrowed.err;
    // The same window in map coordinates: from 500060 for 4 * 30 to the east, and from 4649970 for
    // 3 * 30 to the south. The cells must equal those of -srcwin.
    ASSERT_EQ(Tessella({"convert", dem, dir.File("map.tif"), "-projwin", "500060", "4649970",
                        "500180", "4649880"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadBand(dir.File("map.tif")).values, cut.values);
    ASSERT_EQ(Tessella({"convert", dem, dir.File("cloud.tif"), "-of", "COG"}).exitCode, 0);
    GDALDatasetH cog = GDALOpen(dir.File("cloud.tif").c_str(), GA_ReadOnly);
    ASSERT_TRUE(cog);
    // The ending .tif alone would give a plain GeoTIFF, so the layout word in the file is what
    // proves that -of was followed.
    EXPECT_STREQ(GDALGetMetadataItem(cog, "LAYOUT", "IMAGE_STRUCTURE"), "COG");
    GDALClose(cog);
}

TEST(Fidelity, ARequestTheSourceOrFormatCannotTakeIsRefusedBeforeAnyWrite) {
    TempDir dir;
    const std::string dem = ScaledRaster(dir);
    const std::string classes = ColourTableRaster(dir);
    // The first argument is the input and the rest are flags. The other field is text that must
    // appear in the message, so that the user sees which option was wrong.
    struct Case {
        std::vector<std::string> args;
        const char* names;
    } cases[] = {
        {{dem, "-b", "2"}, "band 2"},
        {{dem, "-b", "1", "-b", "0"}, "-b 0"},
        {{dem, "-ot", "Int33"}, "-ot Int33"},
        {{classes, "-ot", "Float32"}, "colour table"},
        {{dem, "-co", "NO_SUCH_OPTION=1"}, "NO_SUCH_OPTION"},
        {{dem, "-co", "COMPRESS"}, "-co COMPRESS"},
        {{dem, "-of", "NoSuchDriver"}, "-of NoSuchDriver"},
        {{dem, "-srcwin", "10", "0", "4", "4"}, "-srcwin 10 0 4 4"},
        {{dem, "-srcwin", "0", "0", "0", "4"}, "-srcwin 0 0 0 4"},
        {{dem, "-projwin", "400000", "4650000", "500090", "4649900"}, "-projwin 400000"},
        {{dem, "-srcwin", "0", "0", "2"}, "srcwin"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", c.args[0], dir.File("out.tif")};
        // The output path goes between the input and the flags, so the table does not need to know
        // the temporary folder.
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const ProgramResult run = Tessella(args);
        EXPECT_EQ(run.exitCode, 2) << c.names << ": " << run.err;
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        // The cases share one output name. A file left by one refusal would also fail the cases
        // after it.
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.tif"))) << c.names;
    }
    // These two forms are written by the engine and not as a GDAL copy, so a copy option such as
    // -ot is refused by name and not ignored.
    for (const char* engineOnly : {"out.asc", "out.rlg"}) {
        const ProgramResult run = Tessella({"convert", dem, dir.File(engineOnly), "-ot", "Int32"});
        EXPECT_EQ(run.exitCode, 2) << engineOnly;
        EXPECT_NE(run.err.find("-ot"), std::string::npos) << run.err;
    }
}

// The bins' missing cells get a byte no class holds, declared as no-data.
TEST(Fidelity, BinsMarkMissingCellsWithAByteNoClassHolds) {
    TempDir dir;
    // The diagonal gives 8 missing cells, and the others hold codes from 0 to 6, so 88 cells are
    // valid and 0 is a real code that must not turn into the marker.
    const auto value = [](int, int x, int y) { return x == y ? -9999.0 : (x + y) % 7; };
    const std::string path = MakeRaster(
        dir.File("codes.tif"), GDT_Int16, 1, value,
        [](GDALDatasetH d) { GDALSetRasterNoDataValue(GDALGetRasterBand(d, 1), -9999); });
    ASSERT_EQ(Tessella({"convert", path, dir.File("bins.tif"), "--bins"}).exitCode, 0);
    const BandView bins = ReadBand(dir.File("bins.tif"));
    EXPECT_EQ(bins.type, GDT_Byte);
    EXPECT_EQ(bins.noData, 255);
    EXPECT_EQ(GdalValidCells(bins), GdalValidCells(ReadBand(path)));
    // Asks for the same bins with the input opened as a classified layer. The count of valid cells
    // must not depend on which way the file was opened.
    ASSERT_EQ(
        Tessella({"convert", path, dir.File("classes.tif"), "--bins", "--classified"}).exitCode, 0);
    EXPECT_EQ(GdalValidCells(ReadBand(dir.File("classes.tif"))), GdalValidCells(ReadBand(path)));
}

TEST(Fidelity, InfoListsTheGroundControlPoints) {
    TempDir dir;
    const std::string path = dir.File("gcps.tif");
    GDALAllRegister();
    GDALDatasetH d = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight, 1,
                                GDT_Byte, nullptr);
    ASSERT_TRUE(d);
    GDAL_GCP points[2];
    // Sets up the id and info strings of each point, which GDALSetGCPs reads and GDALDeinitGCPs
    // frees later.
    GDALInitGCPs(2, points);
    // Pixel, line, x and y for two points, at the upper left corner and at the far corner of the
    // 12 by 8 raster. The four numbers of the second point differ, so swapped fields would show.
    const double where[2][4] = {{0, 0, 15.5, 47.25}, {12, 8, 15.75, 47.0}};
    for (int i = 0; i < 2; ++i) {
        points[i].dfGCPPixel = where[i][0];
        points[i].dfGCPLine = where[i][1];
        points[i].dfGCPX = where[i][2];
        points[i].dfGCPY = where[i][3];
    }
    GDALSetGCPs(d, 2, points, UtmWkt(33).c_str());
    // GDALSetGCPs has made its own copy, so the points can be released before the dataset is
    // closed.
    GDALDeinitGCPs(2, points);
    GDALClose(d);
    const json gcps = InfoJson({path})["gcps"];
    ASSERT_EQ(gcps["count"], 2);
    EXPECT_EQ(gcps["points"][1]["pixel"], 12.0);
    EXPECT_EQ(gcps["points"][1]["line"], 8.0);
    EXPECT_EQ(gcps["points"][1]["x"], 15.75);
    EXPECT_EQ(gcps["points"][1]["y"], 47.0);
    EXPECT_NE(gcps["projection"].get<std::string>().find("UTM zone 33N"), std::string::npos);
}

// Corners and centre against gdalinfo's own, on cells that are neither
// square nor north-up: a swap of two corners shows.
TEST(Fidelity, InfoCornersAreGdalinfosOnARotatedNonSquareRaster) {
    TempDir dir;
    const std::string path = MakeRaster(
        dir.File("rotated.tif"), GDT_Float32, 1, [](int, int x, int y) { return x * y; },
        [](GDALDatasetH d) {
            // x is 1000 + 30 * column + 4 * row and y is 5000 + 2.5 * column - 20 * row. The lower
            // right corner is then at (1392, 4870) and the upper right at (1360, 5030), so no two
            // corners share a coordinate.
            double t[6] = {1000, 30, 4, 5000, 2.5, -20};
            GDALSetGeoTransform(d, t);
        });
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    const char* const args[] = {"-json", nullptr};
    GDALInfoOptions* options = GDALInfoOptionsNew(const_cast<char**>(args), nullptr);
    char* text = GDALInfo(dataset, options);
    const json gdal = json::parse(text);
    // The text returned by GDALInfo belongs to the caller and must go back through CPLFree. It has
    // been parsed into gdal by then.
    CPLFree(text);
    GDALInfoOptionsFree(options);
    GDALClose(dataset);
    const json info = InfoJson({path});
    // Pairs our key with gdalinfo's. The names differ only for the middle point, which is spelled
    // 'centre' here and 'center' there.
    const std::pair<const char*, const char*> names[] = {{"upperLeft", "upperLeft"},
                                                         {"lowerLeft", "lowerLeft"},
                                                         {"upperRight", "upperRight"},
                                                         {"lowerRight", "lowerRight"},
                                                         {"centre", "center"}};
    for (const auto& [ours, theirs] : names) {
        EXPECT_DOUBLE_EQ(info["corners"][ours]["x"].get<double>(),
                         gdal["cornerCoordinates"][theirs][0].get<double>())
            << ours;
        EXPECT_DOUBLE_EQ(info["corners"][ours]["y"].get<double>(),
                         gdal["cornerCoordinates"][theirs][1].get<double>())
            << ours;
    }
}

TEST(Fidelity, ANanNoDataIsWrittenAsGdalinfoWritesIt) {
    TempDir dir;
    const std::string path = MakeRaster(
        dir.File("nan.tif"), GDT_Float32, 1, [](int, int x, int) { return x == 0 ? NAN : x; },
        [](GDALDatasetH d) { GDALSetRasterNoDataValue(GDALGetRasterBand(d, 1), NAN); });
    const json info = InfoJson({path});
    // JSON has no number for NaN, so the value is given as a string.
    EXPECT_EQ(info["noData"], "NaN");
    // Column 0 is NaN in all 8 rows, which leaves 11 * 8 = 88 valid cells. Comparing with == would
    // miss them, because NaN does not equal itself.
    EXPECT_EQ(info["validCells"], (kWidth - 1) * kHeight);
}

}  // namespace
}  // namespace tessella::test
