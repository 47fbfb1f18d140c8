// The subcommands of the tessella program. Each command family lives in a
// folder of its own and registers its subcommand on the one parser main.cpp
// builds; the shared pieces live in common/.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace tessella::cli {

void AddInfoCommand(CLI::App& app);
void AddQueryCommand(CLI::App& app);
void AddConvertCommand(CLI::App& app);
void AddRenderCommand(CLI::App& app);
void AddOverlayCommand(CLI::App& app);
void AddDemoCommand(CLI::App& app);
void AddStatsCommand(CLI::App& app);
void AddWarpCommand(CLI::App& app);
void AddMosaicCommand(CLI::App& app);

// Ties a subcommand to the work it does once its arguments have parsed; the
// work returns the exit code (0 done, 1 failed, 2 a request that makes no
// sense).
void SetCommandRun(CLI::App* command, std::function<int()> run);
// Runs the subcommand chosen on the parsed command line.
int RunChosenCommand(const CLI::App& app);

// "tessella NAME" of a subcommand, the prefix of its messages.
std::string CommandLabel(const CLI::App& command);
// A request that makes no sense: the message, a pointer to --help, exit 2.
int UsageError(const CLI::App& command, const std::string& message);

}  // namespace tessella::cli
