// The convert library's C face gives what the program gives: the same
// files at OUT, the same messages in the same order and the same status,
// for conversions that succeed, warn, are refused or fail on the data; and
// texts that do not parse are refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tessella_convert.h"

namespace tessella::test {
namespace {

namespace fs = std::filesystem;

// What one run leaves behind, in a form where both routes compare field by field. The member order
// matters: ThroughProgram fills it by position as exit code, stderr text, files. A status of -1
// stands until a run sets it.
struct Outcome {
    int status = -1;
    std::string messages;  // as the program prints them on stderr
    std::map<std::string, std::vector<uint8_t>> files;
};

// Reads each entry of the folder into memory under its bare file name, then deletes it. Emptying
// the folder is part of the job: both routes write to the same OUT path, so the second run must
// not find or inherit the first one's files.
std::map<std::string, std::vector<uint8_t>> TakeFiles(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
        fs::remove_all(entry.path());
    }
    return files;
}

// Runs the command-line program with "convert" put before the arguments. Whatever it prints on
// stdout is a failure here, since messages are compared from stderr.
Outcome ThroughProgram(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult run = RunProgram(TESSELLA_CLI_PATH, argv);
    EXPECT_EQ(run.out, "");
    return {run.exitCode, run.err, TakeFiles(folder)};
}

// Runs the same arguments through the library in this process. The argv entries point into the
// strings of args, which outlive the options object. Messages are read after TessellaConvert, so
// they include those of the conversion itself, and before the options are freed.
Outcome ThroughFace(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // The array is passed without a count, so the null entry marks its end.
    argv.push_back(nullptr);
    TessellaConvertOptions* options = TessellaConvertOptionsNew(argv.data());
    Outcome outcome;
    outcome.status = TessellaConvert(options);
    for (int32_t i = 0; i < TessellaConvertGetMessageCount(options); ++i) {
        int32_t kind = -1;
        const char* text = TessellaConvertGetMessage(options, i, &kind);
        // The library gives bare texts, so the program's prefix is added here to make the two
        // comparable: a warning "x" becomes "tessella convert: warning: x" and a newline, while
        // any other kind has no "warning: " part.
        outcome.messages += std::string("tessella convert: ") +
                            (kind == TESSELLA_CONVERT_WARNING ? "warning: " : "") + text + "\n";
    }
    TessellaConvertOptionsFree(options);
    outcome.files = TakeFiles(folder);
    return outcome;
}

// One conversion to run both ways. The status is the expected exit code, checked against the
// program first, so that two routes agreeing on a wrong status still fail.
struct FaceCase {
    const char* name;
    const char* out;  // OUT's name in the output folder
    std::vector<std::string> options;
    int status;
};

class ConvertFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ConvertFace, GivesWhatTheProgramGives) {
    const FaceCase& c = GetParam();
    TempDir sources;
    TempDir outputs;
    RasterFixture fixture;
    fixture.width = 5;
    fixture.height = 3;
    // Five columns by three rows, with the second cell of the first row missing. The fractions 1.5
    // and 8.25 cannot be held by Int16, which matters to the case that asks for -ot Int16. With
    // 30-unit cells the grid spans 500000 to 500150 across and 4650000 down to 4649910.
    fixture.values = {1.5, -9999, 2, 3, 4, 5, 6, 7, 8.25, 9, 10, 11, 12, 13, 14};
    fixture.noData = -9999;
    fixture.geoTransform = std::vector<double>{500000, 30, 0, 4650000, 0, -30};
    fixture.projectionWkt = UtmWkt(33);
    // This case names a file that is not created, so the failure comes from opening the source.
    // The name is wrapped in std::string because comparing two const char pointers would compare
    // addresses, not text.
    const std::string source = std::string(c.name) == "MissingSource"
                                   ? sources.File("none.tif")
                                   : WriteRaster(sources.File("in.tif"), fixture);
    std::vector<std::string> args = {source, outputs.File(c.out)};
    args.insert(args.end(), c.options.begin(), c.options.end());

