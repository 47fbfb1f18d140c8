// A save's result staged in a private folder beside its target and put in
// place as a whole. The folder (mode 0700, an unpredictable name that starts
// with the target's own name) is locked for as long as the save holds it, so
// the next save of the same target can tell a killed save's leftovers from a
// live one and remove them. A lone file replaces the earlier one by one
// rename. A result of several files (a grid with its header and projection,
// a picture with its legend and world file) is committed through a journal
// in that folder: the earlier key file and the earlier set's stale
// companions move into the folder, the new files move in, the key file last,
// so a mixed set never opens. The journal names what the target held when it
// was written; a save killed on the way is finished by the next save or
// opening of the same target only while the target still holds that.
//
// This file depends on nothing but the C library, so the program and the
// picture library use it as they are.
#pragma once

#include <string>
#include <vector>

namespace tessella {

// Where a save lands: the folder and the name of the file it replaces. A
// target that is a link is written through: the place is the file it names.
struct TargetPlace {
    std::string folder;  // never empty ("." for a bare name); no trailing slash but the root's
    std::string name;    // the last part of the path
    std::string Path() const;
};
TargetPlace PlaceOf(const std::string& path);

// Whether a link at `path` (and every link it leads through) may be
// followed: in a folder that is sticky and writable by all, only a link of
// this user or of the folder's owner is, as the kernel's protected_symlinks
// rule has it. True for a path that is no link.
bool LinkMayBeFollowed(const std::string& path);
bool IsLink(const std::string& path);

// The start of every temporary name a save of `name` uses.
std::string LeftoverPrefix(const std::string& name);

// Removes what killed saves of this target left in its folder: only entries
// of this process's user, under the target's own prefix, that no process
// holds; a journalled set is completed first. Best effort: never fails.
void RemoveLeftovers(const TargetPlace& place);

// What an opening does first: finishes a killed save of the file at `path`
// that its journal says can still be finished, so the set opens whole. Costs
// one listing of the folder when there is nothing to do; never fails.
void CompleteInterruptedSave(const std::string& path);

class FileSet {
  public:
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    // Removes the folder and everything in it unless the set was committed.
    ~FileSet();

    // Removes leftovers of killed saves of the target, then makes the private
    // folder beside it. False with errno set when the folder cannot be made.
    bool Begin(const TargetPlace& place);
    bool Active() const { return !folder_.empty(); }
    // A path inside the private folder.
    std::string Staged(const std::string& name) const;
    const std::string& Folder() const { return folder_; }

    // Creates name in the folder (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and
    // returns its descriptor, or -1 with errno set.
    int CreateFile(const std::string& name) const;

    // Puts every file of the folder in place beside the target, `key` last;
    // the names in `stale` that the set lacks are removed beside the target
    // (after the key, for a lone file). Each new file first gets the mode,
    // owner, ACL and extended attributes of the file it replaces (else the
    // usual mode of a new file) and is synced. False with errno set, the
    // earlier files in place, when a step fails; once the key file is in
    // place it is true.
    bool Commit(const std::string& key, const std::vector<std::string>& stale);
    // Drops the folder and all in it; the earlier files are untouched.
    void Abandon();

  private:
    bool StagedNames(std::vector<std::string>& names) const;
    bool Prepare(int target, int staged, const std::vector<std::string>& names) const;
    bool CommitLoneFile(int target, int staged, const std::string& key,
                        const std::vector<std::string>& gone);
    void Finish(int target);
    TargetPlace place_;
    std::string folder_;
    std::string name_;  // the folder's own name
    int lock_ = -1;     // the folder, open and locked while the save holds it
};

}  // namespace tessella
