// Runs a program without a shell and collects its exit code and output.
#pragma once

#include <string>
#include <vector>

namespace tessella::test {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// The same with `input` as the program's stdin.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input);

}  // namespace tessella::test
