// Each shared library exports exactly the functions its header declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Finds names by pattern, not by parsing C. The macro must begin a line, which passes over its own
// #define, and the skipped text may hold neither ";" nor "(", so a match cannot run on into the
// next declaration. From "MACRO int Foo(void);" it captures Foo, the word right before the
// parenthesis. An unreadable header gives an empty set.
std::set<std::string> DeclaredExports(const char* headerPath, const std::string& macro) {
    std::ifstream header(headerPath);
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    std::set<std::string> names;
    const std::regex declaration("(?:^|\n)" + macro + R"([^;(]*?\b([A-Za-z_]\w*)\s*\()");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// Lists the library's defined dynamic symbols with nm, whose lines read address, kind, name. If nm
// cannot run, the set stays empty and the comparison reports each declared name as not exported.
std::set<std::string> DynamicSymbols(const char* libraryPath) {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + libraryPath;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (name.empty()) continue;  // e.g. absolute version-node symbols without a name
        // Absolute symbols, such as named version nodes, are not functions and have no declaration
        // to match.
        if (kind == "A") continue;
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

}  // namespace

// Compares in both directions with EXPECT, so one run lists all the missing and stray names
// together.
void ExpectExportsMatch(const std::set<std::string>& declared,
                        const std::set<std::string>& exported) {
    for (const auto& name : declared)
        EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
    for (const auto& name : exported)
        EXPECT_TRUE(declared.count(name)) << "stray export: " << name;
}

TEST(ExportTable, MatchesTheHeaderExactly) {
    const auto declared = DeclaredExports(TESSELLA_HEADER_PATH, "TESSELLA_API");
    // Guards the pattern itself: if it matched nothing, a library without exports would pass as
    // equal to an empty set.
    ASSERT_GT(declared.size(), 10u);
    ExpectExportsMatch(declared, DynamicSymbols(TESSELLA_LIBRARY_PATH));
}

// Each library has its own macro, so a function declared with another library's macro counts as a
// stray export here.
TEST(ExportTable, PictureLibraryMatchesItsHeaderExactly) {
    const auto declared = DeclaredExports(TESSELLA_MAPS_HEADER_PATH, "TESSELLA_MAPS_API");
    ASSERT_GE(declared.size(), 5u);
    ExpectExportsMatch(declared, DynamicSymbols(TESSELLA_MAPS_LIBRARY_PATH));
}

TEST(ExportTable, WarpLibraryMatchesItsHeaderExactly) {
    const auto declared = DeclaredExports(TESSELLA_WARP_HEADER_PATH, "TESSELLA_WARP_API");
    ASSERT_GE(declared.size(), 5u);
    ExpectExportsMatch(declared, DynamicSymbols(TESSELLA_WARP_LIBRARY_PATH));
}

TEST(ExportTable, ConvertLibraryMatchesItsHeaderExactly) {
    const auto declared = DeclaredExports(TESSELLA_CONVERT_HEADER_PATH, "TESSELLA_CONVERT_API");
    ASSERT_GE(declared.size(), 8u);
    ExpectExportsMatch(declared, DynamicSymbols(TESSELLA_CONVERT_LIBRARY_PATH));
}

TEST(ExportTable, JobsLibraryMatchesItsHeaderExactly) {
    const auto declared = DeclaredExports(TESSELLA_JOBS_HEADER_PATH, "TESSELLA_JOBS_API");
    ASSERT_GE(declared.size(), 10u);
    ExpectExportsMatch(declared, DynamicSymbols(TESSELLA_JOBS_LIBRARY_PATH));
}
