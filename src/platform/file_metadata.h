// What a replaced file keeps when a new one takes its place: its mode, its
// owner (where this process may give it), its ACL and its extended
// attributes (an ACL is the system.posix_acl_* attributes).
#pragma once

#include <sys/types.h>

#include <string>

namespace tessella {

// The process umask, read without changing it (umask(2) can only swap).
mode_t CurrentUmask();

// Gives the file open at `to` what the file at `from` has: owner, mode, then
// every extended attribute (the ACL among them) this process may set. Only
// a file of this user, or one in a folder that not everyone may write, is
// taken from (the kernel's protected_regular rule); else, and when there is
// no file at `from`, the new file gets the umask's mode. Best
// effort: an attribute the file system or the caller's rights refuse is
// left out, as a file written in place would have lost it too.
void CopyFileMetadata(const std::string& from, int to);

// The mode a new file gets from the umask (0666 under 022).
void GiveNewFileMode(int to);

}  // namespace tessella
