// A writer adds companions beside its main file (a .hdr, .prj, .aux.xml,
// .msk, world file). A companion that already exists while the main file
// does not belongs to another dataset (x.hdr of an ENVI x.envi beside a new
// x.flt): replacing it would break that dataset, so the conversion is
// refused unless --overwrite says so.
#pragma once

#include <string>
#include <vector>

namespace tessella::cli {

// stagedMain: the written main file in its private folder, beside the
// companions written with it; output: where the main file goes. The
// existing files beside output that the companions would replace while
// output itself does not exist.
std::vector<std::string> ForeignCompanions(const std::string& stagedMain,
                                           const std::string& output);

// The side files GDAL would take as OUT's own (OUT.aux.xml, OUT.msk) that
// exist beside output but are not among the staged files: the earlier OUT's,
// which would describe the new one wrongly, or, while output does not exist,
// another dataset's.
std::vector<std::string> StaleSideFiles(const std::string& stagedMain, const std::string& output);

}  // namespace tessella::cli
