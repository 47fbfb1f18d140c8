// What a host that reaches the output set through the C boundary (the
// Python binding) needs beside it: the key a set goes in with, and the
// commit of an output that must be new (a job's folder), which never
// replaces whatever appeared at the path while the job ran.
#pragma once

#include <string>
#include <vector>

#include "platform/output_set.h"

namespace tessella {

// The output's own name, as the set stages it.
std::string OutputName(const OutputSet& set);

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
