// Soak run (not a test): many openings and disposals, saves, bitmaps and
// overlay loads through the public calls, with the process's resident memory
// and open descriptors measured at the start and end of each phase. Both
// should stay flat: whatever a cycle takes it gives back. Overlays are kept
// for the life of the process by design, so that phase grows by the records
// of each overlay loaded and by nothing else.
//   soak [scale]   (scale 1: 40 000 openings, 1 000 of the others)
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "tessella.h"

namespace {

namespace fs = std::filesystem;

// Repeats open, save, paint and overlay cycles and prints how memory and descriptors moved in each
// phase. The main function first writes small fixtures into a temporary directory, then passes one
// lambda per phase to a common runner that warms up, measures, runs and measures again. One layer,
// opened before the phases, is the source for the saves and the bitmaps, so it is disposed of only
// after the last phase. The readings come from /proc, which ties the program to Linux; a resident
// size of -1 means the entry was not found.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1;  // the iterator's own
}

// The index runs on from the warm-up into the measured part, so cycles that choose their work by
// index keep their rotation. With 40000 cycles, 4000 run first and 36000 are measured; the seconds
// cover only the latter, while the printed count is the total. Below 10 cycles there is no
// warm-up.
void Phase(const char* name, int cycles, const std::function<void(int)>& cycle) {
    // A tenth of the cycles first, so one-time costs (driver registration,
    // the allocator's own pools) are not taken for growth.
    const int warm = cycles / 10;
    for (int i = 0; i < warm; ++i)
        cycle(i);
    const long rssStart = ResidentKiB();
    const int fdStart = OpenDescriptors();
    const auto start = std::chrono::steady_clock::now();
    for (int i = warm; i < cycles; ++i)
        cycle(i);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssEnd = ResidentKiB();
    const int fdEnd = OpenDescriptors();
    std::printf(
        "%-22s %7d cycles  RSS %7.1f -> %7.1f MiB (%+6.1f)  descriptors %3d -> %3d  "
        "%6.2f s\n",
        name, cycles, rssStart / 1024.0, rssEnd / 1024.0, (rssEnd - rssStart) / 1024.0, fdStart,
        fdEnd, seconds);
}

// The values 0..8 are whole, so the same float buffer is stored exactly as Float32 or, converted
// by GDAL, as Int32.
void WriteRaster(const std::string& path, GDALDataType type) {
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 64, 48, 1, type, nullptr);
    std::vector<float> values(64 * 48);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 9);
    double transform[6] = {500000, 30, 0, 4500000, 0, -30};
    GDALSetGeoTransform(dataset, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32633);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(dataset, wkt);
    // The exported text is allocated by GDAL and must be released with its own free function.
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, -9999);
    if (GDALRasterIO(band, GF_Write, 0, 0, 64, 48, values.data(), 64, 48, GDT_Float32, 0, 0) !=
        CE_None)
        std::abort();
    GDALClose(dataset);
}

// Writes 50 features, lines at even and points at odd indices. Their coordinates lie within the
// raster's extent, 500000 to 501920 by 4498560 to 4500000, so they fall inside the picture painted
// later.
void WriteOverlay(const std::string& path) {
    GDALDatasetH dataset =
        GDALCreate(GDALGetDriverByName("GPKG"), path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "sites", nullptr, wkbUnknown, nullptr);
    OGRFieldDefnH field = OGR_Fld_Create("height", OFTReal);
    OGR_L_CreateField(layer, field, TRUE);
    // The layer keeps its own copy of the definition, so this one is freed here.
    OGR_Fld_Destroy(field);
    for (int i = 0; i < 50; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        const std::string wkt =
            i % 2 ? "POINT (" + std::to_string(500000 + i * 30) + " 4499000)"
                  : "LINESTRING (500000 4500000, " + std::to_string(500000 + i * 30) + " 4499000)";
        OGRGeometryH geometry = nullptr;
        // The parser moves the pointer it is given, so it gets a separate one and the string stays
        // untouched.
        char* text = const_cast<char*>(wkt.c_str());
        OGR_G_CreateFromWkt(&text, nullptr, &geometry);
        // The feature takes ownership of the geometry, so destroying the feature frees both.
        OGR_F_SetGeometryDirectly(feature, geometry);
        OGR_F_SetFieldDouble(feature, 0, i);
        if (OGR_L_CreateFeature(layer, feature) != OGRERR_NONE) std::abort();
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
}

}  // namespace

