/*
 * Compares the files staged for a conversion with those already beside its output, and returns the
 * paths in the way. Neither function changes anything on disk; acting on the list is the caller's
 * part.
 */
#include "convert/foreign_companions.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace tessella::cli {

namespace {

// A companion written with the same bytes (the .prj that x.asc and x.flt of
// one layer share) replaces nothing.
bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // Failing to read one size gives a value no real file has, and error catches both failing.
    // Equal sizes also keep std::equal from running past the second file.
    if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second));
}

}  // namespace

std::vector<std::string> ForeignCompanions(const std::string& stagedMain,
                                           const std::string& output) {
    std::vector<std::string> foreign;
    std::error_code error;
    // An existing output owns its companions. symlink_status does not follow links, so a dangling
    // link counts as existing too.
    if (fs::exists(fs::symlink_status(output, error))) return foreign;
    const fs::path main(stagedMain);
    const fs::path target(output);
    // A bare "x.flt" has no parent path, so the current folder is searched.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(main.parent_path(), error)) {
        if (entry.path().filename() == main.filename()) continue;
        const fs::path destination = folder / entry.path().filename();
        std::error_code missing;
        if (fs::exists(fs::symlink_status(destination, missing)) &&
            !SameBytes(entry.path(), destination))
            foreign.push_back(destination.string());
    }
    return foreign;
}

std::vector<std::string> StaleSideFiles(const std::string& stagedMain, const std::string& output) {
    std::vector<std::string> stale;
    for (const char* ending : {".aux.xml", ".msk"}) {
        std::error_code error;
        // A staged side file will take the old one's place, so the old one is not stale.
        if (fs::exists(fs::symlink_status(stagedMain + ending, error))) continue;
        if (fs::exists(fs::symlink_status(output + ending, error)))
            stale.push_back(output + ending);
    }
    return stale;
}

}  // namespace tessella::cli
