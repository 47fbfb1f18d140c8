/*
 * Keeps or drops the class descriptions of a warped raster, band by band, by whether the kernel
 * keeps class codes. Only band numbers present in both datasets are visited, so an alpha band
 * added at the end is left as it is.
 */
#include "warp/file_description.h"

#include <cpl_string.h>

#include <algorithm>

#include "warp/warp_options.h"

namespace tessella::warp {

void CarryClasses(GDALDatasetH source, GDALDatasetH warped, const std::string& kernel,
                  std::vector<std::string>* warnings) {
    const bool keeps = KernelKeepsClasses(kernel);
    const int bands = std::min(GDALGetRasterCount(source), GDALGetRasterCount(warped));
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH from = GDALGetRasterBand(source, b), to = GDALGetRasterBand(warped, b);
        char** names = GDALGetRasterCategoryNames(from);
        if (keeps) {
            if (names && *names) GDALSetRasterCategoryNames(to, names);
            continue;
        }
        // A band with neither table nor names has nothing to lose, so it gets no warning.
        if (!GDALGetRasterColorTable(from) && !(names && *names)) continue;
        if (GDALGetRasterColorTable(to)) {
            // Without its table the band cannot stay a palette band, so its interpretation changes
            // too.
            GDALSetRasterColorTable(to, nullptr);
            GDALSetRasterColorInterpretation(to, GCI_GrayIndex);
        }
        if (warnings)
            warnings->push_back("band " + std::to_string(b) +
                                ": its colour table and category names are left out: the " +
                                kernel +
                                " kernel makes values between the classes (near or mode keeps "
                                "them)");
    }
}

}  // namespace tessella::warp
