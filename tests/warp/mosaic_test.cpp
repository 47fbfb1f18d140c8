// tessella mosaic is GDAL's VRT builder behind the program's checks: the
// VRT it writes reads, through GDAL, as gdalbuildvrt's does (grid, bands,
// types, every cell); the sources the builder would skip with a warning are
// refused instead, and a refused mosaic leaves an earlier OUT as it was.
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tessella_warp.h"
#include "warp/warp_fixtures.h"

namespace tessella::test {
namespace {

// A 32 x 24 tile of distinct cells, north up.
struct Tile {
    std::string name;
    double left, top, cellSize;
    int bands = 1;
    GDALDataType type = GDT_Int16;
    int epsg = 32631;
    const char* noData = nullptr;
};

std::string MakeTile(const TempDir& dir, const Tile& tile) {
    const std::string path = dir.File(tile.name);
    GDALAllRegister();
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 32, 24,
                                      tile.bands, tile.type, nullptr);
    if (!dataset) throw std::runtime_error("cannot create " + path);
    double transform[6] = {tile.left, tile.cellSize, 0, tile.top, 0, -tile.cellSize};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(system, tile.epsg);
    GDALSetSpatialRef(dataset, system);
    OSRDestroySpatialReference(system);
    for (int b = 1; b <= tile.bands; ++b) {
        std::vector<double> cells(32 * 24);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<double>((i * 7 + 100 * b + static_cast<int>(tile.left)) % 251);
        cells[0] = 0;  // a no-data cell where a tile says 0 is none
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        if (tile.noData) GDALSetRasterNoDataValue(band, std::stod(tile.noData));
        if (GDALRasterIO(band, GF_Write, 0, 0, 32, 24, cells.data(), 32, 24, GDT_Float64, 0, 0) !=
            CE_None)
            throw std::runtime_error("cannot write " + path);
    }
    GDALClose(dataset);
    return path;
}

ProgramResult RunGdalbuildvrt(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-q"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/gdalbuildvrt", all);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct AgreementCase {
    std::string name;
    std::vector<Tile> tiles;
    std::vector<std::string> options;
};

const Tile kWest = {"west.tif", 500000, 4000000, 10};
const Tile kEast = {"east.tif", 500320, 4000000, 10};
const Tile kOver = {"over.tif", 500150, 3999900, 10, 1, GDT_Int16, 32631, "0"};
const Tile kCoarse = {"coarse.tif", 500100, 3999950, 20};
const Tile kPair = {"pair.tif", 500320, 4000000, 10, 2, GDT_Byte};

void PrintTo(const AgreementCase& c, std::ostream* os) {
    *os << c.name;
}

class MosaicAgreement : public testing::TestWithParam<AgreementCase> {};

TEST_P(MosaicAgreement, ReadsAsGdalbuildvrtsVrt) {
    TempDir dir;
    std::vector<std::string> sources;
    for (const Tile& tile : GetParam().tiles)
        sources.push_back(MakeTile(dir, tile));
    std::vector<std::string> ours = {"mosaic"}, theirs = GetParam().options;
    ours.insert(ours.end(), sources.begin(), sources.end());
    ours.insert(ours.end(), GetParam().options.begin(), GetParam().options.end());
    ours.push_back(dir.File("ours.vrt"));
    theirs.push_back(dir.File("theirs.vrt"));
    theirs.insert(theirs.end(), sources.begin(), sources.end());
    const ProgramResult run = RunTessella(ours);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(RunGdalbuildvrt(theirs).exitCode, 0);
    const RasterBytes mine = ReadRasterBytes(dir.File("ours.vrt"));
    ASSERT_TRUE(mine.opened);
    EXPECT_EQ(RasterDifference(mine, ReadRasterBytes(dir.File("theirs.vrt"))), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, MosaicAgreement,
    testing::Values(
        AgreementCase{"adjacent", {kWest, kEast}, {}},
        AgreementCase{"overlapping_later_over_earlier", {kWest, kOver}, {}},
        AgreementCase{"overlapping_with_srcnodata", {kOver, kWest}, {"-srcnodata", "0"}},
        AgreementCase{"separate", {kWest, kEast, kCoarse}, {"-separate"}},
        AgreementCase{"resolution_lowest", {kWest, kCoarse}, {"-resolution", "lowest"}},
        AgreementCase{"resolution_highest", {kCoarse, kWest}, {"-resolution", "highest"}},
        AgreementCase{"user_grid_aligned",
                      {kWest, kEast},
                      {"-tr", "15", "15", "-tap", "-te", "500010", "3999800", "500500", "4000000"}},
        AgreementCase{"bands_chosen", {kPair, kPair}, {"-b", "2"}}),
    [](const testing::TestParamInfo<AgreementCase>& info) { return info.param.name; });

// The VRT names the sources in its folder relative to it: the folder moves
// whole and the VRT still reads.
TEST(Mosaic, MovesWithItsSources) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("tiles"));
    Tile west = kWest, east = kEast;
    west.name = "tiles/west.tif";
    east.name = "tiles/east.tif";
    const std::vector<std::string> args = {"mosaic", MakeTile(dir, west), MakeTile(dir, east),
                                           dir.File("tiles/all.vrt")};
    const ProgramResult run = RunTessella(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const RasterBytes before = ReadRasterBytes(dir.File("tiles/all.vrt"));
    std::filesystem::rename(dir.File("tiles"), dir.File("moved"));
    const RasterBytes after = ReadRasterBytes(dir.File("moved/all.vrt"));
    ASSERT_TRUE(after.opened);
    EXPECT_EQ(RasterDifference(after, before), "");
}

// Sources named relative to the folder the command runs in, outside the
// VRT's folder, are named by their absolute names: the VRT reads from
// anywhere (gdalbuildvrt keeps such a name as given, which reads only from
// the folder it was made in).
TEST(Mosaic, ReadsFromAnotherFolderWhenSourcesWereNamedRelatively) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("tiles"));
    std::filesystem::create_directory(dir.File("vrt"));
    Tile west = kWest;
    west.name = "tiles/west.tif";
    const std::string tile = MakeTile(dir, west);
    const ProgramResult run =
        RunProgram("/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" mosaic tiles/west.tif vrt/all.vrt",
                               "sh", dir.File(""), TESSELLA_CLI_PATH});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A source GDAL cannot find reads as cells of 0, not as a failure.
    EXPECT_EQ(RasterDifference(ReadRasterBytes(dir.File("vrt/all.vrt")), ReadRasterBytes(tile)),
              "");
}

