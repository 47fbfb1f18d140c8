// POSIX implementation: mkstemp beside the target, rename(2) to finish.
#include "platform/staged_file.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessella {

namespace {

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

}  // namespace

StagedFile::~StagedFile() {
    Abort();
}

bool StagedFile::Begin(const std::string& target, bool openStream) {
    Abort();
    if (target.empty()) return false;
    // Saving through a link updates the file it names; the link stays.
    target_ = target;
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    // A short name in the target's folder: the rename stays within one file
    // system, and a target name near the length limit still leaves room.
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    std::string pattern = folder + (slash == std::string::npos ? "/" : "") + ".tessella-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        // A folder that takes no new files may still hold a writable target:
        // then the target itself is written, as there is no other way.
        const bool folderRefuses = errno == EACCES || errno == EPERM;
        if (!folderRefuses || ::access(target_.c_str(), W_OK) != 0) return false;
        direct_ = true;
        tempPath_ = target_;
        active_ = true;
        if (openStream && !(stream_ = std::fopen(target_.c_str(), "wb"))) {
            Abort();
            return false;
        }
        return true;
    }
    // mkstemp makes the file private; a saved layer gets the usual mode.
    struct stat existing;
    mode_t mode = (::stat(target_.c_str(), &existing) == 0) ? (existing.st_mode & 07777)
                                                            : (0666 & ~CurrentUmask());
    fchmod(fd, mode);
    tempPath_.assign(name.data());
    active_ = true;
    if (openStream) {
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            ::close(fd);
            Abort();
            return false;
        }
    } else {
        ::close(fd);
    }
    return true;
}

bool StagedFile::Commit() {
    if (!active_) return false;
    if (stream_) {
        bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        ok = (fsync(fileno(stream_)) == 0 || errno == EINVAL) && ok;
        ok = (std::fclose(stream_) == 0) && ok;
        stream_ = nullptr;
        if (!ok) {
            Abort();
            return false;
        }
    }
    if (!direct_ && std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        Abort();
        return false;
    }
    active_ = false;
    direct_ = false;
    tempPath_.clear();
    return true;
}

void StagedFile::Abort() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // A target written in place cannot be given back; a staged file goes.
    if (active_ && !direct_) ::unlink(tempPath_.c_str());
    active_ = false;
    direct_ = false;
    tempPath_.clear();
}

}  // namespace tessella
