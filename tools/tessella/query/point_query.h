// Answering point queries on a raster: the value and the class at a map
// position, a longitude and latitude, or a cell, found through the inverse
// of the layer's geotransform. A raster GDAL reads is read cell by cell
// through the engine's cell reader, so only the blocks that hold the
// positions asked for are read; the engine's own files are opened whole as a
// layer. Values are the file's own at the precision of its type; a class is
// given only where the values are class codes (the file colours or names
// them): a height of 224.6 m is no class 224.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/layer_open.h"
#include "convert/band_source.h"
#include "tessella.h"

namespace tessella::cli {

enum class PositionKind { kMap, kLonLat, kCell };

struct QueryPosition {
    double first = 0.0;   // x, longitude or column
    double second = 0.0;  // y, latitude or row
};

struct QueryAnswer {
    QueryPosition asked;
    bool converted = true;  // false: the longitude and latitude did not convert
    double mapX = 0.0;
    double mapY = 0.0;
    bool inside = false;
    int32_t column = 0;
    int32_t row = 0;
    double value = 0.0;    // NaN when missing
    bool missing = false;  // the engine's answer: the cell is missing
    bool float32 = true;   // the value is a float32 one, written as the shortest float32 text
    // raw x scale + offset, when the band declares a scale or offset and the
    // value is not missing
    std::optional<double> physical;
    std::optional<int32_t> classCode;  // only where the values are class codes
    int32_t layerWidth = 0;
    int32_t layerHeight = 0;
    std::string failure;  // not empty: the cell could not be read, and why
};

struct CellReaderCloser {
    void operator()(CellReader* reader) const { CloseCellReader(reader); }
};
using CellReaderPointer = std::unique_ptr<CellReader, CellReaderCloser>;

// The class the engine gives a value after LayerMarkClassifiedData: the low
// byte of its whole part for a valid value inside the int32 range, else 0;
// the byte 255 reads as 0.
int32_t ClassOfValue(float value);

class PointQuerier {
  public:
    // Opens the source; false after a message on stderr prefixed with label.
    bool Open(const std::string& label, const BandSource& source, PositionKind kind);
    QueryAnswer Answer(QueryPosition position) const;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

  private:
    bool OpenLayer(const std::string& label, const BandSource& source);
    bool OpenCells(const std::string& label, const BandSource& source);
    void ReadCell(QueryAnswer& answer) const;

    LayerPointer handle_;      // the engine's own files
    CellReaderPointer cells_;  // everything GDAL reads
    std::string path_;
    bool float32_ = true;  // the band's values are float32 ones (or narrower)
    std::string projection_;
    PositionKind kind_ = PositionKind::kMap;
    double transform_[6] = {0, 1, 0, 0, 0, 1};
    double inverse_[6] = {0, 1, 0, 0, 0, 1};
    double scale_ = 1.0;
    double offset_ = 0.0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool codes_ = false;  // the file says its values are class codes
};

// The shortest text that reads back as the same value in its own type
// ("0.261339078459438" of a Float64 cell, "0.1" of a float32 0.1).
std::string ValueText(double value, bool float32);

// The forms of an answer.
void PrintAnswer(std::FILE* out, const std::string& path, PositionKind kind,
                 const QueryAnswer& answer);
// One line: "X Y: column C, row R, value V[, class K]" or "X Y: outside the layer".
void PrintAnswerLine(std::FILE* out, const std::string& asked, const QueryAnswer& answer);
// The value alone ("nan" when missing); an empty line outside the layer.
void PrintValueOnly(std::FILE* out, const QueryAnswer& answer);
nlohmann::json AnswerJson(const std::string& path, int band, PositionKind kind,
                          const QueryAnswer& answer);

struct PointQuery {
    std::string path;
    double x = 0.0;
    double y = 0.0;
    bool lonlat = false;  // x, y are longitude and latitude in degrees
};

// The text answer on stdout; returns the exit code (1 also when the position
// falls outside the layer).
int AnswerPointQuery(const PointQuery& query);

}  // namespace tessella::cli