int main(int argc, char** argv) {
    const int scale = argc > 1 ? std::atoi(argv[1]) : 1;
    GDALAllRegister();
    // Two of every six openings fail on purpose, and GDAL's messages about them would flood the
    // output.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // The process id keeps simultaneous runs out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tessella-soak-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string tif = (dir / "data.tif").string(), classes = (dir / "classes.tif").string();
    const std::string rlg = (dir / "data.rlg").string(), flt = (dir / "data.flt").string();
    // Only the path is made; no file is written there, which gives the opening phase its missing
    // file.
    const std::string missing = (dir / "missing.tif").string();
    const std::string corrupt = (dir / "corrupt.rlg").string();
    const std::string overlayPath = (dir / "sites.gpkg").string();
    WriteRaster(tif, GDT_Float32);
    WriteRaster(classes, GDT_Int32);
    WriteOverlay(overlayPath);
    LayerHandle* layer = OpenDataLayer(tif.c_str());
    if (!layer) return 1;
    // Produces the .rlg fixture, so it has to come before the phase that opens it.
    LayerSaveFast(layer, rlg.c_str());
    std::ofstream(corrupt) << "not a layer file";
    {
        // The enclosing block closes the header before anything opens the pair.
        std::ofstream header(dir / "data.hdr");
        header << "ncols 64\nnrows 48\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n"
                  "byteorder LSBFIRST\n";
        std::vector<float> cells(64 * 48, 3.0f);
        std::ofstream(flt, std::ios::binary)
            .write(reinterpret_cast<const char*>(cells.data()),
                   static_cast<std::streamsize>(cells.size() * sizeof(float)));
    }
    std::printf("soak: scale %d, fixture %s\n", scale, dir.c_str());

    Phase("open/dispose", 40000 * scale, [&](int i) {
        // Successful openings of every reader, and failing ones, in turn.
        static const std::string* const paths[] = {&tif, &rlg, &flt, &classes, &missing, &corrupt};
        // Index 3 of each six is the Int32 raster and goes through OpenClassifiedLayer; 4 and 5
        // are the failing paths. Cycle 9, for example, opens classes.tif.
        const std::string& path = *paths[i % 6];
        LayerHandle* handle =
            i % 6 == 3 ? OpenClassifiedLayer(path.c_str()) : OpenDataLayer(path.c_str());
        // Called on whatever the opening returned, failures included.
        LayerDispose(handle);
    });
    const std::string savedRlg = (dir / "saved.rlg").string();
    const std::string savedTif = (dir / "saved.tif").string();
    Phase("save", 1000 * scale, [&](int i) {
        // Odd cycles save .rlg, even ones .tif, with the last argument true for every fourth
        // cycle. The same two names are reused, so the directory does not grow with the count.
        if (i % 2)
            LayerSaveFast(layer, savedRlg.c_str());
        else
            SaveLayer(layer, savedTif.c_str(), i % 4 == 0);
    });
    // Loaded once outside the phase, so its records do not count as growth there.
    Overlay* drawn = OpenOverlay(overlayPath.c_str());
    Phase("bitmap with overlay", 1000 * scale, [&](int) {
        StartBuildClassifiedBitmap(64, 48);
        std::vector<uint8_t> bins(64);
        int32_t colours[256] = {0, 0xFF0000, 0x00FF00};
        for (int32_t r = 0; r < 48; ++r) {
            LayerGetByteRow(layer, r, bins.data());
            AddClassifiedBitmapRow(bins.data(), colours, nullptr, nullptr, nullptr);
        }
        // Belongs between the start and the completion of the picture.
        AddOverlay(drawn, 0x0000FF);
        // Same origin and cell size as the raster written by WriteRaster.
        void* bitmap = CompleteBuildBitmap(500000, 4500000, 30, -30);
        ClearOverlays();
        DisposeLayerBitmap(bitmap);
    });
    Phase("overlay load", 1000 * scale, [&](int) {
        Overlay* overlay = OpenOverlay(overlayPath.c_str());
        // The empty body is enough: the walk itself visits every point until the chain ends.
        for (OverlayPoint* point = FirstOverlayPoint(overlay, "height", nullptr); point;
             point = NextOverlayPoint(point)) {
        }
    });
    LayerDispose(layer);
    fs::remove_all(dir);
    return 0;
}
