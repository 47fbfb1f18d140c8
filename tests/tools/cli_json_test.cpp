// The JSON forms of info, query and overlay on the demo's files, parsed back
// and held against the text forms and against GDAL reading the same files.
#include <gtest/gtest.h>

#include <gdal.h>
#include <gdal_utils.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

using nlohmann::json;

// Checks the JSON output of the info, query and overlay commands against their text output and
// against values read directly with GDAL. Before a test the fixture has the program write its demo
// files into a fresh folder. A test then runs a command in both forms, parses the JSON, and
// compares it with numbers found by Field, lines rebuilt with the text form's own format, or cells
// from ReadBand. A failed run is caught by its exit code before its output is parsed in most
// places, with standard error as the message.
ProgramResult Tessella(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProgram(TESSELLA_CLI_PATH, args, input);
}

// The label becomes part of a regular expression, so characters special to one would need
// escaping. At least one blank must follow it. A label that is absent gives NaN, which makes an
// equality check fail.
double Field(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"( +([-+0-9.eE]+|nan))"))) return NAN;
    return std::stod(match[1]);
}

// Empty lines in the middle or at the end are kept, which matters where an empty line is itself an
// answer. The newline that closes the last line adds no extra entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Returns the first band row by row as floats, so cell c, r is at r * width + c. If the file does
// not open, the result is empty and the four reference arguments keep what the caller put in them.
std::vector<float> ReadBand(const std::string& path, int& width, int& height, double& noData,
                            bool& declared) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    EXPECT_NE(dataset, nullptr) << path;
    if (!dataset) return {};
    width = GDALGetRasterXSize(dataset);
    height = GDALGetRasterYSize(dataset);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int has = 0;
    // GDAL returns a number even when the file declares none, so noData means something only when
    // declared is true.
    noData = GDALGetRasterNoDataValue(band, &has);
    declared = has != 0;
    std::vector<float> values(static_cast<std::size_t>(width) * height);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, width, height, values.data(), width, height,
                           GDT_Float32, 0, 0),
              CE_None);
    GDALClose(dataset);
    return values;
}

class CliJson : public ::testing::Test {
  protected:
    void SetUp() override {
        const ProgramResult demo = Tessella({"demo", dir_.File("demo")});
        // A fatal failure in SetUp keeps the test body from running on files that were never
        // written.
        ASSERT_EQ(demo.exitCode, 0) << demo.err;
    }
    std::string File(const std::string& name) const { return dir_.File("demo/" + name); }

    TempDir dir_;
};

