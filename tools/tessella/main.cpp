// tessella: a command-line host of the engine.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const tessella::cli::Args&);
};

const Command kCommands[] = {
    {"info", "info PATH [--classified] [--categories] [--mask MASKPATH=VALUE]",
     tessella::cli::RunInfo},
    {"demo", "demo [DIR]", tessella::cli::RunDemo},
    // Analysis commands.
    {"query", "query PATH X Y [--lonlat]", tessella::cli::RunQuery},
    // Conversion commands.
    {"convert", "convert IN OUT [--bins] [--stream] [--classified]", tessella::cli::RunConvert},
    // Display commands.
    {"render",
     "render PATH -o OUT.png [--width W] [--classes] [--colours FILE] [--mask MASKPATH=VALUE]\n"
     "                  [--highlight V1,V2,...] [--overlay VECTOR[=#RRGGBB]]...",
     tessella::cli::RunRender},
    {"overlay", "overlay VECTOR [--value FIELD --name FIELD]", tessella::cli::RunOverlay},
};

int Usage(std::FILE* out) {
    std::fprintf(out, "usage: tessella COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& command : kCommands)
        std::fprintf(out, "  tessella %s\n", command.usage);
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    if (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) return Usage(stdout);
    for (const Command& command : kCommands) {
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(tessella::cli::Args(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "tessella: unknown command '%s'\n", argv[1]);
    return Usage(stderr);
}