    // Both runs get identical arguments, including the output path, so messages that quote a path
    // can match exactly.
    const Outcome program = ThroughProgram(args, outputs.path());
    const Outcome face = ThroughFace(args, outputs.path());
    EXPECT_EQ(program.status, c.status);
    EXPECT_EQ(face.status, program.status);
    EXPECT_EQ(face.messages, program.messages);
    EXPECT_EQ(face.files, program.files);
    // A failed conversion must leave nothing in the output folder, not even a partial file. On
    // success OUT must be there, and files beside it are allowed as long as both routes wrote the
    // same ones.
    if (c.status != 0)
        EXPECT_TRUE(face.files.empty());
    else
        EXPECT_EQ(face.files.count(c.out), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertFace,
    ::testing::Values(FaceCase{"GeoTiff", "a.tif", {}, 0}, FaceCase{"AsciiGrid", "a.asc", {}, 0},
                      FaceCase{"LayerFile", "a.rlg", {}, 0},
                      FaceCase{"WholeNumbersWarn", "o.tif", {"-ot", "Int16"}, 0},
                      FaceCase{"Streamed", "s.tif", {"--stream"}, 0},
                      FaceCase{"BandTheFileLacks", "b.tif", {"--band", "7"}, 2},
                      FaceCase{"MissingSource", "m.tif", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts the command's parser would refuse are refused with a reason, with
// nothing written.
TEST(ConvertFaceParse, RefusesTextsThatDoNotParse) {
    TempDir dir;
    const std::string out = dir.File("x.tif");
    // In order: an unknown option, a missing OUT, a third operand, a band number below 1, a
    // -srcwin with three of its four numbers, and a -projwin value that is not a number.
    const std::vector<std::vector<const char*>> refused = {
        {"in.tif", out.c_str(), "--no-such-option", nullptr},
        {"in.tif", nullptr},
        {"in.tif", out.c_str(), "extra", nullptr},
        {"in.tif", out.c_str(), "--band", "0", nullptr},
        {"in.tif", out.c_str(), "-srcwin", "0", "0", "2", nullptr},
        {"in.tif", out.c_str(), "-projwin", "a", "0", "2", "1", nullptr},
    };
    for (const auto& argv : refused) {
        TessellaConvertOptions* options = TessellaConvertOptionsNew(argv.data());
        // Texts that do not parse still yield an object. The refusal shows up as the usage status
        // of TessellaConvert and as one message of the reason kind.
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(TessellaConvert(options), TESSELLA_CONVERT_USAGE) << argv[1];
        ASSERT_EQ(TessellaConvertGetMessageCount(options), 1);
        int32_t kind = -1;
        EXPECT_STRNE(TessellaConvertGetMessage(options, 0, &kind), "");
        EXPECT_EQ(kind, TESSELLA_CONVERT_REASON);
        TessellaConvertOptionsFree(options);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // Null options are answered with the usage status too.
    EXPECT_EQ(TessellaConvert(nullptr), TESSELLA_CONVERT_USAGE);
}

// Both spellings of GDAL's copy options, and --name=value, make one request.
TEST(ConvertFaceParse, TakesEitherSpellingOfTheCopyOptions) {
    // Operands may stand before, between or after the options. A count of 2 shows that Int16 and
    // the four window numbers were taken as option values; left as operands they would make it 7.
    const std::vector<std::vector<const char*>> spellings = {
        {"a.tif", "-ot", "Int16", "b.tif", "-srcwin", "0", "0", "2", "2", nullptr},
        {"--ot", "Int16", "a.tif", "--srcwin", "0", "0", "2", "2", "b.tif", nullptr},
        {"a.tif", "--ot=Int16", "b.tif", "-srcwin", "0", "0", "2", "2", nullptr},
    };
    for (const auto& argv : spellings) {
        TessellaConvertOptions* options = TessellaConvertOptionsNew(argv.data());
        ASSERT_EQ(TessellaConvertGetOperandCount(options), 2);
        EXPECT_STREQ(TessellaConvertGetOperand(options, 0), "a.tif");
        EXPECT_STREQ(TessellaConvertGetOperand(options, 1), "b.tif");
        // An index past the last operand gives null. No conversion is run here, so a.tif need not
        // exist.
        EXPECT_EQ(TessellaConvertGetOperand(options, 2), nullptr);
        EXPECT_EQ(TessellaConvertGetMessageCount(options), 0);
        TessellaConvertOptionsFree(options);
    }
}

}  // namespace
}  // namespace tessella::test
