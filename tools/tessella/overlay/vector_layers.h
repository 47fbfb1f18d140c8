// What a vector dataset holds, read through OGR before the engine reads it:
// its layers, the one the engine would read, and that layer's fields. The
// overlay command checks --layer, --value and --name against these, so a
// name the data does not have is an error that says what it has.
#pragma once

#include <string>
#include <vector>

namespace tessella::cli {

struct VectorLayers {
    bool opened = false;
    std::string gdalMessage;  // why GDAL could not open it, when it says
    std::vector<std::string> layers;
    std::string read;                 // the layer read: the one asked, or the engine's choice
    std::vector<std::string> fields;  // of that layer
};

// layer empty: the engine's choice (a layer named "arc", else the first).
VectorLayers ReadVectorLayers(const std::string& path, const std::string& layer);

// true when name is one of fields, compared as OGR compares field names
// (without regard to case).
bool HasField(const VectorLayers& layers, const std::string& name);

// "'a', 'b', 'c'" (or "none").
std::string ListNames(const std::vector<std::string>& names);

}  // namespace tessella::cli
