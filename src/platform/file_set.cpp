// The private folder is `.NAME.tessella-RANDOM` beside the target; the files
// are staged in its `new/` folder, the earlier files a set replaces wait in
// its `old/` folder, and the journal is its `journal` file, so no staged name
// can meet the journal's. A save holds its own folder's flock(2) lock
// exclusively for its whole life, so a folder whose lock can be had belongs
// to a process that is gone. No lock is ever taken on the target's folder:
// in a shared folder anyone could hold it. A sweep that catches a folder made
// but not yet locked removes it; its maker then finds its folder gone once it
// holds the lock and makes another.
#include "platform/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/file_metadata.h"

namespace tessella {

namespace {

constexpr const char* kNewFolder = "new";
constexpr const char* kOldFolder = "old";
constexpr const char* kJournal = "journal";
constexpr const char* kJournalDraft = "journal.draft";
constexpr std::size_t kNameRoom = 200;  // of the target's name in the prefix
constexpr int kLinkHops = 40;           // as the kernel's own limit on a path walk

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

int OpenFolderAt(int parent, const char* name) {
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenFolder(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool ExistsAt(int folder, const char* name) {
    return ::faccessat(folder, name, F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes everything in a folder: files, links (never followed) and the
// folders of saves nested in it (a writer that saves through the engine
// stages inside the program's folder, a job stages a folder of tiles),
// a few levels deep.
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
        if (::unlinkat(folder, entry->d_name, 0) == 0 || errno != EISDIR || depth >= 6) continue;
        const int inner = OpenFolderAt(folder, entry->d_name);
        if (inner < 0) continue;
        EmptyFolder(inner, depth + 1);
        ::close(inner);
        ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// Removes a private folder: its staged and earlier files, its journal, itself.
void RemovePrivateFolder(int parent, const char* name, int folder) {
    EmptyFolder(folder);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

bool SafeName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// What a name held when the journal was written: a commit goes on only while
// the target still holds it, so a journal never acts on a set that another
// save has put there since.
struct Identity {
    bool present = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long seconds = 0, nanoseconds = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityAt(int folder, const char* name) {
    Identity identity;
    struct stat info;
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return identity;
    identity.present = true;
    identity.device = static_cast<unsigned long long>(info.st_dev);
    identity.inode = static_cast<unsigned long long>(info.st_ino);
    identity.size = static_cast<unsigned long long>(info.st_size);
    identity.seconds = static_cast<long long>(info.st_mtim.tv_sec);
    identity.nanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
    return identity;
}

// The journal: the earlier key's identity, the earlier files to move out
// (into old/), the new files to move in, the key last. Records are a kind
// byte, a text and a NUL.
struct Journal {
    Identity earlier;
    std::vector<std::string> out;
    std::vector<std::string> in;  // never empty: the key is the last
    const std::string& Key() const { return in.back(); }
};

constexpr char kEarlier = 'e';
constexpr char kOut = 'o';
constexpr char kIn = 'm';

std::string IdentityText(const Identity& identity) {
    char text[160];
    std::snprintf(text, sizeof text, "%d %llu %llu %llu %lld %lld", identity.present ? 1 : 0,
                  identity.device, identity.inode, identity.size, identity.seconds,
                  identity.nanoseconds);
    return text;
}

bool ParseIdentity(const std::string& text, Identity& identity) {
    int present = 0;
    if (std::sscanf(text.c_str(), "%d %llu %llu %llu %lld %lld", &present, &identity.device,
                    &identity.inode, &identity.size, &identity.seconds, &identity.nanoseconds) != 6)
        return false;
    identity.present = present == 1;
    return present == 0 || present == 1;
}

bool ReadJournal(int folder, Journal& journal) {
    Descriptor file(::openat(folder, kJournal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return false;
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    bool sawEarlier = false;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos || end == at) return false;
        const char kind = bytes[at];
        std::string text = bytes.substr(at + 1, end - at - 1);
        at = end + 1;
        if (kind == kEarlier) {
            if (sawEarlier || !ParseIdentity(text, journal.earlier)) return false;
            sawEarlier = true;
            continue;
        }
        if (!SafeName(text) || (kind != kOut && kind != kIn)) return false;
        (kind == kOut ? journal.out : journal.in).push_back(std::move(text));
    }
    return sawEarlier && !journal.in.empty();
}

bool WriteJournal(int folder, const Journal& journal) {
    std::string bytes;
    bytes += kEarlier;
    bytes += IdentityText(journal.earlier);
    bytes += '\0';
    for (const std::string& name : journal.out)
        bytes.append(1, kOut).append(name).append(1, '\0');
    for (const std::string& name : journal.in)
        bytes.append(1, kIn).append(name).append(1, '\0');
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

enum class Outcome {
    kDone,     // the new set is in place
    kUndone,   // the earlier set is back in place
    kDropped,  // the target holds another save's set now: left as it is
    kFailed,   // a step failed with errno set; the journal stays
};

// Whether the target still holds what the journal was written against: the
// earlier key in its place or in old/, or no key at all.
bool TargetIsTheJournals(int target, int old, const Journal& journal, bool movingIn) {
    const Identity now = IdentityAt(target, journal.Key().c_str());
    if (movingIn) return !now.present;  // the earlier key went before any new file came
    if (!journal.earlier.present) return !now.present;
    return now == journal.earlier ||
           (!now.present && IdentityAt(old, journal.Key().c_str()) == journal.earlier);
}

// Puts the earlier files back: possible only before any new file moved in.
Outcome Undo(int old, int target, const Journal& journal) {
    for (const std::string& name : journal.out)
        if (ExistsAt(old, name.c_str()) && !ExistsAt(target, name.c_str()))
            ::renameat(old, name.c_str(), target, name.c_str());
    Syncs(target);
    return Outcome::kUndone;
}

// Carries out a journal: the earlier key and stale files move into old/,
// then the new files move in, the key last. Steps already done are found
// done and skipped, so a journal can be carried out again after a kill; it
// allocates nothing, so it cannot stop half-way for want of memory.
Outcome CarryOut(int folder, int target, const Journal& journal) {
    Descriptor staged(OpenFolderAt(folder, kNewFolder));
    Descriptor old(OpenFolderAt(folder, kOldFolder));
    if (staged.get() < 0 || old.get() < 0) return Outcome::kFailed;
    if (!ExistsAt(staged.get(), journal.Key().c_str())) return Outcome::kDone;
    bool movingIn = false;
    for (const std::string& name : journal.in)
        movingIn = movingIn || !ExistsAt(staged.get(), name.c_str());
    if (!TargetIsTheJournals(target, old.get(), journal, movingIn)) return Outcome::kDropped;
    if (!movingIn) {
        for (const std::string& name : journal.out) {
            const char* text = name.c_str();
            if (ExistsAt(old.get(), text) || !ExistsAt(target, text)) continue;
            if (::renameat(target, text, old.get(), text) != 0 && errno != ENOENT) {
                const int error = errno;
                Undo(old.get(), target, journal);
                errno = error;
                return Outcome::kFailed;
            }
        }
    }
    for (std::size_t i = 0; i < journal.in.size(); ++i) {
        const char* text = journal.in[i].c_str();
        if (::renameat(staged.get(), text, target, text) == 0 || errno == ENOENT) continue;
        const int error = errno;
        // Nothing new in yet: the earlier set goes back.
        if (i == 0 && !movingIn) Undo(old.get(), target, journal);
        errno = error;
        return i == 0 && !movingIn ? Outcome::kUndone : Outcome::kFailed;
    }
    Syncs(target);
    return Outcome::kDone;
}

// A leftover folder of this user whose owner is gone: a journal in it is
// carried out while its target is still the one it was written against
// (the save had decided), then the folder goes.
void Recover(int parent, const std::string& name) {
    struct stat info;
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    Descriptor folder(OpenFolderAt(parent, name.c_str()));
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return;
    Journal journal;
    if (ReadJournal(folder.get(), journal) &&
        CarryOut(folder.get(), parent, journal) == Outcome::kFailed)
        return;  // kept for a later try: old/ may hold the earlier key
    RemovePrivateFolder(parent, name.c_str(), folder.get());
}

std::vector<std::string> EntriesStartingWith(int parent, const std::string& prefix) {
    std::vector<std::string> found;
    const int listing = ::dup(parent);
    if (listing < 0) return found;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return found;
    }
    // The copy shares its position with `parent`: an earlier listing through
    // it has left that at the end, where a listing would find nothing.
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(entry->d_name);
    ::closedir(dir);
    return found;
}

void RemoveLeftoversIn(int parent, const std::string& prefix) {
    for (const std::string& name : EntriesStartingWith(parent, prefix))
        Recover(parent, name);
}

// The folder holding a path's last part, and that part.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.assign(1, '.');  // (assigning "." trips a false -Wrestrict in GCC 12)
        name = path;
    } else {
        folder.assign(path, 0, slash == 0 ? 1 : slash);
        name.assign(path, slash + 1);
    }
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
    SplitPath(resolved, place.folder, place.name);
    return place;
}

bool IsLink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool LinkMayBeFollowed(const std::string& path) {
    std::string hop = path;
    for (int i = 0; i < kLinkHops; ++i) {
        struct stat link;
        if (::lstat(hop.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
        std::string folder, name;
        SplitPath(hop, folder, name);
        struct stat holder;
        if (::stat(folder.c_str(), &holder) != 0) return false;
        const bool shared = (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
        if (shared && link.st_uid != ::geteuid() && link.st_uid != holder.st_uid) return false;
        char text[PATH_MAX];
        const ssize_t length = ::readlink(hop.c_str(), text, sizeof text - 1);
        if (length < 0) return false;
        text[length] = '\0';
        if (text[0] != '/') {
            folder.push_back('/');
            folder.append(text);
            hop.swap(folder);
        } else {
            hop.assign(text);
        }
    }
    return false;
}

std::string LeftoverPrefix(const std::string& name) {
    std::string prefix(1, '.');
    prefix.append(name, 0, kNameRoom).append(".tessella-");
    return prefix;
}

void RemoveLeftovers(const TargetPlace& place) {
    Descriptor parent(OpenFolder(place.folder));
    if (parent.get() >= 0) RemoveLeftoversIn(parent.get(), LeftoverPrefix(place.name));
}

void CompleteInterruptedSave(const std::string& path) {
    try {
        const TargetPlace place = PlaceOf(path);
        Descriptor parent(OpenFolder(place.folder));
        if (parent.get() < 0) return;
        // Most openings find nothing: only the listing is paid for then.
        RemoveLeftoversIn(parent.get(), LeftoverPrefix(place.name));
    } catch (...) {
        // Out of memory for the names: the opening goes on as it would.
    }
}

FileSet::~FileSet() {
    Abandon();
}

bool FileSet::Begin(const TargetPlace& place) {
    Abandon();
    Descriptor parent(OpenFolder(place.folder));
    if (parent.get() < 0) return false;
    const std::string prefix = LeftoverPrefix(place.name);
    RemoveLeftoversIn(parent.get(), prefix);
    // Every text the save keeps is made before its folder is, so running out
    // of memory leaves nothing behind.
    TargetPlace kept = place;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + RandomPart();
        std::string path = TargetPlace{place.folder, name}.Path();
        if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        Descriptor folder(OpenFolderAt(parent.get(), name.c_str()));
        if (folder.get() < 0) continue;  // swept away before it was opened
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a sweep removes it
        struct stat held, named;
        if (::fstat(folder.get(), &held) != 0 ||
            ::fstatat(parent.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev)
            continue;  // swept away before it was locked
        if (::mkdirat(folder.get(), kNewFolder, 0700) != 0 ||
            ::mkdirat(folder.get(), kOldFolder, 0700) != 0) {
            const int error = errno;
            RemovePrivateFolder(parent.get(), name.c_str(), folder.get());
            errno = error;
            return false;
        }
        place_ = std::move(kept);
        folder_ = std::move(path);
        name_ = std::move(name);
        lock_ = folder.release();
        return true;
    }
    errno = EEXIST;
    return false;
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

bool FileSet::StagedNames(std::vector<std::string>& names) const {
    Descriptor staged(OpenFolderAt(lock_, kNewFolder));
    if (staged.get() < 0) return false;
    const int listing = ::dup(staged.get());
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return false;
    }
    while (dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return true;
}

bool FileSet::Prepare(int target, int staged, const std::vector<std::string>& names) const {
    // Each new file takes what the one it replaces had, and reaches the disk,
    // before anything beside the target changes. A folder in the way stops
    // the commit here, before any file moved.
    for (const std::string& name : names) {
        Descriptor file(::openat(staged, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0) return false;
        struct stat there;
        if (::fstatat(target, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(there.st_mode)) {
            errno = EISDIR;
            return false;
        }
        CopyFileMetadata(TargetPlace{place_.folder, name}.Path(), file.get());
        if (!Syncs(file.get())) return false;
    }
    return true;
}

bool FileSet::Commit(const std::string& key, const std::vector<std::string>& stale) {
    if (!Active()) {
        errno = EBADF;
        return false;
    }
    Descriptor target(OpenFolder(place_.folder));
    Descriptor staged(OpenFolderAt(lock_, kNewFolder));
    if (target.get() < 0 || staged.get() < 0) return false;
    // What the set holds, the key last.
    Journal journal;
    if (!StagedNames(journal.in)) return false;
    std::erase(journal.in, key);
    journal.in.push_back(key);
    if (!Prepare(target.get(), staged.get(), journal.in)) return false;
    // The earlier files the new set does not replace.
    std::vector<std::string> gone;
    for (const std::string& name : stale)
        if (SafeName(name) &&
            std::find(journal.in.begin(), journal.in.end(), name) == journal.in.end() &&
            ExistsAt(target.get(), name.c_str()))
            gone.push_back(name);
    if (journal.in.size() == 1) return CommitLoneFile(target.get(), staged.get(), key, gone);
    // A set: the earlier key and the stale files move out first, so the
    // earlier files never open beside new ones; the journal lets the next
    // save, or the next opening, finish what a kill interrupts.
    journal.earlier = IdentityAt(target.get(), key.c_str());
    if (journal.earlier.present) journal.out.push_back(key);
    journal.out.insert(journal.out.end(), gone.begin(), gone.end());
    if (!WriteJournal(lock_, journal)) return false;
    const Outcome outcome = CarryOut(lock_, target.get(), journal);
    const int error = errno;
    if (outcome == Outcome::kFailed) {
        // Kept for the next save or opening to finish: the earlier key may
        // wait in old/. The lock goes, so the folder counts as a leftover.
        ::close(lock_);
        lock_ = -1;
        folder_.clear();
        errno = error;
        return false;
    }
    Finish(target.get());
    errno = outcome == Outcome::kDone ? 0 : (error ? error : EAGAIN);
    return outcome == Outcome::kDone;
}

bool FileSet::CommitLoneFile(int target, int staged, const std::string& key,
                             const std::vector<std::string>& gone) {
    // One file replaces the earlier one by one rename, so a reader beside
    // the save finds the earlier or the new file, never none.
    if (::renameat(staged, key.c_str(), target, key.c_str()) != 0) return false;
    Syncs(target);
    // The earlier file's side files describe a file that is gone.
    for (const std::string& name : gone) {
        struct stat info;
        if (::fstatat(target, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(info.st_mode))
            ::unlinkat(target, name.c_str(), 0);
    }
    Finish(target);
    return true;
}

void FileSet::Finish(int target) {
    RemovePrivateFolder(target, name_.c_str(), lock_);
    ::close(lock_);
    lock_ = -1;
    folder_.clear();
}

void FileSet::Abandon() {
    if (!Active()) return;
    Descriptor parent(OpenFolder(place_.folder));
    if (parent.get() >= 0) {
        // A journal written means the save had decided: finish it rather
        // than drop old/, which may hold the earlier key.
        Journal journal;
        try {
            if (ReadJournal(lock_, journal) &&
                CarryOut(lock_, parent.get(), journal) == Outcome::kFailed) {
                ::close(lock_);
                lock_ = -1;
                folder_.clear();
                return;
            }
        } catch (...) {
            ::close(lock_);
            lock_ = -1;
            folder_.clear();
            return;
        }
        RemovePrivateFolder(parent.get(), name_.c_str(), lock_);
    }
    ::close(lock_);
    lock_ = -1;
    folder_.clear();
}

}  // namespace tessella
