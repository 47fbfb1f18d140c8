// One-pixel lines on a display bitmap, with a current position: a line runs
// from the current position up to, but not including, its end pixel, which
// becomes the current position. Pixels outside the bitmap are clipped before
// any stepping, so a segment costs in proportion to its pixels inside the
// bitmap, however far outside it runs.
#pragma once

#include <cstdint>

namespace tessella {

struct LineTarget {
    uint8_t* pixels = nullptr;  // top row first; bytes blue, green, red, fourth
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // bytes from one row to the next
};

class LineDrawer {
  public:
    explicit LineDrawer(const LineTarget& target) : target_(target) {}

    // Pen colours are platform colour values 0x00BBGGRR: red in the low byte.
    void SetPen(uint32_t colour);
    void MoveTo(int32_t x, int32_t y) {
        x_ = x;
        y_ = y;
    }
    void LineTo(int32_t x, int32_t y);

    int32_t CurrentX() const { return x_; }
    int32_t CurrentY() const { return y_; }

  private:
    LineTarget target_;
    uint8_t penBytes_[4] = {0, 0, 0, 255};
    int32_t x_ = 0;
    int32_t y_ = 0;
};

}  // namespace tessella
