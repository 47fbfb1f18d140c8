#include "maps/label_layout.h"

#include <algorithm>
#include <numeric>

namespace tessella::maps {

namespace {

// The halo around the glyphs and a pixel of air: boxes a label fills.
constexpr int kMargin = 2;
// Past the marker's ring (radius 4).
constexpr int kGap = 7;

// Right of the marker, left of it, above, below: the places tried in turn.
std::vector<PlacedLabel> Candidates(const LabelWanted& label) {
    // Above and below: the line of text beside the marker moved up or down
    // by its own height, so the four places never overlap one another.
    const int middle = label.row + (label.ascent - label.descent) / 2;
    const int line = label.ascent + label.descent + 2 * kMargin;
    const int above = middle - line;
    const int below = middle + line;
    const int centred = label.column - label.width / 2;
    const std::pair<int, int> origins[] = {{label.column + kGap, middle},
                                           {label.column - kGap - label.width, middle},
                                           {centred, above},
                                           {centred, below}};
    std::vector<PlacedLabel> places;
    for (const auto& [x, baseline] : origins)
        places.push_back({{x - kMargin, baseline - label.ascent - kMargin,
                           x + label.width + kMargin, baseline + label.descent + kMargin},
                          x,
                          baseline});
    return places;
}

}  // namespace

std::vector<std::optional<PlacedLabel>> PlaceLabels(const std::vector<LabelWanted>& labels,
                                                    int width, int height,
                                                    const std::vector<LabelBox>& obstacles) {
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return labels[a].priority > labels[b].priority;
    });
    std::vector<std::optional<PlacedLabel>> placed(labels.size());
    std::vector<LabelBox> taken = obstacles;
    for (std::size_t i : order) {
        for (const PlacedLabel& place : Candidates(labels[i])) {
            const LabelBox& box = place.box;
            const bool inside =
                box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height;
            if (!inside || std::any_of(taken.begin(), taken.end(),
                                       [&](const LabelBox& t) { return t.Overlaps(box); }))
                continue;
            placed[i] = place;
            taken.push_back(box);
            break;
        }
    }
    return placed;
}

}  // namespace tessella::maps
