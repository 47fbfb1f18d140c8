// The raster a command reads, prepared for the engine, which opens any band
// of it (OpenDataLayerBand). A reader that takes a path and reads its band 1
// only (the picture library, convert's engine path) is handed a VRT in
// /vsimem/ that selects band N instead. Every command that reads a raster
// goes through here, so they agree on the band, the warning and the errors.
#pragma once

#include <string>

#include "common/raster_facts.h"

namespace tessella::cli {

class BandSource {
  public:
    BandSource() = default;
    ~BandSource();  // removes the VRT
    BandSource(BandSource&& other) noexcept;
    BandSource& operator=(BandSource&& other) noexcept;
    BandSource(const BandSource&) = delete;
    BandSource& operator=(const BandSource&) = delete;

    // How the band reaches its reader: the path and the band number, or a
    // path whose band 1 is the band (a VRT for band 2 and up).
    enum class Access { kPathAndBand, kBandOnePath };

    // band 0: none chosen. Returns 0 when ready; otherwise the exit code
    // with the reason in `error`: 1 for a container of subdatasets (they are
    // listed with the path to open each) or a file without a raster band, 2
    // for a band the file does not have or --band on a file GDAL does not
    // read (the engine's own layer file has one band).
    int Prepare(const std::string& path, int band, std::string& error,
                Access access = Access::kBandOnePath);

    // With Band(), what to give OpenDataLayerBand / OpenClassifiedLayerBand.
    const std::string& Path() const { return path_; }
    // A path whose band 1 is the band, for readers of band 1 alone (with
    // Access::kPathAndBand, the path itself).
    const std::string& EnginePath() const { return enginePath_; }
    const RasterFacts& Facts() const { return facts_; }
    int Band() const { return facts_.band; }
    bool BandChosen() const { return chosen_; }
    // The warning a command prints when the file has more than one band and
    // none was chosen; empty otherwise.
    std::string BandWarning() const;

  private:
    void Release();
    std::string path_;
    std::string enginePath_;
    std::string vrtPath_;  // empty: the engine opens the path itself
    RasterFacts facts_;
    bool chosen_ = false;
};

// The subdatasets of a container, one per line with the path to open each.
std::string ListSubdatasets(const RasterFacts& facts);

}  // namespace tessella::cli
