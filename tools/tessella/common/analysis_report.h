// What `tessella info` adds for analysis: the class codes present with their
// cell counts, and statistics restricted to a mask taken from another layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tessella.h"

namespace tessella::cli {

// MASKPATH=VALUE, split at the last '=' so that paths may hold one.
struct MaskArgument {
    std::string path;
    int32_t value = 0;
};
std::optional<MaskArgument> ParseMaskSpec(const std::string& text);

// Derives the engine's mask from the cells of mask.path holding mask.value
// and switches the mask mode on, so the statistics of layers opened next
// count only the cells inside it. False with a message on stderr.
bool ApplyMask(const MaskArgument& mask, const char* command);
// The mask's source and bounds.
void PrintMaskSummary(std::FILE* out, const MaskArgument& mask);
// Leaves the engine without a mask and with the mode off.
void DropMask();

// Codes 0 to 999 present among the valid values, with their cell counts.
void PrintCategories(std::FILE* out, LayerHandle* handle);

// Parses a whole decimal number in the "C" convention, whatever the locale.
std::optional<double> ParseNumber(const std::string& text);

}  // namespace tessella::cli
