// The picture library through its C face alone, in a host that has not set
// GDAL up itself (as a binding may be): band N is chosen by the library, and
// a picture asks GDAL to open its raster once for all the library reads
// (facts, band choice, composite, preview) and the engine once more for its
// own opening of the layer; the count is the library's and the engine's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/gdal_openings.h"
#include "support/picture_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"

namespace tessella::test {
namespace {

// The counter is preloaded, which the sanitizers' runtimes do not allow.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    return true;
#endif
#endif
    return false;
}

std::string Log(const CountedRun& run) {
    std::string text;
    for (const GdalOpening& opening : run.openings)
        text += opening.function + " " + std::to_string(opening.flags) + " " + opening.path + "\n";
    return text + run.result.out + run.result.err;
}

std::vector<double> Ramp(int count, double start, double step) {
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[i] = start + step * i;
    return values;
}

TEST(RenderLibraryHost, EachModeOpensTheRasterAtMostTwice) {
    if (UnderSanitizer()) GTEST_SKIP() << "the GDAL opening counter is preloaded";
    TempDir dir;
    const std::vector<double> transform{15, 0.01, 0, 36, 0, -0.01};
    RasterFixture grey;
    grey.width = 12;
    grey.height = 8;
    grey.values = Ramp(96, 0.5, 1.25);
    grey.noData = 0.5;
    grey.geoTransform = transform;
    grey.projectionWkt = GeographicWkt();
    const std::string greyPath = WriteRaster(dir.File("grey.tif"), grey);
    RasterFixture classes = grey;
    classes.type = GDT_Byte;
    for (int i = 0; i < 96; ++i)
        classes.values[i] = 1 + (i % 12) / 4;
    const std::string classesPath = WriteRaster(dir.File("classes.tif"), classes);
    BandsFixture rgba;
    rgba.width = 12;
    rgba.height = 8;
    rgba.bands = {Ramp(96, 0, 2), Ramp(96, 200, -2), std::vector<double>(96, 7),
                  std::vector<double>(96, 255)};
    rgba.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    rgba.geoTransform = transform;
    rgba.projectionWkt = GeographicWkt();
    const std::string rgbaPath = WriteBands(dir.File("rgba.tif"), rgba);
    VectorLayer towns{"towns", {}, {"name"}, {{"POINT (15.03 35.97)", {"North"}}}};
    const std::string townsPath = WriteVector(dir.File("towns.geojson"), "GeoJSON", {towns});

    struct Case {
        const char* name;
        std::string raster;
        std::vector<std::string> options;
    };
    const std::vector<Case> cases = {
        {"single band", greyPath, {}},
        {"preview", greyPath, {"width=6"}},
        {"legend", greyPath, {"legend=1"}},
        {"band 2", rgbaPath, {"band=2"}},
        {"band 2 preview", rgbaPath, {"band=2", "width=6"}},
        {"true colour", rgbaPath, {}},
        {"bands 3,2,1", rgbaPath, {"bands=3,2,1"}},
        {"hillshade", greyPath, {"hillshade=1"}},
        {"classes", classesPath, {"classes=1"}},
        {"overlay and labels", greyPath, {"overlay=" + townsPath, "labels=name"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            "path=" + c.raster, "output=" + dir.File("out" + std::to_string(index) + ".png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CountedRun run = RunCountingGdalOpenings(
            TESSELLA_PAINT_HOST_PATH, args, dir.File("log" + std::to_string(index++) + ".txt"));
        ASSERT_EQ(run.result.exitCode, 0) << c.name << "\n" << Log(run);
        EXPECT_GE(run.RasterOpenings(), 1) << c.name << "\n" << Log(run);
        EXPECT_LE(run.RasterOpenings(), 2) << c.name << "\n" << Log(run);
        // The program hands the dataset it opened for the file's facts to
        // the picture: the same count for `tessella render`.
        std::vector<std::string> command = {"render", c.raster, "-o",
                                            dir.File("cli" + std::to_string(index) + ".png")};
        for (const std::string& option : c.options) {
            const std::size_t equals = option.find('=');
            const std::string name = option.substr(0, equals), value = option.substr(equals + 1);
            command.push_back("--" + name);
            if (value != "1") command.push_back(value);
        }
        const CountedRun cli = RunCountingGdalOpenings(
            TESSELLA_CLI_PATH, command, dir.File("cli" + std::to_string(index) + ".txt"));
        ASSERT_EQ(cli.result.exitCode, 0) << c.name << "\n" << Log(cli);
        EXPECT_LE(cli.RasterOpenings(), 2) << "tessella render, " << c.name << "\n" << Log(cli);
    }
}

// Band N of a host's request is the band the program paints for --band N;
// a band the raster lacks is a request that makes no sense. A host that had
// not registered GDAL's drivers could not open band N at all (exit 1).
TEST(RenderLibraryHost, PaintsBandNAsTheProgramDoes) {
    TempDir dir;
    BandsFixture masked;
    masked.width = 9;
    masked.height = 6;
    masked.type = GDT_Float32;
    masked.bands = {Ramp(54, 0, 1), Ramp(54, 100, -1.5), Ramp(54, 3, 0.25)};
    masked.mask = std::vector<uint8_t>(54, 255);
    for (int i = 0; i < 54; i += 4)
        masked.mask[i] = 0;
    const std::string raster = WriteBands(dir.File("masked.tif"), masked);
    struct Case {
        const char* name;
        std::string band;
        std::vector<std::string> width;
    };
    for (const Case& c : {Case{"band 2", "2", {}}, Case{"band 3 preview", "3", {"5"}}}) {
        const std::string host = dir.File(std::string(c.name) + " host.png");
        const std::string program = dir.File(std::string(c.name) + " program.png");
        std::vector<std::string> hostArgs = {"path=" + raster, "band=" + c.band, "output=" + host};
        std::vector<std::string> programArgs = {"render", raster, "--band", c.band, "-o", program};
        for (const std::string& width : c.width) {
            hostArgs.push_back("width=" + width);
            programArgs.insert(programArgs.end(), {"--width", width});
        }
        const ProgramResult painted = RunProgram(TESSELLA_PAINT_HOST_PATH, hostArgs);
        ASSERT_EQ(painted.exitCode, 0) << c.name << painted.out << painted.err;
        const ProgramResult rendered = RunProgram(TESSELLA_CLI_PATH, programArgs);
        ASSERT_EQ(rendered.exitCode, 0) << c.name << rendered.err;
        EXPECT_EQ(ReadFile(host), ReadFile(program)) << c.name;
    }
    const ProgramResult missing = RunProgram(
        TESSELLA_PAINT_HOST_PATH, {"path=" + raster, "band=4", "output=" + dir.File("no.png")});
    EXPECT_EQ(missing.exitCode, 2) << missing.out;
    EXPECT_NE(missing.out.find("--band 4: the raster has 3 bands"), std::string::npos)
        << missing.out;
}

}  // namespace
}  // namespace tessella::test
