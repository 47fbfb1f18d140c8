// The command line of the tessella program: help, version and the refusals
// of a command line that makes no sense, the same for every command.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// A name listed here must answer both help flags with exit code 0 and its own usage line on
// stdout, and must also appear in the top-level help.
const char* const kCommands[] = {"info", "query", "convert", "render", "overlay", "demo"};

// args holds only what follows the program's name, so an empty list is a bare call, the first case
// of CommandLinesThatMakeNoSenseExitWithTwo.
ProgramResult Tessella(const std::vector<std::string>& args) {
    return RunProgram(TESSELLA_CLI_PATH, args);
}

// Help that was asked for is an answer, not an error: it goes to stdout with exit code 0 and
// leaves stderr empty.
TEST(CliParser, EveryCommandAnswersHelpWithItsUsage) {
    for (const char* command : kCommands) {
        for (const char* flag : {"--help", "-h"}) {
            const ProgramResult run = Tessella({command, flag});
            EXPECT_EQ(run.exitCode, 0) << command << " " << flag << "\n" << run.err;
            EXPECT_NE(run.out.find(std::string("Usage: tessella ") + command), std::string::npos)
                << command << "\n"
                << run.out;
            EXPECT_EQ(run.err, "") << command;
        }
    }
    const ProgramResult top = Tessella({"--help"});
    EXPECT_EQ(top.exitCode, 0);
    // A plain substring search, so a command's name inside a longer word would count as well.
    for (const char* command : kCommands)
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
}

// An option of several values reads as its type name says, never as CLI11's
// count of values ("POSITION(0x)", "COLUMNS,ROWS x 2").
TEST(CliParser, HelpShowsSeveralValuesByTheirNames) {
    // The first alternative catches a count such as "(0x)", the second one such as " x 2". The
    // search runs over the whole help text, so a description that says "4 x 4 cells" would fail
    // here too.
    const std::regex count(R"(\(\d+x\)| x \d+)");
    for (const char* command : {"info", "query", "convert", "render", "overlay", "demo", "stats"}) {
        const ProgramResult run = Tessella({command, "--help"});
        ASSERT_EQ(run.exitCode, 0) << command;
        EXPECT_FALSE(std::regex_search(run.out, count)) << command << "\n" << run.out;
    }
    // The pair has to read as one optional group, since query takes both coordinates or neither.
    EXPECT_NE(Tessella({"query", "--help"}).out.find("Usage: tessella query [OPTIONS] PATH [X Y]"),
              std::string::npos);
    // The space after ROWS belongs to the check: with a suffix glued to the name, as in
    // "COLUMNS,ROWS(0x)", the text would not be found.
    EXPECT_NE(Tessella({"stats", "--help"}).out.find("--window COLUMNS,ROWS "), std::string::npos);
}

// The arguments a command did not expect are named in the order given.
TEST(CliParser, UnexpectedArgumentsAreNamedInTheirOrder) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.values = {1, 2, 3, 4};
    const std::string raster = WriteRaster(dir.File("r.tif"), fixture);
    // Each message ends in a newline, so the list of names must stop where the case says. In the
    // query case 1 and 2 are taken as X and Y; only --one is left over, which turns the wording to
    // the singular.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"info", raster, "--foo", "--bar", "--baz"},
         "tessella info: The following arguments were not expected: --foo --bar --baz\n"},
        {{"info", raster, "second", "third"},
         "tessella info: The following arguments were not expected: second third\n"},
        {{"query", raster, "1", "2", "--one"},
         "tessella query: The following argument was not expected: --one\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult run = Tessella(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.says;
        // rfind with position 0 can match only at the very start, so this is a test for a prefix;
        // further text, such as a hint, may follow.
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
    }
}

