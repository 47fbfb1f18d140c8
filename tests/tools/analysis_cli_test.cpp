// The analysis commands of the tessella program, run as a user runs them.
#include <gtest/gtest.h>

#include <ogr_srs_api.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Runs the command-line program through a shell and checks the text output and exit status of its
// query and info commands. The fixture writes two small rasters on the same 7 x 5 grid, one of
// heights and one of classes, into a folder of its own. A test builds a command from Cli, Quote
// and Number, hands it to RunCommand, then picks numbers out of the answer with Field or looks for
// fixed words. Expected values come from the fixture's formula or from GDAL.
struct CommandRun {
    int status = -1;
    std::string out;
};

// The command goes through a shell, so paths in it must have passed through Quote. Standard error
// is folded into the output, which lets a test look for error messages and results in the same
// string.
CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    // A program ended by a signal has no exit status and is reported as -1, the same as a pipe
    // that could not be opened.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Inside single quotes the shell leaves everything alone except the single quote itself, which has
// to close the string, appear escaped and open it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Cli() {
    return Quote(TESSELLA_CLI_PATH);
}

// Numbers go to and come from the program in the "C" convention, whatever
// locale the test process runs under.
std::string Number(double value) {
    char text[64];
    // to_chars writes the shortest digits that read back as the same double, but no terminating
    // zero, so the string's end has to come from result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double ParseDouble(const char* text) {
    // from_chars does not skip leading blanks, and the output pads its labels with them. If no
    // number follows, value keeps its NaN.
    while (*text == ' ')
        ++text;
    double value = std::nan("");
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// The number after "label" on its line of the output; NaN when absent.
double Field(const std::string& out, const std::string& label) {
    // The first match counts, so a label must not occur earlier in the output. An absent label
    // gives NaN, which equals nothing and so fails an equality check.
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return std::nan("");
    return ParseDouble(out.c_str() + at + label.size());
}

// 7 x 5 Float32 on UTM 33N, 10 m cells, distinct fractional values.
class AnalysisCli : public ::testing::Test {
  protected:
    void SetUp() override {
        RasterFixture fixture;
        fixture.width = 7;
        fixture.height = 5;
        // The heights run from 100.25 to 100.25 + 34 * 3.5 = 219.25. They are multiples of a
        // quarter, which Float32 holds exactly, so tests may compare them without a tolerance.
        for (int i = 0; i < 35; ++i)
            fixture.values.push_back(100.25 + i * 3.5);
        // Index 8 is 1 * 7 + 1, the cell in column 1, row 1.
        fixture.values[8] = -1;  // no-data cell
        fixture.noData = -1;
        // The grid covers x from 500000 to 500070 and y from 4600050 down to 4600000.
        fixture.geoTransform = std::vector<double>{500000, 10, 0, 4600050, 0, -10};
        fixture.projectionWkt = UtmWkt(33);
        path_ = WriteRaster(dir_.File("grid.tif"), fixture);
        // Copying the height fixture gives both rasters the same size and position, so the classes
        // can serve as a mask for the heights.
        RasterFixture classes = fixture;
        classes.type = GDT_Byte;
        classes.noData.reset();
        classes.values.assign(35, 1);
        for (int i = 0; i < 7; ++i)
            classes.values[14 + i] = 2;  // row 2 is class 2
        classes.values[0] = 0;
        classesPath_ = WriteRaster(dir_.File("classes.tif"), classes);
    }

    TempDir dir_;
    std::string path_;
    std::string classesPath_;
};

TEST_F(AnalysisCli, QueryAgreesWithGdalLocationInfo) {
    // The list avoids column 1, row 1, the missing cell. For the second position the column is
    // 35.5 / 10 = 3.55, cut to 3, and the row is 25 / 10 = 2.5, cut to 2.
    const double positions[][2] = {
        {500000.0, 4600050.0},    // the upper-left corner: cell 0, 0
        {500035.5, 4600025.0},    // inside cell 3, 2
        {500069.99, 4600000.01},  // inside the last cell
        {500025.0, 4600038.0},    // cell 2, 1
        {500001.0, 4600001.0},    // cell 0, 4
    };
    for (const auto& p : positions) {
        const std::string where = Number(p[0]) + " " + Number(p[1]);
        const CommandRun ours = RunCommand(Cli() + " query " + Quote(path_) + " " + where);
        // gdallocationinfo has to be on the search path; otherwise the shell's failure status
        // stops the test at the assertion on gdal.status.
        const CommandRun gdal =
            RunCommand("gdallocationinfo -valonly -geoloc " + Quote(path_) + " " + where);
        ASSERT_EQ(ours.status, 0) << where << "\n" << ours.out;
        ASSERT_EQ(gdal.status, 0) << where << "\n" << gdal.out;
        // Both answers are narrowed to float, the type of the raster, so a different number of
        // printed digits does not count as a difference.
        EXPECT_EQ(static_cast<float>(Field(ours.out, "value:")),
                  static_cast<float>(ParseDouble(gdal.out.c_str())))
            << where << "\n"
            << ours.out << gdal.out;
    }
}

TEST_F(AnalysisCli, QueryReportsTheCellAndNoClassOfAPlainValue) {
    // Cell 3, 2 holds 100.25 + 17 * 3.5 = 159.75, a height and no class 159.
    const CommandRun run = RunCommand(Cli() + " query " + Quote(path_) + " 500035.5 4600025");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("column 3, row 2"), std::string::npos) << run.out;
    EXPECT_EQ(Field(run.out, "value:"), 159.75) << run.out;
    EXPECT_EQ(run.out.find("class"), std::string::npos) << run.out;
    // This position is column 1, row 1, the cell that holds the no-data value.
    const CommandRun missing = RunCommand(Cli() + " query " + Quote(path_) + " 500015 4600035");
    EXPECT_NE(missing.out.find("missing"), std::string::npos) << missing.out;
}

