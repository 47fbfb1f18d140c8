// tessella convert IN OUT [--bins] [--stream] [--classified]
#include <cstdio>

#include "commands.h"
#include "conversion.h"

namespace tessella::cli {

namespace {

// Turns the command line into a ConversionRequest and passes it to ConvertLayer, whose result
// becomes the exit code. Flags may stand before, between or after the two paths, of which the
// first is the input. Wrong usage returns 2 before any conversion starts.
int Usage() {
    std::fprintf(stderr,
                 "usage: tessella convert IN OUT [--bins] [--stream] [--classified]\n"
                 "  OUT ending: .rlg, .tif (Float32; --bins: Byte bins; --stream: DEFLATE),\n"
                 "              .asc (ASCII grid), .flt (raw float32 rows with a .hdr)\n"
                 "  --classified opens IN as class codes\n");
    return 2;
}

}  // namespace

int RunConvert(const Args& args) {
    ConversionRequest request;
    int paths = 0;
    // A third path, an empty argument or an unknown option matches no branch and ends in the
    // error.
    for (const std::string& arg : args) {
        if (arg == "--bins")
            request.bins = true;
        else if (arg == "--stream")
            request.stream = true;
        else if (arg == "--classified")
            request.classified = true;
        else if (!arg.empty() && arg[0] != '-' && paths < 2)
            (paths++ == 0 ? request.input : request.output) = arg;
        else {
            std::fprintf(stderr, "tessella convert: unexpected argument '%s'\n", arg.c_str());
            return Usage();
        }
    }
    if (paths != 2) return Usage();
    return ConvertLayer(request, "tessella convert");
}

}  // namespace tessella::cli
