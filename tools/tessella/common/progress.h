// The one progress indicator of the tessella program, in the style of GDAL's
// tools: "0...10...20...30...40...50...60...70...80...90...100 - done." on
// stderr. It shows only when stderr is a terminal and -q was not given, so
// logs, pipes and tests never see it.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>

namespace tessella::cli {

// -q,--quiet on a command: no progress at all. main adds it to every command.
void AddQuietFlag(CLI::App& command);
bool ProgressQuiet();
void SetProgressQuiet(bool quiet);

class Progress {
  public:
    // wanted: the step is long enough to be worth showing; the terminal and
    // -q decide the rest.
    explicit Progress(bool wanted = true);
    // The line on a stream of the caller's, always shown.
    explicit Progress(std::FILE* out);
    // A step that ends before Done (a failure) finishes its line so the
    // message that follows starts on a line of its own.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Fraction done, 0 to 1; going backwards is ignored.
    void Update(double fraction);
    // done of total units.
    void Update(long long done, long long total);
    // Completes the line with "100 - done.".
    void Done();
    // Ends an unfinished line at once, so that a message can follow.
    void Abandon();
    // Later fractions of 0 to 1 cover only from..to of the line: one line
    // for a task of several steps.
    void Span(double from, double to);

    bool Shown() const { return shown_; }

    // A GDALProgressFunc forwarding to the Progress given as its data.
    static int Gdal(double fraction, const char* message, void* progress);

  private:
    std::FILE* out_;
    bool shown_;
    bool finished_ = false;
    int printed_ = -1;  // the last 2.5 % step printed, in steps of 0 to 40
    double from_ = 0.0;
    double to_ = 1.0;
};

}  // namespace tessella::cli
