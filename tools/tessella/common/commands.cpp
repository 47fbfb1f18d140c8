/*
 * Keeps a table from each parsed subcommand to the function that does its work, filled by
 * SetCommandRun before parsing results are acted on by RunChosenCommand.
 */
#include "common/commands.h"

#include <cstdio>
#include <map>

namespace tessella::cli {

namespace {

std::map<const CLI::App*, std::function<int()>>& Runs() {
    // Built on first use, so it exists whenever a command registers.
    static std::map<const CLI::App*, std::function<int()>> runs;
    return runs;
}

}  // namespace

void SetCommandRun(CLI::App* command, std::function<int()> run) {
    // Registering a command again replaces its earlier function.
    Runs()[command] = std::move(run);
}

int RunChosenCommand(const CLI::App& app) {
    for (const CLI::App* command : app.get_subcommands()) {
        const auto found = Runs().find(command);
        if (found != Runs().end()) return found->second();
    }
    std::fprintf(stderr, "tessella: no command given\n");
    return 2;
}

std::string CommandLabel(const CLI::App& command) {
    return command.get_parent() ? "tessella " + command.get_name() : "tessella";
}

int UsageError(const CLI::App& command, const std::string& message) {
    const std::string label = CommandLabel(command);
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", label.c_str(),
                 message.c_str(), label.c_str());
    return 2;
}

}  // namespace tessella::cli
