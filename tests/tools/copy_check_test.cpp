// The comparison a GDAL copy passes before it is put in place: every way a
// copy written short under a failed allocation was seen to differ (no
// geotransform, no system, cells left 0, a no-data value or colour entry
// lost) is named, and a faithful copy passes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "convert/copy_check.h"
#include "support/fixtures.h"

namespace tessella::test {
namespace {

struct Closer {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, Closer>;

// 20 x 10 Int16 cells in UTM 33N with a no-data value and a colour table.
Dataset MakeRaster(const std::function<void(GDALDatasetH)>& change) {
    GDALAllRegister();
    Dataset dataset(GDALCreate(GDALGetDriverByName("MEM"), "", 20, 10, 1, GDT_Int16, nullptr));
    const double transform[6] = {500000, 30, 0, 4500000, 0, -30};
    GDALSetGeoTransform(dataset.get(), const_cast<double*>(transform));
    GDALSetProjection(dataset.get(), UtmWkt(33).c_str());
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    GDALSetRasterNoDataValue(band, -9999);
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    const GDALColorEntry red = {200, 0, 0, 255};
    GDALSetColorEntry(table, 0, &red);
    GDALSetRasterColorTable(band, table);
    GDALDestroyColorTable(table);
    std::vector<int16_t> cells(200);
    for (int i = 0; i < 200; ++i)
        cells[static_cast<std::size_t>(i)] = static_cast<int16_t>(i % 13);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 20, 10, cells.data(), 20, 10, GDT_Int16, 0, 0),
              CE_None);
    change(dataset.get());
    return dataset;
}

TEST(CopyCheck, NamesEveryDifferenceOfAShortCopy) {
    const Dataset reference = MakeRaster([](GDALDatasetH) {});
    const struct {
        const char* name;
        std::function<void(GDALDatasetH)> change;
        const char* says;  // empty: the copy passes
    } cases[] = {
        {"faithful", [](GDALDatasetH) {}, ""},
        {"no system", [](GDALDatasetH d) { GDALSetProjection(d, ""); },
         "coordinate system is missing"},
        {"other system", [](GDALDatasetH d) { GDALSetProjection(d, UtmWkt(32).c_str()); },
         "coordinate system differs"},
        {"moved",
         [](GDALDatasetH d) {
             double t[6] = {500030, 30, 0, 4500000, 0, -30};
             GDALSetGeoTransform(d, t);
         },
         "geotransform differs"},
        {"no-data lost",
         [](GDALDatasetH d) { GDALDeleteRasterNoDataValue(GDALGetRasterBand(d, 1)); },
         "no-data value is missing"},
        {"colour lost",
         [](GDALDatasetH d) { GDALSetRasterColorTable(GDALGetRasterBand(d, 1), nullptr); },
         "colour table is missing"},
        {"cells left 0",
         [](GDALDatasetH d) {
             const int16_t zero = 0;
             EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(d, 1), GF_Write, 7, 3, 1, 1,
                                    const_cast<int16_t*>(&zero), 1, 1, GDT_Int16, 0, 0),
                       CE_None);
         },
         "cell (column 7, row 3)"},
    };
    for (const auto& c : cases) {
        const Dataset copy = MakeRaster(c.change);
        const std::string difference =
            cli::CopyDifference(reference.get(), copy.get(), cli::CopyCheck{});
        if (*c.says == '\0')
            EXPECT_EQ(difference, "") << c.name;
        else
            EXPECT_NE(difference.find(c.says), std::string::npos) << c.name << ": " << difference;
    }
}

TEST(CopyCheck, AMissingGeotransformIsNamed) {
    const Dataset reference = MakeRaster([](GDALDatasetH) {});
    GDALAllRegister();
    const Dataset bare(GDALCreate(GDALGetDriverByName("MEM"), "", 20, 10, 1, GDT_Int16, nullptr));
    EXPECT_NE(cli::CopyDifference(reference.get(), bare.get(), cli::CopyCheck{})
                  .find("geotransform is missing"),
              std::string::npos);
}

// What GDAL keeps beside a GeoTIFF (category names, a colour table of Int16
// cells) is compared only when the check asks for it: the file alone lacks
// it, the file with its .aux.xml must hold it.
TEST(CopyCheck, WhatGoesBesideTheFileIsComparedWhenAsked) {
    const auto named = [](GDALDatasetH d) {
        const char* names[] = {"none", "forest", nullptr};
        GDALSetRasterCategoryNames(GDALGetRasterBand(d, 1), const_cast<char**>(names));
    };
    const Dataset reference = MakeRaster(named);
    const Dataset bare = MakeRaster(
        [](GDALDatasetH d) { GDALSetRasterColorTable(GDALGetRasterBand(d, 1), nullptr); });
    cli::CopyCheck inFile;
    inFile.colourTable = false;
    EXPECT_EQ(cli::CopyDifference(reference.get(), bare.get(), inFile), "");
    cli::CopyCheck withSides;
    withSides.categoryNames = true;
    EXPECT_NE(cli::CopyDifference(reference.get(), bare.get(), withSides).find("colour table"),
              std::string::npos);
    const Dataset unnamed = MakeRaster([](GDALDatasetH) {});
    EXPECT_NE(cli::CopyDifference(reference.get(), unnamed.get(), withSides).find("category names"),
              std::string::npos);
    const Dataset renamed = MakeRaster([](GDALDatasetH d) {
        const char* names[] = {"none", "water", nullptr};
        GDALSetRasterCategoryNames(GDALGetRasterBand(d, 1), const_cast<char**>(names));
    });
    EXPECT_NE(
        cli::CopyDifference(reference.get(), renamed.get(), withSides).find("category name 1"),
        std::string::npos);
    EXPECT_EQ(cli::CopyDifference(reference.get(), MakeRaster(named).get(), withSides), "");
}

}  // namespace
}  // namespace tessella::test