TEST_F(CliJson, InfoCarriesTheNumbersOfTheTextAndOfGdal) {
    const std::string path = File("elevation.tif");
    const ProgramResult text = Tessella({"info", path});
    const ProgramResult out = Tessella({"info", path, "--json"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const json j = json::parse(out.out);

    EXPECT_EQ(j["driver"], "GTiff");
    EXPECT_EQ(j["dataType"], "Float32");
    EXPECT_EQ(j["bandCount"], 1);
    EXPECT_EQ(j["size"], json({320, 240}));
    EXPECT_NE(text.out.find("320 x 240"), std::string::npos);
    EXPECT_EQ(j["projection"]["epsg"], 32633);
    EXPECT_NE(text.out.find("EPSG:32633"), std::string::npos);
    EXPECT_EQ(j["noData"].get<double>(), -9999.0);
    EXPECT_EQ(Field(text.out, "no-data:"), -9999.0);
    // The heights are Float32, so the text's number is narrowed to float before the exact
    // comparison. The mean and deviation are computed in double and get a tolerance instead.
    EXPECT_EQ(j["minimum"].get<float>(), static_cast<float>(Field(text.out, "minimum:")));
    EXPECT_EQ(j["maximum"].get<float>(), static_cast<float>(Field(text.out, "maximum:")));
    EXPECT_EQ(j["validCells"].get<double>(), Field(text.out, "valid cells:"));
    EXPECT_NEAR(j["mean"].get<double>(), Field(text.out, "mean:"), 1e-6);
    EXPECT_NEAR(j["standardDeviation"].get<double>(), Field(text.out, "std deviation:"), 1e-6);
    EXPECT_EQ(j["distribution"].size(), 128u);

    // The same statistics from GDAL's reading of the file, by the engine's
    // rule of a valid value.
    int width = 0, height = 0;
    double noData = 0;
    bool declared = false;
    const std::vector<float> values = ReadBand(path, width, height, noData, declared);
    long long count = 0;
    double sum = 0, squares = 0;
    // Starting from the infinities lets the first valid value replace both limits.
    float lo = INFINITY, hi = -INFINITY;
    for (float v : values) {
        // A cell is left out when it is NaN, when it equals the declared no-data value, or when it
        // is -9999, declared or not.
        if (std::isnan(v) || v == static_cast<float>(noData) || v == -9999.0f) continue;
        ++count;
        sum += v;
        // The value is widened to double before it is squared, so the product is not rounded to
        // float.
        squares += static_cast<double>(v) * v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double mean = sum / static_cast<double>(count);
    EXPECT_EQ(j["validCells"].get<long long>(), count);
    // The sample must hold missing cells, or the count would agree even if the command ignored
    // no-data.
    EXPECT_LT(count, static_cast<long long>(values.size())) << "the sample has a lake of no-data";
    EXPECT_EQ(j["minimum"].get<float>(), lo);
    EXPECT_EQ(j["maximum"].get<float>(), hi);
    // The tolerance grows with the size of the mean, since the two sums may add up their rounding
    // errors in a different way.
    EXPECT_NEAR(j["mean"].get<double>(), mean, 1e-9 * std::fabs(mean));
    // This is the deviation over all valid cells, dividing by the count and not by the count less
    // one: the root of the mean square less the square of the mean.
    EXPECT_NEAR(j["standardDeviation"].get<double>(),
                std::sqrt(squares / static_cast<double>(count) - mean * mean), 1e-6);

    // Entries 0 and 3 are the upper-left corner, 1 is the cell width and 5 the cell height,
    // negative because rows run south. On the 30 m grid the lower-right corner is 500000 + 320 *
    // 30 = 509600 and 4650000 - 240 * 30 = 4642800.
    const json& t = j["geoTransform"];
    EXPECT_EQ(j["corners"]["upperLeft"]["x"], t[0]);
    EXPECT_EQ(j["corners"]["upperLeft"]["y"], t[3]);
    EXPECT_EQ(j["corners"]["lowerRight"]["x"].get<double>(),
              t[0].get<double>() + 320 * t[1].get<double>());
    EXPECT_EQ(j["corners"]["lowerRight"]["y"].get<double>(),
              t[3].get<double>() + 240 * t[5].get<double>());
    // UTM 33N's central meridian is 15 degrees east: the sample starts on it.
    EXPECT_NEAR(j["corners"]["upperLeft"]["longitude"].get<double>(), 15.0, 1e-9);
    EXPECT_NEAR(j["corners"]["upperLeft"]["latitude"].get<double>(), 42.0, 0.01);
}

TEST_F(CliJson, ClassifiedInfoCountsEveryCodeAndNamesAnUndeclaredNoData) {
    const std::string path = File("classes.tif");
    const ProgramResult text = Tessella({"info", path, "--classified"});
    const ProgramResult out = Tessella({"info", path, "--classified", "--json"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const json j = json::parse(out.out);

    int width = 0, height = 0;
    double noData = 0;
    // Starts as true, so the assertion below passes only when ReadBand has opened the file and
    // found no declared value.
    bool declared = true;
    const std::vector<float> values = ReadBand(path, width, height, noData, declared);
    ASSERT_FALSE(declared) << "the demo's classes declare no no-data";
    std::map<int, long long> expected;
    // No cell is skipped here: without a declared no-data value, each cell counts towards its
    // code.
    for (float v : values)
        ++expected[static_cast<int>(v)];
    std::map<int, long long> reported;
    for (const json& c : j["classes"])
        reported[c["code"].get<int>()] = c["cells"].get<long long>();
    // Comparing whole maps catches a missing code, an extra code and a wrong count alike.
    EXPECT_EQ(reported, expected);
    EXPECT_GT(reported.size(), 2u);
    for (const auto& [code, cells] : expected) {
        char line[64];
        // The code is padded to three places and the line runs to its newline, so the match covers
        // a whole entry of the listing and not a part of a longer number.
        std::snprintf(line, sizeof line, "    %3d  %lld cells\n", code, cells);
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
    }
    // The same fact takes two forms: null in the JSON and words in the text.
    EXPECT_TRUE(j["noData"].is_null());
    EXPECT_NE(text.out.find("no-data:       none declared"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("minimum:"), std::string::npos) << "no range of 0 to 0";
}

TEST_F(CliJson, MaskAndCategoriesAgreeWithTheText) {
    // The part after the equals sign is the class whose cells are kept.
    const std::string mask = File("classes.tif") + "=3";
    const ProgramResult text = Tessella({"info", File("elevation.tif"), "--mask", mask});
    const ProgramResult out = Tessella({"info", File("elevation.tif"), "--mask", mask, "--json"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const json j = json::parse(out.out);
    EXPECT_EQ(j["mask"]["value"], 3);
    const json& b = j["mask"]["bounds"];
    char bounds[128];
    // The JSON gives a first column and a width, the text a first and a last column, both
    // included. A left of 10 and a width of 5 must read "columns 10 to 14".
    std::snprintf(bounds, sizeof bounds, "columns %d to %d, rows %d to %d (%d x %d)",
                  b["left"].get<int>(), b["left"].get<int>() + b["width"].get<int>() - 1,
                  b["top"].get<int>(), b["top"].get<int>() + b["height"].get<int>() - 1,
                  b["width"].get<int>(), b["height"].get<int>());
    EXPECT_NE(text.out.find(bounds), std::string::npos) << bounds << "\n" << text.out;
    EXPECT_EQ(j["minimum"].get<float>(), static_cast<float>(Field(text.out, "minimum:")));
    EXPECT_EQ(j["validCells"].get<double>(), Field(text.out, "valid cells:"));
    // The same raster without the mask has to count more valid cells; otherwise the checks above
    // would also pass for a mask that did nothing.
    const ProgramResult whole = Tessella({"info", File("elevation.tif"), "--json"});
    EXPECT_LT(j["validCells"].get<long long>(),
              json::parse(whole.out)["validCells"].get<long long>())
        << "the mask counts fewer cells";

    const ProgramResult categories = Tessella({"info", File("classes.tif"), "--categories"});
    const ProgramResult listed = Tessella({"info", File("classes.tif"), "--categories", "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const json list = json::parse(listed.out)["categories"];
    // More than two categories are required, so that the loop below has something to compare.
    ASSERT_GT(list.size(), 2u);
    for (const json& c : list) {
        char line[64];
        std::snprintf(line, sizeof line, "    %3d  %lld cells\n", c["code"].get<int>(),
                      c["cells"].get<long long>());
        EXPECT_NE(categories.out.find(line), std::string::npos) << line;
    }
}

TEST_F(CliJson, AMaskOfAnotherSizeIsStretchedAsTheEngineStretchesIt) {
    // The classes at half the resolution: each mask cell covers 2 x 2 cells.
    GDALAllRegister();
    GDALDatasetH classes = GDALOpen(File("classes.tif").c_str(), GA_ReadOnly);
    ASSERT_NE(classes, nullptr);
    // The same arguments as for gdal_translate, ended by a null pointer. Nearest neighbour copies
    // existing codes, whereas averaging would invent values between them.
    const char* arguments[] = {"-outsize", "160", "120", "-r", "nearest", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    const std::string half = dir_.File("half.tif");
    GDALDatasetH made = GDALTranslate(half.c_str(), classes, options, nullptr);
    GDALTranslateOptionsFree(options);
    GDALClose(classes);
    ASSERT_NE(made, nullptr);
    // Closing completes the file on disk, which ReadBand and the program open by name further
    // down.
    GDALClose(made);

    int width = 0, height = 0, maskWidth = 0, maskHeight = 0;
    double noData = 0;
    bool declared = false;
    const std::vector<float> values =
        ReadBand(File("elevation.tif"), width, height, noData, declared);
    // This call overwrites noData and declared from the first one, which is why the loop below
    // compares the heights with -9999 directly.
    const std::vector<float> mask = ReadBand(half, maskWidth, maskHeight, noData, declared);
    long long expected = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Multiplying before the integer division matters, as 120 / 240 alone would be 0. Row
            // 5 maps to 5 * 120 / 240 = 2, and the last row, 239, to 119, which stays inside the
            // mask.
            const float m = mask[static_cast<std::size_t>(r * maskHeight / height) * maskWidth +
                                 c * maskWidth / width];
            const float v = values[static_cast<std::size_t>(r) * width + c];
            if (m == 3 && v != -9999.0f) ++expected;
        }
    const ProgramResult out =
        Tessella({"info", File("elevation.tif"), "--mask", half + "=3", "--json"});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(json::parse(out.out)["validCells"].get<long long>(), expected);
}

TEST_F(CliJson, QueryAnswersAgreeInEveryFormAndFromStdin) {
    const std::string path = File("elevation.tif");
    int width = 0, height = 0;
    double noData = 0;
    bool declared = false;
    const std::vector<float> values = ReadBand(path, width, height, noData, declared);
    // Cell centres of the 30 m grid from 500000, 4650000.
    const int cells[][2] = {{100, 50}, {0, 0}, {319, 239}, {7, 200}};
    std::string batch;
    for (const auto& c : cells) {
        // Half a cell, 15 m, moves the position from the corner to the centre. Cell 100, 50 gives
        // x 500000 + 3000 + 15 = 503015 and y 4650000 - 1500 - 15 = 4648485.
        const std::string x = std::to_string(500000 + 30 * c[0] + 15);
        const std::string y = std::to_string(4650000 - 30 * c[1] - 15);
        batch += x + " " + y + "\n";
        const ProgramResult text = Tessella({"query", path, x, y});
        const ProgramResult out = Tessella({"query", path, x, y, "--json"});
        const ProgramResult byCell = Tessella(
            {"query", path, "--cell", std::to_string(c[0]), std::to_string(c[1]), "--json"});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        const json j = json::parse(out.out);
        const json k = json::parse(byCell.out);
        EXPECT_EQ(j["column"], c[0]);
        EXPECT_EQ(j["row"], c[1]);
        // Asked by cell, the answer carries the map position of the cell's centre, the same x the
        // other query was given.
        EXPECT_EQ(k["x"].get<double>(), std::stod(x));
        // This holds for a missing cell too, where both values are null.
        EXPECT_EQ(k["value"], j["value"]);
        const float gdal = values[static_cast<std::size_t>(c[1]) * width + c[0]];
        if (gdal == -9999.0f) {
            EXPECT_TRUE(j["value"].is_null());
            EXPECT_NE(text.out.find("missing"), std::string::npos);
        } else {
            EXPECT_EQ(j["value"].get<float>(), gdal);
            EXPECT_EQ(static_cast<float>(Field(text.out, "value:")), gdal);
            // Heights are no class codes.
            EXPECT_TRUE(j["class"].is_null());
            EXPECT_EQ(text.out.find("class:"), std::string::npos) << text.out;
        }
    }
    // Two lines that cannot give a value: one that does not parse, and one 1000 m west of the
    // grid.
    batch += "not a position\n499000 4650000\n";

    const ProgramResult lines = Tessella({"query", path, "-"}, batch);
    const ProgramResult jsonLines = Tessella({"query", path, "-", "--json"}, batch);
    const ProgramResult valueLines = Tessella({"query", path, "-", "--valonly"}, batch);
    // One bad line sets the exit code to 1 but does not stop the run: the line after it is still
    // answered.
    EXPECT_EQ(lines.exitCode, 1) << "one line was not a position";
    const auto text = Lines(lines.out), objects = Lines(jsonLines.out),
               valuesOnly = Lines(valueLines.out);
    // Four cells and two bad lines make six answers in each form. One output line per input line
    // is what lets a caller match them by position.
    ASSERT_EQ(text.size(), 6u) << lines.out;
    ASSERT_EQ(objects.size(), 6u) << jsonLines.out;
    ASSERT_EQ(valuesOnly.size(), 6u) << valueLines.out;
    for (std::size_t i = 0; i < 4; ++i) {
        const json j = json::parse(objects[i]);
        if (j["value"].is_null()) {
            // A missing cell prints nan in the values-only form, while a position outside the
            // layer prints an empty line, so the two can be told apart.
            EXPECT_EQ(valuesOnly[i], "nan");
            continue;
        }
        EXPECT_EQ(std::stof(valuesOnly[i]), j["value"].get<float>()) << i;
        EXPECT_NE(text[i].find("column " + std::to_string(j["column"].get<int>())),
                  std::string::npos)
            << text[i];
    }
    EXPECT_EQ(json::parse(objects[4])["error"], "not a position");
    // The text form repeats the input line, then a colon and the reason. Here the input happens to
    // read the same as the reason.
    EXPECT_EQ(text[4], "not a position: not a position");
    EXPECT_FALSE(json::parse(objects[5])["inside"].get<bool>());
    EXPECT_EQ(valuesOnly[5], "");
    EXPECT_NE(text[5].find("outside the layer"), std::string::npos);
}

TEST_F(CliJson, OverlayPointsAndPathsAgreeWithTheText) {
    const std::string path = File("features.gpkg");
    const std::vector<std::string> args = {"overlay", path, "--value", "height", "--name", "name"};
    const ProgramResult text = Tessella(args);
    // A copy with one more argument keeps both runs alike in all but the output form.
    std::vector<std::string> withJson = args;
    withJson.push_back("--json");
    const ProgramResult out = Tessella(withJson);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(out.exitCode, 0) << out.err;
    const json j = json::parse(out.out);
    EXPECT_EQ(j["layer"], "features");
    ASSERT_EQ(j["points"].size(), static_cast<std::size_t>(Field(text.out, "points:")));
    // An empty list would let the loop below pass without checking a point.
    ASSERT_GT(j["points"].size(), 0u);
    for (const json& p : j["points"]) {
        char line[256];
        // The JSON numbers are printed again with ten significant digits to rebuild the text
        // form's line, so both forms must hold the same position, value and name.
        std::snprintf(line, sizeof line, "  x %.10g  y %.10g  value %.10g  name \"%s\"",
                      p["x"].get<double>(), p["y"].get<double>(), p["value"].get<double>(),
                      p["name"].get<std::string>().c_str());
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
        EXPECT_GT(p["value"].get<double>(), 0.0) << "the peaks have heights";
    }
    ASSERT_EQ(j["paths"].size(), static_cast<std::size_t>(Field(text.out, "paths:")));
    for (std::size_t i = 0; i < j["paths"].size(); ++i) {
        const json& p = j["paths"][i];
        EXPECT_EQ(p["vertexCount"], p["vertices"].size());
        // Paths are numbered from 0 in the text, in the order of the JSON array.
        const std::string says = "path " + std::to_string(i) + ": " +
                                 std::to_string(p["vertexCount"].get<int>()) + " vertices";
        EXPECT_NE(text.out.find(says), std::string::npos) << says;
    }
}

TEST_F(CliJson, OverlayNamesTheFieldsAndLayersThereAre) {
    const std::string path = File("features.gpkg");
    // The field name is misspelt on purpose: the answer must quote it back and list the fields
    // that do exist.
    const ProgramResult field = Tessella({"overlay", path, "--value", "heigth"});
    EXPECT_EQ(field.exitCode, 2);
    EXPECT_NE(field.err.find("no field 'heigth'"), std::string::npos) << field.err;
    EXPECT_NE(field.err.find("'height', 'name'"), std::string::npos) << field.err;
    // A layer that does not exist is refused in the same way, with status 2 and the names of the
    // layers in the file.
    const ProgramResult layer = Tessella({"overlay", path, "--layer", "roads"});
    EXPECT_EQ(layer.exitCode, 2);
    EXPECT_NE(layer.err.find("its layers: 'features'"), std::string::npos) << layer.err;
    const ProgramResult chosen = Tessella({"overlay", path, "--layer", "features", "--json"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    // Naming the layer must give the same paths as leaving the choice to the program.
    EXPECT_EQ(json::parse(chosen.out)["paths"],
              json::parse(Tessella({"overlay", path, "--json"}).out)["paths"]);
}

}  // namespace
}  // namespace tessella::test
