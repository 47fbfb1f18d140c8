// The program's progress line, in the form GDAL's own tools print.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/progress.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tessella::cli {
namespace {

// Checks the progress line by comparing its text exactly. Most cases drive a Progress that writes
// to memory through Written, which collects the text once the object is gone. The quiet and
// no-terminal cases only ask Shown(). The last test runs the real convert command under a
// pseudo-terminal through AtATerminal, then through a pipe, where stderr must stay empty.
constexpr const char* kWholeLine = "0...10...20...30...40...50...60...70...80...90...100 - done.\n";

// Runs body with a Progress writing into memory and returns what it wrote.
template <typename Body>
std::string Written(Body body) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        // The inner scope destroys progress while the stream is still open, because an unfinished
        // line gets its newline only when the object ends.
        Progress progress(out);
        body(progress);
    }
    // open_memstream guarantees text and size only after a flush or close, so the copy comes after
    // fclose. The buffer then belongs to the caller and is freed here.
    std::fclose(out);
    std::string written(text, size);
    std::free(text);
    return written;
}

TEST(Progress, FineStepsGiveTheGdalLine) {
    EXPECT_EQ(Written([](Progress& p) {
                  // The loop includes 1000, and reaching the total ends the line without a call to
                  // Done().
                  for (int i = 0; i <= 1000; ++i)
                      p.Update(i, 1000);
              }),
              kWholeLine);
}

TEST(Progress, JumpsBackwardsAndDoneComplete) {
    EXPECT_EQ(Written([](Progress& p) {
                  p.Update(0.55);
                  p.Update(0.2);  // ignored
                  p.Done();
                  p.Update(0.9);  // after the end: ignored
              }),
              kWholeLine);
    // A mark falls every 2.5 %, so 0.26 passes ten of them after the 0: "20" is the eighth, then
    // come two dots for 22.5 and 25 %.
    EXPECT_EQ(Written([](Progress& p) { p.Update(0.26); }), "0...10...20..\n")
        << "an unfinished line ends, so a message starts on a line of its own";
}

TEST(Progress, SpansShareOneLine) {
    EXPECT_EQ(Written([](Progress& p) {
                  p.Span(0.0, 0.25);
                  p.Update(1.0);
                  // Update(0.0) in this span means 0.25 overall, which the first span already
                  // reached, so nothing is printed twice.
                  p.Span(0.25, 1.0);
                  p.Update(0.0);
              }),
              "0...10...20..\n");
    EXPECT_EQ(Written([](Progress& p) {
                  p.Span(0.0, 0.5);
                  p.Update(1.0);
                  p.Span(0.5, 1.0);
                  p.Update(1.0);
              }),
              kWholeLine);
}

TEST(Progress, QuietOrNoTerminalShowsNothing) {
    // The test's stderr is a file or a pipe, never a terminal here; quiet
    // holds whatever stderr is.
    SetProgressQuiet(true);
    Progress quiet(true);
    EXPECT_FALSE(quiet.Shown());
    // The quiet setting belongs to the process, not to one object, so it is put back before the
    // next check and for later tests.
    SetProgressQuiet(false);
    if (!isatty(fileno(stderr))) {
        Progress plain(true);
        EXPECT_FALSE(plain.Shown());
    }
    Progress unwanted(false);
    EXPECT_FALSE(unwanted.Shown());
}

}  // namespace
}  // namespace tessella::cli

namespace tessella::test {
namespace {

// The program under a pseudo-terminal, as a user at a terminal runs it.
std::string AtATerminal(const std::string& command) {
    std::string output;
    // The command sits inside single quotes, so it must not contain any itself. The typescript
    // goes to /dev/null, and the terminal output is read from the pipe.
    std::FILE* pipe = popen(("script -qec '" + command + "' /dev/null 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

TEST(ProgressAtATerminal, ConvertShowsTheLineUnlessQuiet) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) here";
    TempDir dir;
    RasterFixture fixture;
    fixture.width = fixture.height = 8;
    fixture.values.assign(64, 1.5);
    fixture.geoTransform = std::vector<double>{0, 1, 0, 8, 0, -1};
    const std::string input = WriteRaster(dir.File("in.tif"), fixture);
    const std::string convert =
        std::string(TESSELLA_CLI_PATH) + " convert " + input + " " + dir.File("out.asc");
    EXPECT_NE(
        AtATerminal(convert).find("0...10...20...30...40...50...60...70...80...90...100 - done."),
        std::string::npos);
    EXPECT_EQ(AtATerminal(convert + " -q").find("0..."), std::string::npos);
    // Not a terminal: nothing.
    const ProgramResult piped =
        RunProgram(TESSELLA_CLI_PATH, {"convert", input, dir.File("b.asc")});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace tessella::test
