#include "convert/staged_output.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace tessella::cli {

namespace {

// A raw grid opens only through its header: the header goes in last, so the
// earlier cells never open under a new header, nor new cells under the
// earlier one.
std::string KeyOf(const std::string& name, const std::vector<std::string>& staged) {
    const fs::path path(name);
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string header = path.stem().string() + ".hdr";
    const bool raw =
        extension == ".flt" || extension == ".bil" || extension == ".bip" || extension == ".bsq";
    // With elevation.flt and elevation.hdr both staged the key is elevation.hdr; with no such
    // header staged, or for a .tif, it is OUT's own name.
    if (raw && std::find(staged.begin(), staged.end(), header) != staged.end()) return header;
    return name;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // A path that does not exist gives false instead of an exception, so a destination not yet
    // there is no clash.
    return fs::equivalent(a, b, error) && !error;
}

bool StagedOutput::Begin(const std::string& output, std::string& error) {
    if (!set_.Begin(output, error)) return false;
    // A link's own name is not the file's: the set is committed under the
    // name of the file it names.
    name_ = fs::path(set_.StagedPath()).filename().string();
    return true;
}

std::string StagedOutput::Destination() const {
    return (fs::path(set_.Folder()) / name_).string();
}

std::vector<std::string> StagedOutput::Clashes(const std::vector<std::string>& keep) const {
    std::vector<std::string> clashes;
    for (const std::string& name : set_.StagedNames()) {
        const std::string destination = (fs::path(set_.Folder()) / name).string();
        for (const std::string& file : keep)
            if (SameFile(destination, file)) {
                clashes.push_back(destination);
                // One match is enough; going on could list the same destination twice.
                break;
            }
    }
    return clashes;
}

bool StagedOutput::Commit(const std::vector<std::string>& keep, std::string& error) {
    const std::vector<std::string> staged = set_.StagedNames();
    return set_.Commit(KeyOf(name_, staged), CompanionNames(name_), keep, error);
}

}  // namespace tessella::cli
