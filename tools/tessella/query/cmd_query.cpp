// tessella query PATH X Y [--lonlat]
#include "common/analysis_report.h"
#include "common/commands.h"
#include "query/point_query.h"

namespace tessella::cli {

namespace {

struct QueryOptions {
    std::string path;
    std::vector<std::string> position;
    bool lonlat = false;
};

int RunQuery(const CLI::App& command, const QueryOptions& options) {
    if (options.position.size() != 2) return UsageError(command, "wants PATH X Y");
    const auto x = ParseNumber(options.position[0]);
    const auto y = ParseNumber(options.position[1]);
    if (!x || !y) return UsageError(command, "X and Y must be numbers");
    return AnswerPointQuery({options.path, *x, *y, options.lonlat});
}

}  // namespace

void AddQueryCommand(CLI::App& app) {
    auto options = std::make_shared<QueryOptions>();
    CLI::App* command = app.add_subcommand("query", "The value and class at a map position");
    command->add_option("PATH", options->path, "The raster to read")->required();
    command
        ->add_option("POSITION", options->position,
                     "X Y: the map position (or longitude, latitude)")
        ->expected(0, 2)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_flag("--lonlat", options->lonlat, "X and Y are longitude and latitude in degrees");
    SetCommandRun(command, [command, options] { return RunQuery(*command, *options); });
}

}  // namespace tessella::cli
