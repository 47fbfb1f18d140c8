/*
 * Runs a program by fork and exec with its standard streams bound to files in a temporary folder,
 * so a child writing much to both outputs cannot block on an unread pipe while the parent waits.
 */
#include "support/run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace tessella::test {

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return RunProgram(program, args, "");
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    TempDir capture;
    const std::string outPath = capture.File("out"), errPath = capture.File("err");
    const std::string inPath = capture.File("in");
    std::ofstream(inPath, std::ios::binary) << input;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Output still buffered here would be copied into the child, and its freopen calls would write
    // it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // A failure in the child ends in _exit, so the parent's exit handlers do not run twice;
        // the caller sees 127.
        if (!std::freopen(inPath.c_str(), "r", stdin) ||
            !std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramResult result;
    int status = 0;
    // A failed fork or a child ended by a signal leaves exitCode at -1.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

}  // namespace tessella::test
