// A conversion writes into a private folder beside OUT and only a complete,
// verified result is moved into place, as one set (platform/output_set): a
// kill at any instant leaves the earlier set or the new one once the next
// conversion to OUT began, the earlier set's companions that the new one
// lacks go with it, and each file keeps what the one it replaces had. A
// failed conversion so leaves nothing behind (neither OUT nor the .prj, .hdr
// or .aux.xml a writer adds), an earlier OUT stays as it was, and no file of
// the input is ever replaced.
#pragma once

#include <string>
#include <vector>

#include "platform/output_set.h"

namespace tessella::cli {

class StagedOutput {
  public:
    // Makes the folder beside output; false with the reason in error.
    bool Begin(const std::string& output, std::string& error);
    bool Begun() const { return begun_; }
    // Where the writer writes: the folder and the name of the file OUT
    // names (a link's target, whose companions are named after it).
    std::string StagedPath() const { return set_.StagedPath(); }
    // Where the file goes: OUT, or the file a link at OUT names.
    std::string Destination() const;

    // The staged files that would replace one of `keep` (the input's files).
    std::vector<std::string> Clashes(const std::vector<std::string>& keep) const;
    // Where each staged file goes.
    std::vector<std::string> DestinationsOfStaged() const;
    // Puts the set in place (a raw grid's header last, else OUT last) and
    // removes the earlier set's stale companions, never one of `keep`; false
    // with the reason in error.
    bool Commit(const std::vector<std::string>& keep, std::string& error);

  private:
    OutputSet set_;
    std::string name_;  // the name of the file written: OUT's, or its link's target's
    bool begun_ = false;
};

// text with the staged files named as the user knows them: the staged main
// file as `output` (as given), a staged companion beside it. The private
// folder is the program's business and never shows in a message.
std::string NameStagedFiles(std::string text, const StagedOutput& staged,
                            const std::string& output);

// True when a and b name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tessella::cli