// The whole output is compared with what the library linked into this test reports, so a program
// built against a library of another version fails.
TEST(CliParser, VersionNamesTheLibrary) {
    const ProgramResult run = Tessella({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("tessella ") + GetTessellaVersion() + "\n");
}

// --help has to win even when it comes after a valid folder, before the command does any of its
// work.
TEST(CliParser, DemoHelpMakesNoFolder) {
    TempDir dir;
    const std::string folder = dir.File("sample");
    const ProgramResult run = Tessella({"demo", folder, "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Each case must exit with 2, name the program or the command at the start of stderr and print
// nothing on stdout. Where a case gives only the prefix, such as "tessella info:", the rest of the
// wording is free to change.
TEST(CliParser, CommandLinesThatMakeNoSenseExitWithTwo) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.values = {1, 2, 3, 4};
    const std::string raster = WriteRaster(dir.File("r.tif"), fixture);
    // Named as the output by several convert and render cases, so its absence after the loop shows
    // that the refusals came before any writing.
    const std::string out = dir.File("out.tif");
    const struct {
        std::vector<std::string> args;
        const char* says;  // the start of the message on stderr
    } cases[] = {
        {{}, "tessella: "},
        {{"frobnicate"}, "tessella: unknown command 'frobnicate'"},
        {{"--no-such-option"}, "tessella:"},
        {{"info"}, "tessella info: PATH is required"},
        {{"info", raster, "--no-such-option"}, "tessella info:"},
        {{"info", raster, "--band"}, "tessella info:"},
        {{"info", raster, "--band", "0"}, "tessella info:"},
        {{"info", raster, "--band", "two"}, "tessella info:"},
        {{"info", raster, "--mask"}, "tessella info:"},
        {{"info", raster, raster}, "tessella info:"},
        {{"query"}, "tessella query:"},
        {{"query", raster}, "tessella query:"},
        {{"query", raster, "1"}, "tessella query:"},
        {{"query", raster, "1", "2", "--no-such-option"}, "tessella query:"},
        {{"query", raster, "--cell", "1"}, "tessella query:"},
        {{"query", raster, "--cell", "1.5", "0"}, "tessella query:"},
        {{"query", raster, "1", "2", "--cell", "0", "0"}, "tessella query:"},
        {{"query", raster, "--cell", "0", "0", "--lonlat"}, "tessella query:"},
        {{"query", raster, "1", "2", "--valonly", "--json"}, "tessella query:"},
        {{"convert"}, "tessella convert:"},
        {{"convert", raster}, "tessella convert:"},
        {{"convert", raster, out, "--no-such-option"}, "tessella convert:"},
        {{"convert", raster, out, "--band"}, "tessella convert:"},
        {{"render", raster}, "tessella render:"},
        {{"render", raster, "-o"}, "tessella render:"},
        {{"render", raster, "-o", out, "--no-such-option"}, "tessella render:"},
        {{"overlay"}, "tessella overlay:"},
        {{"overlay", raster, "--value"}, "tessella overlay:"},
        {{"overlay", raster, "--no-such-option"}, "tessella overlay:"},
        {{"demo", dir.File("a"), dir.File("b")}, "tessella demo:"},
        {{"demo", "--no-such-option"}, "tessella demo:"},
    };
    for (const auto& c : cases) {
        // Joined only for the failure messages, since many cases expect the same prefix and could
        // not be told apart by it.
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        const ProgramResult run = Tessella(c.args);
        EXPECT_EQ(run.exitCode, 2) << line << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << line << "\n" << run.err;
        // A caller that pipes stdout onward must not receive part of an answer from a refused
        // command line.
        EXPECT_EQ(run.out, "") << line;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a")));
}

TEST(CliParser, QuietIsAcceptedByEveryCommand) {
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.values = {1, 2, 3, 4};
    // In GDAL's order: left edge 0, cell width 1, top edge 2, cell height -1, so the 2 x 2 cells
    // cover 0 to 2 on both axes.
    fixture.geoTransform = std::vector<double>{0, 1, 0, 2, 0, -1};
    const std::string raster = WriteRaster(dir.File("r.tif"), fixture);
    EXPECT_EQ(Tessella({"info", raster, "-q"}).exitCode, 0);
    // Here the flag stands before the path, in the other calls after it; both places must work.
    EXPECT_EQ(Tessella({"query", "--quiet", raster, "--cell", "0", "0"}).exitCode, 0);
    const ProgramResult convert = Tessella({"convert", raster, dir.File("r.asc"), "-q"});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_EQ(convert.err, "");
    EXPECT_EQ(Tessella({"render", raster, "-o", dir.File("r.png"), "-q"}).exitCode, 0);
}

}  // namespace
}  // namespace tessella::test

namespace tessella::test {
namespace {

TEST(CliParser, AnAnswerThatCannotBeWrittenIsAFailure) {
    // On Linux every write to /dev/full fails as if the disk had no space left. A system without
    // the device cannot run this test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.values = {1, 2, 3, 4};
    const std::string raster = WriteRaster(dir.File("r.tif"), fixture);
    // The last entry is spelled out as a std::string because a braced list in a range-for needs
    // elements of one type.
    for (const std::string& args :
         {"info " + raster, "query " + raster + " --cell 0 0", std::string("info --help")}) {
        const int status = std::system(
            (std::string(TESSELLA_CLI_PATH) + " " + args + " >/dev/full 2>/dev/null").c_str());
        // std::system returns a wait status, not the exit code: on Linux an exit with 1 comes back
        // as 256. WEXITSTATUS has a meaning only after WIFEXITED holds.
        ASSERT_TRUE(WIFEXITED(status)) << args;
        // 1 and not 2: the command line was good, the answer could not be delivered.
        EXPECT_EQ(WEXITSTATUS(status), 1) << args;
    }
}

}  // namespace
}  // namespace tessella::test
