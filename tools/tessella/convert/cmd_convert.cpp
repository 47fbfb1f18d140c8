// tessella convert IN OUT [--bins] [--stream] [--classified] [--band N]
#include "common/commands.h"
#include "common/layer_open.h"
#include "convert/safe_conversion.h"

namespace tessella::cli {

void AddConvertCommand(CLI::App& app) {
    auto request = std::make_shared<ConversionRequest>();
    auto band = std::make_shared<int>(0);
    CLI::App* command = app.add_subcommand("convert", "Convert a layer by the ending of OUT");
    command->footer(
        "OUT ending: .rlg, .tif (Float32; --bins: Byte bins; --stream: DEFLATE),\n"
        "            .asc (ASCII grid), .flt (raw float32 rows with a .hdr)\n"
        "A failed conversion leaves no file behind and an earlier OUT as it was;\n"
        "OUT never replaces a file of IN.");
    command->add_option("IN", request->input, "The layer to read")->required();
    command->add_option("OUT", request->output, "The file to write")->required();
    command->add_flag("--bins", request->bins, "GeoTIFF: the Byte image of the bins");
    command->add_flag("--stream", request->stream, "GeoTIFF: DEFLATE through the streaming writer");
    command->add_flag("--classified", request->classified, "Open IN as class codes");
    AddBandOption(*command, *band);
    SetCommandRun(command,
                  [request, band] { return ConvertSafely(*request, *band, "tessella convert"); });
}

}  // namespace tessella::cli
