// The fraction done of a conversion, handed to the caller's callback: one
// line for a task of several steps (reading, then writing), each step
// covering a part of it.
#pragma once

#include <gdal.h>

namespace tessella::cli {

class StepProgress {
  public:
    // wanted: the step is long enough to be worth showing.
    StepProgress(GDALProgressFunc callback, void* data, bool wanted)
        : callback_(wanted ? callback : nullptr), data_(data) {
        Update(0.0);
    }
    // Later fractions of 0 to 1 cover only from..to of the whole.
    void Span(double from, double to) {
        from_ = from;
        to_ = to;
    }
    void Update(double fraction) {
        if (callback_) callback_(from_ + fraction * (to_ - from_), nullptr, data_);
    }
    void Update(long long done, long long total) {
        if (total > 0) Update(static_cast<double>(done) / static_cast<double>(total));
    }

  private:
    GDALProgressFunc callback_;
    void* data_;
    double from_ = 0.0;
    double to_ = 1.0;
};

}  // namespace tessella::cli
