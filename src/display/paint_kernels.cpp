// Pixels are worked out a lane group at a time as indices into one table of
// every word a row can hold (special cells and the mask by selection,
// washing out by a second half made once per row from the first), then
// copied out one word at a time. The cells left over at the end of a row
// take the per-pixel rules themselves.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "display/paint_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "display/paint_kernels.h"

#include <cstring>

#include "display/bitmap_builder.h"
#include "display/live_report.h"

HWY_BEFORE_NAMESPACE();
namespace tessella::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

using IntTag = hn::ScalableTag<int32_t>;
using FloatTag = hn::Rebind<float, IntTag>;
using ByteTag = hn::Rebind<uint8_t, IntTag>;
constexpr uint32_t kOpaque = 0xFF000000u;

inline void Put(uint8_t* out, int32_t i, uint32_t word) {
    std::memcpy(out + static_cast<std::size_t>(i) * 4, &word, 4);
}

inline uint32_t Checker(int32_t row, int32_t column) {
    const uint32_t g = CheckerLevel(row, column);
    return kOpaque | g << 16 | g << 8 | g;
}

inline uint32_t Washed(uint32_t word) {
    const uint32_t b = WashOut(word & 0xFFu);
    const uint32_t g = WashOut(word >> 8 & 0xFFu);
    const uint32_t r = WashOut(word >> 16 & 0xFFu);
    return kOpaque | r << 16 | g << 8 | b;
}

// Every word a pixel can take, so that a lane group only works out an index
// and the words are then copied one load and one store each: the opaque
// table words, their washed-out forms (the same words again without a live
// row), and the fixed colours of special cells.
constexpr int32_t kWashed = 256;
constexpr int32_t kWhiteSlot = 512;
constexpr int32_t kLightGreySlot = 513;
constexpr int32_t kMaskedClassSlot = 514;
constexpr int32_t kCheckerSlot = 515;  // and 516: the two checkerboard levels
constexpr int32_t kSlots = 517;

template <typename Entry>
void MakeWords(uint32_t* words, const Entry* entries, bool live) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t word = kOpaque | (static_cast<uint32_t>(entries[i]) & 0x00FFFFFFu);
        words[i] = word;
        words[kWashed + i] = live ? Washed(word) : word;
    }
    words[kWhiteSlot] = kWhite;
    words[kLightGreySlot] = kLightGrey;
    words[kMaskedClassSlot] = kMaskedClass;
    words[kCheckerSlot] = Checker(0, 0);      // level 240: bit 2 of row ^ column clear
    words[kCheckerSlot + 1] = Checker(0, 4);  // level 248
}

// The checkerboard slot of each lane: bit 2 of row ^ column picks the level.
template <class V>
inline V CheckerSlots(IntTag di, int32_t row, int32_t column) {
    const auto columns = hn::Add(hn::Set(di, column), hn::Iota(di, 0));
    const auto bit = hn::And(hn::ShiftRight<2>(hn::Xor(hn::Set(di, row), columns)), hn::Set(di, 1));
    return hn::Add(hn::Set(di, kCheckerSlot), bit);
}

// Cells per batch: indices of a batch are staged in memory, then copied out.
constexpr int32_t kBatch = 64;

inline void CopyWords(uint8_t* out, int32_t at, const int32_t* slots, int32_t count,
                      const uint32_t* words) {
    // The slots are read back from memory: taking them out of the vector
    // registers lane by lane would cost more than the loads.
    asm volatile("" : : "r"(slots) : "memory");
    for (int32_t k = 0; k < count; ++k)
        std::memcpy(out + static_cast<std::size_t>(at + k) * 4, &words[slots[k]], 4);
}

// Lanes whose pixel keeps its colour: no live row, or the live value is in
// the set and (with a class filter and a class row) the class byte is within
// the bounds. NaN equals nothing, so it is never live.
inline hn::Mask<IntTag> LiveLanes(IntTag di, const RowSources& s, int32_t i) {
    const FloatTag df;
    const ByteTag d8;
    if (!s.liveRow) return hn::RebindMask(di, hn::Eq(hn::Zero(df), hn::Zero(df)));
    const auto value = hn::LoadU(df, s.liveRow + i);
    auto live = hn::RebindMask(di, hn::Lt(hn::Zero(df), hn::Zero(df)));
    for (int32_t j = 0; j < s.liveCount; ++j)
        live = hn::Or(live, hn::RebindMask(di, hn::Eq(value, hn::Set(df, s.liveValues[j]))));
    if (s.liveClassLow != 0 && s.classRow) {
        const auto code = hn::PromoteTo(di, hn::LoadU(d8, s.classRow + i));
        // low <= code <= high, as "not below, not above".
        const auto inRange = hn::Not(hn::Or(hn::Gt(hn::Set(di, s.liveClassLow), code),
                                            hn::Gt(code, hn::Set(di, s.liveClassHigh))));
        live = hn::And(live, inRange);
    }
    return live;
}

inline hn::Mask<IntTag> MaskedLanes(IntTag di, const RowSources& s, int32_t i) {
    const ByteTag d8;
    if (!s.maskRow) return hn::Lt(hn::Zero(di), hn::Zero(di));
    return hn::Eq(hn::PromoteTo(di, hn::LoadU(d8, s.maskRow + i)), hn::Zero(di));
}

inline bool Live(const RowSources& s, int32_t i) {
    if (!s.liveRow) return true;
    LiveReport report;
    report.liveValues = const_cast<float*>(s.liveValues);
    report.liveCount = s.liveCount;
    report.liveClassLow = s.liveClassLow;
    report.liveClassHigh = s.liveClassHigh;
    return IsLive(report, s.liveRow[i], s.classRow, i);
}

}  // namespace

