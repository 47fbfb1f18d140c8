// The picture rule and the survey of codes it rests on.
#include "maps/picture_choice.h"
#include "maps/missing_cells.h"

#include <cmath>
#include <cstdlib>

namespace tessella::maps {

namespace {

// The value as a small whole code, or -1.
int SmallCode(float v) {
    // The range test comes first because converting a float that int cannot hold is undefined; NaN
    // fails the comparisons too. So 3.0 gives 3, while 3.5, -1 and 1000 give -1.
    const bool small = v >= 0.0f && v <= static_cast<float>(kMaxAutoCode) &&
                       static_cast<float>(static_cast<int>(v)) == v;
    return small ? static_cast<int>(v) : -1;
}

std::string Percent(double share) {
    return std::to_string(static_cast<int>(std::lround(share * 100))) + " %";
}

}  // namespace

// Slot 0 is a real slot, so a code without one is marked -1 rather than left at zero.
std::array<std::int16_t, kMaxAutoCode + 1> CodeSurvey::MakeEmptySlots() {
    std::array<std::int16_t, kMaxAutoCode + 1> slots;
    slots.fill(-1);
    return slots;
}

// Gives a code its slot on first sight, in order of appearance; the code must lie in
// 0..kMaxAutoCode, since it indexes slot_ unchecked. Once 32 codes hold slots, a new code gets -1
// and those already placed keep theirs.
int CodeSurvey::SlotOf(int code) {
    if (slot_[code] < 0) {
        if (slotCode_.size() == kMaxAutoClasses) return -1;
        slot_[code] = static_cast<std::int16_t>(slotCode_.size());
        slotCode_.push_back(code);
    }
    return slot_[code];
}

// Two neighbouring cells, both valid.
void CodeSurvey::Pair(float a, float b) {
    // Counted before the small-code test, so EqualShare() covers fractional and large values as
    // well.
    ++pairs_;
    if (a == b) {
        ++equal_;
        return;
    }
    if (!stepsComplete_) return;
    const int codeA = SmallCode(a), codeB = SmallCode(b);
    if (codeA < 0 || codeB < 0) return;
    const int slotA = SlotOf(codeA), slotB = SlotOf(codeB);
    if (slotA < 0 || slotB < 0) {
        // More codes than a class picture takes: the steps no longer matter.
        stepsComplete_ = false;
        return;
    }
    // A flat square table: the row is the first cell's slot, the column the second's. Slots 1 and
    // 2 land at 1 * 32 + 2 = 34, and the reverse order at 65.
    ++steps_[static_cast<std::size_t>(slotA) * kMaxAutoClasses + slotB];
}

void CodeSurvey::Add(const float* values, std::size_t count) {
    // False for the first row, when previous_ is still empty, so that row forms pairs only along
    // itself.
    const bool below = previous_.size() == count;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (MissingValue(v)) continue;
        // Looking only left and up counts each neighbouring pair once: a fully valid 2 by 2
        // picture gives 4 pairs.
        if (i > 0 && !MissingValue(values[i - 1])) Pair(values[i - 1], v);
        if (below && !MissingValue(previous_[i])) Pair(previous_[i], v);
        anyValid_ = true;
        const int code = SmallCode(v);
        if (code >= 0) {
            if (!small_[code]) {
                small_[code] = true;
                ++smallCount_;
                // others_ never holds a small code, so the two counts add up to the distinct
                // values without overlap.
                overflow_ = overflow_ || smallCount_ + others_.size() > kMaxClasses;
            }
            continue;
        }
        // Not a small whole code: outside the automatic rule. Distinct values
        // are still counted for a forced class picture, up to the limit.
        outside_ = true;
        if (whole_ && v != std::floor(v)) whole_ = false;
        // Once overflow_ is set, nothing more is inserted, which bounds the set's size on rasters
        // of many distinct values.
        if (!overflow_ && others_.insert(v).second)
            overflow_ = smallCount_ + others_.size() > kMaxClasses;
    }
    // Must follow the loop, which still reads the row above from previous_.
    previous_.assign(values, values + count);
}

