/*
 * Decides which path the engine opens for a requested band: the file itself, or a small VRT held
 * in memory that presents band N as its only choice. Prepare gathers the facts first and writes
 * the VRT last, once the band is known to exist. The object owns that VRT, and destroying it,
 * preparing it again or assigning to it removes the file, so a layer opened from EnginePath()
 * depends on the object's lifetime.
 */
#include "common/band_source.h"

#include "maps/band_vrt.h"

#include <cpl_vsi.h>

namespace tessella::cli {

using maps::NewVrtPath;
using maps::SourceName;
using maps::WriteBandVrt;

BandSource::~BandSource() {
    Release();
}

// The members already hold their default values here, so the Release inside the assignment finds
// no VRT to remove.
BandSource::BandSource(BandSource&& other) noexcept {
    *this = std::move(other);
}

BandSource& BandSource::operator=(BandSource&& other) noexcept {
    if (this != &other) {
        Release();
        path_ = std::move(other.path_);
        enginePath_ = std::move(other.enginePath_);
        vrtPath_ = std::move(other.vrtPath_);
        facts_ = std::move(other.facts_);
        chosen_ = other.chosen_;
        // A moved-from string may still hold its text. Without this, the other object's destructor
        // could remove the VRT that now belongs here.
        other.vrtPath_.clear();
    }
    return *this;
}

void BandSource::Release() {
    if (!vrtPath_.empty()) VSIUnlink(vrtPath_.c_str());
    vrtPath_.clear();
}

int BandSource::Prepare(const std::string& path, int band, std::string& error,
                        maps::DatasetPtr* opened, bool bandVrt) {
    Release();
    path_ = path;
    enginePath_ = path;
    chosen_ = band != 0;
    // With no band chosen the facts are those of band 1, the one the engine will read.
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
    if (band < 0 || band > facts_.bandCount) {
        error = "band " + std::to_string(band) + " is out of range: " + path + " has " +
                std::to_string(facts_.bandCount) + (facts_.bandCount == 1 ? " band" : " bands");
        return 2;
    }
    // Band 1 needs no VRT, since the engine reads it from the file anyway.
    if (band > 1 && bandVrt) {
        vrtPath_ = NewVrtPath(band);
        if (!WriteBandVrt(SourceName(path), band, vrtPath_, error)) {
            // Nothing was written that Release should remove later.
            vrtPath_.clear();
            return 1;
        }
        enginePath_ = vrtPath_;
    }
    return 0;
}

std::string BandSource::BandWarning() const {
    if (chosen_ || facts_.bandCount <= 1) return "";
    return path_ + " has " + std::to_string(facts_.bandCount) +
           " bands; only band 1 is read (choose another with --band N)";
}

std::string ListSubdatasets(const RasterFacts& facts) {
    std::string text;
    for (const Subdataset& s : facts.subdatasets)
        text += "  " + s.path + (s.description.empty() ? "" : "\n      " + s.description) + "\n";
    return text;
}

}  // namespace tessella::cli
