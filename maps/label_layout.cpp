// Label placement in a picture crowded with markers: the markers' pixels are
// summed once over the picture and the placed labels are listed by where
// they lie, so each place is checked in a few steps.
#include "maps/label_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace tessella::maps {

namespace {

// The halo around the glyphs and a pixel of air: boxes a label fills.
constexpr int kMargin = 2;
// Past the marker's ring (radius 4).
constexpr int kGap = 7;
// The side of a square of the picture whose placed labels are listed
// together: a place is checked against the labels near it, not all of them.
constexpr int kBucket = 64;

constexpr int kPlaces = 4;

bool IsEmpty(const LabelBox& box) {
    return box.right <= box.left || box.bottom <= box.top;
}

// Right of the marker, left of it, above, below: the places tried in turn.
// A wider text only widens each place, never moves it off the narrower one:
// what rules out a place for an empty text rules it out for every text.
std::array<PlacedLabel, kPlaces> Candidates(const LabelWanted& label, int width) {
    // Above and below: the line of text beside the marker moved up or down
    // by its own height, so the four places never overlap one another.
    const int middle = label.row + (label.ascent - label.descent) / 2;
    const int line = label.ascent + label.descent + 2 * kMargin;
    const int above = middle - line;
    const int below = middle + line;
    const int centred = label.column - width / 2;
    const std::pair<int, int> origins[kPlaces] = {{label.column + kGap, middle},
                                                  {label.column - kGap - width, middle},
                                                  {centred, above},
                                                  {centred, below}};
    std::array<PlacedLabel, kPlaces> places;
    for (int i = 0; i < kPlaces; ++i) {
        const auto [x, baseline] = origins[i];
        places[i] = {{x - kMargin, baseline - label.ascent - kMargin, x + width + kMargin,
                      baseline + label.descent + kMargin},
                     x,
                     baseline};
    }
    return places;
}

// The pixels the obstacles cover, counted from the picture's top-left
// corner: whether a box inside the picture covers an obstacle is four
// look-ups, however many obstacles there are. Boxes without pixels cannot be
// told by their pixels and are kept apart.
class ObstacleCover {
  public:
    ObstacleCover(const std::vector<LabelBox>& obstacles, int width, int height)
        : width_(std::max(width, 0)), height_(std::max(height, 0)) {
        // Each obstacle marks its corners; summed, the marks give how many
        // obstacles cover each pixel.
        std::vector<int32_t> cover(Corners(), 0);
        for (const LabelBox& box : obstacles) {
            if (IsEmpty(box)) {
                empty_.push_back(box);
                continue;
            }
            const int left = std::max(box.left, 0), right = std::min(box.right, width_);
            const int top = std::max(box.top, 0), bottom = std::min(box.bottom, height_);
            if (left >= right || top >= bottom) continue;  // wholly outside
            ++cover[At(left, top)];
            --cover[At(right, top)];
            --cover[At(left, bottom)];
            ++cover[At(right, bottom)];
        }
        SumFromCorner(cover);
        // covered_ at (x, y): the covered pixels left of x and above y, kept
        // modulo 2^32: a box's count, smaller than its area, comes out exact.
        covered_.assign(Corners(), 0);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                covered_[At(x + 1, y + 1)] = covered_[At(x, y + 1)] + covered_[At(x + 1, y)] -
                                             covered_[At(x, y)] + (cover[At(x, y)] > 0 ? 1u : 0u);
    }

    // For a box with pixels that lies inside the picture.
    bool Covers(const LabelBox& box) const {
        const uint32_t inside = covered_[At(box.right, box.bottom)] -
                                covered_[At(box.left, box.bottom)] -
                                covered_[At(box.right, box.top)] + covered_[At(box.left, box.top)];
        if (inside > 0) return true;
        return std::any_of(empty_.begin(), empty_.end(),
                           [&](const LabelBox& e) { return e.Overlaps(box); });
    }

  private:
    std::size_t Corners() const { return static_cast<std::size_t>(width_ + 1) * (height_ + 1); }
    std::size_t At(int x, int y) const { return static_cast<std::size_t>(y) * (width_ + 1) + x; }
    void SumFromCorner(std::vector<int32_t>& values) const {
        for (int y = 0; y <= height_; ++y)
            for (int x = 0; x <= width_; ++x) {
                if (x > 0) values[At(x, y)] += values[At(x - 1, y)];
                if (y > 0) values[At(x, y)] += values[At(x, y - 1)];
                if (x > 0 && y > 0) values[At(x, y)] -= values[At(x - 1, y - 1)];
            }
    }

