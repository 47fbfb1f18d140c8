// Where point labels go: beside their markers, inside the picture, never
// over one another. Labels are placed in order of priority (higher first,
// then in the order given); a label that finds no free place inside the
// picture is left out.
//
// Markers give way to the labels that matter more: an obstacle ranked below
// a label never blocks it, so in a crowd the dots of lesser points cannot
// crowd out the label of the greatest. An obstacle ranked as high as the
// label or higher (its own marker among them) is never covered.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tessella::maps {

// Pixels left..right-1 by top..bottom-1.
struct LabelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Overlaps(const LabelBox& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

struct LabelWanted {
    int column = 0, row = 0;      // the marker's pixel
    int width = 0;                // the text's advance
    int ascent = 0, descent = 0;  // the font's
    double priority = 0;
};

// The baseline origin of a placed label inside its box.
struct PlacedLabel {
    LabelBox box;
    int x = 0, baseline = 0;
};

// The advance of label i's text, asked for only when the label may be
// placed; never negative.
using LabelWidth = std::function<int(std::size_t)>;

// One entry per label: its place, or nothing when it is left out.
// `obstacles` (the markers) are not covered either: with
// `obstaclePriorities` (one per obstacle) only by labels of a priority no
// higher than theirs; without, by no label. With `measure`, the labels'
// widths come from it instead of their `width`. The cost follows the labels
// and the picture, not the labels times the obstacles.
std::vector<std::optional<PlacedLabel>> PlaceLabels(
    const std::vector<LabelWanted>& labels, int width, int height,
    const std::vector<LabelBox>& obstacles = {}, const LabelWidth& measure = {},
    const std::vector<double>& obstaclePriorities = {});

}  // namespace tessella::maps
