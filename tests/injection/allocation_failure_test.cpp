// Allocation failure, everywhere: for each operation, the Nth allocation
// (the engine's heap blocks and buffers, and every operator new of the
// process, GDAL's included) fails, for N = 1, 2, ... until the operation no
// longer reaches an Nth allocation. The cases run in child processes, a batch
// of consecutive N each (forking per case would cost most of the time), and a
// crash only ends its batch: the next child goes on after it. Every case must
// end in the operation's own
// failure value with a reason, or in success; never a crash, never an engine
// heap or bitmap left behind, and under the sanitizer no leak from the engine.
// A crash whose innermost frames lie inside GDAL (or a library under it) is
// GDAL's: it is counted and reported, not failed.
#include <cpl_conv.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/allocation_fault.h"
#include "platform/bitmap.h"
#include "platform/private_heap.h"
#include "support/fixtures.h"
#include "support/float_grid_files.h"
#include "support/temp_dir.h"
#include "support/vector_fixtures.h"
#include "tessella.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSELLA_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSELLA_LEAK_CHECK 1
#endif
#if defined(TESSELLA_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace tessella::test {

// Blocks that operator new handed out and no delete has taken back yet.
int64_t LiveNewBlocks();

namespace {

// What a child reports through its exit status.
enum Outcome : int {
    kFailedWithReason = 70,
    kSucceeded = 71,
    kNotReached = 72,  // the operation made fewer than N allocations
    kPoisoned = 76,    // failed without the fault: an earlier case broke the process
    kTestCodeThrew = 77,
    kEngineLeftovers = 73,
    kLeak = 74,
    kSilentFailure = 75,
    kFolderLeft = 78,
    kEngineKept = 79,  // memory the engine still held after the operation
    kGdalTerminate = 80,
    kGdalCrash = 81,
    kEngineCrash = 82,
};

// ---- Telling whose crash it is ----------------------------------------------

bool IsOwnCode(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return true;
    static char self[4096];
    static const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 && std::strncmp(info.dli_fname, self, static_cast<std::size_t>(length)) == 0;
}

bool IsRuntime(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    for (const char* runtime : {"libc.so", "libstdc++", "libgcc_s", "libm.so", "ld-linux"})
        if (std::strstr(info.dli_fname, runtime)) return true;
    return false;
}

// The allocator's and the sanitizer's own entry points: a fault inside them
// belongs to whoever called them.
bool IsAllocatorFrame(const char* name) {
    for (const char* prefix :
         {"__interceptor_", "__asan", "__sanitizer", "__lsan", "__ubsan", "_Znw", "_Zna", "_Zdl",
          "_Zda", "backtrace", "malloc", "free", "calloc", "realloc"})
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// Whose code faulted: past this handler and the signal trampoline, the first
// frame that belongs to someone. A library's frame (GDAL, PROJ, ...) makes
// the crash GDAL's; a named frame of this program (an engine export, the
// test; the program is linked with its symbols exported) that is not the
// allocator's makes it the engine's. Unnamed frames of this program (the
// sanitizer runtime, the engine's internal functions) decide nothing.
bool FaultIsForeign() {
    void* frames[128];
    const int count = backtrace(frames, 128);
    int i = 0;
    while (i < count && !IsRuntime(frames[i]))
        ++i;
    for (; i < count; ++i) {
        if (IsRuntime(frames[i])) continue;
        if (!IsOwnCode(frames[i])) return true;
        Dl_info info;
        if (dladdr(frames[i], &info) && info.dli_sname && !IsAllocatorFrame(info.dli_sname))
            return false;
    }
    return false;
}

// A terminate comes from an exception meeting a noexcept boundary: the engine
// catches everything, so when a frame of GDAL's stands between the throw and
// the boundary, GDAL could not survive the failure.
bool AnyFrameIsForeign() {
    void* frames[128];
    const int count = backtrace(frames, 128);
    for (int i = 1; i < count; ++i)
        if (!IsRuntime(frames[i]) && !IsOwnCode(frames[i])) return true;
    return false;
}

// The pipe through which a child reports one byte per case.
int gReport = -1;

[[noreturn]] void EndChild(Outcome outcome) {
    const auto byte = static_cast<uint8_t>(outcome);
    [[maybe_unused]] const ssize_t written = write(gReport, &byte, 1);
    _exit(0);
}

void OnTerminate() {
    if (std::getenv("TESSELLA_INJECTION_TRACE")) {
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    }
    EndChild(AnyFrameIsForeign() ? kGdalTerminate : kEngineCrash);
}

void OnSignal(int) {
    const Outcome outcome = FaultIsForeign() ? kGdalCrash : kEngineCrash;
    // TESSELLA_INJECTION_TRACE=1 shows where GDAL's own crashes happen too.
    if (outcome == kEngineCrash || std::getenv("TESSELLA_INJECTION_TRACE")) {
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    }
    EndChild(outcome);
}

// ---- The operations --------------------------------------------------------

struct Files {
    TempDir dir;
    std::string geoTiff, classes, layerFile, floatGrid, overlay;
    std::string fileMasked;  // a GeoTIFF with a mask band of its own
    std::vector<float> row = std::vector<float>(16, 1.5f);
    std::vector<int32_t> intRow = std::vector<int32_t>(16, 3);
    std::vector<uint8_t> maskBytes = std::vector<uint8_t>(16 * 12, 1);
    // Every text an operation needs, made before any allocation can fail, so
    // that only the engine's (and GDAL's) allocations are the ones failing.
    std::string utm32 = UtmWkt(32), utm33 = UtmWkt(33);
    std::string outLayerFile, outFloat, outBins, streams[3];
    LayerHandle* saved = nullptr;  // a layer with values and bins for the saves
};

// An internal mask band marking every third cell invalid.
void AddPerDatasetMask(const std::string& path, int width, int height) {
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_Update);
    CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES");
    std::vector<uint8_t> mask(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < mask.size(); ++i)
        mask[i] = i % 3 == 0 ? 0 : 255;
    const bool ok =
        dataset && GDALCreateDatasetMaskBand(dataset, GMF_PER_DATASET) == CE_None &&
        GDALRasterIO(GDALGetMaskBand(GDALGetRasterBand(dataset, 1)), GF_Write, 0, 0, width, height,
                     mask.data(), width, height, GDT_Byte, 0, 0) == CE_None;
    CPLSetThreadLocalConfigOption("GDAL_TIFF_INTERNAL_MASK", nullptr);
    if (dataset) GDALClose(dataset);
    if (!ok) throw std::runtime_error("cannot add a mask to " + path);
}

Files& Fixture() {
    static Files* files = [] {
        auto* f = new Files();
        RasterFixture raster;
        raster.width = 16;
        raster.height = 12;
        for (int i = 0; i < 16 * 12; ++i)
            raster.values.push_back(i % 7 == 0 ? -9999 : i % 5);
        raster.noData = -9999;
        raster.geoTransform = std::vector<double>{500000, 30, 0, 4500000, 0, -30};
        raster.projectionWkt = UtmWkt(33);
        f->geoTiff = WriteRaster(f->dir.File("data.tif"), raster);
        raster.type = GDT_Int32;
        f->classes = WriteRaster(f->dir.File("classes.tif"), raster);
        f->fileMasked = WriteRaster(f->dir.File("file_masked.tif"), raster);
        AddPerDatasetMask(f->fileMasked, 16, 12);
        f->saved = OpenDataLayer(f->geoTiff.c_str());
        f->layerFile = f->dir.File("data.rlg");
        f->outLayerFile = f->dir.File("out.rlg");
        f->outFloat = f->dir.File("out.tif");
        f->outBins = f->dir.File("bins.tif");
        for (int kind = 0; kind < 3; ++kind)
            f->streams[kind] = f->dir.File("stream" + std::to_string(kind));
        LayerSaveFast(f->saved, f->layerFile.c_str());
        std::string header =
            "ncols 16\nnrows 12\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
            "NODATA_value -9999\nbyteorder LSBFIRST\n";
        f->floatGrid = WriteFloatGrid(f->dir.path().string(), "grid", header,
                                      FloatCells(std::vector<float>(16 * 12, 2.0f)));
        f->overlay = WriteVector(f->dir.File("sites.gpkg"), "GPKG",
                                 {{"sites",
                                   {"height"},
                                   {"label"},
                                   {{"POINT (500100 4499900)", {"10", "a"}},
                                    {"LINESTRING (500000 4500000, 500400 4499700)", {}},
                                    {"POLYGON ((500010 4499990, 500300 4499990, 500300 4499800, "
                                     "500010 4499990))",
                                     {}}}}});
        return f;
    }();
    return *files;
}

bool Succeeded() {
    return GetLastFailure()[0] == '\0';
}

// Opens, reads a row and disposes; the answer is whether it opened.
bool OpenAndDispose(LayerHandle* handle) {
    if (!handle) return false;
    float row[16];
    LayerGetFloatRow(handle, 0, row);
    LayerDispose(handle);
    return true;
}

bool Build(bool full) {
    LayerHandle* handle = LayerCreateCombination();
    if (!handle) return false;
    const double transform[6] = {0, 1, 0, 16, 0, -1};
    if (full)
        LayerStartBuild(handle, Fixture().utm33.c_str(), transform, 16, 12);
    else
        LayerRecreateBin(handle, "", transform, 16, 12);
    bool ok = Succeeded();
    if (ok && full) {
        for (int32_t r = 0; r < 12; ++r)
            LayerSetRow(handle, r, Fixture().row.data());
        LayerCompleteAndNormalize(handle, 1);
        ok = Succeeded();
    }
    LayerDispose(handle);
    return ok;
}

bool BitmapWithOverlay() {
    Overlay* overlay = OpenOverlay(Fixture().overlay.c_str());
    if (!overlay) return false;
    StartBuildClassifiedBitmap(16, 12);
    if (!Succeeded()) return false;
    const int32_t colours[256] = {0, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    uint8_t bins[16] = {1, 2, 3, 4};
    for (int32_t r = 0; r < 12; ++r)
        AddClassifiedBitmapRow(bins, colours, nullptr, nullptr, nullptr);
    AddOverlay(overlay, 0x0000FF);
    void* bitmap = CompleteBuildBitmap(500000, 4500000, 30, -30);
    const bool ok = bitmap != nullptr && Succeeded();
    ClearOverlays();
    DisposeLayerBitmap(bitmap);
    return ok;
}

bool LoadOverlay() {
    Overlay* overlay = OpenOverlay(Fixture().overlay.c_str());
    if (!overlay) return false;
    OverlayPoint* point = FirstOverlayPoint(overlay, "height", "label");
    return point != nullptr && Succeeded() && FirstOverlayPath(overlay) != nullptr;
}

bool Stream(int32_t kind, bool classified) {
    const double transform[6] = {0, 1, 0, 12, 0, -1};
    const std::string& path = Fixture().streams[kind];
    const uint8_t started =
        classified ? LayerStartClassifiedSave(kind, path.c_str(), "", transform, 16, 12, -9999)
                   : LayerStartFloatSave(kind, path.c_str(), "", transform, 16, 12, -9999.0f);
    if (!started) return false;
    bool ok = true;
    for (int32_t r = 0; r < 12 && ok; ++r) {
        if (classified)
            LayerSaveAddIntRow(r, 16, Fixture().intRow.data());
        else
            LayerSaveAddFloatRow(r, 16, Fixture().row.data());
        ok = Succeeded();
    }
    LayerSaveComplete();
    return ok && Succeeded();
}

struct Operation {
    const char* name;
    bool masked;  // statistics restricted to a mask during the operation
    std::function<bool()> run;
    // Nothing but the engine allocates (GDAL, with caches of its own, is not
    // called), so every block alive afterwards that was not before is one
    // the engine kept.
    bool ownMemoryOnly = false;
};

void PrintTo(const Operation& op, std::ostream* out) {
    *out << op.name;
}

const Operation kOperations[] = {
    {"OpenGeoTiff", false, [] { return OpenAndDispose(OpenDataLayer(Fixture().geoTiff.c_str())); }},
    {"OpenGeoTiffMasked", true,
     [] { return OpenAndDispose(OpenDataLayer(Fixture().geoTiff.c_str())); }},
    {"OpenGeoTiffWithItsOwnMask", false,
     [] { return OpenAndDispose(OpenDataLayer(Fixture().fileMasked.c_str())); }},
    {"OpenLayerFile", false,
     [] { return OpenAndDispose(OpenDataLayer(Fixture().layerFile.c_str())); }},
    {"OpenLayerFileMasked", true,
     [] { return OpenAndDispose(OpenDataLayer(Fixture().layerFile.c_str())); }},
    {"OpenFloatGrid", false,
     [] { return OpenAndDispose(OpenDataLayer(Fixture().floatGrid.c_str())); }},
    {"OpenFloatGridMasked", true,
     [] { return OpenAndDispose(OpenDataLayer(Fixture().floatGrid.c_str())); }},
    {"OpenClassified", false,
     [] { return OpenAndDispose(OpenClassifiedLayer(Fixture().classes.c_str())); }},
    {"OpenClassifiedMasked", true,
     [] { return OpenAndDispose(OpenClassifiedLayer(Fixture().classes.c_str())); }},
    {"OpenWindowWithItsOwnMask", false,
     [] { return OpenAndDispose(OpenDataLayerWindow(Fixture().fileMasked.c_str(), 1, 2, 9, 7)); }},
    {"OpenWindowUnbinned", false,
     [] {
         return OpenAndDispose(OpenDataLayerWindowUnbinned(Fixture().geoTiff.c_str(), 3, 0, 5, 4));
     }},
    {"OpenClassifiedWindow", false,
     [] {
         return OpenAndDispose(OpenClassifiedLayerWindow(Fixture().classes.c_str(), 0, 1, 4, 3));
     }},
    {"BuildFull", false, [] { return Build(true); }},
    {"BuildFullMasked", true, [] { return Build(true); }},
    {"BuildBinsOnly", false, [] { return Build(false); }},
    {"SetCurrentMask", false,
     [] {
         SetCurrentMask(Fixture().saved, 2);
         const bool ok = Succeeded() && HasMask();
         UnionMask(Fixture().saved, 3);
         const bool widened = Succeeded();
         ClearMask();
         return ok && widened;
     }},
    {"SetMask", false,
     [] {
         SetMask(Fixture().maskBytes.data(), 16, 12, 16);
         const bool ok = Succeeded() && HasMask();
         ClearMask();
         return ok;
     }},
    {"BitmapWithOverlay", false, BitmapWithOverlay},
    {"OpenOverlay", false, LoadOverlay},
    {"Transform", false,
     [] {
         // Two systems in turn, so every run builds its transformations anew.
         for (const std::string* wkt : {&Fixture().utm32, &Fixture().utm33}) {
             EstablishTransformProjection(wkt->c_str());
             if (!Succeeded()) return false;
             double x = 500000, y = 4500000;
             if (TransformCoords(&x, &y) != 1 || ReverseTransformCoords(&x, &y) != 1) return false;
         }
         return true;
     }},
    {"SaveFast", false,
     [] {
         LayerSaveFast(Fixture().saved, Fixture().outLayerFile.c_str());
         return Succeeded();
     }},
    {"SaveGeoTiffFloat", false,
     [] { return SaveLayer(Fixture().saved, Fixture().outFloat.c_str(), 1) == 1; }},
    {"SaveGeoTiffBins", false,
     [] { return SaveLayer(Fixture().saved, Fixture().outBins.c_str(), 0) == 1; }},
    {"StreamRawRows", false, [] { return Stream(1, false); }, true},
    {"StreamAsciiGrid", false, [] { return Stream(2, false); }, true},
    {"StreamAsciiGridWholeNumbers", false, [] { return Stream(2, true); }, true},
    {"StreamGeoTiff", false, [] { return Stream(0, false); }},
    {"StreamClassifiedGeoTiff", false, [] { return Stream(0, true); }},
};

// The private folders of saves in the fixture's folder: a failed save
// leaves none of its own behind.
int PrivateFolders() {
    int count = 0;
    if (DIR* dir = opendir(Fixture().dir.path().c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strstr(entry->d_name, ".tessella-")) ++count;
        closedir(dir);
    }
    return count;
}

// Whether the engine still holds blocks once the host has moved on: its next
// engine call (here a row with no save open, which touches nothing else)
// clears the failure note, and then nothing of the operation may remain
// beyond what was there before it.
bool KeptAfterwards(int64_t blocksBefore) {
    LayerSaveAddFloatRow(0, 0, nullptr);
    return LiveNewBlocks() != blocksBefore;
}

Outcome RunCase(const Operation& op, int64_t n) {
    const int folders = PrivateFolders();
    const int64_t heaps = LiveHeapCount();
    const int64_t bitmaps = LiveBitmapCount();
    const int64_t blocks = LiveNewBlocks();  // after the counts, which set up their registries
    FailNthAllocation(n);
    bool ok = false;
    try {
        ok = op.run();
    } catch (...) {
        // Only the test's own code can throw (the engine never does): the
        // failure hit a std::function or a gtest record, not the engine.
        FailNthAllocation(0);
        return kTestCodeThrew;
    }
    const bool fired = AllocationFaultFired();
    FailNthAllocation(0);
    if (LiveHeapCount() != heaps || LiveBitmapCount() != bitmaps) return kEngineLeftovers;
    if (PrivateFolders() > folders) return kFolderLeft;  // a crashed case's may go
    if (!fired) return ok ? kNotReached : kPoisoned;
    if (!ok && Succeeded()) return kSilentFailure;
    if (op.ownMemoryOnly && KeptAfterwards(blocks)) return kEngineKept;
    return ok ? kSucceeded : kFailedWithReason;
}

// Runs the cases first .. first + count - 1, one byte each into the pipe.
// A batch goes on only after a case in which the operation succeeded: a
// failed one may leave GDAL's own state broken (an exception through
// GDALOpen leaves the file marked as being opened, so every later opening
// of it in the thread fails), and the next case must not inherit that. A
// leak is looked for once at the end (the check costs far more than a
// case); the parent then runs the batch again one case per child to find it.
[[noreturn]] void RunBatch(const Operation& op, int64_t first, int64_t count, int report) {
    gReport = report;
    std::set_terminate(OnTerminate);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(sig, OnSignal);
    for (int64_t n = first; n < first + count; ++n) {
        const Outcome outcome = RunCase(op, n);
#if defined(TESSELLA_LEAK_CHECK)
        if ((outcome == kNotReached || n + 1 == first + count) &&
            __lsan_do_recoverable_leak_check())
            EndChild(kLeak);
#endif
        const auto byte = static_cast<uint8_t>(outcome);
        if (write(report, &byte, 1) != 1) _exit(1);
        if (outcome != kSucceeded) break;
    }
    _exit(0);
}

// The outcomes of a batch as the parent reads them; fewer than asked when
// the child ended early without a word (a sanitizer's report, say).
std::vector<int> ForkBatch(const Operation& op, int64_t first, int64_t count, int& status) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        RunBatch(op, first, count, fds[1]);
    }
    close(fds[1]);
    std::vector<int> outcomes;
    uint8_t byte = 0;
    while (read(fds[0], &byte, 1) == 1)
        outcomes.push_back(byte);
    close(fds[0]);
    waitpid(child, &status, 0);
    return outcomes;
}

