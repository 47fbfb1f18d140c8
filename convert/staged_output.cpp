/*
 * Wraps an output set so that a conversion writes into a staging folder and its files move into
 * place together. Begin must succeed first, since it fixes the name that Destination and Commit
 * use. The staged names are read afresh on each call, so Clashes and Commit see only what the
 * writer has produced by then.
 */
#include "convert/staged_output.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tessella::cli {

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // A path that does not exist gives false, so a destination not yet written clashes with
    // nothing.
    return fs::equivalent(a, b, error) && !error;
}

bool StagedOutput::Begin(const std::string& output, std::string& error) {
    if (!set_.Begin(output, error)) return false;
    // A link's own name is not the file's: the set is committed under the
    // name of the file it names.
    name_ = fs::path(set_.StagedPath()).filename().string();
    begun_ = true;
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

std::vector<std::string> StagedOutput::DestinationsOfStaged() const {
    std::vector<std::string> destinations;
    for (const std::string& name : set_.StagedNames())
        destinations.push_back((fs::path(set_.Folder()) / name).string());
    return destinations;
}

bool StagedOutput::Commit(const std::vector<std::string>& keep, std::string& error) {
    // The key and the set's own companions both derive from name_, the link target's name when OUT
    // is a link.
    const std::vector<std::string> staged = set_.StagedNames();
    return set_.Commit(OutputKey(name_, staged), OwnCompanionNames(set_.Folder(), name_), keep,
                       error);
}

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string NameStagedFiles(std::string text, const StagedOutput& staged,
                            const std::string& output) {
    const std::string main = staged.StagedPath();
    // The full path goes first: with output b.tif, a staged folder/a.tif becomes b.tif, whereas
    // replacing the folder first would leave a.tif.
    ReplaceAll(text, main, output);
    const std::size_t slash = output.rfind('/');
    const std::string beside = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    ReplaceAll(text, fs::path(main).parent_path().string() + "/", beside);
    return text;
}

}  // namespace tessella::cli
