// POSIX implementation: a private folder beside the target (platform/file_set),
// fsync, rename(2) to finish.
#include "platform/staged_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/failure_note.h"

namespace tessella {

namespace {

// Files GDAL may write beside a dataset under its name; they describe that
// dataset only.
constexpr const char* kGdalSideFiles[] = {".aux.xml", ".ovr", ".msk"};

// The folder part of a path as a reason shows it: no trailing slash but for
// the root, "." for a bare name.
std::string ShownFolder(const std::string& folder) {
    if (folder.empty()) return ".";
    if (folder.size() > 1 && folder.back() == '/') return folder.substr(0, folder.size() - 1);
    return folder;
}

}  // namespace

StagedFile::~StagedFile() {
    Abort();
}

void StagedFile::NoteSaveFailure(const std::string& reason) const {
    NoteFailure(targetExists_ ? reason + "; the earlier file is kept" : reason);
}

std::string StagedFile::WriteFailureText(int error) const {
    const std::string name = Quoted(shown_);
    if (error == ENOSPC || error == EDQUOT) return "disk full while writing " + name;
    if (error == EFBIG) return "the file-size limit was reached while writing " + name;
    if (error == 0) return "cannot write " + name;
    return "cannot write " + name + ": " + ErrnoText(error);
}

void StagedFile::NoteWriteFailure(int error) const {
    NoteSaveFailure(WriteFailureText(error));
}

bool StagedFile::Begin(const std::string& target, Writer writer) {
    Abort();
    shown_ = target;
    writer_ = writer;
    targetExists_ = false;
    if (target.empty()) {
        NoteFailure("no path to save to");
        return false;
    }
    // Saving through a link updates the file it names; the link stays. A
    // link that another user planted in a shared folder is not followed.
    if (!LinkMayBeFollowed(target)) {
        NoteFailure(Quoted(shown_) + " is a link of another user in a shared folder: not followed");
        return false;
    }
    place_ = PlaceOf(target);
    const std::string resolved = place_.Path();
    struct stat existing;
    const bool exists = ::stat(resolved.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        NoteFailure(Quoted(shown_) + " is a folder");
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe cannot be replaced by a rename, and holds no
        // earlier content to lose; only a stream can go into it.
        if (writer == Writer::kStream &&
            (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
            stream_ = std::fopen(resolved.c_str(), "wb");
            if (!stream_) {
                NoteFailure("cannot write " + Quoted(shown_) + ": " + ErrnoText(errno));
                return false;
            }
            tempPath_ = resolved;
            direct_ = true;
            active_ = true;
            return true;
        }
        NoteFailure(Quoted(shown_) + " is not a regular file");
        return false;
    }
    targetExists_ = exists;
    // A file its user may not write is not replaced behind its back: the
    // rename would succeed where writing it in place is refused.
    if (exists && ::access(resolved.c_str(), W_OK) != 0) {
        NoteSaveFailure("cannot replace " + Quoted(shown_) + ": " + ErrnoText(errno));
        return false;
    }
    const std::string shownFolder = ShownFolder(place_.folder);
    if (!set_.Begin(place_)) {
        NoteSaveFailure("cannot create a file in " + Quoted(shownFolder) + ": " + ErrnoText(errno));
        return false;
    }
    // The file stays private (0600, in a folder only this user enters) until
    // the commit gives it its final mode.
    tempPath_ = set_.Staged(place_.name);
    active_ = true;
    if (writer == Writer::kStream) {
        const int fd = set_.CreateFile(place_.name);
        stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!stream_) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            NoteSaveFailure("cannot write " + Quoted(shown_) + ": " + ErrnoText(error));
            Abort();
            return false;
        }
    }
    return true;
}

bool StagedFile::Write(const void* data, std::size_t bytes) {
    if (!stream_) return false;
    if (bytes == 0) return true;
    errno = 0;
    if (std::fwrite(data, 1, bytes, stream_) == bytes) return true;
    NoteWriteFailure(errno);
    return false;
}

bool StagedFile::Commit() {
    if (!active_) return false;
    try {
        return CommitStaged();
    } catch (...) {
        // Out of memory on the way: nothing of this save stays behind (a
        // commit past its journal allocates nothing, so it cannot be here).
        Abort();
        throw;
    }
}

bool StagedFile::CommitStaged() {
    if (stream_) {
        errno = 0;
        bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        int error = errno;
        if (ok && ::fsync(fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS) {
            ok = false;
            error = errno;
        }
        errno = 0;
        if (std::fclose(stream_) != 0 && ok) {
            ok = false;
            error = errno;
        }
        stream_ = nullptr;
        if (!ok) {
            NoteWriteFailure(error);
            Abort();
            return false;
        }
    }
    if (direct_) {
        active_ = false;
        direct_ = false;
        tempPath_.clear();
        return true;
    }
    // GDAL's side files follow the new file; those of the earlier file
    // describe a file that is gone (GDAL's own creation would remove them).
    std::vector<std::string> stale;
    if (writer_ == Writer::kGdal)
        for (const char* suffix : kGdalSideFiles)
            stale.push_back(place_.name + suffix);
    if (!set_.Commit(place_.name, stale)) {
        const int error = errno;
        NoteSaveFailure(error == EIO || error == ENOSPC || error == EDQUOT
                            ? WriteFailureText(error)
                            : "cannot put " + Quoted(shown_) + " in place: " + ErrnoText(error));
        Abort();
        return false;
    }
    active_ = false;
    tempPath_.clear();
    return true;
}

void StagedFile::Abort() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // The private folder goes even when the start failed after making it
    // (out of memory for the staged file's name, say).
    set_.Abandon();
    active_ = false;
    direct_ = false;
    tempPath_.clear();
}

}  // namespace tessella
