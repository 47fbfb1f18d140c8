// What `tessella info` adds for analysis: the class codes present with their
// cell counts, and statistics restricted to a mask taken from another layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "maps/class_names.h"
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
// The mask's source and the bounds of its inside cells.
struct MaskSummary {
    MaskArgument mask;
    bool anyInside = false;
    int32_t left = 0, top = 0, width = 0, height = 0;
};
MaskSummary SummariseMask(const MaskArgument& mask);
void PrintMaskSummary(std::FILE* out, const MaskSummary& summary);
void PrintMaskSummary(std::FILE* out, const MaskArgument& mask);
nlohmann::json MaskJson(const MaskSummary& summary);
// Leaves the engine without a mask and with the mode off.
void DropMask();

struct ClassCount {
    int code = 0;
    long long cells = 0;
    std::string name = {};  // the file's name of the class, when it names it
};

// Gives each counted class the name the file gives its code.
void NameClasses(std::vector<ClassCount>& classes, const std::vector<maps::ClassName>& names);

// Codes 0 to 999 present among the valid values, with their cell counts.
std::vector<ClassCount> CountCategories(LayerHandle* handle);
void PrintCategories(std::FILE* out, const std::vector<ClassCount>& categories);
void PrintCategories(std::FILE* out, LayerHandle* handle);
nlohmann::json CategoriesJson(const std::vector<ClassCount>& categories);
// One class: "    CODE  N cells  NAME" and {"code", "cells", "name"}.
void PrintClassCount(std::FILE* out, const ClassCount& count);
nlohmann::json ClassCountJson(const ClassCount& count);

// Parses a whole decimal number in the "C" convention, whatever the locale.
std::optional<double> ParseNumber(const std::string& text);

}  // namespace tessella::cli
