#include "platform/output_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tessella {

namespace {

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// rename(2) that never replaces. A file system without the flag (some
// network stores) gets a look first: only an entry made in the instant
// between the look and the rename can then be an empty folder replaced.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat there;
    if (::lstat(to.c_str(), &there) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string OutputName(const OutputSet& set) {
    return NameOf(set.StagedPath());
}

bool CommitOutput(OutputSet& set, const std::string& key, const std::vector<std::string>* stale,
                  std::string& error) {
    const std::string name = OutputName(set);
    return set.Commit(key.empty() ? OutputKey(name, set.StagedNames()) : key,
                      stale ? *stale : OwnCompanionNames(set.Folder(), name), {}, error);
}

bool CommitAsNew(const OutputSet& set, std::string& error) {
    const std::string staged = set.StagedPath();
    const std::string name = NameOf(staged);
    const std::string output = TargetPlace{set.Folder(), name}.Path();
    const std::vector<std::string> names = set.StagedNames();
    if (set.Direct() || names.size() != 1 || names.front() != name) {
        error = "cannot put " + output + " in place as a new output: " +
                (set.Direct() ? std::string("a pipe or a device is there")
                              : "the set holds " + std::to_string(names.size()) +
                                    " entries, not the output alone");
        return false;
    }
    // The entry's contents reach the disk before its name does.
    SyncPath(staged);
    if (!RenameNoReplace(staged, output)) {
        const int failure = errno;
        struct stat there;
        if (failure == EEXIST && ::lstat(output.c_str(), &there) == 0)
            error = output + " appeared while the output was being made (" +
                    (S_ISDIR(there.st_mode) ? "a folder" : "a file") + "); it is left as it is";
        else
            error = "cannot put " + output + " in place: " + std::strerror(failure);
        return false;
    }
    // Done: what follows only makes the new name durable, and cannot fail.
    SyncPath(set.Folder());
    return true;
}

}  // namespace tessella
