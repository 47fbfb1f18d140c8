// tessella convert IN OUT [--bins] [--stream] [--classified] [--band N]
//                  [-b N]... [-ot TYPE] [-co NAME=VALUE]... [-of DRIVER]
//                  [-srcwin XOFF YOFF XSIZE YSIZE] [-projwin ULX ULY LRX LRY]
//                  [--unscale] [--overwrite]
#include "common/commands.h"
#include "common/layer_open.h"
#include "convert/convert_report.h"

namespace tessella::cli {

namespace {

// Binds GDAL's copy options straight to the fields of copy, so CLI11 writes into them during
// parsing, after this function has returned; the caller must keep that object alive until then.
void AddCopyOptions(CLI::App& command, CopyOptions& copy) {
    // TakeAll gathers repeated uses, while expected(1) lets each use take a single value. So "-b 3
    // -b 1 OUT" gives bands {3, 1} and leaves OUT as a positional; a greedy vector option would
    // try to read OUT as a band number.
    command.add_option("-b", copy.bands, "GDAL's copy: band N (repeat for several bands)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_size(1)
        ->expected(1);
    command.add_option("--ot", copy.outputType, "GDAL's copy: the cells' data type (-ot)");
    command.add_option("--co", copy.creationOptions, "GDAL's copy: a creation option (-co)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_size(1)
        ->expected(1);
    command.add_option("--of", copy.outputFormat, "GDAL's copy: the driver, e.g. COG (-of)");
    // Four values follow the flag and no more, so "--srcwin 0 0 256 256 OUT" still leaves OUT to
    // the positionals.
    command.add_option("--srcwin", copy.sourceWindow, "XOFF YOFF XSIZE YSIZE: a window of cells")
        ->expected(4)
        ->allow_extra_args(false);
    command.add_option("--projwin", copy.projectedWindow, "ULX ULY LRX LRY: a window in map units")
        ->expected(4)
        ->allow_extra_args(false);
    command.add_flag("--unscale", copy.unscale,
                     "GDAL's copy: physical values (raw x scale + offset), Float64 unless --ot");
}

}  // namespace

// The options keep references into the shared request, and the run callback's captured pointer
// keeps it alive after this function returns, through parsing and the run itself.
void AddConvertCommand(CLI::App& app) {
    auto request = std::make_shared<ConvertRequest>();
    CLI::App* command = app.add_subcommand("convert", "Convert a layer by the ending of OUT");
    command->footer(
        "OUT ending: .tif (GDAL's copy: types, no-data, colour table, names, scale/offset,\n"
        "            metadata and masks kept; .cog.tif or -of COG: Cloud-Optimized),\n"
        "            .rlg, .asc (ASCII grid), .flt (raw float32 rows with a .hdr);\n"
        "            --bins (Byte bins) and --stream (DEFLATE) write .tif through the engine\n"
        "-ot, -co, -of, -srcwin, -projwin and -unscale may be spelled as gdal_translate does.\n"
        "A failed conversion leaves no file behind and an earlier OUT as it was;\n"
        "OUT never replaces a file of IN, nor another dataset's companion (without --overwrite).");
    command->add_option("IN", request->input, "The layer to read")->required();
    command->add_option("OUT", request->output, "The file to write")->required();
    command->add_flag("--bins", request->bins, "GeoTIFF: the Byte image of the bins");
    command->add_flag("--stream", request->stream, "GeoTIFF: DEFLATE through the streaming writer");
    command->add_flag("--classified", request->classified, "Open IN as class codes");
    command->add_flag("--overwrite", request->overwrite,
                      "May replace a companion file (.hdr, .prj, ...) of another dataset");
    AddBandOption(*command, request->band);
    AddCopyOptions(*command, request->copy);
    // The request is read only when the command runs, after parsing has filled it.
    // ConvertAndReport takes it by value, so the progress hook is set on a copy.
    SetCommandRun(command,
                  [request] { return ConvertAndReport(*request, true, "tessella convert"); });
}

}  // namespace tessella::cli
