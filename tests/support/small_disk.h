// A disk that fills up after a few kilobytes, to make writes fail for real.
// Where the machine allows it this is a small tmpfs mounted on a fresh
// folder; otherwise the process's file-size limit is lowered, so that a
// write past the limit fails just as on a full disk.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace tessella::test {

class SmallDisk {
  public:
    // Files of up to about `bytes` fit; larger ones fail to write. Files
    // written before Fill() are not limited in the fallback.
    explicit SmallDisk(long bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    std::string File(const std::string& name) const { return folder_.File(name); }
    const std::filesystem::path& path() const { return folder_.path(); }
    // Makes the limit bite from now on (immediate for a tmpfs).
    void Fill();
    // Which form is in use, for test messages.
    bool mounted() const { return mounted_; }

  private:
    TempDir folder_;
    long bytes_;
    bool mounted_ = false;
    bool limited_ = false;
    unsigned long long savedLimit_ = 0;
};

}  // namespace tessella::test
