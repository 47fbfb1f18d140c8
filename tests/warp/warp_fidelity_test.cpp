// What the file says survives a warp: the type (or -ot), the no-data value
// (or -dstnodata), scale and offset, band descriptions and metadata; a
// colour table and category names under near and mode (left out, with a
// warning, under a kernel that makes values between the classes); a mask
// or an alpha band as an alpha band. The output is put in place as
// convert's is: a COG laid out, an earlier OUT replaced, another dataset's
// side file never taken without --overwrite.
#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

struct Description {
    GDALDataType type = GDT_Unknown;
    int bands = 0;
    bool hasNoData = false;
    double noData = 0;
    double scale = 1, offset = 0;
    std::string description, interpretation, survey;
    std::vector<std::string> names;
    std::vector<std::vector<short>> palette;  // the first five entries
    int maskFlags = 0;
};

Description Describe(const std::string& path) {
    Description d;
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return d;
    d.bands = GDALGetRasterCount(dataset);
    const char* survey = GDALGetMetadataItem(dataset, "SURVEY", nullptr);
    d.survey = survey ? survey : "";
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    d.type = GDALGetRasterDataType(band);
    int declared = 0;
    d.noData = GDALGetRasterNoDataValue(band, &declared);
    d.hasNoData = declared != 0;
    d.scale = GDALGetRasterScale(band, nullptr);
    d.offset = GDALGetRasterOffset(band, nullptr);
    d.description = GDALGetDescription(band);
    d.interpretation = GDALGetColorInterpretationName(GDALGetRasterColorInterpretation(band));
    for (char** n = GDALGetRasterCategoryNames(band); n && *n; ++n)
        d.names.emplace_back(*n);
    if (GDALColorTableH table = GDALGetRasterColorTable(band))
        for (int i = 0; i < 5 && i < GDALGetColorEntryCount(table); ++i) {
            const GDALColorEntry* e = GDALGetColorEntry(table, i);
            d.palette.push_back({e->c1, e->c2, e->c3, e->c4});
        }
    d.maskFlags = GDALGetMaskFlags(band);
    GDALClose(dataset);
    return d;
}

// The mask GDAL gives band 1, row after row.
std::vector<unsigned char> MaskOf(const std::string& path) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    const int w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
    std::vector<unsigned char> mask(static_cast<std::size_t>(w) * h);
    if (GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(dataset, 1)), GF_Read, 0, 0, w, h,
                     mask.data(), w, h, GDT_Byte, 0, 0) != CE_None)
        mask.clear();
    GDALClose(dataset);
    return mask;
}

ProgramResult Warp(const std::string& source, const std::string& out,
                   std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"warp", source, out};
    args.insert(args.end(), options.begin(), options.end());
    return RunTessella(args);
}

const Placement& Utm() {
    return Placements()[1];
}

TEST(WarpFidelity, ColourTableAndNamesGoWithNearAndModeOnly) {
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("classes.tif"), CellKind::kPalette, Utm());
    const Description want = Describe(source);
    ASSERT_EQ(want.names.size(), 5u);
    ASSERT_EQ(want.palette.size(), 5u);
    for (const char* kernel : {"near", "mode"}) {
        SCOPED_TRACE(kernel);
        const std::string out = dir.File(std::string(kernel) + ".tif");
        const ProgramResult run = Warp(source, out, {"-t_srs", "EPSG:4326", "-r", kernel});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Description got = Describe(out);
        EXPECT_EQ(got.palette, want.palette);
        EXPECT_EQ(got.names, want.names);
        EXPECT_EQ(got.interpretation, "Palette");
        EXPECT_EQ(got.description, "land cover");
        EXPECT_EQ(got.survey, "2026 flight");
        EXPECT_EQ(got.type, GDT_Byte);
    }
    const std::string smooth = dir.File("bilinear.tif");
    const ProgramResult run = Warp(source, smooth, {"-t_srs", "EPSG:4326", "-r", "bilinear"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: band 1: its colour table and category names are left out"),
              std::string::npos)
        << run.err;
    const Description got = Describe(smooth);
    EXPECT_TRUE(got.palette.empty());
    EXPECT_TRUE(got.names.empty());
    EXPECT_EQ(got.interpretation, "Gray");
    EXPECT_EQ(got.description, "land cover");
}

TEST(WarpFidelity, TypeNoDataScaleAndOffsetKeptOrAsAsked) {
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("int16.tif"), CellKind::kNoDataInt16, Utm());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        GDALDataType type;
        double noData;
    };
    const std::vector<Case> cases = {
        {"as the source", {"-t_srs", "EPSG:4326"}, GDT_Int16, -32768},
        {"-ot", {"-t_srs", "EPSG:4326", "-ot", "Float32"}, GDT_Float32, -32768},
        {"-dstnodata", {"-r", "cubic", "-dstnodata", "-9999"}, GDT_Int16, -9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File("out.tif");
        const ProgramResult run = Warp(source, out, c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Description got = Describe(out);
        EXPECT_EQ(got.type, c.type);
        EXPECT_TRUE(got.hasNoData);
        EXPECT_EQ(got.noData, c.noData);
        EXPECT_EQ(got.scale, 0.5);
        EXPECT_EQ(got.offset, 10);
        EXPECT_EQ(got.survey, "2026 flight");
    }
}

// The cells GDAL reads as valid in band 1: its mask, and not NaN.
std::vector<unsigned char> ValidCells(const std::string& path) {
    std::vector<unsigned char> valid = MaskOf(path);
    const RasterBytes raster = ReadRasterBytes(path);
    if (raster.types.empty() || raster.types[0] != GDT_Float32) return valid;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        float value = 0;
        std::memcpy(&value, &raster.cells[i * sizeof value], sizeof value);
        if (std::isnan(value)) valid[i] = 0;
    }
    return valid;
}

