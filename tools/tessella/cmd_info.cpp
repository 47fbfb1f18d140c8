// tessella info PATH [--classified]
#include <cstdio>

#include "commands.h"
#include "layer_report.h"

namespace tessella::cli {

int RunInfo(const Args& args) {
    std::string path;
    bool classified = false;
    for (const std::string& arg : args) {
        if (arg == "--classified")
            classified = true;
        else if (path.empty() && (arg.empty() || arg[0] != '-'))
            path = arg;
        else {
            std::fprintf(stderr, "tessella info: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: tessella info PATH [--classified]\n");
        return 2;
    }
    LayerHandle* handle =
        classified ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str());
    if (!handle) {
        std::fprintf(stderr, "tessella info: cannot open %s as a %s layer\n", path.c_str(),
                     classified ? "classified" : "raster");
        return 1;
    }
    PrintLayerInfo(stdout, path, handle);
    LayerDispose(handle);
    return 0;
}

}  // namespace tessella::cli
