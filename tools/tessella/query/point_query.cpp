#include "query/point_query.h"

#include <gdal.h>

#include <cmath>
#include <cstdio>

#include "common/layer_report.h"

namespace tessella::cli {

int AnswerPointQuery(const PointQuery& query) {
    const std::string& path = query.path;
    const bool lonlat = query.lonlat;
    const double* x = &query.x;
    const double* y = &query.y;
    LayerHandle* handle = OpenDataLayer(path.c_str());
    if (!handle) {
        std::fprintf(stderr, "tessella query: cannot open %s as a raster layer\n", path.c_str());
        return 1;
    }
    double mapX = *x, mapY = *y;
    if (lonlat) {
        const std::string wkt = LayerProjection(handle);
        if (wkt.empty()) {
            std::fprintf(stderr, "tessella query: %s has no projection to convert --lonlat into\n",
                         path.c_str());
            LayerDispose(handle);
            return 1;
        }
        EstablishTransformProjection(wkt.c_str());
        if (!ReverseTransformCoords(&mapX, &mapY)) {
            std::fprintf(stderr,
                         "tessella query: cannot convert longitude %.10g, latitude %.10g into "
                         "the projection of %s\n",
                         *x, *y, path.c_str());
            LayerDispose(handle);
            return 1;
        }
    }

    double transform[6], inverse[6];
    GetLayerAffineTransform(handle, transform);
    if (!GDALInvGeoTransform(transform, inverse)) {
        std::fprintf(stderr, "tessella query: the geotransform of %s cannot be inverted\n",
                     path.c_str());
        LayerDispose(handle);
        return 1;
    }
    const double pixel = inverse[0] + mapX * inverse[1] + mapY * inverse[2];
    const double line = inverse[3] + mapX * inverse[4] + mapY * inverse[5];
    int32_t width = 0, height = 0;
    GetLayerSize(handle, &width, &height);
    std::printf("%s\n", path.c_str());
    if (lonlat) std::printf("  longitude, latitude: %.10g, %.10g\n", *x, *y);
    std::printf("  map position:  %.10g, %.10g\n", mapX, mapY);
    if (!(pixel >= 0 && pixel < width && line >= 0 && line < height)) {
        std::printf("  outside the layer (%d x %d cells)\n", width, height);
        LayerDispose(handle);
        return 1;
    }
    const int32_t column = static_cast<int32_t>(std::floor(pixel));
    const int32_t row = static_cast<int32_t>(std::floor(line));
    // Classes come from the values: the bins of a freshly opened layer are 0.
    LayerMarkClassifiedData(handle);
    const float value = LayerGetPointDataXY(handle, column, row);
    const int32_t classCode = LayerGetPointClassXY(handle, column, row);
    std::printf("  cell:          column %d, row %d\n", column, row);
    if (std::isnan(value))
        std::printf("  value:         missing\n");
    else
        std::printf("  value:         %.9g\n", value);
    std::printf("  class:         %d\n", classCode);
    LayerDispose(handle);
    return 0;
}

}  // namespace tessella::cli