// On the source's own grid, each cell the source's mask or alpha leaves out
// is left out of the output as GDAL reads it, and no other: an alpha band
// where GDAL reads one as a mask (Byte, UInt16), else a no-data value the
// cells never take.
TEST(WarpFidelity, MaskAndAlphaAreKeptAsGdalReadsThem) {
    TempDir dir;
    struct Case {
        const char* name;
        CellKind kind;
        std::vector<std::string> options;
        int bands;
        bool alpha;
        double noData;  // when not alpha
    };
    const std::vector<Case> cases = {
        {"RGBA", CellKind::kRgba, {}, 4, true, 0},
        {"Float32 mask", CellKind::kNanWithMask, {}, 1, false, NAN},
        {"mask, Byte cells", CellKind::kNanWithMask, {"-ot", "Byte"}, 2, true, 0},
        {"mask, Int16 cells", CellKind::kNanWithMask, {"-ot", "Int16"}, 1, false, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = MakeWarpSource(dir.File("source.tif"), c.kind, Utm());
        const std::string out = dir.File("out.tif");
        const ProgramResult run = Warp(source, out, c.options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Description got = Describe(out);
        EXPECT_EQ(got.bands, c.bands);
        EXPECT_EQ((got.maskFlags & GMF_ALPHA) != 0, c.alpha) << got.maskFlags;
        EXPECT_EQ(got.hasNoData, !c.alpha);
        if (c.alpha) {
            // NaN is a value to the warper: under an alpha band only the
            // mask says what is missing.
            EXPECT_EQ(MaskOf(out), MaskOf(source));
        } else {
            EXPECT_TRUE(got.noData == c.noData || (std::isnan(c.noData) && std::isnan(got.noData)));
            EXPECT_EQ(ValidCells(out), ValidCells(source));
        }
    }
}

TEST(WarpFidelity, ACogIsLaidOutWithTheSameCells) {
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("int16.tif"), CellKind::kNoDataInt16, Utm());
    const std::string tiff = dir.File("out.tif"), cog = dir.File("out.cog.tif");
    ASSERT_EQ(Warp(source, tiff, {"-t_srs", "EPSG:3857", "-r", "bilinear"}).exitCode, 0);
    const ProgramResult run =
        Warp(source, cog, {"-t_srs", "EPSG:3857", "-r", "bilinear", "-co", "COMPRESS=DEFLATE"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RasterDifference(ReadRasterBytes(cog), ReadRasterBytes(tiff)), "");
    GDALDatasetH dataset = GDALOpen(cog.c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    const char* layout = GDALGetMetadataItem(dataset, "LAYOUT", "IMAGE_STRUCTURE");
    EXPECT_STREQ(layout ? layout : "", "COG");
    GDALClose(dataset);
    EXPECT_EQ(Describe(cog).scale, 0.5);
}

// Where GDAL keeps what a GeoTIFF cannot hold beside it (.aux.xml), the COG
// takes its own and nothing of the GeoTIFF it was laid out from is left.
TEST(WarpFidelity, ACogLeavesNoStagedFileBehind) {
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("classes.tif"), CellKind::kPalette, Utm());
    const std::string cog = dir.File("out.cog.tif");
    const char* before = std::getenv("GDAL_PAM_ENABLED");
    const std::string earlier = before ? before : "";
    setenv("GDAL_PAM_ENABLED", "YES", 1);
    const ProgramResult run = Warp(source, cog, {"-t_srs", "EPSG:4326"});
    if (before)
        setenv("GDAL_PAM_ENABLED", earlier.c_str(), 1);
    else
        unsetenv("GDAL_PAM_ENABLED");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("classes.tif", 0) == 0 || name.rfind("out.cog.tif", 0) == 0) << name;
        EXPECT_EQ(name.find("warped"), std::string::npos) << name;
    }
    EXPECT_EQ(Describe(cog).names.size(), 5u);
}

TEST(WarpFidelity, EarlierOutputReplacedAnotherDatasetsSideFileKept) {
    TempDir dir;
    const std::string source = MakeWarpSource(dir.File("int16.tif"), CellKind::kNoDataInt16, Utm());
    const std::string out = dir.File("out.tif");
    WriteText(out, "the earlier OUT");
    ASSERT_EQ(Warp(source, out).exitCode, 0);
    EXPECT_EQ(ReadRasterBytes(out).width, 64);

    const std::string other = dir.File("other.tif");
    const std::string orphan = other + ".aux.xml";
    WriteText(orphan, "<PAMDataset></PAMDataset>\n");
    const ProgramResult refused = Warp(source, other);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("belongs to another dataset"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(orphan));
    const ProgramResult forced = Warp(source, other, {"--overwrite"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(fs::exists(other));
    EXPECT_FALSE(fs::exists(orphan)) << "it would describe the new file wrongly";
}

}  // namespace
}  // namespace tessella::test
