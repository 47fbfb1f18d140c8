// The private folder is `.NAME.tessella-RANDOM` beside the target; the files
// are staged in its `new/` folder and the journal is its `journal` file, so
// no staged name can meet the journal's. Folders are locked with flock(2):
// a save holds its own folder's lock exclusively for its whole life, so a
// folder whose lock can be had belongs to a process that is gone. Making a
// folder and locking it happen under a shared lock on the target's folder,
// and a sweep for leftovers only under an exclusive one (tried, never waited
// for), so a sweep never meets a folder made but not yet locked.
#include "platform/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/file_metadata.h"

namespace tessella {

namespace {

constexpr const char* kNewFolder = "new";
constexpr const char* kJournal = "journal";
constexpr const char* kJournalDraft = "journal.draft";
constexpr std::size_t kNameRoom = 200;  // of the target's name in the prefix
constexpr char kRemove = 'r';
constexpr char kMove = 'm';

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            const int error = errno;
            ::close(fd_);
            errno = error;
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Twelve characters from the kernel's random source.
std::string RandomPart() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    unsigned char bytes[12];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        // No random source: the clock and the address space's layout still
        // vary, and O_EXCL keeps a guessed name from being taken over.
        unsigned long mix = static_cast<unsigned long>(std::time(nullptr)) ^
                            reinterpret_cast<unsigned long>(&got) ^
                            static_cast<unsigned long>(::getpid()) << 16;
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string part(sizeof bytes, ' ');
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        part[i] = kAlphabet[bytes[i] & 63];
    return part;
}

bool Syncs(int fd) {
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// Removes everything in a folder: files, links (never followed) and the
// folders of saves nested in it (a writer that saves through the engine
// stages inside the program's folder), a few levels deep.
void EmptyFolder(int folder, int depth = 0) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (::unlinkat(folder, entry->d_name, 0) == 0 || errno != EISDIR || depth >= 4) continue;
        const int inner =
            ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        EmptyFolder(inner, depth + 1);
        ::close(inner);
        ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// Removes a private folder: its staged files, its journal, itself.
void RemovePrivateFolder(int parent, const std::string& name, int folder) {
    const int staged =
        ::openat(folder, kNewFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staged >= 0) {
        EmptyFolder(staged);
        ::close(staged);
        ::unlinkat(folder, kNewFolder, AT_REMOVEDIR);
    }
    EmptyFolder(folder);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

bool SafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The journal's records: a kind byte, a name, a NUL.
struct Record {
    char kind;
    std::string name;
};

bool ReadJournal(int folder, std::vector<Record>& records) {
    Descriptor journal(::openat(folder, kJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (journal.get() < 0) return false;
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(journal.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos || end == at) return false;
        Record record{bytes[at], bytes.substr(at + 1, end - at - 1)};
        if ((record.kind != kRemove && record.kind != kMove) || !SafeName(record.name))
            return false;
        records.push_back(std::move(record));
        at = end + 1;
    }
    return true;
}

bool WriteJournal(int folder, const std::vector<Record>& records) {
    std::string bytes;
    for (const Record& record : records) {
        bytes += record.kind;
        bytes += record.name;
        bytes += '\0';
    }
    Descriptor draft(::openat(folder, kJournalDraft,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (draft.get() < 0) return false;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(draft.get(), bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    if (!Syncs(draft.get())) return false;
    if (::renameat(folder, kJournalDraft, folder, kJournal) != 0) return false;
    return Syncs(folder);
}

bool IsMoved(const std::vector<Record>& records, const std::string& name) {
    for (const Record& record : records)
        if (record.kind == kMove && record.name == name) return true;
    return false;
}

// Carries out a journal: the removals, then the moves in their order (the
// key last). Moves already done are found gone and skipped, so a journal can
// be carried out again after a kill. True when the last move (the key)
// happened or had happened.
bool CarryOut(int folder, int target, const std::vector<Record>& records) {
    Descriptor staged(
        ::openat(folder, kNewFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (staged.get() < 0) return false;
    bool keyInPlace = true;
    int error = 0;
    for (const Record& record : records) {
        const char* name = record.name.c_str();
        if (record.kind == kRemove) {
            // The earlier key goes only while the new one waits: carried out
            // again after a kill, the journal must not remove the new key.
            if (IsMoved(records, record.name) &&
                ::faccessat(staged.get(), name, F_OK, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            struct stat info;
            if (::fstatat(target, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
                ::unlinkat(target, name, 0);
            continue;
        }
        keyInPlace = ::renameat(staged.get(), name, target, name) == 0 || errno == ENOENT;
        error = keyInPlace ? 0 : errno;
    }
    Syncs(target);
    errno = error;
    return keyInPlace;
}

// A leftover folder whose owner is gone: a journal in it is completed (the
// save had decided), then it goes.
void Recover(int parent, const std::string& name) {
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    Descriptor folder(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return;
    std::vector<Record> records;
    if (ReadJournal(folder.get(), records)) CarryOut(folder.get(), parent, records);
    RemovePrivateFolder(parent, name, folder.get());
}

void RemoveLeftoversIn(int parent, const std::string& prefix) {
    const int listing = ::dup(parent);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> found;
    while (dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : found)
        Recover(parent, name);
}

// Holds the target folder's lock while a private folder is made and locked:
// shared, or exclusive when a sweep can be done meanwhile.
class FolderLock {
  public:
    explicit FolderLock(int folder) : folder_(folder) {
        if (::flock(folder_, LOCK_EX | LOCK_NB) == 0) {
            exclusive_ = true;
            return;
        }
        // Another save is making its folder or sweeping: wait a little for
        // a shared lock, never for ever (anyone may lock a shared folder).
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (::flock(folder_, LOCK_SH | LOCK_NB) == 0) return;
            ::usleep(5000);
        }
    }
    ~FolderLock() { ::flock(folder_, LOCK_UN); }
    bool Exclusive() const { return exclusive_; }

  private:
    int folder_;
    bool exclusive_ = false;
};

int OpenFolder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

std::string TargetPlace::Path() const {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

TargetPlace PlaceOf(const std::string& path) {
    std::string resolved = path;
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            resolved = real;
            std::free(real);
        }
    }
    TargetPlace place;
    const std::size_t slash = resolved.rfind('/');
    if (slash == std::string::npos) {
        place.folder.push_back('.');
        place.name = resolved;
    } else {
        place.folder.assign(resolved, 0, slash == 0 ? 1 : slash);
        place.name.assign(resolved, slash + 1);
    }
    return place;
}

std::string LeftoverPrefix(const std::string& name) {
    std::string prefix(1, '.');
    prefix.append(name, 0, kNameRoom).append(".tessella-");
    return prefix;
}

void RemoveLeftovers(const TargetPlace& place) {
    Descriptor parent(OpenFolder(place.folder));
    if (parent.get() < 0) return;
    FolderLock lock(parent.get());
    if (lock.Exclusive()) RemoveLeftoversIn(parent.get(), LeftoverPrefix(place.name));
}

FileSet::~FileSet() {
    Abandon();
}

bool FileSet::Begin(const TargetPlace& place) {
    Abandon();
    Descriptor parent(OpenFolder(place.folder));
    if (parent.get() < 0) return false;
    const std::string prefix = LeftoverPrefix(place.name);
    FolderLock lock(parent.get());
    if (lock.Exclusive()) RemoveLeftoversIn(parent.get(), prefix);
    std::string name;
    for (int attempt = 0;; ++attempt) {
        name = prefix + RandomPart();
        if (::mkdirat(parent.get(), name.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 100) return false;
    }
    Descriptor folder(
        ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::mkdirat(folder.get(), kNewFolder, 0700) != 0) {
        const int error = errno;
        if (folder.get() >= 0)
            RemovePrivateFolder(parent.get(), name, folder.get());
        else
            ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
        errno = error;
        return false;
    }
    place_ = place;
    folder_ = TargetPlace{place.folder, name}.Path();
    name_ = name;
    lock_ = folder.release();
    return true;
}

std::string FileSet::Staged(const std::string& name) const {
    return folder_ + "/" + kNewFolder + "/" + name;
}

int FileSet::CreateFile(const std::string& name) const {
    if (!Active()) {
        errno = EBADF;
        return -1;
    }
    return ::open(Staged(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool FileSet::Commit(const std::string& key, const std::vector<std::string>& stale) {
    if (!Active()) {
        errno = EBADF;
        return false;
    }
    Descriptor target(OpenFolder(place_.folder));
    Descriptor staged(::openat(lock_, kNewFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.get() < 0 || staged.get() < 0) return false;
    // What the set holds, the key last.
    std::vector<std::string> names;
    {
        const int listing = ::dup(staged.get());
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0) ::close(listing);
            return false;
        }
        while (dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
                key != entry->d_name)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    names.push_back(key);
    // Each new file takes what the one it replaces had, and reaches the disk,
    // before anything beside the target changes. A folder in the way stops
    // the commit here, before any file moved.
    for (const std::string& name : names) {
        Descriptor file(::openat(staged.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0) return false;
        struct stat there;
        const std::string destination = TargetPlace{place_.folder, name}.Path();
        if (::lstat(destination.c_str(), &there) == 0 && S_ISDIR(there.st_mode)) {
            errno = EISDIR;
            return false;
        }
        CopyFileMetadata(destination, file.get());
        if (!Syncs(file.get())) return false;
    }
    std::vector<Record> records;
    for (const std::string& name : stale) {
        bool replaced = false;
        for (const std::string& made : names)
            replaced = replaced || made == name;
        if (!replaced && SafeName(name)) records.push_back({kRemove, name});
    }
    // With more than the key to change, the earlier key goes first, so the
    // earlier files never open beside new ones.
    const bool several = names.size() > 1 || !records.empty();
    if (several) records.insert(records.begin(), Record{kRemove, key});
    for (const std::string& name : names)
        records.push_back({kMove, name});
    if (several && !WriteJournal(lock_, records)) return false;
    const bool done = CarryOut(lock_, target.get(), records);
    const int error = errno;
    if (done) {
        // The save has succeeded; what follows only tidies up.
        RemovePrivateFolder(target.get(), name_, lock_);
    }
    if (done || several) {
        // A journal that could not be carried out stays for the next save of
        // the target to complete: the earlier key may be gone already.
        ::close(lock_);
        lock_ = -1;
        folder_.clear();
    }
    errno = error;
    return done;
}

void FileSet::Abandon() {
    if (!Active()) return;
    Descriptor parent(OpenFolder(place_.folder));
    if (parent.get() >= 0) RemovePrivateFolder(parent.get(), name_, lock_);
    ::close(lock_);
    lock_ = -1;
    folder_.clear();
}

}  // namespace tessella
