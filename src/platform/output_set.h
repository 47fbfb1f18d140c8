// The output of a program run (a converted dataset, a picture and its
// legend) as one set: its files are written into a private folder beside
// the output and put in place together (platform/file_set), the earlier
// set's companions that the new one lacks removed with it, each new file
// keeping what the one it replaces had and synced with its folder. An output
// that is a pipe or a device takes the main file's bytes directly, as the
// engine's streams do. It depends only on the C library, so the program and
// the picture library use it alike.
#pragma once

#include <string>
#include <vector>

#include "platform/file_set.h"

namespace tessella {

class OutputSet {
  public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Makes the private folder for output (beside the file a link names);
    // false with the reason in error. A link another user planted in a
    // shared folder is refused.
    bool Begin(const std::string& output, std::string& error);
    // Where a writer writes the file that goes beside the output under
    // `name` (the output's own name: StagedPath()).
    std::string StagedPath() const { return set_.Staged(place_.name); }
    // Through a link, a companion named after the output as given is named
    // after the file the link names instead (pic.pgw, not map.pgw, when
    // map.png is a link to pic.png).
    std::string StagedPath(const std::string& name) const { return set_.Staged(NameInSet(name)); }
    std::string NameInSet(const std::string& name) const;
    // The folder the set goes into, and the names written so far.
    const std::string& Folder() const { return place_.folder; }
    std::vector<std::string> StagedNames() const;
    bool Direct() const { return direct_; }

    // Puts the set in place, `key` (a name of the set, the output's own when
    // empty) last. Of `stale`, the names the set lacks are removed beside
    // the output, but only when an earlier output is there (else they belong
    // to another dataset) and never one of `keep` (the input's files).
    bool Commit(const std::string& key, const std::vector<std::string>& stale,
                const std::vector<std::string>& keep, std::string& error);

  private:
    bool CopyIntoDevice(std::string& error) const;
    TargetPlace place_;
    std::string output_;
    std::string given_;  // the output's last part as given
    FileSet set_;
    bool throughLink_ = false;
    bool direct_ = false;  // a pipe or a device at the output
};

// The names a dataset's writer may add beside `name`: GDAL's side files,
// the header and projection of the stem, world files.
std::vector<std::string> CompanionNames(const std::string& name);

// The file of `staged` that goes in last: a raw grid opens through its
// header, so with a header in the set the header is the key (the earlier
// cells never open under a new header, nor new cells under the earlier
// one); else the output's own name.
std::string OutputKey(const std::string& name, const std::vector<std::string>& staged);

// The companions a writer may add beside `name` in `folder` that belong to
// that output alone: while another dataset shares the stem (x.flt beside
// x.asc), the stem's header, projection and world file are its too and
// are never stale.
std::vector<std::string> OwnCompanionNames(const std::string& folder, const std::string& name);

}  // namespace tessella