struct Tally {
    int64_t cases = 0, failedWithReason = 0, succeeded = 0, gdalTerminates = 0, gdalCrashes = 0,
            testCode = 0;
    std::vector<std::string> faults;  // what must not happen, with its N
};

class AllocationFailure : public testing::TestWithParam<Operation> {};

TEST_P(AllocationFailure, NeverCrashesNorLeaks) {
    const Operation& op = GetParam();
    Files& files = Fixture();
    ASSERT_NE(files.saved, nullptr);
    if (op.masked) {
        SetCurrentMask(files.saved, 2);
        SetCurrentMaskMode(1);
        ASSERT_EQ(HasDataMask(), 1);
    }
    // Once without a fault: one-time set-ups (driver registration, GDAL's own
    // caches) happen here, outside the counted allocations, and the
    // operation is shown to succeed when nothing fails.
    ASSERT_TRUE(op.run()) << GetLastFailure();

    constexpr int64_t kLimit = 200000;
    constexpr int64_t kBatch = 64;
    Tally tally;
    bool reached = true;
    for (int64_t n = 1; reached && n <= kLimit;) {
        int status = 0;
        std::vector<int> outcomes = ForkBatch(op, n, kBatch, status);
        if (!outcomes.empty() && outcomes.back() == kLeak) {
            // Find the case that leaked: the same cases again, one per child.
            outcomes.clear();
            for (int64_t k = n; k < n + kBatch; ++k) {
                std::vector<int> one = ForkBatch(op, k, 1, status);
                outcomes.push_back(one.empty() ? -1 : one.front());
                if (outcomes.back() == kNotReached || outcomes.back() == kPoisoned) break;
            }
        }
        if (outcomes.empty()) outcomes.push_back(-1);  // ended without a word
        if (outcomes.back() == kPoisoned) {
            // Only a fresh child can run this case.
            outcomes.pop_back();
            if (outcomes.empty()) {
                tally.faults.push_back("N=" + std::to_string(n) +
                                       ": failed in a fresh process without its fault");
                ++n;
                continue;
            }
        }
        for (int code : outcomes) {
            if (code == kNotReached) {
                reached = false;
                break;
            }
            ++tally.cases;
            switch (code) {
                case kFailedWithReason:
                    ++tally.failedWithReason;
                    break;
                case kSucceeded:
                    ++tally.succeeded;
                    break;
                case kGdalTerminate:
                    ++tally.gdalTerminates;
                    break;
                case kGdalCrash:
                    ++tally.gdalCrashes;
                    break;
                case kTestCodeThrew:
                    ++tally.testCode;
                    break;
                default: {
                    const char* what = code == kEngineLeftovers ? "engine heap or bitmap left"
                                       : code == kFolderLeft    ? "a save's private folder left"
                                       : code == kEngineKept    ? "engine memory kept"
                                       : code == kLeak          ? "leak"
                                       : code == kSilentFailure ? "failure without a reason"
                                       : code == kEngineCrash   ? "crash in the engine"
                                                                : "abnormal end";
                    tally.faults.push_back("N=" + std::to_string(n) + ": " + what +
                                           " (child status " + std::to_string(status) + ")");
                }
            }
            ++n;
        }
    }
    ASSERT_FALSE(reached) << "the operation never ran out of allocations to fail";
    std::printf(
        "%s: %lld allocations failed in turn: %lld failed with a reason, %lld succeeded "
        "regardless, %lld in the test's own code, %lld GDAL terminations and %lld GDAL "
        "crashes skipped\n",
        op.name, static_cast<long long>(tally.cases),
        static_cast<long long>(tally.failedWithReason), static_cast<long long>(tally.succeeded),
        static_cast<long long>(tally.testCode), static_cast<long long>(tally.gdalTerminates),
        static_cast<long long>(tally.gdalCrashes));
    RecordProperty("allocations", std::to_string(tally.cases));
    RecordProperty("gdal_skipped", std::to_string(tally.gdalTerminates + tally.gdalCrashes));
    for (const std::string& fault : tally.faults)
        ADD_FAILURE() << op.name << " " << fault;
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailure, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Operation>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tessella::test
