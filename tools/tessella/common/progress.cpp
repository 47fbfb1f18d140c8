/*
 * Draws a text gauge of 40 steps that moves only forward. Both Update overloads, Done and the GDAL
 * callback end in Update(double), which maps a fraction through the current span to a step and
 * prints the marks still due. Reaching step 40 or calling Abandon ends the line, and later updates
 * print nothing.
 */
#include "common/progress.h"

#include <unistd.h>

#include <cstdio>

namespace tessella::cli {

namespace {
bool quiet = false;
constexpr int kSteps = 40;  // 2.5 % each: a number every tenth, a dot between
}  // namespace

void AddQuietFlag(CLI::App& command) {
    // A command that has its own stays with it.
    if (command.get_option_no_throw("-q") || command.get_option_no_throw("--quiet")) return;
    command.add_flag_function(
        "-q,--quiet", [](std::int64_t) { SetProgressQuiet(true); }, "Show no progress");
}

bool ProgressQuiet() {
    return quiet;
}
void SetProgressQuiet(bool value) {
    quiet = value;
}

// The quiet flag is read once, here, so setting it later does not silence a Progress already
// built.
Progress::Progress(bool wanted)
    : out_(stderr), shown_(wanted && !quiet && isatty(STDERR_FILENO) == 1) {
    Update(0.0);
}

Progress::Progress(std::FILE* out) : out_(out), shown_(true) {
    Update(0.0);
}

Progress::~Progress() {
    Abandon();
}

void Progress::Abandon() {
    if (shown_ && !finished_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    finished_ = true;
}

void Progress::Update(double fraction) {
    if (!shown_ || finished_) return;
    // Written as a negation so that NaN, too, becomes 0.
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    // Under Span(0.25, 1.0), a fraction of 0.5 becomes 0.625, which is step 25.
    fraction = from_ + fraction * (to_ - from_);
    const int step = static_cast<int>(fraction * kSteps);
    if (step <= printed_) return;
    while (printed_ < step) {
        ++printed_;
        // Step 8 prints 20, and steps 9 to 11 print dots.
        if (printed_ % 4 == 0)
            std::fprintf(out_, "%d", printed_ * 10 / 4);
        else
            std::fputc('.', out_);
    }
    if (printed_ == kSteps) {
        std::fputs(" - done.\n", out_);
        finished_ = true;
    }
    std::fflush(out_);
}

void Progress::Update(long long done, long long total) {
    if (total > 0) Update(static_cast<double>(done) / static_cast<double>(total));
}

void Progress::Done() {
    // Lifts an earlier span, whose end could stop the line short of step 40.
    Span(0.0, 1.0);
    Update(1.0);
}

void Progress::Span(double from, double to) {
    from_ = from;
    to_ = to;
}

int Progress::Gdal(double fraction, const char*, void* progress) {
    static_cast<Progress*>(progress)->Update(fraction);
    // A nonzero result tells GDAL to carry on.
    return 1;
}

}  // namespace tessella::cli
