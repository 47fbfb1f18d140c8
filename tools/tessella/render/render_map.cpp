// Rendering: the host side of the display. Rows are read from the layer with
// a column table and handed to the engine one bitmap row at a time.
//
// Class codes: every classified picture is painted from the layer's bins. A
// layer opened as classified has them already; a data layer of whole numbers
// gets them from the engine (LayerMarkClassifiedData: the low 8 bits of the
// truncated value, 0 for missing cells), and its live row keeps the values.
// Grey: values scaled to 0..1 by the layer's range; missing cells are passed
// as -9999 so they show as the display's missing-cell checkerboard.
#include "render_map.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "common/colour_table.h"
#include "common/png_writer.h"
#include "tessella.h"

namespace tessella::cli {

namespace {

// Every return from RenderMap, early or late, closes the layer and the mask through this deleter;
// unique_ptr does not call it for a null handle, so a failed open needs no special case.
struct LayerCloser {
    void operator()(LayerHandle* handle) const { LayerDispose(handle); }
};
using LayerPtr = std::unique_ptr<LayerHandle, LayerCloser>;

// The display list is engine-wide: empty it on every way out.
struct OverlayListScope {
    ~OverlayListScope() { ClearOverlays(); }
};

// stderr is a terminal when its descriptor points at a tty device.
bool StderrIsTerminal() {
    // The link under /proc names what descriptor 2 is open on. Where it cannot be read, the answer
    // is no and the bar stays off.
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/2", error).string();
    if (error) return false;
    return target.rfind("/dev/pts/", 0) == 0 || target.rfind("/dev/tty", 0) == 0;
}

// A bar redrawn in place on one stderr line by carriage returns. It takes 57 columns, so the 60
// spaces written by the destructor cover it on early returns too.
class Progress {
  public:
    Progress(bool shown, int32_t total) : shown_(shown), total_(total) {}
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r%-60s\r", "");
    }
    void Row(int32_t done) {
        if (!shown_) return;
        // The long long factor keeps the product from overflowing for tall pictures. Rows that
        // leave the percentage unchanged write nothing, so however many rows there are, the bar is
        // drawn at most 101 times.
        const int percent = static_cast<int>(100LL * done / total_);
        if (percent == last_) return;
        last_ = percent;
        const int filled = percent * 40 / 100;
        // The precision takes the first `filled` characters and the field width pads them to 40:
        // at 50 percent, 20 hashes and 20 spaces.
        std::fprintf(stderr, "\rrendering [%-40.*s] %3d%%", filled,
                     "########################################", percent);
        std::fflush(stderr);
    }

