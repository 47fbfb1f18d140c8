/* Compiled as C: the public headers must stay valid C99. */
#include "tessella.h"
#include "tessella_convert.h"
#include "tessella_jobs.h"
#include "tessella_maps.h"
#include "tessella_warp.h"

/* Each assignment to a typed function pointer makes the C compiler check that header's declaration
   against the signature written here, and comparing open with OpenClassifiedLayer holds both
   openers to one type. The sizeof operands need complete structs. The returned sum just keeps the
   locals used. */
int tessella_header_check(void) {
    LayerHandle handle;
    handle.layer = 0;
    LayerHandle* (*open)(const char*) = OpenDataLayer;
    TessellaMap* (*create)(void) = TessellaMapCreate;
    CellReader* (*cells)(const char*, int32_t) = OpenCellReader;
    TessellaWarpOptions* (*options)(const char* const*) = TessellaWarpOptionsNew;
    TessellaConvertOptions* (*convert)(const char* const*) = TessellaConvertOptionsNew;
    StatisticsJob* (*plan)(const StatisticsRequest*) = PlanStatisticsJob;
    WindowFigures figures;
    figures.count = 0;
    return (int)sizeof handle + (open == OpenClassifiedLayer) + (create == 0) + (cells == 0) +
           (options == 0) + TessellaCellIsValid(TESSELLA_MISSING_VALUE, 0.0f) + (int)sizeof figures +
           (plan == 0) + (convert == 0);
}
