/*
 * Answers a position on one band of a raster and writes the answer as a text block, a single line,
 * a bare value or JSON. A successful Open comes first: it picks the whole layer or the cell reader
 * and fills the size, geotransform, projection, scale and offset that Answer then reads. Answer
 * turns the position into a fractional column and line, returns early when it does not convert or
 * lies outside, and otherwise lets ReadCell fill in the value. Later fields hold defaults after an
 * early return, so the printers test converted, then inside, then missing. They do not look at
 * failure, which the caller handles first.
 */
#include "query/point_query.h"

#include <gdal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/file_description.h"
#include "common/layer_report.h"

namespace tessella::cli {

namespace {

// " (physical P)" beside a raw value of a scaled band.
std::string PhysicalText(const QueryAnswer& a) {
    // The physical value is computed in double, so it gets the float64 text even on a narrow band:
    // raw 43 with scale 0.5 and offset 0 gives " (physical 21.5)".
    if (!a.physical) return "";
    return " (physical " + ValueText(*a.physical, false) + ")";
}

std::string ClassText(const QueryAnswer& a) {
    return a.classCode ? ", class " + std::to_string(*a.classCode) : "";
}

// Whether values of the band's type are float32 ones (or narrower), which
// the shortest float32 text gives exactly; others need a float64 text.
bool Float32Values(const std::string& dataType) {
    // Float32 holds whole numbers exactly up to 2^24, which covers the 16-bit types but not Int32:
    // 16777217 would come out as 16777216. A type not listed here gets the float64 text.
    return dataType == "Byte" || dataType == "Int16" || dataType == "UInt16" ||
           dataType == "Float32";
}

// The engine's reason without the path it names, which the caller's message
// gives already.
std::string ReasonFor(const std::string& path) {
    std::string reason = GetLastFailure();
    const std::string named = "'" + path + "': ";
    // rfind with position 0 can match only at the very start, so a path named later in the reason
    // stays: "'a.tif': read error" becomes "read error".
    if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
    return reason;
}

}  // namespace

int32_t ClassOfValue(float value) {
    // Converting a float outside the int32 range is undefined, hence the test before the cast. The
    // lower bound is the next float below -2^31, so -2^31 itself still passes; the negated form
    // also catches NaN, which fails both comparisons.
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return 0;  // NaN too
    // Going through int32 makes the low byte well defined: 258.7 becomes 258, then 2; -1 becomes
    // 255, which the next line turns into 0.
    const auto code = static_cast<uint8_t>(static_cast<int32_t>(value));
    return code == 255 ? 0 : code;
}

std::string ValueText(double value, bool float32) {
    if (std::isnan(value)) return "nan";  // not a restatement: one text for NaN, whatever its sign
    // The shortest text of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not looked at. to_chars writes no terminating zero; the length comes from
    // written.ptr.
    char text[64];
    // The cast back to float matters: a float32 0.1 held in a double would otherwise print as
    // 0.10000000149011612.
    const auto written = float32
                             ? std::to_chars(text, text + sizeof text, static_cast<float>(value))
                             : std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

// Leaves cells_ unset, which is how ReadCell knows to ask the layer instead of the cell reader.
bool PointQuerier::OpenLayer(const std::string& label, const BandSource& source) {
    handle_.reset(OpenSourceLayer(label, source, false));
    if (!handle_) return false;
    GetLayerSize(handle_.get(), &width_, &height_);
    GetLayerAffineTransform(handle_.get(), transform_);
    projection_ = LayerProjection(handle_.get());
    // Classes come from the values: the bins of a freshly opened layer are 0.
    LayerMarkClassifiedData(handle_.get());
    const FileDescription file = DescribeFile(source.Path(), source.Band(), false);
    scale_ = file.scale;
    offset_ = file.offset;
    // Without a description that GDAL supplied, the values do not count as codes and the answers
    // carry no class.
    codes_ = file.readByGdal && file.ValuesAreCodes();
    return true;
}

bool PointQuerier::OpenCells(const std::string& label, const BandSource& source) {
    cells_.reset(OpenCellReader(source.Path().c_str(), source.Band()));
    if (!cells_) {
        std::fprintf(
            stderr, "%s: %s\n", label.c_str(),
            WithEngineReason("cannot open " + source.Path() + " as a raster layer").c_str());
        return false;
    }
    // Kept for ReadCell, which cuts this path out of the engine's reason when a cell fails to
    // read.
    path_ = source.Path();
    GetCellReaderGrid(cells_.get(), &width_, &height_, transform_);
    projection_ = GetCellReaderProjection(cells_.get());
    const FileDescription file = DescribeFile(source.Path(), source.Band(), false);
    scale_ = file.scale;
    offset_ = file.offset;
    codes_ = file.ValuesAreCodes();
    float32_ = Float32Values(source.Facts().dataType);
    return true;
}

bool PointQuerier::Open(const std::string& label, const BandSource& source, PositionKind kind) {
    kind_ = kind;
    const bool opened =
        ReadByEngineItself(source.Path()) ? OpenLayer(label, source) : OpenCells(label, source);
    if (!opened) return false;
    if (kind == PositionKind::kLonLat) {
        if (projection_.empty()) {
            std::fprintf(stderr, "%s: %s has no projection to convert --lonlat into\n",
                         label.c_str(), source.Path().c_str());
            return false;
        }
        // Neither this call nor ReverseTransformCoords is passed the querier: the projection is
        // held outside it and has to be set before Answer converts a position.
        EstablishTransformProjection(projection_.c_str());
    }
    // A cell query works forwards from column and row and does not read inverse_, so a
    // geotransform without an inverse, such as one with a cell width of 0, stops just the other
    // two kinds.
    if (kind != PositionKind::kCell && !GDALInvGeoTransform(transform_, inverse_)) {
        std::fprintf(stderr, "%s: the geotransform of %s cannot be inverted\n", label.c_str(),
                     source.Path().c_str());
        return false;
    }
    return true;
}

// Expects column and row already checked against the layer's size; Answer does that before
// calling.
void PointQuerier::ReadCell(QueryAnswer& answer) const {
    if (!cells_) {
        answer.value = LayerGetPointDataXY(handle_.get(), answer.column, answer.row);
        answer.missing = std::isnan(answer.value);  // not a restatement: the layer's own answer
        if (codes_)
            answer.classCode = LayerGetPointClassXY(handle_.get(), answer.column, answer.row);
        return;
    }
    answer.float32 = float32_;
    const double cell = CellReaderValue64(cells_.get(), answer.column, answer.row);
    if (std::isnan(cell) && *GetLastFailure()) {  // not a restatement: how the reader fails
        // Returns with value and missing still at their defaults, so failure has to be tested
        // before either is used. A NaN without a failure text is a NaN stored in the cell and goes
        // on to the missing test.
        answer.failure = ReasonFor(path_);
        return;
    }
    // Missing by the engine's rule, which compares float32 values.
    answer.missing = !TessellaCellIsValid(static_cast<float>(cell), CellReaderNoData(cells_.get()));
    // A missing cell's stored number is replaced by NaN, so it cannot be taken for data.
    answer.value = answer.missing ? std::numeric_limits<double>::quiet_NaN() : cell;
    // Has to follow the assignment of value: a missing cell is NaN by now and gets class 0.
    if (codes_) answer.classCode = ClassOfValue(static_cast<float>(answer.value));
}

QueryAnswer PointQuerier::Answer(QueryPosition position) const {
    QueryAnswer answer;
    answer.asked = position;
    answer.layerWidth = width_;
    answer.layerHeight = height_;
    double column = 0.0, line = 0.0;
    if (kind_ == PositionKind::kCell) {
        column = position.first;
        line = position.second;
        // The centre of the cell.
        answer.mapX = transform_[0] + (column + 0.5) * transform_[1] + (line + 0.5) * transform_[2];
        answer.mapY = transform_[3] + (column + 0.5) * transform_[4] + (line + 0.5) * transform_[5];
    } else {
        answer.mapX = position.first;
        answer.mapY = position.second;
        // The coordinates are converted in place: longitude and latitude go in, map x and y come
        // out. On failure inside stays false, and asked still holds the position as given.
        if (kind_ == PositionKind::kLonLat && !ReverseTransformCoords(&answer.mapX, &answer.mapY)) {
            answer.converted = false;
            return answer;
        }
        const double* inv = inverse_;
        column = inv[0] + answer.mapX * inv[1] + answer.mapY * inv[2];
        line = inv[3] + answer.mapX * inv[4] + answer.mapY * inv[5];
    }
    // Tested on the fractions before the casts: -0.4 would otherwise truncate to column 0, and
    // huge values would not fit an int32. A column equal to the width is outside, and NaN fails
    // the comparisons.
    answer.inside = column >= 0 && column < width_ && line >= 0 && line < height_;
    if (!answer.inside) return answer;
    answer.column = static_cast<int32_t>(std::floor(column));
    answer.row = static_cast<int32_t>(std::floor(line));
    ReadCell(answer);
    if ((scale_ != 1.0 || offset_ != 0.0) && !answer.missing)
        answer.physical = answer.value * scale_ + offset_;
    return answer;
}

void PrintAnswer(std::FILE* out, const std::string& path, PositionKind kind, const QueryAnswer& a) {
    std::fprintf(out, "%s\n", path.c_str());
    if (kind == PositionKind::kLonLat)
        std::fprintf(out, "  longitude, latitude: %.10g, %.10g\n", a.asked.first, a.asked.second);
    if (kind == PositionKind::kCell)
        std::fprintf(out, "  cell asked:    column %.10g, row %.10g\n", a.asked.first,
                     a.asked.second);
    if (!a.converted) {
        std::fprintf(out, "  cannot convert longitude %.10g, latitude %.10g into the projection\n",
                     a.asked.first, a.asked.second);
        return;
    }
    std::fprintf(out, "  map position:  %.10g, %.10g\n", a.mapX, a.mapY);
    if (!a.inside) {
        std::fprintf(out, "  outside the layer (%d x %d cells)\n", a.layerWidth, a.layerHeight);
        return;
    }
    std::fprintf(out, "  cell:          column %d, row %d\n", a.column, a.row);
    if (a.missing)
        std::fprintf(out, "  value:         missing\n");
    else
        std::fprintf(out, "  value:         %s%s\n", ValueText(a.value, a.float32).c_str(),
                     PhysicalText(a).c_str());
    if (a.classCode) std::fprintf(out, "  class:         %d\n", *a.classCode);
}

// A missing cell of a coded band still shows its class, so the line can read "value missing, class
// 0".
void PrintAnswerLine(std::FILE* out, const std::string& asked, const QueryAnswer& a) {
    if (!a.converted)
        std::fprintf(out, "%s: does not convert into the projection\n", asked.c_str());
    else if (!a.inside)
        std::fprintf(out, "%s: outside the layer\n", asked.c_str());
    else if (a.missing)
        std::fprintf(out, "%s: column %d, row %d, value missing%s\n", asked.c_str(), a.column,
                     a.row, ClassText(a).c_str());
    else
        std::fprintf(out, "%s: column %d, row %d, value %s%s%s\n", asked.c_str(), a.column, a.row,
                     ValueText(a.value, a.float32).c_str(), PhysicalText(a).c_str(),
                     ClassText(a).c_str());
}

// Writes exactly one line whatever the answer, so the output of several queries stays in step with
// their positions.
void PrintValueOnly(std::FILE* out, const QueryAnswer& a) {
    if (!a.converted || !a.inside)
        std::fputc('\n', out);
    else if (a.missing)
        std::fputs("nan\n", out);
    else
        std::fprintf(out, "%s\n", ValueText(a.value, a.float32).c_str());
}

// The keys stay the same for every answer, with null for what is unknown; physicalValue alone is
// left out when there is none. JSON has no NaN, so a missing value becomes null too.
nlohmann::json AnswerJson(const std::string& path, int band, PositionKind kind,
                          const QueryAnswer& a) {
    using nlohmann::json;
    json out = {{"path", path}, {"band", band}};
    if (kind == PositionKind::kLonLat)
        out["asked"] = {{"longitude", a.asked.first}, {"latitude", a.asked.second}};
    else if (kind == PositionKind::kCell)
        out["asked"] = {{"column", static_cast<long long>(a.asked.first)},
                        {"row", static_cast<long long>(a.asked.second)}};
    else
        out["asked"] = {{"x", a.asked.first}, {"y", a.asked.second}};
    out["x"] = a.converted ? json(a.mapX) : json(nullptr);
    out["y"] = a.converted ? json(a.mapY) : json(nullptr);
    out["inside"] = a.converted && a.inside;
    const bool known = a.converted && a.inside;
    out["column"] = known ? json(a.column) : json(nullptr);
    out["row"] = known ? json(a.row) : json(nullptr);
    out["value"] = known && !a.missing ? json(a.value) : json(nullptr);
    out["class"] = known && a.classCode ? json(*a.classCode) : json(nullptr);
    if (a.physical) out["physicalValue"] = *a.physical;
    return out;
}

int AnswerPointQuery(const PointQuery& query) {
    const char* label = "tessella query";
    BandSource source;
    if (const int status = PrepareSource(label, query.path, 0, source)) return status;
    const PositionKind kind = query.lonlat ? PositionKind::kLonLat : PositionKind::kMap;
    PointQuerier querier;
    if (!querier.Open(label, source, kind)) return 1;
    const QueryAnswer answer = querier.Answer({query.x, query.y});
    // A cell that cannot be read leaves stdout empty, whereas a position outside the layer is
    // still reported there and differs in the exit code.
    if (!answer.failure.empty()) {
        std::fprintf(stderr, "%s: %s: %s\n", label, query.path.c_str(), answer.failure.c_str());
        return 1;
    }
    PrintAnswer(stdout, query.path, kind, answer);
    return answer.converted && answer.inside ? 0 : 1;
}

}  // namespace tessella::cli