    int width_, height_;
    std::vector<uint32_t> covered_;
    std::vector<LabelBox> empty_;
};

// The labels placed so far, each listed in the buckets it reaches (a box
// without pixels, which no bucket holds, in a list of its own).
class PlacedBoxes {
  public:
    PlacedBoxes(int width, int height)
        : columns_(std::max(width, 0) / kBucket + 1),
          buckets_(static_cast<std::size_t>(columns_) * (std::max(height, 0) / kBucket + 1)) {}

    // For a box with pixels that lies inside the picture.
    bool Overlaps(const LabelBox& box) const {
        const auto hits = [&](const LabelBox& placed) { return placed.Overlaps(box); };
        for (int by = box.top / kBucket; by <= (box.bottom - 1) / kBucket; ++by)
            for (int bx = box.left / kBucket; bx <= (box.right - 1) / kBucket; ++bx)
                for (std::size_t i : buckets_[static_cast<std::size_t>(by) * columns_ + bx])
                    if (hits(boxes_[i])) return true;
        return std::any_of(empty_.begin(), empty_.end(), hits);
    }

    // For a box that lies inside the picture.
    void Add(const LabelBox& box) {
        boxes_.push_back(box);
        if (IsEmpty(box)) {
            empty_.push_back(box);
            return;
        }
        for (int by = box.top / kBucket; by <= (box.bottom - 1) / kBucket; ++by)
            for (int bx = box.left / kBucket; bx <= (box.right - 1) / kBucket; ++bx)
                buckets_[static_cast<std::size_t>(by) * columns_ + bx].push_back(boxes_.size() - 1);
    }

    const std::vector<LabelBox>& All() const { return boxes_; }

  private:
    int columns_;
    std::vector<std::vector<std::size_t>> buckets_;
    std::vector<LabelBox> boxes_;
    std::vector<LabelBox> empty_;
};

// The obstacles with their priorities, highest first, each listed by number
// in the small squares of the picture it reaches: a box is checked against
// the obstacles near it that rank at least as high as its label, and the
// look stops at the first that ranks lower. Only asked once the summed
// cover has found some obstacle under the box.
class RankedObstacles {
  public:
    RankedObstacles(const std::vector<LabelBox>& obstacles, const std::vector<double>& priorities,
                    int width, int height)
        : columns_(std::max(width, 0) / kObstacleSquare + 1),
          rows_(std::max(height, 0) / kObstacleSquare + 1),
          squares_(static_cast<std::size_t>(columns_) * rows_) {
        ranked_.reserve(obstacles.size());
        for (std::size_t i = 0; i < obstacles.size(); ++i)
            ranked_.push_back({obstacles[i], priorities[i]});
        std::stable_sort(ranked_.begin(), ranked_.end(),
                         [](const Ranked& a, const Ranked& b) { return a.priority > b.priority; });
        for (std::size_t n = 0; n < ranked_.size(); ++n) {
            const LabelBox& box = ranked_[n].box;
            const auto number = static_cast<uint32_t>(n);
            if (IsEmpty(box)) {
                empty_.push_back(number);
                continue;
            }
            const int left = std::max(box.left, 0) / kObstacleSquare;
            const int top = std::max(box.top, 0) / kObstacleSquare;
            const int right = std::min((box.right - 1) / kObstacleSquare, columns_ - 1);
            const int bottom = std::min((box.bottom - 1) / kObstacleSquare, rows_ - 1);
            for (int sy = top; sy <= bottom; ++sy)
                for (int sx = left; sx <= right; ++sx)
                    squares_[static_cast<std::size_t>(sy) * columns_ + sx].push_back(number);
        }
    }

    // Whether an obstacle of `priority` or higher lies under a box inside
    // the picture.
    bool Blocks(const LabelBox& box, double priority) const {
        if (!IsEmpty(box))
            for (int sy = box.top / kObstacleSquare; sy <= (box.bottom - 1) / kObstacleSquare; ++sy)
                for (int sx = box.left / kObstacleSquare; sx <= (box.right - 1) / kObstacleSquare;
                     ++sx)
                    if (Any(squares_[static_cast<std::size_t>(sy) * columns_ + sx], box, priority))
                        return true;
        return Any(empty_, box, priority);
    }

