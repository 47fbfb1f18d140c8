// POSIX implementation: mkstemp beside the target, fsync, rename(2) to finish.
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

// The process umask, read without changing it (umask(2) can only swap).
mode_t CurrentUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    mode_t mask = 022;
    if (!status) return mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            break;
        }
    }
    std::fclose(status);
    return mask;
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The folder part of a path as a reason shows it: no trailing slash but for
// the root, "." for a bare name.
std::string ShownFolder(const std::string& folder) {
    if (folder.empty()) return ".";
    if (folder.size() > 1 && folder.back() == '/') return folder.substr(0, folder.size() - 1);
    return folder;
}

// The data of a closed file reaches the disk before the rename makes it the
// target: otherwise a crash soon after could leave an empty target.
bool SyncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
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
    // Saving through a link updates the file it names; the link stays.
    target_ = target;
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    struct stat existing;
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        NoteFailure(Quoted(shown_) + " is a folder");
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device or a pipe cannot be replaced by a rename, and holds no
        // earlier content to lose; only a stream can go into it.
        if (writer == Writer::kStream &&
            (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
            stream_ = std::fopen(target_.c_str(), "wb");
            if (!stream_) {
                NoteFailure("cannot write " + Quoted(shown_) + ": " + ErrnoText(errno));
                return false;
            }
            tempPath_ = target_;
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
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        NoteSaveFailure("cannot replace " + Quoted(shown_) + ": " + ErrnoText(errno));
        return false;
    }

    // A short name in the target's folder: the rename stays within one file
    // system, and a target name near the length limit still leaves room.
    const std::string folder = FolderOf(target_);
    const std::string pattern = (folder.empty() ? "./" : folder) + ".tessella-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    tempPath_.reserve(name.size());  // so that nothing can throw once the file exists
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        NoteSaveFailure("cannot create a file in " + Quoted(ShownFolder(folder)) + ": " +
                        ErrnoText(errno));
        return false;
    }
    // mkstemp makes the file private; a saved layer gets the usual mode, and
    // a replaced file keeps its owner where this process may give it (root
    // saving a user's file), as a file written in place would.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
    if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
        static_cast<void>(::fchown(fd, existing.st_uid, existing.st_gid));
    fchmod(fd, mode);
    tempPath_.assign(name.data());
    active_ = true;
    if (writer == Writer::kStream) {
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            const int error = errno;
            ::close(fd);
            NoteSaveFailure("cannot write " + Quoted(shown_) + ": " + ErrnoText(error));
            Abort();
            return false;
        }
    } else {
        ::close(fd);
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
    } else if (!direct_ && !SyncPath(tempPath_)) {
        NoteWriteFailure(errno);
        Abort();
        return false;
    }
    if (direct_) {
        active_ = false;
        direct_ = false;
        tempPath_.clear();
        return true;
    }
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        NoteSaveFailure("cannot put " + Quoted(shown_) + " in place: " + ErrnoText(errno));
        Abort();
        return false;
    }
    if (writer_ == Writer::kGdal) {
        // GDAL's side files follow the new file; those of the earlier file
        // describe a file that is gone (GDAL's own creation would remove them).
        for (const char* suffix : kGdalSideFiles) {
            const std::string made = tempPath_ + suffix;
            const std::string beside = target_ + suffix;
            if (Exists(made)) {
                if (std::rename(made.c_str(), beside.c_str()) != 0) ::unlink(made.c_str());
            } else if (Exists(beside)) {
                ::unlink(beside.c_str());
            }
        }
    }
    SyncFolder(FolderOf(target_).empty() ? "." : FolderOf(target_));
    active_ = false;
    tempPath_.clear();
    return true;
}

void StagedFile::Abort() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (active_ && !direct_) {
        ::unlink(tempPath_.c_str());
        if (writer_ == Writer::kGdal)
            for (const char* suffix : kGdalSideFiles)
                ::unlink((tempPath_ + suffix).c_str());
    }
    active_ = false;
    direct_ = false;
    tempPath_.clear();
}

}  // namespace tessella