  private:
    bool shown_;
    int32_t total_;
    int last_ = -1;
};

// Index of the source cell under the centre of output cell i of n.
int32_t SourceIndex(int64_t i, int64_t n, int64_t sourceSize) {
    // The centre (i + 0.5) / n is doubled above and below to stay in whole numbers. Ten source
    // cells shown in three give 10/6, 30/6 and 50/6, that is cells 1, 5 and 8; two shown in four
    // give 0, 0, 1, 1.
    const int64_t k = (2 * i + 1) * sourceSize / (2 * n);
    return static_cast<int32_t>(k < sourceSize ? k : sourceSize - 1);
}

// Swaps red and blue for the engine's pen: 0x0040C0 becomes 0xC04000. Bits above the low 24 are
// dropped.
uint32_t ToPenColour(uint32_t rgb) {
    return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

}  // namespace

uint32_t DefaultOverlayColour(std::size_t index) {
    // The colours repeat after the fifth, so index 5 gets the first one again.
    static const uint32_t kColours[] = {0xC00000, 0x0040C0, 0x008000, 0x800080, 0x000000};
    return kColours[index % (sizeof kColours / sizeof kColours[0])];
}

// Layer, size, colour table, mask and overlays are all checked before the bitmap is started, so a
// refusal there leaves no half-built bitmap in the engine. After that the rows must go in one by
// one, in order, before the bitmap is completed.
bool RenderMap(const RenderOptions& options) {
    LayerPtr layer(options.classes ? OpenClassifiedLayer(options.path.c_str())
                                   : OpenDataLayer(options.path.c_str()));
    if (!layer) {
        std::fprintf(stderr, "tessella render: cannot open %s as a %s layer\n",
                     options.path.c_str(), options.classes ? "classified" : "raster");
        return false;
    }
    int32_t layerWidth = 0, layerHeight = 0;
    GetLayerSize(layer.get(), &layerWidth, &layerHeight);
    if (layerWidth <= 0 || layerHeight <= 0) {
        std::fprintf(stderr, "tessella render: %s has no cells\n", options.path.c_str());
        return false;
    }
    const int32_t width = options.width > 0 ? options.width : layerWidth;
    // Keeps the layer's proportions, rounded to the nearest row: 300 x 200 cells at width 100 give
    // (20000 + 150) / 300 = 67. The 64-bit product allows the check against INT32_MAX before
    // narrowing.
    const int64_t tall = (static_cast<int64_t>(width) * layerHeight + layerWidth / 2) / layerWidth;
    if (tall > INT32_MAX) {
        std::fprintf(stderr, "tessella render: a picture %d wide would be too tall\n", width);
        return false;
    }
    // A very flat layer can round to no rows at all, as 1000 x 2 cells at width 100 do; it still
    // gets one.
    const int32_t height = tall > 0 ? static_cast<int32_t>(tall) : 1;

    // One column table serves the codes, the values and the mask, so all three take the same
    // source cell for an output column.
    std::vector<int32_t> columns(width);
    for (int32_t i = 0; i < width; ++i)
        columns[i] = SourceIndex(i, width, layerWidth);

    const bool classified = options.classes || LayerIsCategorical(layer.get());
    // Must come before the byte rows are read below, since a data layer has no bins until it is
    // marked.
    if (classified && !options.classes) LayerMarkClassifiedData(layer.get());
    std::vector<int32_t> colours = BuiltInClassColours();
    if (!options.coloursFile.empty()) {
        std::string error;
        if (!ReadColourFile(options.coloursFile, colours, error)) {
            std::fprintf(stderr, "tessella render: %s\n", error.c_str());
            return false;
        }
    }

    LayerPtr mask;
    std::vector<float> maskSource;
    std::vector<uint8_t> maskRow;
    if (!options.maskPath.empty()) {
        mask.reset(OpenDataLayer(options.maskPath.c_str()));
        int32_t maskWidth = 0, maskHeight = 0;
        if (mask) GetLayerSize(mask.get(), &maskWidth, &maskHeight);
        // The mask is read with the layer's own row numbers and column table, which fit only a
        // raster of equal size.
        if (!mask || maskWidth != layerWidth || maskHeight != layerHeight) {
            // The shorter message leaves the two sizes unused; printf ignores surplus arguments.
            std::fprintf(stderr,
                         mask ? "tessella render: mask %s is not %d x %d like the layer\n"
                              : "tessella render: cannot open mask %s\n",
                         options.maskPath.c_str(), layerWidth, layerHeight);
            return false;
        }
        // NaN equals no mask value, so a cell that no read has filled counts as not matching.
        maskSource.assign(layerWidth, std::numeric_limits<float>::quiet_NaN());
        maskRow.assign(width, 0);
    }

    OverlayListScope overlayScope;
    // Emptied at the start too, so overlays left by earlier work in this process are not drawn
    // into this picture.
    ClearOverlays();
    for (std::size_t i = 0; i < options.overlays.size(); ++i) {
        Overlay* overlay = OpenOverlay(options.overlays[i].path.c_str());
        if (!overlay) {
            std::fprintf(stderr, "tessella render: cannot open overlay %s\n",
                         options.overlays[i].path.c_str());
            return false;
        }
        AddOverlay(overlay, static_cast<int32_t>(ToPenColour(options.overlays[i].colour)));
    }

    const bool highlight = !options.highlight.empty();
    if (highlight) {
        // The first value starts the report on this layer. The others are added by a call that
        // names no layer, so they must follow it.
        LayerLiveReport(layer.get(), options.highlight[0]);
        for (std::size_t i = 1; i < options.highlight.size(); ++i)
            LayerLiveReportAddItem(options.highlight[i]);
    }

    float minValue = 0.0f, maxValue = 0.0f;
    GetLayerValueRange(layer.get(), &minValue, &maxValue);
    const float span = maxValue - minValue;

    std::vector<float> values(width), scaled(width);
    std::vector<uint8_t> codes(width), bins(static_cast<std::size_t>(layerWidth));
    // The bar needs at least 4194304 output cells, such as 2048 x 2048; stderr is looked at only
    // once that holds.
    Progress progress(
        options.progress && static_cast<int64_t>(width) * height >= (1 << 22) && StderrIsTerminal(),
        height);
    StartBuildClassifiedBitmap(width, height);
    for (int32_t j = 0; j < height; ++j) {
        const int32_t row = SourceIndex(j, height, layerHeight);
        if (mask) {
            LayerGetFloatRow(mask.get(), row, maskSource.data());
            for (int32_t i = 0; i < width; ++i)
                maskRow[i] = maskSource[columns[i]] == options.maskValue ? 1 : 0;
        }
        const uint8_t* maskArg = mask ? maskRow.data() : nullptr;
        if (classified) {
            LayerGetByteRow(layer.get(), row, bins.data());
            for (int32_t i = 0; i < width; ++i)
                codes[i] = bins[columns[i]];
        }
        // A classified opening has its codes as live values, so highlights match class codes. A
        // data layer keeps its real values even when painted by code: 300 is highlighted as 300,
        // though its code is 300 - 256 = 44.
        if (options.classes) {
            for (int32_t i = 0; i < width; ++i)
                values[i] = codes[i];
        } else {
            LayerGetScaledFloatRow(layer.get(), row, values.data(), columns.data(), width);
        }
        const float* liveArg = highlight ? values.data() : nullptr;
        if (classified) {
            AddClassifiedBitmapRow(codes.data(), colours.data(), maskArg, liveArg, nullptr);
        } else {
            for (int32_t i = 0; i < width; ++i) {
                const float v = values[i];
                // In a range of 10 to 30, the value 15 becomes 0.25. A layer with a single value
                // has no span and paints as 0 instead of dividing by zero.
                scaled[i] = std::isnan(v) || v == -9999.0f ? -9999.0f
                            : span > 0.0f                  ? (v - minValue) / span
                                                           : 0.0f;
            }
            AddGrayBitmapRow(scaled.data(), maskArg, liveArg, nullptr);
        }
        progress.Row(j + 1);
    }

    // These defaults, origin 0, 0 and cells of 1 by 1, stand if the call leaves the array alone.
    // Cell sizes are stretched so the picture covers the layer's extent: 1000 columns of 30 units
    // painted 500 wide become 60 units each.
    double transform[6] = {0, 1, 0, 0, 0, 1};
    GetLayerAffineTransform(layer.get(), transform);
    void* bitmap =
        CompleteBuildBitmap(transform[0], transform[3], transform[1] * layerWidth / width,
                            transform[5] * layerHeight / height);
    if (!bitmap) {
        std::fprintf(stderr, "tessella render: cannot make a %d x %d picture\n", width, height);
        return false;
    }
    // The result is held back so that the bitmap is disposed of whether or not writing succeeded.
    const bool written = WriteBitmapPng(bitmap, options.output);
    DisposeLayerBitmap(bitmap);
    return written;
}

}  // namespace tessella::cli
