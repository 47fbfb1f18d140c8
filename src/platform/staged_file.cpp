// POSIX implementation: mkstemp beside the target, rename(2) to finish.
#include "platform/staged_file.h"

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
    std::vector<char> name(target.begin(), target.end());
    static const char kSuffix[] = ".partial-XXXXXX";
    name.insert(name.end(), kSuffix, kSuffix + sizeof kSuffix);
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; a saved layer gets the usual mode.
    struct stat existing;
    mode_t mode = (::stat(target.c_str(), &existing) == 0) ? (existing.st_mode & 07777)
                                                           : (0666 & ~CurrentUmask());
    fchmod(fd, mode);
    tempPath_.assign(name.data());
    target_ = target;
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
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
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
    if (active_) {
        ::unlink(tempPath_.c_str());
        active_ = false;
    }
    tempPath_.clear();
}

}  // namespace tessella