struct RefusalCase {
    std::string name;
    Tile second;
    std::vector<std::string> options;
    std::string why;  // what the message says differs
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// The second tile, east of kWest, in another system, type or band count.
Tile Other(const std::string& name, int bands, GDALDataType type, int epsg) {
    Tile tile = kEast;
    tile.name = name;
    tile.bands = bands;
    tile.type = type;
    tile.epsg = epsg;
    return tile;
}

class MosaicRefusal : public testing::TestWithParam<RefusalCase> {};

// gdalbuildvrt skips such a source with a warning and writes a VRT without
// it; a mosaic that silently lacks a tile is refused here, exit 1, naming
// both sources, and the earlier OUT stays.
TEST_P(MosaicRefusal, NamesBothSourcesAndKeepsTheEarlierOut) {
    TempDir dir;
    const std::string first = MakeTile(dir, kWest), second = MakeTile(dir, GetParam().second);
    const std::string out = dir.File("out.vrt");
    std::ofstream(out) << "earlier";
    std::vector<std::string> args = {"mosaic", first, second};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(out);
    const ProgramResult run = RunTessella(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(first + " and " + second), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().why), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(out), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Differences, MosaicRefusal,
    testing::Values(
        RefusalCase{"systems", Other("utm32.tif", 1, GDT_Int16, 32632), {}, "systems differ"},
        RefusalCase{"systems_when_separate",
                    Other("utm32.tif", 1, GDT_Int16, 32632),
                    {"-separate"},
                    "systems differ"},
        RefusalCase{"types",
                    Other("float.tif", 1, GDT_Float32, 32631),
                    {},
                    "cell types differ (band 1: Int16 and Float32)"},
        RefusalCase{"band_counts",
                    Other("two.tif", 2, GDT_Int16, 32631),
                    {},
                    "band counts differ (1 and 2"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A VRT of two bands of the given types, east of kWest, every cell 0.
std::string MakeTwoBandVrt(const TempDir& dir, const std::string& name, GDALDataType second) {
    const std::string path = dir.File(name);
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("VRT"), path.c_str(), 32, 24, 0, GDT_Byte, nullptr);
    GDALAddBand(dataset, GDT_Byte, nullptr);
    GDALAddBand(dataset, second, nullptr);
    double transform[6] = {kEast.left, 10, 0, kEast.top, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH system = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(system, 32631);
    GDALSetSpatialRef(dataset, system);
    OSRDestroySpatialReference(system);
    GDALClose(dataset);
    return path;
}

TEST(Mosaic, FindsATypeDifferenceInALaterBand) {
    TempDir dir;
    GDALAllRegister();
    const std::string bytes = MakeTwoBandVrt(dir, "bytes.vrt", GDT_Byte);
    const std::string mixed = MakeTwoBandVrt(dir, "mixed.vrt", GDT_Int16);
    const ProgramResult run = RunTessella({"mosaic", bytes, mixed, dir.File("out.vrt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("band 2: Byte and Int16"), std::string::npos) << run.err;
}

// What may be given: another system taken as the first's, other band counts
// side by side.
TEST(Mosaic, DifferencesAllowedByTheirOptions) {
    TempDir dir;
    const std::string first = MakeTile(dir, kWest);
    const std::string utm32 = MakeTile(dir, Other("utm32.tif", 1, GDT_Int16, 32632));
    const std::string two = MakeTile(dir, Other("two.tif", 2, GDT_Int16, 32631));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mosaic", first, utm32, "-allow_projection_difference",
                                   dir.File("a.vrt")},
          std::vector<std::string>{"mosaic", first, two, "-separate", dir.File("b.vrt")}}) {
        const ProgramResult run = RunTessella(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(ReadRasterBytes(args.back()).opened);
    }
    // The bands -separate leaves out are said.
    const ProgramResult separate =
        RunTessella({"mosaic", first, two, "-separate", dir.File("c.vrt")});
    EXPECT_NE(separate.err.find("warning: -separate takes only the first of the 2 bands of " + two),
              std::string::npos)
        << separate.err;
}

// Requests that make no sense: exit 2, nothing written.
TEST(Mosaic, RefusesRequestsThatMakeNoSense) {
    TempDir dir;
    const std::string source = MakeTile(dir, kWest);
    const std::string out = dir.File("out.vrt");
    const std::vector<std::vector<std::string>> cases = {
        {"-resolution", "finest"},
        {"-resolution", "user"},
        {"-tap"},
        {"-tr", "0", "10"},
        {"-b", "0"},
        {"-te", "1", "2", "3"},
        {"-r", "bilinear"},
        {"-separate", "-b", "1"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> args = {"mosaic", source};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(out);
        SCOPED_TRACE(options.front());
        EXPECT_EQ(RunTessella(args).exitCode, 2);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(RunTessella({"mosaic", source, dir.File("out.tif")}).exitCode, 2);
    EXPECT_EQ(RunTessella({"mosaic", source, source + ".vrt", "-b", "3"}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(source + ".vrt"));
}

// The C face as a host calls it: operands among the texts, a parse failure
// kept for the mosaic, a null record or list refused without a crash.
TEST(MosaicCFace, KeepsOperandsFailuresAndStatuses) {
    TempDir dir;
    const std::string source = MakeTile(dir, kWest), out = dir.File("out.vrt");
    const char* texts[] = {source.c_str(), "-resolution", "lowest", out.c_str(), nullptr};
    TessellaMosaicOptions* options = TessellaMosaicOptionsNew(texts);
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(TessellaMosaicOptionsGetFailure(options), "");
    ASSERT_EQ(TessellaMosaicOptionsGetOperandCount(options), 2);
    EXPECT_EQ(TessellaMosaicOptionsGetOperand(options, 1), out);
    EXPECT_EQ(TessellaMosaicOptionsGetOperand(options, 2), nullptr);
    const char* sources[] = {source.c_str()};
    EXPECT_EQ(TessellaMosaic(options, sources, 1, out.c_str()), TESSELLA_WARP_DONE);
    EXPECT_TRUE(ReadRasterBytes(out).opened);
    EXPECT_EQ(TessellaMosaic(options, nullptr, 0, out.c_str()), TESSELLA_WARP_USAGE);
    EXPECT_STRNE(TessellaMosaicOptionsGetFailure(options), "");
    TessellaMosaicOptionsFree(options);

    const char* wrong[] = {"-resolution", "finest", nullptr};
    options = TessellaMosaicOptionsNew(wrong);
    EXPECT_STRNE(TessellaMosaicOptionsGetFailure(options), "");
    EXPECT_EQ(TessellaMosaic(options, sources, 1, dir.File("never.vrt").c_str()),
              TESSELLA_WARP_USAGE);
    EXPECT_FALSE(std::filesystem::exists(dir.File("never.vrt")));
    TessellaMosaicOptionsFree(options);

    EXPECT_EQ(TessellaMosaic(nullptr, sources, 1, out.c_str()), TESSELLA_WARP_USAGE);
    EXPECT_STREQ(TessellaMosaicOptionsGetFailure(nullptr), "");
    EXPECT_EQ(TessellaMosaicOptionsGetOperandCount(nullptr), 0);
    TessellaMosaicOptionsFree(nullptr);
}

}  // namespace
}  // namespace tessella::test
