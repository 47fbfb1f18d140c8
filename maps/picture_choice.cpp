// The picture rule and the survey of codes it rests on.
#include "maps/picture_choice.h"

#include <cmath>
#include <cstdlib>

namespace tessella::maps {

// One call is taken as one run of neighbours: the previous code starts empty each time, so no step
// is recorded between the last value of one call and the first of the next.
void CodeSurvey::Add(const float* values, std::size_t count) {
    constexpr std::size_t kMaxSteps = 1u << 16;
    int previous = -1;  // the small code before, along the row
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i];
        const bool small = v >= 0.0f && v <= static_cast<float>(kMaxAutoCode) &&
                           static_cast<float>(static_cast<int>(v)) == v;
        const int code = small ? static_cast<int>(v) : -1;
        // A step needs two differing small codes side by side. A missing, fractional or larger
        // cell resets the previous code to -1, so 3, NaN, 4 records nothing. Recording stops at
        // 65536 steps, which bounds the memory.
        if (code >= 0 && previous >= 0 && code != previous && steps_.size() < kMaxSteps)
            steps_.emplace_back(previous, code);
        previous = code;
        if (std::isnan(v) || v == -9999.0f) continue;
        anyValid_ = true;
        if (v >= 0.0f && v <= static_cast<float>(kMaxAutoCode)) {
            const int code = static_cast<int>(v);
            if (static_cast<float>(code) == v) {
                if (!small_[code]) {
                    small_[code] = true;
                    ++smallCount_;
                    // Both kinds of value share one limit: 250 small codes and 4 others make 254,
                    // past 253. The flag is never cleared.
                    overflow_ = overflow_ || smallCount_ + others_.size() > kMaxClasses;
                }
                continue;
            }
        }
        // Not a small whole code: outside the automatic rule. Distinct values
        // are still counted for a forced class picture, up to the limit.
        outside_ = true;
        if (whole_ && v != std::floor(v)) whole_ = false;
        // After an overflow the set stops growing, while small codes are still marked in their
        // fixed table.
        if (!overflow_ && others_.insert(v).second)
            overflow_ = smallCount_ + others_.size() > kMaxClasses;
    }
}

std::vector<double> CodeSurvey::Codes() const {
    std::vector<double> codes;
    // The two stores never hold the same value, and the ordered set merges them into ascending
    // order.
    std::set<double> all(others_);
    for (int code = 0; code <= kMaxAutoCode; ++code)
        if (small_[code]) all.insert(code);
    codes.assign(all.begin(), all.end());
    return codes;
}

double CodeSurvey::AdjacentStepShare() const {
    if (steps_.empty()) return 0;
    // Ranks close the gaps between codes: with 10, 20 and 30 present, 10 to 20 is adjacent and 10
    // to 30 is not.
    std::vector<int> rank(kMaxAutoCode + 1, -1);
    int next = 0;
    for (int code = 0; code <= kMaxAutoCode; ++code)
        if (small_[code]) rank[code] = next++;
    std::size_t adjacent = 0;
    for (const auto& [a, b] : steps_)
        adjacent += std::abs(rank[a] - rank[b]) == 1;
    return static_cast<double>(adjacent) / static_cast<double>(steps_.size());
}

// The first rule that matches decides, so a forced ramp wins over forced classes, and both win
// over a colour table.
PictureChoice ChoosePicture(const PictureFacts& facts, const CodeSurvey& survey) {
    if (facts.forceContinuous) return {PictureKind::Continuous, "--continuous"};
    if (facts.forceClasses) return {PictureKind::Classes, "--classes"};
    if (facts.colourTable) return {PictureKind::Classes, "the band has a colour table"};
    if (!survey.AnyValid()) return {PictureKind::Continuous, "no valid cells"};
    if (!survey.WholeNumbers()) return {PictureKind::Continuous, "fractional values"};
    if (!survey.WithinAutoCodes())
        return {PictureKind::Continuous,
                "whole numbers outside 0.." + std::to_string(kMaxAutoCode)};
    const std::size_t count = survey.Codes().size();
    if (count > kMaxAutoClasses)
        return {PictureKind::Continuous, std::to_string(count) +
                                             " distinct whole numbers (more than " +
                                             std::to_string(kMaxAutoClasses) + ")"};
    // Only 16 to 32 levels get here. With 20 levels, 85 adjacent steps of 100 give a ramp, 70 give
    // classes.
    if (facts.plainByte && count >= kMinRampLevels && survey.AdjacentStepShare() >= kRampStepShare)
        return {PictureKind::Continuous,
                std::to_string(count) + " grey levels that change step by step, as a ramp does"};
    return {PictureKind::Classes, std::to_string(count) + " class codes"};
}

}  // namespace tessella::maps
