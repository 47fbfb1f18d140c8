/*
 * Stages an output's files through a FileSet in a private folder, then puts them in place as one
 * set. Begin resolves the path, notes whether a link or a device is there and opens the staging
 * folder, so it comes before the staged paths are used and before Commit. Commit either copies the
 * main file's bytes into a pipe or character device, or hands the set over with its key name and
 * the stale companions that may go. The free functions work from names and folder listings alone,
 * and supply candidates for that key and that stale list.
 */
#include "platform/output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace tessella {

namespace {

std::string ErrorText(int error) {
    return std::strerror(error);
}

// Compares device and inode after following links, so two spellings of a path, a symbolic link or
// a hard link all match. False when either path cannot be examined.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat one, two;
    return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &two) == 0 &&
           one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// A pipe may take only part of a block, so the pointer and count advance by what was accepted
// until nothing is left. On false, errno is what the caller reports.
bool WriteAll(int fd, const char* data, std::size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string Lowered(std::string text) {
    // tolower is undefined for negative values, hence the unsigned char parameter for bytes above
    // 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

// For dem.tif this gives dem.tif.aux.xml, dem.tif.ovr and dem.tif.msk, then dem.hdr, dem.prj,
// dem.wld and dem.aux.xml, then dem.tfw and dem.tifw. A dot in first place starts no extension for
// the stem, so .grid is its own stem.
std::vector<std::string> CompanionNames(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::vector<std::string> names = {name + ".aux.xml", name + ".ovr", name + ".msk",
                                      stem + ".hdr",     stem + ".prj", stem + ".wld",
                                      stem + ".aux.xml"};
    // The short world file: .tfw for .tif, .pgw for .png, .jgw for .jpg.
    if (extension.size() >= 2)
        names.push_back(stem + "." + extension.front() + extension.back() + "w");
    names.push_back(name + "w");
    return names;
}

static std::string StemOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Another dataset's main file under the same stem: a name of the stem that
// is neither the output, nor one of its companions, nor a side file of it,
// nor a save's leftover.
static bool StemIsShared(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& companions) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    // The dot stays in the prefix, so x.flt is compared with x.asc but not with x2.asc.
    const std::string stem = name.substr(0, dot + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return true;  // unknown: keep the shared companions
    bool shared = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string other = entry->d_name;
        if (!StartsWith(other, stem) || other == name || StartsWith(other, name + ".")) continue;
        if (std::find(companions.begin(), companions.end(), other) != companions.end()) continue;
        shared = true;
        break;
    }
    ::closedir(dir);
    return shared;
}

std::vector<std::string> OwnCompanionNames(const std::string& folder, const std::string& name) {
    std::vector<std::string> companions = CompanionNames(name);
    if (!StemIsShared(folder, name, companions)) return companions;
    std::vector<std::string> own;
    // Only names built on the full name survive: for x.flt beside x.asc, x.flt.aux.xml stays in
    // the list while x.hdr and x.prj drop out.
    for (const std::string& companion : companions)
        if (StartsWith(companion, name)) own.push_back(companion);
    return own;
}

std::string OutputKey(const std::string& name, const std::vector<std::string>& staged) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    // Only the extension is lowered: DEM.FLT counts as raw, but its header must be staged as
    // exactly DEM.hdr to become the key.
    const std::string extension = Lowered(name.substr(dot));
    const bool raw =
        extension == ".flt" || extension == ".bil" || extension == ".bip" || extension == ".bsq";
    const std::string header = name.substr(0, dot) + ".hdr";
    if (raw && std::find(staged.begin(), staged.end(), header) != staged.end()) return header;
    return name;
}

