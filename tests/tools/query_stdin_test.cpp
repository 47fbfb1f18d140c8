// `tessella query PATH -`: input is bounded and every failure shows in the
// exit code, never a success with lines left unanswered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::test {
namespace {

// Runs the query command with points on stdin and checks its exit code, its error text and the
// number of answer lines. Each test first writes a 2 x 2 raster with this helper, whose cells of
// size 1 cover x and y from 0 to 2, so the points used lie inside it. One test feeds stdin through
// RunProgram, the other goes through a shell for its redirections.
std::string WriteLayer(const TempDir& dir) {
    RasterFixture fixture;
    fixture.width = fixture.height = 2;
    fixture.values = {1, 2, 3, 4};
    fixture.geoTransform = std::vector<double>{0, 1, 0, 2, 0, -1};
    return WriteRaster(dir.File("small.tif"), fixture);
}

TEST(QueryStdin, ALinePastOneMebibyteIsRefusedWithItsNumber) {
    TempDir dir;
    const std::string path = WriteLayer(dir);
    struct Case {
        std::string input;
        int exitCode;
        std::string said;  // in stderr
        std::size_t answers;
    };
    // Exactly 1048576 blanks. As a line it still gets an output line, though the run exits with 1;
    // one blank more stops the run after the first answer.
    const std::string longest(std::size_t{1} << 20, ' ');
    const Case cases[] = {
        {"0.5 1.5\n" + longest + "\n0.5 0.5\n", 1, "", 3},  // at the limit: answered
        {"0.5 1.5\n" + longest + " \n0.5 0.5\n", 1, "line 2 of stdin is longer than 1 MiB", 1},
        {"0.5 1.5\n0.5 0.5", 0, "", 2},
    };
    for (const Case& c : cases) {
        const ProgramResult result =
            RunProgram(TESSELLA_CLI_PATH, {"query", path, "-", "--valonly"}, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (!c.said.empty()) {
            EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        }
        std::size_t lines = 0;
        // Newlines are counted, so an answer counts only when its line is complete. The last case
        // also shows that a final input line without a newline is answered.
        for (const char ch : result.out)
            lines += ch == '\n';
        EXPECT_EQ(lines, c.answers) << result.out.substr(0, 80);
    }
}

TEST(QueryStdin, AnAnswerThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    const std::string path = WriteLayer(dir);
    WriteText(dir.File("in.txt"), "0.5 1.5\n0.5 0.5\n");
    // Every write to /dev/full fails with "no space left", so the answers are computed but cannot
    // be delivered.
    const std::string command = std::string("'") + TESSELLA_CLI_PATH + "' query '" + path +
                                "' - < '" + dir.File("in.txt") + "' > /dev/full 2>/dev/null";
    // std::system returns a wait status, so a normal exit is checked before the exit code is taken
    // from it.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace tessella::test
