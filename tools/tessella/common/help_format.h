// How the program's --help and its parse errors read. CLI11's defaults show
// an option of several values by their count ("POSITION(0x)",
// "COLUMNS,ROWS x 2") where the type name already says what goes there, and
// list the arguments it did not expect last one first.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace tessella::cli {

class HelpFormatter : public CLI::Formatter {
  public:
    // A positional of several values shows its type name ("[X Y]").
    std::string make_option_usage(const CLI::Option* option) const override;
    // An option of a fixed number of values whose type name names them
    // ("--window COLUMNS,ROWS") shows no count beside it.
    std::string make_option_opts(const CLI::Option* option) const override;
};

// The arguments CLI11 did not expect, in the order they stand in argv.
std::vector<std::string> InArgumentOrder(std::vector<std::string> unexpected, int argc,
                                         const char* const* argv);

// "The following arguments were not expected: A B" (or "argument was") in
// the order of the command line.
std::string UnexpectedMessage(const CLI::App& app, int argc, const char* const* argv);

}  // namespace tessella::cli
