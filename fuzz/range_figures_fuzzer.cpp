// Fuzz harness for the exports that bin a layer over a range the caller
// passes (LayerCountHistogram, LayerCountWholeValues, HistogramOfWholeValues),
// run on an instruction set the input picks: any range, any cells, any table.
// Besides what the sanitizers catch, each figure is checked against the
// one-cell rule, and the whole-value route against the direct histogram;
// a disagreement aborts.
//
// Input: byte 0 picks the instruction set (low four bits) and whether the
// cells are whole numbers (bit 4: little-endian int16s, else raw float32s);
// byte 1 is the width - 1, byte 2 the height - 1 (mod 4); then float32 lo,
// hi and noData, int32 lowest and span; every byte after that is cells,
// repeated to fill the grid (zeros when there are none), and the same bytes
// read as int64s are a count table of their own.
#include <hwy/targets.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "layer/bin_rule.h"
#include "layer/disk_layer.h"
#include "layer/window_figures.h"
#include "tessella.h"

namespace {

using tessella::BinOf;
using tessella::IsValidValue;

constexpr std::size_t kHeaderBytes = 23;
// A counted table is kept small, so that a run takes no time to allocate it.
constexpr int32_t kLargestFuzzedTable = 1 << 16;

template <typename T>
T Read(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

struct Input {
    uint8_t pick;
    int32_t width, height;
    float lo, hi, noData;
    int32_t lowest, span;
    std::vector<float> cells;
    std::vector<int64_t> table;
};

Input Decode(const uint8_t* data, std::size_t size) {
    Input in{data[0],
             1 + data[1],
             1 + data[2] % 4,
             Read<float>(data + 3),
             Read<float>(data + 7),
             Read<float>(data + 11),
             Read<int32_t>(data + 15),
             Read<int32_t>(data + 19),
             {},
             {}};
    const uint8_t* body = data + kHeaderBytes;
    const std::size_t bodySize = size - kHeaderBytes;
    const bool whole = (in.pick & 0x10) != 0;
    const std::size_t cellBytes = whole ? 2 : 4;
    std::vector<float> given;
    for (std::size_t at = 0; at + cellBytes <= bodySize; at += cellBytes)
        given.push_back(whole ? static_cast<float>(Read<int16_t>(body + at))
                              : Read<float>(body + at));
    if (given.empty()) given.push_back(0.0f);
    in.cells.resize(static_cast<std::size_t>(in.width) * in.height);
    for (std::size_t i = 0; i < in.cells.size(); ++i)
        in.cells[i] = given[i % given.size()];
    for (std::size_t at = 0; at + 8 <= bodySize; at += 8)
        in.table.push_back(Read<int64_t>(body + at));
    return in;
}

void ChooseInstructionSet(uint8_t pick) {
    // Listed once, before any choice narrows what the processor is said to have.
    static const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    hwy::SetSupportedTargetsForTest(targets[(pick & 0x0F) % targets.size()]);
    hwy::GetChosenTarget().Update(hwy::SupportedTargets());
}

struct LayerKeeper {
    LayerHandle* handle = LayerCreateCombination();
    ~LayerKeeper() { LayerDispose(handle); }
};

// The histogram over the input's range, cell by cell against BinOf.
void CheckHistogram(LayerHandle* handle, const Input& in, int64_t* counts) {
    Check(LayerCountHistogram(handle, in.lo, in.hi, counts) == 1);
    int64_t expected[128] = {};
    for (float v : in.cells)
        if (IsValidValue(v, in.noData)) ++expected[BinOf(v, in.lo, in.hi - in.lo)];
    Check(std::memcmp(counts, expected, sizeof expected) == 0);
}

// The statistics pass over the layer's own range agrees with the histogram
// over that range.
void CheckOwnRange(LayerHandle* handle) {
    LayerCompleteAndNormalize(handle, 0);
    float lo = 0, hi = 0;
    Check(GetLayerValueRange(handle, &lo, &hi) == 1);
    int64_t counts[128];
    Check(LayerCountHistogram(handle, lo, hi, counts) == 1);
    for (int bin = 0; bin < 128; ++bin)
        Check(counts[bin] == handle->layer->histogram[bin]);
}

// The slot of v in the table lowest .. lowest + span - 1, or -1 when v is
// not one of its values. Wholeness is decided on v itself: in the difference
// a denormal would round away. Between whole numbers the difference is exact.
int64_t SlotOf(float v, int32_t lowest, int32_t span) {
    if (!(std::floor(v) == v)) return -1;
    const double slot = static_cast<double>(v) - lowest;
    return slot >= 0 && slot < span ? static_cast<int64_t>(slot) : -1;
}

// Whole values counted into the input's table: either every valid value
// fits and is counted in its slot, and binning the table gives the direct
// histogram, or nothing is touched.
void CheckWholeValues(LayerHandle* handle, const Input& in, const int64_t* histogram) {
    const bool tableSpan = in.span >= 1 && in.span <= tessella::kMaxWholeValueSpan;
    const int32_t span = tableSpan ? 1 + (in.span - 1) % kLargestFuzzedTable : in.span;
    std::vector<int64_t> counts(tableSpan ? static_cast<std::size_t>(span) : 1, 0);
    const int32_t counted = LayerCountWholeValues(handle, in.lowest, span, counts.data());
    std::vector<int64_t> expected(counts.size(), 0);
    // Without a table there is nothing to fit into (nor room for the slots).
    bool fits = tableSpan;
    for (std::size_t i = 0; fits && i < in.cells.size(); ++i) {
        if (!IsValidValue(in.cells[i], in.noData)) continue;
        const int64_t slot = SlotOf(in.cells[i], in.lowest, span);
        fits = slot >= 0;
        if (fits) ++expected[static_cast<std::size_t>(slot)];
    }
    Check(counted == (fits ? 1 : 0));
    if (!fits) {
        for (int64_t count : counts)
            Check(count == 0);
        return;
    }
    Check(counts == expected);
    int64_t binned[128];
    Check(HistogramOfWholeValues(in.lowest, span, counts.data(), in.lo, in.hi, binned) == 1);
    Check(std::memcmp(binned, histogram, sizeof binned) == 0);
}

// Any table of int64s: binned when it could be counts, else refused with
// zeros, and never more or fewer counts than it holds.
void CheckAnyTable(const Input& in) {
    if (in.table.empty()) return;
    const auto span = static_cast<int32_t>(in.table.size());
    int64_t binned[128];
    const int32_t done =
        HistogramOfWholeValues(in.lowest, span, in.table.data(), in.lo, in.hi, binned);
    __int128 total = 0, given = 0;
    bool counts = true;
    for (int64_t count : in.table) {
        counts = counts && count >= 0;
        given += count;
    }
    for (int64_t count : binned) {
        Check(done == 1 || count == 0);
        total += count;
    }
    if (done == 1) Check(counts && total == given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) return 0;
    const Input in = Decode(data, size);
    ChooseInstructionSet(in.pick);
    LayerKeeper layer;
    LayerStartBuild(layer.handle, nullptr, nullptr, in.width, in.height);
    LayerSetNoData(layer.handle, in.noData);
    for (int32_t r = 0; r < in.height; ++r)
        LayerSetRow(layer.handle, r, in.cells.data() + static_cast<std::size_t>(r) * in.width);
    int64_t histogram[128];
    CheckHistogram(layer.handle, in, histogram);
    CheckWholeValues(layer.handle, in, histogram);
    CheckAnyTable(in);
    CheckOwnRange(layer.handle);
    return 0;
}
