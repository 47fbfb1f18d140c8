// Which picture a raster gets: class colours or a continuous ramp. The codes
// of a layer are surveyed from the values the picture shows, so a preview
// decides from what it paints.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tessella::maps {

// Whole-number layers with at most this many codes, all within 0..kMaxAutoCode,
// may be land-cover-like class maps; past either bound they are measurements
// (elevations, reflectances) whose values read as a ramp.
constexpr std::size_t kMaxAutoClasses = 32;
constexpr int kMaxAutoCode = 999;
// The display's class codes 1..253 limit how many classes a picture can hold.
constexpr std::size_t kMaxClasses = 253;

// Codes lie in patches: at least this share of neighbouring cells hold the
// same code (land cover does; a value that varies from cell to cell does not).
constexpr double kMinEqualShare = 0.5;
// Where neighbours differ, a measurement steps to the next level up or down
// (a low-relief DEM in whole metres, a grey scale of few levels); codes jump
// between unrelated classes. With two codes every change is such a step, so
// the test needs three codes or more.
constexpr double kGradedStepShare = 0.8;
constexpr std::size_t kMinGradedLevels = 3;
// Fewer neighbouring pairs than this tell nothing about patches: a picture
// that small keeps small whole codes as classes.
constexpr std::uint64_t kMinNeighbourPairs = 256;

class CodeSurvey {
  public:
    // One row of the picture, after the row added before it (the rows of one
    // picture are all of one length). Missing cells (NaN, the engine's
    // marker) are skipped.
    void Add(const float* values, std::size_t count);

    bool AnyValid() const { return anyValid_; }
    bool WholeNumbers() const { return whole_; }
    // Every valid value is a whole number within 0..kMaxAutoCode.
    bool WithinAutoCodes() const { return whole_ && !outside_; }
    // More than kMaxClasses distinct values were seen.
    bool TooManyCodes() const { return overflow_; }
    // The distinct values seen, ascending; complete unless TooManyCodes().
    std::vector<double> Codes() const;

    // Pairs of valid neighbours (along rows and down columns).
    std::uint64_t NeighbourPairs() const { return pairs_; }
    // Of those, the share holding the same value.
    double EqualShare() const;
    // Of the neighbours that hold different small codes, the share whose
    // codes are next to each other in Codes(): near 1 for a ramp whose levels
    // change step by step, low for class patches. Counted while the picture
    // shows at most kMaxAutoClasses codes (past that, no class picture).
    double AdjacentStepShare() const;

  private:
    void Pair(float a, float b);
    int SlotOf(int code);

    bool anyValid_ = false;
    bool whole_ = true;
    bool outside_ = false;
    bool overflow_ = false;
    std::bitset<kMaxAutoCode + 1> small_;
    std::size_t smallCount_ = 0;
    std::set<double> others_;
    std::vector<float> previous_;  // the row before
    std::uint64_t pairs_ = 0, equal_ = 0;
    // Differing neighbours by the slots of their codes (in order of first
    // appearance), while there are at most kMaxAutoClasses codes.
    std::array<std::int16_t, kMaxAutoCode + 1> slot_ = MakeEmptySlots();
    std::vector<int> slotCode_;
    std::vector<std::uint64_t> steps_ =
        std::vector<std::uint64_t>(kMaxAutoClasses * kMaxAutoClasses, 0);
    bool stepsComplete_ = true;

    static std::array<std::int16_t, kMaxAutoCode + 1> MakeEmptySlots();
};

enum class PictureKind { Classes, Continuous, Composite };

struct PictureFacts {
    bool colourTable = false;  // the band has a colour table
    bool forceClasses = false;
    bool forceContinuous = false;
    bool categoryNames = false;  // the band names its categories
    bool thematicTable = false;  // the band has a thematic attribute table
    // The first option given that only a continuous picture has
    // ("--hillshade", "--ramp", "--stretch", "--range"), or empty.
    std::string continuousOption = {};
};

struct PictureChoice {
    PictureKind kind = PictureKind::Continuous;
    std::string reason;  // why, for the program's report
};

PictureChoice ChoosePicture(const PictureFacts& facts, const CodeSurvey& survey);

}  // namespace tessella::maps
