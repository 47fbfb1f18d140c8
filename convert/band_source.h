// The raster a command reads, prepared for the engine, which opens any band
// of it itself (OpenDataLayerBand, the band window openings, the cell
// reader). Every command that reads a raster goes through here, so they
// agree on the band, the warning and the errors.
#pragma once

#include <string>

#include "convert/raster_facts.h"

namespace tessella::cli {

class BandSource {
  public:
    // band 0: none chosen. Returns 0 when ready; otherwise the exit code
    // with the reason in `error`: 1 for a container of subdatasets (they are
    // listed with the path to open each) or a file without a raster band, 2
    // for a band the file does not have or --band on a file GDAL does not
    // read (the engine's own layer file has one band).
    // With `opened`, the dataset GDAL opened for the facts is handed over.
    int Prepare(const std::string& path, int band, std::string& error,
                maps::DatasetPtr* opened = nullptr);

    // With Band(), what to give OpenDataLayerBand / OpenClassifiedLayerBand.
    const std::string& Path() const { return path_; }
    const RasterFacts& Facts() const { return facts_; }
    int Band() const { return facts_.band; }
    bool BandChosen() const { return chosen_; }
    // The warning a command prints when the file has more than one band and
    // none was chosen; empty otherwise.
    std::string BandWarning() const;

  private:
    std::string path_;
    RasterFacts facts_;
    bool chosen_ = false;
};

// The subdatasets of a container, one per line with the path to open each.
std::string ListSubdatasets(const RasterFacts& facts);

}  // namespace tessella::cli
