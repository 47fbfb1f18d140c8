// A conversion writes into a private folder beside OUT and only a complete,
// verified result is moved into place. A failed conversion so leaves nothing
// behind (neither OUT nor the .prj, .hdr or .aux.xml a writer adds), an
// earlier OUT stays as it was, and no file of the input is ever replaced.
#pragma once

#include <string>
#include <vector>

namespace tessella::cli {

class StagedOutput {
  public:
    StagedOutput() = default;
    ~StagedOutput();  // removes the folder and whatever is still in it
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // Makes the folder beside output; false with the reason in error.
    bool Begin(const std::string& output, std::string& error);
    // Where the writer writes: the folder and OUT's own name.
    const std::string& StagedPath() const { return stagedPath_; }

    // The staged files that would replace one of `keep` (the input's files).
    std::vector<std::string> Clashes(const std::vector<std::string>& keep) const;
    // Moves every staged file beside OUT, OUT itself last; false with the
    // reason in error.
    bool Commit(std::string& error);

  private:
    std::string folder_;
    std::string stagedPath_;
    std::string outputFolder_;
};

// True when a and b name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tessella::cli
