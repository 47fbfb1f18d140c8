// tessella overlay VECTOR [--value FIELD --name FIELD]: the points and paths
// of a vector overlay as the engine reads them.
#include <cstdio>
#include <string>

#include "common/commands.h"
#include "tessella.h"

namespace tessella::cli {

namespace {

struct OverlayOptions {
    std::string path;
    std::string valueField;
    std::string nameField;
};

int RunOverlay(const OverlayOptions& options) {
    const std::string& path = options.path;
    const std::string& valueField = options.valueField;
    const std::string& nameField = options.nameField;
    Overlay* overlay = OpenOverlay(path.c_str());
    if (!overlay) {
        std::fprintf(stderr, "tessella overlay: cannot open %s as a vector dataset\n",
                     path.c_str());
        return 1;
    }
    // The first read decides the fields for good.
    OverlayPoint* first =
        FirstOverlayPoint(overlay, valueField.empty() ? nullptr : valueField.c_str(),
                          nameField.empty() ? nullptr : nameField.c_str());
    int points = 0;
    for (OverlayPoint* p = first; p; p = NextOverlayPoint(p))
        ++points;
    std::printf("%s\npoints: %d\n", path.c_str(), points);
    for (OverlayPoint* p = first; p; p = NextOverlayPoint(p)) {
        std::string name(static_cast<std::size_t>(GetOverlayPointNameLength(p)), '\0');
        GetOverlayPointName(p, name.data());
        name.resize(name.size() - 1);
        std::printf("  x %.10g  y %.10g  value %.10g", GetOverlayPointX(p), GetOverlayPointY(p),
                    GetOverlayPointData(p));
        if (!nameField.empty()) std::printf("  name \"%s\"", name.c_str());
        std::printf("\n");
    }
    int paths = 0;
    for (OverlayPath* p = FirstOverlayPath(overlay); p; p = NextOverlayPath(p))
        ++paths;
    std::printf("paths: %d\n", paths);
    int index = 0;
    for (OverlayPath* p = FirstOverlayPath(overlay); p; p = NextOverlayPath(p), ++index) {
        const int32_t count = GetOverlayPathCount(p);
        std::printf("  path %d: %d vertices", index, count);
        if (count > 0)
            std::printf(", from %.10g %.10g to %.10g %.10g", GetOverlayPathPointX(p, 0),
                        GetOverlayPathPointY(p, 0), GetOverlayPathPointX(p, count - 1),
                        GetOverlayPathPointY(p, count - 1));
        std::printf("\n");
    }
    return 0;
}

}  // namespace

void AddOverlayCommand(CLI::App& app) {
    auto options = std::make_shared<OverlayOptions>();
    CLI::App* command = app.add_subcommand("overlay", "The points and paths of a vector overlay");
    command->add_option("VECTOR", options->path, "The vector dataset to read")->required();
    command->add_option("--value", options->valueField, "The field giving each point's value")
        ->type_name("FIELD");
    command->add_option("--name", options->nameField, "The field giving each point's name")
        ->type_name("FIELD");
    SetCommandRun(command, [options] { return RunOverlay(*options); });
}

}  // namespace tessella::cli