    // A box without pixels, which no square holds: every obstacle in turn.
    bool BlocksEmpty(const LabelBox& box, double priority) const {
        for (const Ranked& r : ranked_) {
            if (r.priority < priority) break;
            if (r.box.Overlaps(box)) return true;
        }
        return false;
    }

  private:
    // Small squares: a marker reaches at most four, and a crowd of them is
    // split finely.
    static constexpr int kObstacleSquare = 16;
    struct Ranked {
        LabelBox box;
        double priority;
    };
    // Numbers ascending are priorities descending.
    bool Any(const std::vector<uint32_t>& numbers, const LabelBox& box, double priority) const {
        for (uint32_t n : numbers) {
            const Ranked& r = ranked_[n];
            if (r.priority < priority) return false;  // the rest rank lower still
            if (r.box.Overlaps(box)) return true;
        }
        return false;
    }

    int columns_, rows_;
    std::vector<Ranked> ranked_;
    std::vector<std::vector<uint32_t>> squares_;
    std::vector<uint32_t> empty_;
};

class Layout {
  public:
    Layout(int width, int height, const std::vector<LabelBox>& obstacles,
           const std::vector<double>& priorities)
        : width_(width),
          height_(height),
          obstacles_(obstacles),
          cover_(obstacles, width, height),
          placed_(width, height) {
        if (!priorities.empty()) ranked_.emplace(obstacles, priorities, width, height);
    }

    // Whether a label of `priority` may fill the box.
    bool Free(const LabelBox& box, double priority) const {
        const bool inside =
            box.left >= 0 && box.top >= 0 && box.right <= width_ && box.bottom <= height_;
        if (!inside) return false;
        if (IsEmpty(box)) return FreeOfAll(box, priority);
        return !ObstacleUnder(box, priority) && !placed_.Overlaps(box);
    }

    void Take(const LabelBox& box) { placed_.Add(box); }

  private:
    // The summed cover answers for every obstacle at once; only a box over
    // some obstacle asks which of them rank high enough to count.
    bool ObstacleUnder(const LabelBox& box, double priority) const {
        if (!cover_.Covers(box)) return false;
        return !ranked_ || ranked_->Blocks(box, priority);
    }

    // A box without pixels, checked against every box as they stand.
    bool FreeOfAll(const LabelBox& box, double priority) const {
        const auto hits = [&](const LabelBox& t) { return t.Overlaps(box); };
        const bool obstacle = ranked_ ? ranked_->BlocksEmpty(box, priority)
                                      : std::any_of(obstacles_.begin(), obstacles_.end(), hits);
        return !obstacle && std::none_of(placed_.All().begin(), placed_.All().end(), hits);
    }

    int width_, height_;
    const std::vector<LabelBox>& obstacles_;
    ObstacleCover cover_;
    std::optional<RankedObstacles> ranked_;
    PlacedBoxes placed_;
};

}  // namespace

std::vector<std::optional<PlacedLabel>> PlaceLabels(const std::vector<LabelWanted>& labels,
                                                    int width, int height,
                                                    const std::vector<LabelBox>& obstacles,
                                                    const LabelWidth& measure,
                                                    const std::vector<double>& obstaclePriorities) {
    // The labels are sorted as copies beside their numbers: the same
    // comparisons as sorting the numbers, so the same order, and the
    // placing then reads them one after another instead of all over memory.
    std::vector<std::pair<LabelWanted, std::size_t>> order(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        order[i] = {labels[i], i};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first.priority > b.first.priority;
    });
    std::vector<std::optional<PlacedLabel>> placed(labels.size());
    // Priorities that do not match the obstacles one for one rank none of
    // them: every obstacle then blocks every label.
    const bool ranked =
        !obstaclePriorities.empty() && obstaclePriorities.size() == obstacles.size();
    Layout layout(width, height, obstacles, ranked ? obstaclePriorities : std::vector<double>{});
    for (const auto& [label, i] : order) {
        // A text is measured only when one of its places is free for an
        // empty text: in a crowded picture most labels never are.
        if (measure) {
            const auto narrowest = Candidates(label, 0);
            const double priority = label.priority;
            if (std::none_of(narrowest.begin(), narrowest.end(),
                             [&](const PlacedLabel& p) { return layout.Free(p.box, priority); }))
                continue;
        }
        const int textWidth = measure ? measure(i) : label.width;
        for (const PlacedLabel& place : Candidates(label, textWidth)) {
            if (!layout.Free(place.box, label.priority)) continue;
            placed[i] = place;
            layout.Take(place.box);
            break;
        }
    }
    return placed;
}

}  // namespace tessella::maps
