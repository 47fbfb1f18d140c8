/*
 * Finds the files beside a not yet existing output that its staged companions would overwrite, by
 * looking up each staged name except the main file's in the output's folder.
 */
#include "convert/foreign_companions.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tessella::cli {

std::vector<std::string> ForeignCompanions(const std::string& stagedMain,
                                           const std::string& output) {
    std::vector<std::string> foreign;
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as an existing output.
    if (fs::exists(fs::symlink_status(output, error))) return foreign;
    const fs::path main(stagedMain);
    const fs::path target(output);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(main.parent_path(), error)) {
        if (entry.path().filename() == main.filename()) continue;
        const fs::path destination = folder / entry.path().filename();
        std::error_code missing;
        if (fs::exists(fs::symlink_status(destination, missing)))
            foreign.push_back(destination.string());
    }
    return foreign;
}

}  // namespace tessella::cli
