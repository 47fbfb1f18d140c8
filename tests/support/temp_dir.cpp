/*
 * Creates a uniquely named folder under the system's temporary path and deletes it on destruction,
 * ignoring errors.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tessella::test {

TempDir::TempDir() {
    std::string base = (std::filesystem::temp_directory_path() / "tessella-test-XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away the folder's write permission, without which its entries could
    // not be deleted.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tessella::test
