// A file written beside its target under a temporary name and moved over the
// target only once it is complete, so a failed save never destroys the file
// that was there before. Every failure notes why (NoteFailure), naming the
// target as the caller gave it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/file_set.h"

namespace tessella {

class StagedFile {
  public:
    // How the content reaches the temporary file.
    enum class Writer {
        kStream,  // through Stream(), opened here for binary writing
        kGdal,    // by GDAL at TempPath(); its side files travel with it
    };

    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~StagedFile();

    // Creates a fresh, empty temporary file in a private folder beside the
    // target (beside the file a link names, when the target is a link),
    // first removing what killed saves of the same target left. A folder
    // that takes no new files, a missing folder, or a target that is a folder
    // fails here and the target is untouched: a save is never written in
    // place. The one exception is a stream into a device or a pipe (such as
    // /dev/stdout), which has no earlier content to keep and cannot be
    // replaced by a rename: it is written directly.
    bool Begin(const std::string& target, Writer writer);
    bool Active() const { return active_; }
    // The target as the caller named it.
    const std::string& Target() const { return shown_; }
    const std::string& TempPath() const { return tempPath_; }
    std::FILE* Stream() const { return stream_; }

    // One block into the stream; false, with the reason noted, when the
    // stream refuses it. The caller then aborts.
    bool Write(const void* data, std::size_t bytes);
    // Notes why writing failed with the given errno value ("disk full while
    // writing 'out.rlg'; the earlier file is kept").
    void NoteWriteFailure(int error) const;
    // The same words without the note about the earlier file.
    std::string WriteFailureText(int error) const;
    // Notes a reason about this save, with the note that the earlier file is
    // kept when there is one.
    void NoteSaveFailure(const std::string& reason) const;

    // Flushes, syncs and closes the stream (when open), gives the new file
    // what the earlier one had (mode, owner, ACL, attributes), then renames
    // it over the target (GDAL's side files with it, stale ones of the
    // earlier file removed). False, with the reason noted, the temporary file
    // removed and the target untouched, when any step before the rename
    // fails; once the file is in place it is true.
    bool Commit();
    // Closes and removes the temporary file (and GDAL's side files made
    // under its name); the target is untouched.
    void Abort();

  private:
    bool CommitStaged();
    std::string shown_;  // the target as the caller named it, for reasons
    TargetPlace place_;  // the file that is replaced (a link resolved)
    FileSet set_;        // the private folder the new file is made in
    std::string tempPath_;
    std::FILE* stream_ = nullptr;
    Writer writer_ = Writer::kStream;
    bool active_ = false;
    bool direct_ = false;        // a device or pipe, written without a rename
    bool targetExists_ = false;  // an earlier file is there to keep
};

}  // namespace tessella
