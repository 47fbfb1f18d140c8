#include "convert/safe_conversion.h"

#include <cstdio>
#include <filesystem>

#include "common/layer_open.h"
#include "convert/staged_output.h"

namespace tessella::cli {

int ConvertSafely(ConversionRequest request, int band, const char* who) {
    if (const std::string problem = ProblemOfRequest(request); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
        return 2;
    }
    BandSource source;
    if (const int status = PrepareSource(who, request.input, band, source)) return status;
    std::vector<std::string> inputFiles = source.Facts().files;
    inputFiles.push_back(request.input);
    for (const std::string& file : inputFiles)
        if (SameFile(request.output, file)) {
            std::fprintf(stderr,
                         "%s: %s is a file of the input %s; a conversion never "
                         "replaces its input\n",
                         who, request.output.c_str(), request.input.c_str());
            return 2;
        }

    std::error_code ignored;
    if (std::filesystem::is_directory(request.output, ignored)) {
        std::fprintf(stderr, "%s: cannot write %s: it is a folder\n", who, request.output.c_str());
        return 1;
    }
    StagedOutput staged;
    std::string error;
    if (!staged.Begin(request.output, error)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", who, request.output.c_str(),
                     error.c_str());
        return 1;
    }
    const std::string output = request.output;
    request.cells = static_cast<long long>(source.Facts().width) * source.Facts().height;
    request.inputName = request.input;
    request.input = source.EnginePath();
    request.outputName = output;
    request.output = staged.StagedPath();
    if (const int status = ConvertLayer(request, who)) return status;

    // A companion the writer adds (a .prj, a .hdr) may share its name with
    // one of the input's.
    const std::vector<std::string> clashes = staged.Clashes(inputFiles);
    if (!clashes.empty()) {
        std::fprintf(stderr,
                     "%s: writing %s would replace %s, a file of the input; nothing was "
                     "written\n",
                     who, output.c_str(), clashes.front().c_str());
        return 2;
    }
    if (!staged.Commit(error)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", who, output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tessella::cli