TEST_F(AnalysisCli, QueryOutsideTheLayerSaysSo) {
    // One position per side: 0.1 m too far left, exactly on the right edge, 0.5 m too high, and
    // exactly on the bottom edge. The right and lower edges belong to no cell, while the
    // upper-left corner belongs to cell 0, 0.
    for (const char* where :
         {"499999.9 4600040", "500070 4600040", "500010 4600050.5", "500010 4600000"}) {
        const CommandRun run = RunCommand(Cli() + " query " + Quote(path_) + " " + where);
        EXPECT_EQ(run.status, 1) << where << "\n" << run.out;
        EXPECT_NE(run.out.find("outside the layer"), std::string::npos) << where << run.out;
    }
}

TEST_F(AnalysisCli, QueryByLongitudeAndLatitude) {
    // Cell 3, 2 of the grid sits just east of 15 E, just north of 41.55 N;
    // converting its map position through GDAL gives the degrees to ask for.
    OGRSpatialReferenceH utm = OSRNewSpatialReference(UtmWkt(33).c_str());
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(wgs84, "WGS84");
    // With the traditional order both systems take x or longitude first. Without it WGS84 would
    // give latitude first and the two arguments would be swapped.
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH toWgs84 = OCTNewCoordinateTransformation(utm, wgs84);
    // OCTTransform works in place, so these start as easting and northing and end as degrees. The
    // point is the centre of the cell, which leaves 5 m on each side for rounding on the way there
    // and back.
    double lon = 500035.0, lat = 4600025.0;
    ASSERT_TRUE(OCTTransform(toWgs84, 1, &lon, &lat, nullptr));
    OCTDestroyCoordinateTransformation(toWgs84);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs84);

    const CommandRun run = RunCommand(Cli() + " query " + Quote(path_) + " " + Number(lon) + " " +
                                      Number(lat) + " --lonlat");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("column 3, row 2"), std::string::npos) << run.out;
    EXPECT_EQ(Field(run.out, "value:"), 159.75) << run.out;
}

TEST_F(AnalysisCli, BadQueriesFailClearly) {
    const struct {
        const char* name;
        std::string args;
    } cases[] = {{"too few", Quote(path_) + " 1"},
                 {"not a number", Quote(path_) + " 1 north"},
                 {"unknown option", Quote(path_) + " 1 2 --sideways"},
                 {"missing file", Quote(dir_.File("none.tif")) + " 1 2"}};
    for (const auto& c : cases) {
        const CommandRun run = RunCommand(Cli() + " query " + c.args);
        EXPECT_NE(run.status, 0) << c.name << "\n" << run.out;
        // The message has to name the command as well as fail, whichever of the four mistakes was
        // made.
        EXPECT_NE(run.out.find("tessella query"), std::string::npos) << c.name << run.out;
    }
    // A layer without a projection cannot take longitude and latitude.
    RasterFixture plain;
    plain.width = plain.height = 2;
    plain.values = {1, 2, 3, 4};
    const std::string bare = WriteRaster(dir_.File("bare.tif"), plain);
    const CommandRun run = RunCommand(Cli() + " query " + Quote(bare) + " 0.5 0.5 --lonlat");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("no projection"), std::string::npos) << run.out;
}

TEST_F(AnalysisCli, InfoListsCategoriesWithCounts) {
    const CommandRun run = RunCommand(Cli() + " info " + Quote(classesPath_) + " --categories");
    ASSERT_EQ(run.status, 0) << run.out;
    // The 35 cells split into 1 of class 0, 27 of class 1 and 7 of class 2. Class 0 is listed
    // because this raster declares no no-data value.
    EXPECT_NE(run.out.find("categories:    3"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  0  1 cells"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  1  27 cells"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  2  7 cells"), std::string::npos) << run.out;
}

TEST_F(AnalysisCli, InfoInsideAMaskReportsItsStatisticsAndBounds) {
    // Row 2 of the grid: 100.25 + 14 * 3.5 to 100.25 + 20 * 3.5.
    const CommandRun run =
        RunCommand(Cli() + " info " + Quote(path_) + " --mask " + Quote(classesPath_ + "=2"));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Field(run.out, "minimum:"), 149.25) << run.out;
    EXPECT_EQ(Field(run.out, "maximum:"), 170.25) << run.out;
    // The mask selects the whole of row 2, so the bounds are one row high and both end columns are
    // included in the range.
    EXPECT_NE(run.out.find("columns 0 to 6, rows 2 to 2 (7 x 1)"), std::string::npos) << run.out;

    // A mask needs "=value" after its path, and it cannot be combined with --classified. Both are
    // refused with status 2, whereas a position outside the layer gives 1.
    const CommandRun bad =
        RunCommand(Cli() + " info " + Quote(path_) + " --mask " + Quote(classesPath_));
    EXPECT_EQ(bad.status, 2) << bad.out;
    const CommandRun classified = RunCommand(Cli() + " info " + Quote(path_) +
                                             " --classified --mask " + Quote(classesPath_ + "=2"));
    EXPECT_EQ(classified.status, 2) << classified.out;
}

}  // namespace
}  // namespace tessella::test