void PaintGreyRowImpl(uint8_t* out, const float* values, int32_t width, const uint32_t* palette,
                      const RowSources& s) {
    const IntTag di;
    const FloatTag df;
    const int32_t n = static_cast<int32_t>(hn::Lanes(di));
    uint32_t words[kSlots];
    MakeWords(words, palette, s.liveRow != nullptr);
    const auto zero = hn::Zero(df), full = hn::Set(df, 255.0f);
    alignas(64) int32_t slots[kBatch];
    int32_t i = 0;
    for (; i + kBatch <= width; i += kBatch) {
        for (int32_t k = 0; k < kBatch; k += n) {
            const int32_t at = i + k;
            const auto v = hn::LoadU(df, values + at);
            // PaletteIndex: v x 255 clamped to 0..255, truncated; NaN lanes
            // take index 0 here and white below.
            auto scaled = hn::Mul(v, full);
            scaled = hn::IfThenElse(hn::Gt(scaled, zero), scaled, zero);
            scaled = hn::IfThenElse(hn::Lt(scaled, full), scaled, full);
            auto slot = hn::ConvertTo(di, scaled);
            if (s.liveRow)
                slot =
                    hn::IfThenElse(LiveLanes(di, s, at), slot, hn::Add(slot, hn::Set(di, kWashed)));
            slot = hn::IfThenElse(hn::RebindMask(di, hn::Eq(v, hn::Set(df, -9999.0f))),
                                  CheckerSlots<decltype(slot)>(di, s.row, at), slot);
            const auto grey = hn::Or(MaskedLanes(di, s, at),
                                     hn::RebindMask(di, hn::Eq(v, hn::Set(df, -9998.0f))));
            slot = hn::IfThenElse(grey, hn::Set(di, kLightGreySlot), slot);
            // Not(Eq): an ordered not-equal is false for NaN.
            slot = hn::IfThenElse(hn::RebindMask(di, hn::Not(hn::Eq(v, v))),
                                  hn::Set(di, kWhiteSlot), slot);
            hn::Store(slot, di, slots + k);
        }
        CopyWords(out, i, slots, kBatch, words);
    }
    for (; i < width; ++i) {
        const float v = values[i];
        uint32_t word;
        if (v != v)
            word = kWhite;
        else if ((s.maskRow && s.maskRow[i] == 0) || v == -9998.0f)
            word = kLightGrey;
        else if (v == -9999.0f)
            word = Checker(s.row, i);
        else
            word = words[(Live(s, i) ? 0 : kWashed) + PaletteIndex(v)];
        Put(out, i, word);
    }
}

void PaintClassifiedRowImpl(uint8_t* out, const uint8_t* bins, int32_t width,
                            const int32_t* colourTable, const RowSources& s) {
    const IntTag di;
    const ByteTag d8;
    const int32_t n = static_cast<int32_t>(hn::Lanes(di));
    uint32_t words[kSlots];
    MakeWords(words, colourTable, s.liveRow != nullptr);
    alignas(64) int32_t slots[kBatch];
    int32_t i = 0;
    for (; i + kBatch <= width; i += kBatch) {
        for (int32_t k = 0; k < kBatch; k += n) {
            const int32_t at = i + k;
            const auto codes = hn::PromoteTo(di, hn::LoadU(d8, bins + at));
            auto slot = codes;
            if (s.liveRow)
                slot =
                    hn::IfThenElse(LiveLanes(di, s, at), slot, hn::Add(slot, hn::Set(di, kWashed)));
            slot =
                hn::IfThenElse(hn::Eq(codes, hn::Set(di, 254)), hn::Set(di, kLightGreySlot), slot);
            slot = hn::IfThenElse(hn::Eq(codes, hn::Set(di, 255)),
                                  CheckerSlots<decltype(slot)>(di, s.row, at), slot);
            // Then the mask, and code 0 over everything, masked or not.
            slot = hn::IfThenElse(MaskedLanes(di, s, at), hn::Set(di, kMaskedClassSlot), slot);
            slot = hn::IfThenElse(hn::Eq(codes, hn::Zero(di)), hn::Set(di, kWhiteSlot), slot);
            hn::Store(slot, di, slots + k);
        }
        CopyWords(out, i, slots, kBatch, words);
    }
    for (; i < width; ++i) {
        const uint8_t b = bins[i];
        uint32_t word;
        if (b == 0)
            word = kWhite;
        else if (s.maskRow && s.maskRow[i] == 0)
            word = kMaskedClass;
        else if (b == 255)
            word = Checker(s.row, i);
        else if (b == 254)
            word = kLightGrey;
        else
            word = words[(Live(s, i) ? 0 : kWashed) + b];
        Put(out, i, word);
    }
}

}  // namespace tessella::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tessella::kernels {

HWY_EXPORT(PaintGreyRowImpl);
HWY_EXPORT(PaintClassifiedRowImpl);

void PaintGreyRow(uint8_t* out, const float* values, int32_t width, const uint32_t* palette,
                  const RowSources& sources) {
    HWY_DYNAMIC_DISPATCH(PaintGreyRowImpl)(out, values, width, palette, sources);
}
void PaintClassifiedRow(uint8_t* out, const uint8_t* bins, int32_t width,
                        const int32_t* colourTable, const RowSources& sources) {
    HWY_DYNAMIC_DISPATCH(PaintClassifiedRowImpl)(out, bins, width, colourTable, sources);
}

}  // namespace tessella::kernels
#endif  // HWY_ONCE