std::vector<double> CodeSurvey::Codes() const {
    std::vector<double> codes;
    std::set<double> all(others_);
    for (int code = 0; code <= kMaxAutoCode; ++code)
        if (small_[code]) all.insert(code);
    codes.assign(all.begin(), all.end());
    return codes;
}

double CodeSurvey::EqualShare() const {
    return pairs_ == 0 ? 0 : static_cast<double>(equal_) / static_cast<double>(pairs_);
}

double CodeSurvey::AdjacentStepShare() const {
    // Ranks are positions among the codes seen, not the codes themselves: with 10, 20 and 40 the
    // ranks are 0, 1 and 2, so 10 to 20 is an adjacent step and 10 to 40 is not. Add() marks both
    // codes of a pair in small_, so every slotted code has a rank.
    std::vector<int> rank(kMaxAutoCode + 1, -1);
    int next = 0;
    for (int code = 0; code <= kMaxAutoCode; ++code)
        if (small_[code]) rank[code] = next++;
    std::uint64_t adjacent = 0, all = 0;
    for (std::size_t a = 0; a < slotCode_.size(); ++a)
        for (std::size_t b = 0; b < slotCode_.size(); ++b) {
            const std::uint64_t n = steps_[a * kMaxAutoClasses + b];
            all += n;
            if (std::abs(rank[slotCode_[a]] - rank[slotCode_[b]]) == 1) adjacent += n;
        }
    return all == 0 ? 0 : static_cast<double>(adjacent) / static_cast<double>(all);
}

// The first matching test decides, so the order is the rule: with both force flags set, continuous
// wins.
PictureChoice ChoosePicture(const PictureFacts& facts, const CodeSurvey& survey) {
    using Kind = PictureKind;
    if (facts.forceContinuous) return {Kind::Continuous, "--continuous"};
    if (facts.forceClasses) return {Kind::Classes, "--classes"};
    // What the user asked for wins over what the file or its values suggest.
    if (!facts.continuousOption.empty())
        return {Kind::Continuous, facts.continuousOption + " asks for a continuous picture"};
    if (facts.colourTable) return {Kind::Classes, "the band has a colour table"};
    if (facts.categoryNames) return {Kind::Classes, "the band names its categories"};
    if (facts.thematicTable) return {Kind::Classes, "the band has a thematic attribute table"};
    // Must precede the tests on values: a survey without valid cells still reports whole numbers
    // within range.
    if (!survey.AnyValid()) return {Kind::Continuous, "no valid cells"};
    if (!survey.WholeNumbers()) return {Kind::Continuous, "fractional values"};
    if (!survey.WithinAutoCodes())
        return {Kind::Continuous, "whole numbers outside 0.." + std::to_string(kMaxAutoCode)};
    // Exact even after an overflow, because small codes are marked without limit and others_ is
    // empty here.
    const std::size_t count = survey.Codes().size();
    if (count > kMaxAutoClasses)
        return {Kind::Continuous, std::to_string(count) + " distinct whole numbers (more than " +
                                      std::to_string(kMaxAutoClasses) + ")"};
    const std::string codes = std::to_string(count) + " whole numbers";
    // A full 11 by 11 picture has 220 pairs and stops here; 12 by 12 has 264 and goes on to the
    // patch tests.
    if (survey.NeighbourPairs() < kMinNeighbourPairs)
        return {Kind::Classes, std::to_string(count) + " class codes"};
    if (survey.EqualShare() < kMinEqualShare)
        return {Kind::Continuous, codes + " that vary from cell to cell (" +
                                      Percent(survey.EqualShare()) +
                                      " of neighbours equal), not class patches"};
    if (count >= kMinGradedLevels && survey.AdjacentStepShare() >= kGradedStepShare)
        return {Kind::Continuous, codes + " that change level by level, as measurements do (" +
                                      Percent(survey.AdjacentStepShare()) +
                                      " of changes to the next level)"};
    return {Kind::Classes, std::to_string(count) + " class codes in patches"};
}

}  // namespace tessella::maps
