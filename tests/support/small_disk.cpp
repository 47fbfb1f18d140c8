/*
 * Limits space by a tmpfs mount, or else by the process's soft file-size limit, which the
 * destructor puts back.
 */
#include "support/small_disk.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

namespace tessella::test {

SmallDisk::SmallDisk(long bytes) : bytes_(bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tessella-test", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

void SmallDisk::Fill() {
    // A second call must not overwrite savedLimit_ with the lowered limit.
    if (mounted_ || limited_) return;
    // A write past the limit then fails with EFBIG instead of raising SIGXFSZ.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(bytes_);
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

SmallDisk::~SmallDisk() {
    if (limited_) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Runs before folder_ is destroyed, so the folder is no longer a mount point when it is
    // removed; MNT_DETACH works even with files still open.
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

}  // namespace tessella::test
