// The shared library exports exactly the functions the header declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> DeclaredExports() {
    std::ifstream header(TESSELLA_HEADER_PATH);
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    std::set<std::string> names;
    const std::regex declaration(R"((?:^|\n)TESSELLA_API[^;(]*?\b([A-Za-z_]\w*)\s*\()");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), declaration);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

std::set<std::string> DynamicSymbols() {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + TESSELLA_LIBRARY_PATH;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        if (name.empty()) continue;  // e.g. absolute version-node symbols without a name
        if (kind == "A") continue;
        names.insert(name);
    }
    pclose(pipe);
    return names;
}

}  // namespace

TEST(ExportTable, MatchesTheHeaderExactly) {
    const auto declared = DeclaredExports();
    const auto exported = DynamicSymbols();
    ASSERT_GT(declared.size(), 10u);
    for (const auto& name : declared)
        EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
    for (const auto& name : exported)
        EXPECT_TRUE(declared.count(name)) << "stray export: " << name;
}
