// A vector dataset's layers copied into memory for the engine's overlay
// reader, reprojected on the way when the caller's coordinate system differs
// from the layer's. The engine reads one layer per dataset and never changes
// coordinates, so every layer the host wants drawn gets a copy of its own in
// the coordinates of the picture.
#pragma once

#include <string>
#include <vector>

namespace tessella::maps {

struct VectorLayerCopy {
    std::string layerName;
    std::string path;                  // /vsimem/ file that OpenOverlay reads
    bool hadCoordinateSystem = false;  // the source layer declares one
    bool reprojected = false;          // coordinates were transformed to the target
};

// Owns the in-memory copies and removes them when it goes.
class VectorCopy {
  public:
    VectorCopy() = default;
    ~VectorCopy();
    VectorCopy(VectorCopy&& other) noexcept;
    VectorCopy& operator=(VectorCopy&& other) noexcept;
    VectorCopy(const VectorCopy&) = delete;
    VectorCopy& operator=(const VectorCopy&) = delete;

    const std::vector<VectorLayerCopy>& layers() const { return layers_; }

  private:
    friend bool CopyVector(const std::string&, const std::string&, const std::string&, VectorCopy&,
                           std::string&);
    void Release();
    std::vector<VectorLayerCopy> layers_;
};

// Copies layer `layerName` of the vector dataset at `source` (every layer
// when the name is empty) into memory. When `targetWkt` is not empty and both
// it and a layer have a coordinate system that is not the same, that layer's
// geometries are reprojected into it. False with a message in `error` (for
// an unknown layer the message lists the dataset's layers); `copy` then holds
// nothing.
bool CopyVector(const std::string& source, const std::string& layerName,
                const std::string& targetWkt, VectorCopy& copy, std::string& error);

}  // namespace tessella::maps
