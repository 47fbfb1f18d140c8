/*
 * Redraws one status line in place on a terminal, held back by a steady clock so that it can be
 * called for every row. The destructor wipes what was drawn.
 */
#include "common/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace tessella::cli {

namespace {
constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
}  // namespace

ProgressLine::ProgressLine(std::string label, int64_t total)
    : label_(std::move(label)),
      total_(total),
      enabled_(isatty(fileno(stderr)) != 0),
      start_(Clock::now()),
      lastDraw_(start_) {}

ProgressLine::~ProgressLine() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
}

void ProgressLine::Update(int64_t done) {
    // The test of the total also keeps the percentage from dividing by zero.
    if (!enabled_ || total_ <= 0) return;
    const auto now = Clock::now();
    // The first draw waits for the 500 ms alone; later ones also need 100 ms since the last draw.
    if (now - start_ < kQuietStart || (shown_ && now - lastDraw_ < kRedrawEvery)) return;
    lastDraw_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: row %lld of %lld (%d%%)\033[K", label_.c_str(),
                 static_cast<long long>(done), static_cast<long long>(total_),
                 static_cast<int>(done * 100 / total_));
    std::fflush(stderr);
}

}  // namespace tessella::cli
