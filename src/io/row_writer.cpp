// The three sinks of the streaming writer. Every row reaches its sink with
// one write: raw rows as one block, ASCII lines formatted into a buffer
// first, GeoTIFF rows as one GDAL line write.
#include "io/row_writer.h"

#include <cpl_string.h>

#include <cstring>

#include "io/number_text.h"

namespace tessella {

namespace {

bool IsFileKind(int32_t kind) {
    return kind == kRawRowsKind || kind == kAsciiGridKind;
}

bool OpenFileSink(RowWriter& writer, const RowSaveTarget& target, float headerNoData) {
    if (target.kind == kAsciiGridKind && !target.geoTransform) return false;
    writer.writerFile = std::fopen(target.path, target.kind == kRawRowsKind ? "wb" : "w");
    if (!writer.writerFile) return false;
    if (target.kind == kAsciiGridKind)
        WriteAsciiGridHeader(writer.writerFile, target.geoTransform, target.cols, target.rows,
                             headerNoData);
    return true;
}

bool OpenGeoTiffSink(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                     GDALDataType type, double noData) {
    if (!target.geoTransform) return false;
    EnsureGdalRegistered(gdal);
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) return false;
    writer.writerOptions = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
    writer.writerDataset =
        GDALCreate(driver, target.path, target.cols, target.rows, 1, type, writer.writerOptions);
    if (!writer.writerDataset) {
        // Nothing will use the options now; releasing them here keeps a later
        // start from dropping them unreleased.
        CSLDestroy(writer.writerOptions);
        writer.writerOptions = nullptr;
        return false;
    }
    double transform[6];
    std::memcpy(transform, target.geoTransform, sizeof transform);
    GDALSetGeoTransform(writer.writerDataset, transform);
    if (target.projection && *target.projection)
        GDALSetProjection(writer.writerDataset, target.projection);
    writer.writerBand = GDALGetRasterBand(writer.writerDataset, 1);
    GDALSetRasterNoDataValue(writer.writerBand, noData);
    return true;
}

bool Start(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
           GDALDataType type, float headerNoData, double bandNoData) {
    CompleteSave(writer);
    writer.writerKind = target.kind;
    if (!target.path) return false;
    if (IsFileKind(target.kind)) return OpenFileSink(writer, target, headerNoData);
    return OpenGeoTiffSink(writer, gdal, target, type, bandNoData);
}

// Room for the cells of one ASCII line, separators and line end.
char* LineRoom(RowWriter& writer, int32_t count, std::size_t perCell) {
    writer.lineBuffer.resize(static_cast<std::size_t>(count) * (perCell + 1) + 1);
    return writer.lineBuffer.data();
}

void WriteLine(RowWriter& writer, char* end) {
    *end = '\n';
    const std::size_t bytes = static_cast<std::size_t>(end + 1 - writer.lineBuffer.data());
    std::fwrite(writer.lineBuffer.data(), 1, bytes, writer.writerFile);
}

bool RowSinkOpen(const RowWriter& writer, int32_t count, const void* values) {
    if (count < 0 || (count > 0 && !values)) return false;
    return IsFileKind(writer.writerKind) ? writer.writerFile != nullptr
                                         : writer.writerDataset != nullptr;
}

// The interface has no way to report a failed row write; GDAL's own error
// state carries it for a host that looks.
void WriteGeoTiffRow(RowWriter& writer, int32_t row, int32_t count, const void* values,
                     GDALDataType type) {
    const CPLErr status = GDALRasterIO(writer.writerBand, GF_Write, 0, row, count, 1,
                                       const_cast<void*>(values), count, 1, type, 0, 0);
    static_cast<void>(status);
}

}  // namespace

bool StartFloatSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                    float noData) {
    return Start(writer, gdal, target, GDT_Float32, noData, static_cast<double>(noData));
}

bool StartClassifiedSave(RowWriter& writer, GdalRegistration& gdal, const RowSaveTarget& target,
                         int32_t noData) {
    return Start(writer, gdal, target, GDT_Int16, static_cast<float>(noData),
                 static_cast<double>(noData));
}

void AddFloatRow(RowWriter& writer, int32_t row, int32_t count, const float* values) {
    if (!RowSinkOpen(writer, count, values)) return;
    switch (writer.writerKind) {
        case kRawRowsKind:
            if (count > 0)
                std::fwrite(values, sizeof(float), static_cast<std::size_t>(count),
                            writer.writerFile);
            return;
        case kAsciiGridKind: {
            char* out = LineRoom(writer, count, kFloatFixedTextMax);
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0) *out++ = ' ';
                out = AppendFloatFixed6(out, values[i]);
            }
            WriteLine(writer, out);
            return;
        }
        default:
            WriteGeoTiffRow(writer, row, count, values, GDT_Float32);
    }
}

void AddIntRow(RowWriter& writer, int32_t row, int32_t count, const int32_t* values) {
    if (!RowSinkOpen(writer, count, values)) return;
    switch (writer.writerKind) {
        case kRawRowsKind:
            if (count > 0)
                std::fwrite(values, sizeof(int32_t), static_cast<std::size_t>(count),
                            writer.writerFile);
            return;
        case kAsciiGridKind: {
            static const char kMissing[] = "-9999";
            char* out = LineRoom(writer, count, kIntTextMax);
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0) *out++ = ' ';
                if (values[i] == 255) {
                    std::memcpy(out, kMissing, sizeof kMissing - 1);
                    out += sizeof kMissing - 1;
                } else {
                    out = AppendInt(out, values[i]);
                }
            }
            WriteLine(writer, out);
            return;
        }
        default:
            WriteGeoTiffRow(writer, row, count, values, GDT_Int32);
    }
}

void CompleteSave(RowWriter& writer) {
    if (writer.writerFile) {
        std::fclose(writer.writerFile);
        writer.writerFile = nullptr;
    }
    if (writer.writerDataset) GDALClose(writer.writerDataset);
    if (writer.writerOptions) CSLDestroy(writer.writerOptions);
    writer.writerDataset = nullptr;
    writer.writerBand = nullptr;
    writer.writerOptions = nullptr;
    writer.lineBuffer.clear();
    writer.lineBuffer.shrink_to_fit();
}

void WriteAsciiGridHeader(std::FILE* file, const double* geoTransform, int32_t cols, int32_t rows,
                          float noData) {
    struct Line {
        const char* key;  // padded so that every value starts in column 16
        bool isInt;
        int32_t whole;
        double real;
    };
    const Line lines[6] = {
        {"ncols          ", true, cols, 0},
        {"nrows          ", true, rows, 0},
        {"xllcorner      ", false, 0, geoTransform[0]},
        {"yllcorner      ", false, 0,
         geoTransform[3] + static_cast<double>(rows) * geoTransform[5]},
        {"cellsize       ", false, 0, geoTransform[1]},
        {"NODATA_value   ", false, 0, static_cast<double>(noData)},
    };
    char text[6 * (16 + kFixedTextMax + 1)];
    char* out = text;
    for (const Line& line : lines) {
        const std::size_t keyLength = std::strlen(line.key);
        std::memcpy(out, line.key, keyLength);
        out += keyLength;
        out = line.isInt ? AppendInt(out, line.whole) : AppendFixed6(out, line.real);
        *out++ = '\n';
    }
    std::fwrite(text, 1, static_cast<std::size_t>(out - text), file);
}

}  // namespace tessella
