// Opening the raster a command reads: --band, the warning about unread
// bands, progress while a large raster is read, and the engine's reason in
// every failure message.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "convert/band_source.h"
#include "tessella.h"

namespace tessella::cli {

// --band N (1 or more) on a command that reads a raster.
void AddBandOption(CLI::App& command, int& band);

// message + ": " + the engine's reason for its last failure, when it gave one.
std::string WithEngineReason(const std::string& message);

// Prepares path with the band chosen (0: none) for the engine's band
// openings (no band VRT) and prints the band warning
// to stderr, prefixed with label ("tessella info"). Returns 0, or the exit
// code after printing the reason.
int PrepareSource(const std::string& label, const std::string& path, int band, BandSource& source);

// Opens the prepared source through the engine, with progress for a large
// raster. Null after printing "label: cannot open PATH as a raster layer:
// reason" (or "as a classified layer").
LayerHandle* OpenSourceLayer(const std::string& label, const BandSource& source, bool classified);

struct LayerCloser {
    void operator()(LayerHandle* handle) const { LayerDispose(handle); }
};
using LayerPointer = std::unique_ptr<LayerHandle, LayerCloser>;

}  // namespace tessella::cli
