// tessella convert IN OUT [--bins] [--stream] [--classified]
#include "common/commands.h"
#include "convert/conversion.h"

namespace tessella::cli {

void AddConvertCommand(CLI::App& app) {
    auto request = std::make_shared<ConversionRequest>();
    CLI::App* command = app.add_subcommand("convert", "Convert a layer by the ending of OUT");
    command->footer(
        "OUT ending: .rlg, .tif (Float32; --bins: Byte bins; --stream: DEFLATE),\n"
        "            .asc (ASCII grid), .flt (raw float32 rows with a .hdr)");
    command->add_option("IN", request->input, "The layer to read")->required();
    command->add_option("OUT", request->output, "The file to write")->required();
    command->add_flag("--bins", request->bins, "GeoTIFF: the Byte image of the bins");
    command->add_flag("--stream", request->stream, "GeoTIFF: DEFLATE through the streaming writer");
    command->add_flag("--classified", request->classified, "Open IN as class codes");
    SetCommandRun(command, [request] { return ConvertLayer(*request, "tessella convert"); });
}

}  // namespace tessella::cli
