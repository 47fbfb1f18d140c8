// Mode and owner through fchmod/fchown, attributes through the *xattr calls
// of the C library: no library beyond it is needed for ACLs.
#include "platform/file_metadata.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessella {

namespace {

// The attribute names of a file, NUL-separated; empty when it has none or
// they cannot be read.
std::vector<char> AttributeNames(const std::string& path) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size <= 0) return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) return {};  // ERANGE: the list grew meanwhile
    }
    return {};
}

void CopyAttribute(const std::string& from, const char* name, int to) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) return;
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            static_cast<void>(
                ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0));
            return;
        }
        if (errno != ERANGE) return;
    }
}

}  // namespace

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

void GiveNewFileMode(int to) {
    static_cast<void>(::fchmod(to, 0666 & ~CurrentUmask()));
}

// A file another user put in a folder that everyone may write (a planted
// companion in /tmp) says nothing about what the saver's file should be.
bool MayTakeFrom(const std::string& path, const struct stat& file) {
    if (file.st_uid == ::geteuid()) return true;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat holder;
    return ::stat(folder.c_str(), &holder) == 0 && !(holder.st_mode & S_IWOTH);
}

void CopyFileMetadata(const std::string& from, int to) {
    struct stat earlier;
    if (::lstat(from.c_str(), &earlier) != 0 || !S_ISREG(earlier.st_mode) ||
        !MayTakeFrom(from, earlier)) {
        GiveNewFileMode(to);
        return;
    }
    // The owner first: a change of owner clears the set-id bits the mode
    // then restores; the mode before the ACL, whose mask entry sets the
    // group bits.
    if (earlier.st_uid != ::geteuid() || earlier.st_gid != ::getegid())
        if (::fchown(to, earlier.st_uid, earlier.st_gid) != 0)
            static_cast<void>(::fchown(to, static_cast<uid_t>(-1), earlier.st_gid));
    static_cast<void>(::fchmod(to, earlier.st_mode & 07777));
    try {
        const std::vector<char> names = AttributeNames(from);
        for (std::size_t at = 0; at < names.size();) {
            const char* name = names.data() + at;
            const std::size_t length = ::strnlen(name, names.size() - at);
            if (length > 0) CopyAttribute(from, name, to);
            at += length + 1;
        }
    } catch (...) {
        // Out of memory for the attribute list: the file keeps its mode.
    }
}

}  // namespace tessella
