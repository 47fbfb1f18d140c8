#include "convert/staged_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace tessella::cli {

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

StagedOutput::~StagedOutput() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

bool StagedOutput::Begin(const std::string& output, std::string& error) {
    const fs::path path(output);
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (parent / ".tessella-convert-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "cannot write into the folder " + parent.string() + ": " + std::strerror(errno);
        return false;
    }
    folder_ = pattern;
    outputFolder_ = parent.string();
    stagedPath_ = (fs::path(folder_) / path.filename()).string();
    return true;
}

std::vector<std::string> StagedOutput::Clashes(const std::vector<std::string>& keep) const {
    std::vector<std::string> clashes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string destination =
            (fs::path(outputFolder_) / entry.path().filename()).string();
        for (const std::string& file : keep)
            if (SameFile(destination, file)) {
                clashes.push_back(destination);
                break;
            }
    }
    return clashes;
}

bool StagedOutput::Commit(std::string& error) {
    const std::string mainName = fs::path(stagedPath_).filename().string();
    std::vector<fs::path> companions;
    std::error_code listing;
    for (const auto& entry : fs::directory_iterator(folder_, listing))
        if (entry.path().filename() != mainName) companions.push_back(entry.path());
    if (listing) {
        error = "cannot list " + folder_ + ": " + listing.message();
        return false;
    }
    // OUT last: until it arrives, no reader takes the result for complete.
    companions.push_back(stagedPath_);
    // A folder in the way would stop the moves half-way, after some
    // companions had replaced their earlier files: it stops them before any.
    for (const fs::path& file : companions) {
        std::error_code ignored;
        const fs::path destination = fs::path(outputFolder_) / file.filename();
        if (fs::is_directory(destination, ignored)) {
            error = destination.string() + " is a folder";
            return false;
        }
    }
    for (const fs::path& file : companions) {
        std::error_code moving;
        fs::rename(file, fs::path(outputFolder_) / file.filename(), moving);
        if (moving) {
            error = "cannot move " + file.filename().string() + " into " + outputFolder_ + ": " +
                    moving.message();
            return false;
        }
    }
    return true;
}

}  // namespace tessella::cli
