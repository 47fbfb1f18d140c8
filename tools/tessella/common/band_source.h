// The raster a command reads, prepared for the engine. The engine reads band
// 1 of whatever it opens; a command that takes --band N hands it a VRT in
// /vsimem/ that selects band N of the file instead. Every command that reads
// a raster goes through here, so they agree on the band, the warning and the
// errors.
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

    // band 0: none chosen. Returns 0 when ready; otherwise the exit code
    // with the reason in `error`: 1 for a container of subdatasets (they are
    // listed with the path to open each) or a file without a raster band, 2
    // for a band the file does not have or --band on a file GDAL does not
    // read (the engine's own layer file has one band).
    // With `opened`, the dataset GDAL opened for the facts is handed over.
    // Without bandVrt, the caller opens band N through the engine's band
    // openings (OpenDataLayerBand): no VRT is written, and EnginePath() is
    // the file.
    int Prepare(const std::string& path, int band, std::string& error,
                maps::DatasetPtr* opened = nullptr, bool bandVrt = true);

    const std::string& Path() const { return path_; }
    // What to give OpenDataLayer / OpenClassifiedLayer.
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
