// What a host that reaches the output set through the C boundary (the
// Python binding) needs beside it: the key a set goes in with, and the
// commit of an output that must be new (a job's folder), which never
// replaces whatever appeared at the path while the job ran.
#pragma once

#include <string>
#include <vector>

#include "platform/output_set.h"

namespace tessella {

// The file of `staged` that goes in last: a raw grid opens through its
// header, so with a header in the set the header is the key (the earlier
// cells never open under a new header, nor new cells under the earlier
// one); else the output's own name.
std::string OutputKey(const std::string& name, const std::vector<std::string>& staged);

// The output's own name, as the set stages it.
std::string OutputName(const OutputSet& set);

// The companions a writer may add beside `name` in `folder` that belong to
// that output alone: while another dataset shares the stem (x.flt beside
// x.asc), the stem's header, projection and world file are its too and
// are never stale.
std::vector<std::string> OwnCompanionNames(const std::string& folder, const std::string& name);

// Commits the set with `key` last (the rule above when empty); of `stale`
// (the output's own companions when null), the names the set lacks go with
// the earlier set. False with the reason in error.
bool CommitOutput(OutputSet& set, const std::string& key, const std::vector<std::string>* stale,
                  std::string& error);

// Puts the set's one staged entry (a file or a folder named as the output)
// at the output only while nothing is there: an entry that appeared there
// meanwhile, an empty folder included, is never replaced. False with the
// reason in error, the staged entry kept for the set to remove; once the
// entry is in place it is true.
bool CommitAsNew(const OutputSet& set, std::string& error);

}  // namespace tessella
