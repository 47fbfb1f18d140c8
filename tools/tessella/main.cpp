// tessella: a command-line host of the engine. One parser for every command;
// each command family registers its subcommand from its own folder.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/commands.h"
#include "common/help_format.h"
#include "common/progress.h"
#include "convert/gdal_copy.h"
#include "tessella.h"

namespace {

// The subcommand a failure belongs to, for the prefix of its message.
const CLI::App& ChosenOrMain(const CLI::App& app) {
    const auto chosen = app.get_subcommands();
    return chosen.empty() ? app : *chosen.back();
}

bool IsCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->get_name() == name) return true;
    return false;
}

// An answer that did not reach its reader (a full disk behind a
// redirection) is a failure, not a success.
int Delivered(const CLI::App& command, int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "%s: cannot write the output: %s\n",
                 tessella::cli::CommandLabel(command).c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit fails with a reason instead of killing
    // the program half-way through its output.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app("tessella: a raster-layer engine from the command line", "tessella");
    // Nothing escapes as an abort: a failure of any kind becomes a message
    // and an exit code.
    try {
        // Before the commands: each takes its parent's formatter.
        app.formatter(std::make_shared<tessella::cli::HelpFormatter>());
        app.set_version_flag("--version", "tessella " + std::string(GetTessellaVersion()));
        app.require_subcommand(1);
        app.fallthrough(false);
        // An option given twice keeps its last value, as the commands always did.
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        tessella::cli::AddInfoCommand(app);
        tessella::cli::AddQueryCommand(app);
        tessella::cli::AddConvertCommand(app);
        tessella::cli::AddRenderCommand(app);
        tessella::cli::AddOverlayCommand(app);
        tessella::cli::AddDemoCommand(app);
        tessella::cli::AddStatsCommand(app);
        tessella::cli::AddWarpCommand(app);
        tessella::cli::AddMosaicCommand(app);
        // -q before the command or after it.
        tessella::cli::AddQuietFlag(app);
        for (CLI::App* command : app.get_subcommands({}))
            tessella::cli::AddQuietFlag(*command);
        if (argc < 2) {
            std::fputs(app.help().c_str(), stderr);
            return 2;
        }
        tessella::cli::RespellCopyOptions(argc, argv);
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError& error) {
            if (error.get_exit_code() == 0)  // --help, --version
                return Delivered(ChosenOrMain(app), app.exit(error));
            if (argv[1][0] != '-' && !IsCommand(app, argv[1]))
                return tessella::cli::UsageError(app,
                                                 "unknown command '" + std::string(argv[1]) + "'");
            if (dynamic_cast<const CLI::ExtrasError*>(&error))
                return tessella::cli::UsageError(ChosenOrMain(app),
                                                 tessella::cli::UnexpectedMessage(app, argc, argv));
            return tessella::cli::UsageError(ChosenOrMain(app), error.what());
        }
        return Delivered(ChosenOrMain(app), tessella::cli::RunChosenCommand(app));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n",
                     tessella::cli::CommandLabel(ChosenOrMain(app)).c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", tessella::cli::CommandLabel(ChosenOrMain(app)).c_str(),
                     error.what());
    } catch (...) {
        std::fprintf(stderr, "%s: an unexpected failure\n",
                     tessella::cli::CommandLabel(ChosenOrMain(app)).c_str());
    }
    return 1;
}
