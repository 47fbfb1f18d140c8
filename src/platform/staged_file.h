// A file written beside its target under a temporary name and moved over the
// target only once it is complete, so a failed save never destroys the file
// that was there before.
#pragma once

#include <cstdio>
#include <string>

namespace tessella {

class StagedFile {
  public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~StagedFile();

    // Creates a fresh, empty temporary file in the target's folder (the
    // folder of the file a link names, when the target is a link). With
    // openStream the file stays open for binary writing through Stream();
    // without it the caller writes to TempPath() by its own means.
    bool Begin(const std::string& target, bool openStream);
    const std::string& TempPath() const { return tempPath_; }
    std::FILE* Stream() const { return stream_; }

    // Flushes and closes the stream (when open), then renames the temporary
    // file over the target. False, with the temporary file removed and the
    // target untouched, when any step fails.
    bool Commit();
    // Closes and removes the temporary file; the target is untouched.
    void Abort();

  private:
    std::string target_;
    std::string tempPath_;
    std::FILE* stream_ = nullptr;
    bool active_ = false;
    bool direct_ = false;  // the folder takes no new files: the target is written in place
};

}  // namespace tessella
