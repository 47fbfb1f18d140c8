// tessella overlay VECTOR [--value FIELD --name FIELD]: the points and paths
// of a vector overlay as the engine reads them.
#include <cstdio>
#include <string>

#include "commands.h"
#include "tessella.h"

namespace tessella::cli {

// Returns 2 when the arguments make no sense, 1 when the dataset cannot be opened and 0 once the
// whole listing is printed.
int RunOverlay(const Args& args) {
    std::string path, valueField, nameField;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A field flag that comes last has no value to take, so it misses this branch, is refused
        // as a path for its leading '-', and ends as an unexpected argument.
        if ((arg == "--value" || arg == "--name") && i + 1 < args.size()) {
            (arg == "--value" ? valueField : nameField) = args[++i];
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            std::fprintf(stderr, "tessella overlay: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: tessella overlay VECTOR [--value FIELD --name FIELD]\n");
        return 2;
    }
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
    // The total is printed ahead of the list, so the chain is walked twice. Both walks start from
    // the saved first point, which keeps the fields given to the first read.
    for (OverlayPoint* p = first; p; p = NextOverlayPoint(p))
        ++points;
    std::printf("%s\npoints: %d\n", path.c_str(), points);
    for (OverlayPoint* p = first; p; p = NextOverlayPoint(p)) {
        // The length counts the closing zero: for "abc" it is 4, the call fills four bytes and the
        // resize below drops the last, leaving three.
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
        // An empty path is listed with 0 vertices and no end points, because the last index, count
        // - 1, would be -1.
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

}  // namespace tessella::cli
