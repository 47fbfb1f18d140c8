// Which picture a raster gets: class colours or a continuous ramp. The codes
// of a layer are surveyed from the values the picture shows, so a preview
// decides from what it paints.
#pragma once

#include <bitset>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessella::maps {

// Whole-number layers with at most this many codes, all within 0..kMaxAutoCode,
// are land-cover-like class maps; past either bound they are measurements
// (elevations, reflectances) whose values read as a ramp.
constexpr std::size_t kMaxAutoClasses = 32;
constexpr int kMaxAutoCode = 999;
// The display's class codes 1..253 limit how many classes a picture can hold.
constexpr std::size_t kMaxClasses = 253;

class CodeSurvey {
  public:
    // Missing cells (NaN, -9999) are skipped.
    void Add(const float* values, std::size_t count);

    bool AnyValid() const { return anyValid_; }
    bool WholeNumbers() const { return whole_; }
    // Every valid value is a whole number within 0..kMaxAutoCode.
    bool WithinAutoCodes() const { return whole_ && !outside_; }
    // More than kMaxClasses distinct values were seen.
    bool TooManyCodes() const { return overflow_; }
    // The distinct values seen, ascending; complete unless TooManyCodes().
    std::vector<double> Codes() const;
    // Of the neighbours along a row that hold different small codes, the
    // share whose codes are next to each other in Codes(): near 1 for a
    // grey ramp whose levels change step by step, low for class patches.
    double AdjacentStepShare() const;

  private:
    bool anyValid_ = false;
    bool whole_ = true;
    bool outside_ = false;
    bool overflow_ = false;
    std::bitset<kMaxAutoCode + 1> small_;
    std::size_t smallCount_ = 0;
    std::set<double> others_;
    std::vector<std::pair<int, int>> steps_;  // a sample of differing neighbours
};

enum class PictureKind { Classes, Continuous, Composite };

// A Byte band of at least this many levels that change step by step is a
// grey ramp (a scanned or classified-into-levels map), not classes.
constexpr std::size_t kMinRampLevels = 16;
constexpr double kRampStepShare = 0.8;

struct PictureFacts {
    bool colourTable = false;  // the band has a colour table
    bool forceClasses = false;
    bool forceContinuous = false;
    bool plainByte = false;  // a Byte band without colour table or category names
};

struct PictureChoice {
    PictureKind kind = PictureKind::Continuous;
    std::string reason;  // why, for the program's report
};

PictureChoice ChoosePicture(const PictureFacts& facts, const CodeSurvey& survey);

}  // namespace tessella::maps