bool OutputSet::Begin(const std::string& output, std::string& error) {
    output_ = output;
    if (!LinkMayBeFollowed(output)) {
        error = output + " is a link of another user in a shared folder: not followed";
        return false;
    }
    throughLink_ = IsLink(output);
    const std::size_t slash = output.rfind('/');
    given_ = slash == std::string::npos ? output : output.substr(slash + 1);
    place_ = PlaceOf(output);
    struct stat existing;
    direct_ = ::stat(place_.Path().c_str(), &existing) == 0 &&
              (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode));
    // Only the folder of this copy changes. The name stays the same, so StagedPath still finds the
    // main file, and place_ goes on naming the device that CopyIntoDevice opens.
    TargetPlace staging = place_;
    if (direct_) {
        // Nothing can be made beside a device: the file is written in a
        // private folder of the temporary folder and copied in at the end.
        const char* temporary = std::getenv("TMPDIR");
        staging.folder = temporary && *temporary ? temporary : "/tmp";
    }
    if (!set_.Begin(staging)) {
        error = "cannot write into the folder " + staging.folder + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

std::string OutputSet::NameInSet(const std::string& name) const {
    // The full name is tried before the stem because extensions may differ: with map.png linking
    // to pic.tif, map.png.aux.xml must become pic.tif.aux.xml, where the stem rule would give
    // pic.png.aux.xml. The stem rule then turns map.wld into pic.wld.
    if (!throughLink_ || given_ == place_.name) return name;
    // Through a link, the companions are named after the file written.
    if (name.compare(0, given_.size(), given_) == 0)
        return place_.name + name.substr(given_.size());
    const std::string stem = StemOf(given_);
    if (name.compare(0, stem.size(), stem) == 0)
        return StemOf(place_.name) + name.substr(stem.size());
    return name;
}

// Lists what is really in the staging folder, in directory order. Empty when no set is active or
// the folder cannot be read.
std::vector<std::string> OutputSet::StagedNames() const {
    std::vector<std::string> names;
    if (!set_.Active()) return names;
    const std::string folder = set_.Staged("");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// Only the main file is sent; staged companions have no place beside a device. Each failure's
// errno is saved at once, since the closes below may overwrite it.
bool OutputSet::CopyIntoDevice(std::string& error) const {
    const int from = ::open(StagedPath().c_str(), O_RDONLY | O_CLOEXEC);
    // O_NOCTTY keeps a terminal given as output from becoming the controlling terminal of the
    // process.
    const int to = ::open(place_.Path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    bool ok = from >= 0 && to >= 0;
    int failure = errno;
    char block[1 << 16];
    while (ok) {
        const ssize_t n = ::read(from, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero bytes read is the end of the file and success; a negative count is a read
            // error.
            ok = n == 0;
            failure = errno;
            break;
        }
        ok = WriteAll(to, block, static_cast<std::size_t>(n));
        failure = errno;
    }
    if (from >= 0) ::close(from);
    // An error at close also fails the copy, but it does not replace an earlier failure's reason.
    if (to >= 0 && ::close(to) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) error = "cannot write " + output_ + ": " + ErrorText(failure);
    return ok;
}

bool OutputSet::Commit(const std::string& key, const std::vector<std::string>& stale,
                       const std::vector<std::string>& keep, std::string& error) {
    if (direct_) return CopyIntoDevice(error);
    // place_.name is already the link's target name, so only a key given by the caller needs
    // mapping.
    const std::string keyName = key.empty() ? place_.name : NameInSet(key);
    std::vector<std::string> removable;
    struct stat earlier;
    // Through a link the names are those of the file it names (NameInSet),
    // so the stale companions are that file's, as in a save to it directly.
    if (::lstat(place_.Path().c_str(), &earlier) == 0)
        for (const std::string& name : stale) {
            const std::string path = TargetPlace{place_.folder, name}.Path();
            bool kept = false;
            // Files to keep are matched by identity, not spelling, so an input reached through
            // another path or a link is still spared.
            for (const std::string& file : keep)
                kept = kept || SameFile(path, file);
            if (!kept) removable.push_back(name);
        }
    if (!set_.Commit(keyName, removable)) {
        error = "cannot put " + output_ + " in place: " + ErrorText(errno);
        return false;
    }
    return true;
}

}  // namespace tessella
