/*
 * Looks up a raster's facts and turns what it finds into an exit code and message before a command
 * opens the file. Prepare has to run first, because the band, path and warning are answered from
 * the state it stores.
 */
#include "convert/band_source.h"

namespace tessella::cli {

int BandSource::Prepare(const std::string& path, int band, std::string& error,
                        maps::DatasetPtr* opened) {
    path_ = path;
    chosen_ = band != 0;
    // With no band chosen the facts are those of band 1, while chosen_ stays false so that
    // BandWarning can still speak up.
    facts_ = ReadRasterFacts(path, chosen_ ? band : 1, opened);
    if (!facts_.outOfMemory.empty()) {
        error = "cannot open " + path + facts_.outOfMemory;
        return 1;
    }
    if (facts_.withoutRaster) {
        error = path + " holds no raster band and no subdataset";
        return 1;
    }
    if (!facts_.readByGdal) {
        // Left to the engine, which says why it cannot open it, or opens its
        // own layer file: one band.
        if (band > 1) {
            error = "band " + std::to_string(band) + " is out of range: " + path +
                    " is read by the engine itself, with one band";
            return 2;
        }
        return 0;
    }
    if (facts_.bandCount == 0) {
        error = facts_.subdatasets.empty()
                    ? path + " holds no raster band and no subdataset"
                    : path + " is a container; open one of its subdatasets:\n" +
                          ListSubdatasets(facts_);
        return 1;
    }
    // Band 0 passes, meaning none was chosen; band 4 of a three-band file gives exit code 2.
    if (band < 0 || band > facts_.bandCount) {
        error = "band " + std::to_string(band) + " is out of range: " + path + " has " +
                std::to_string(facts_.bandCount) + (facts_.bandCount == 1 ? " band" : " bands");
        return 2;
    }
    return 0;
}

std::string BandSource::BandWarning() const {
    // Asking for band 1 explicitly also silences the warning.
    if (chosen_ || facts_.bandCount <= 1) return "";
    return path_ + " has " + std::to_string(facts_.bandCount) +
           " bands; only band 1 is read (choose another with --band N)";
}

std::string ListSubdatasets(const RasterFacts& facts) {
    std::string text;
    // Each entry ends in a newline, and a description goes on its own, deeper indented line.
    for (const Subdataset& s : facts.subdatasets)
        text += "  " + s.path + (s.description.empty() ? "" : "\n      " + s.description) + "\n";
    return text;
}

}  // namespace tessella::cli
