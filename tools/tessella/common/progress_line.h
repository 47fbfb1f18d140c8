// A progress line on stderr for conversions that take a while. It shows
// only when stderr is a terminal (never in logs or pipes) and only once the
// work has run for half a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessella::cli {

class ProgressLine {
  public:
    ProgressLine(std::string label, int64_t total);
    ~ProgressLine();  // clears the line if it was shown
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(int64_t done);

  private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    int64_t total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};

}  // namespace tessella::cli
