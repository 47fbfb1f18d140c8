// Conversions between a layer's system and WGS84 longitude and latitude.
#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cpl_conv.h>

#include <cstdlib>

#include "engine/engine_state.h"
#include "geo/transform.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "tessella.h"

namespace tessella::test {
namespace {

// Checks positions converted in place, x and y being overwritten, against known UTM values and by
// round trips. The calls written with a leading :: are the exported ones, which take no state; the
// tessella:: ones work on a local TransformState, so that its cache can be inspected. A system has
// to be established before a conversion can succeed. The tests of missing systems and of the empty
// engine state rely on starting with none established. The last test runs a separate host program
// to cover the teardown at exit.
std::string Wgs84Wkt() {
    OGRSpatialReference srs;
    srs.importFromEPSG(4326);
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    std::string text = wkt ? wkt : "";
    // exportToWkt hands over a block from GDAL's allocator, so the text is copied into a string
    // first and the block then released with CPLFree.
    CPLFree(wkt);
    return text;
}

TEST(Transform, CentralMeridianAtTheEquator) {
    ::EstablishTransformProjection(UtmWkt(33).c_str());
    // UTM gives its central meridian the easting 500000, and zone 33's meridian lies at 33 * 6 -
    // 183 = 15 degrees east.
    double x = 500000, y = 0;
    ASSERT_NE(::TransformCoords(&x, &y), 0);
    EXPECT_NEAR(x, 15.0, 1e-9) << "x carries the longitude";
    EXPECT_NEAR(y, 0.0, 1e-9);
    ASSERT_NE(::ReverseTransformCoords(&x, &y), 0);
    EXPECT_NEAR(x, 500000, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
}

TEST(Transform, LongitudeComesFirstAwayFromTheEquator) {
    ::EstablishTransformProjection(UtmWkt(33).c_str());
    double x = 500000, y = 5000000;  // about 45 degrees north on 15 east
    ASSERT_NE(::TransformCoords(&x, &y), 0);
    EXPECT_NEAR(x, 15.0, 1e-9);
    EXPECT_NEAR(y, 45.1, 0.1);
}

TEST(Transform, UtmPositionsRoundTripWithinAMillimetre) {
    ::EstablishTransformProjection(UtmWkt(32).c_str());
    const double positions[][2] = {
        {412345.678, 4650123.456}, {699999.0, 100.0}, {300000.5, 7000000.25}};
    for (const auto& p : positions) {
        double x = p[0], y = p[1];
        ASSERT_NE(::TransformCoords(&x, &y), 0);
        EXPECT_GT(x, 3.0);
        // Zone 32 is centred on 9 degrees east, so the bounds 3 and 15 allow 6 degrees to either
        // side; swapped axes would fail at the two northern positions.
        EXPECT_LT(x, 15.0) << "longitude near zone 32's meridian";
        ASSERT_NE(::ReverseTransformCoords(&x, &y), 0);
        EXPECT_NEAR(x, p[0], 1e-3);
        EXPECT_NEAR(y, p[1], 1e-3);
    }
}

TEST(Transform, GeographicWgs84LeavesPositionsUnchanged) {
    // EPSG:4326 puts latitude first by its authority; x must stay longitude.
    ::EstablishTransformProjection(Wgs84Wkt().c_str());
    double x = 12.5, y = 41.9;
    ASSERT_NE(::TransformCoords(&x, &y), 0);
    EXPECT_NEAR(x, 12.5, 1e-12);
    EXPECT_NEAR(y, 41.9, 1e-12);
    ASSERT_NE(::ReverseTransformCoords(&x, &y), 0);
    EXPECT_NEAR(x, 12.5, 1e-12);
    EXPECT_NEAR(y, 41.9, 1e-12);
}

TEST(Transform, SameTextBuildsOnceAndAnotherTextRebuilds) {
    // A state of its own, so pairsBuilt counts only the builds made here.
    TransformState state;
    const std::string wkt = UtmWkt(33);
    tessella::EstablishTransformProjection(state, wkt.c_str());
    OGRCoordinateTransformation* forward = state.forwardTransform;
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(state.pairsBuilt, 1);
    const std::string copy = wkt;  // equal bytes at another address
    tessella::EstablishTransformProjection(state, copy.c_str());
    EXPECT_EQ(state.pairsBuilt, 1);
    EXPECT_EQ(state.forwardTransform, forward);
    // The same system written differently is another text.
    tessella::EstablishTransformProjection(state, (wkt + " ").c_str());
    EXPECT_EQ(state.pairsBuilt, 2);
    // Only checked for null, not against the old pointer: a new object may be given the address of
    // a released one.
    EXPECT_NE(state.forwardTransform, nullptr);
    EXPECT_EQ(state.wgs84Ready, 1);
}

TEST(Transform, BadOrMissingSystemsLeaveValuesUnchanged) {
    double x = 123.0, y = 456.0;
    EXPECT_EQ(::TransformCoords(&x, &y), 0) << "nothing established yet";
    EXPECT_EQ(::ReverseTransformCoords(&x, &y), 0);
    EXPECT_EQ(x, 123.0);
    EXPECT_EQ(y, 456.0);

    ::EstablishTransformProjection(UtmWkt(33).c_str());
    ::EstablishTransformProjection("this is not WKT");
    EXPECT_EQ(::TransformCoords(&x, &y), 0) << "the old system is not used";
    EXPECT_EQ(::ReverseTransformCoords(&x, &y), 0);
    EXPECT_EQ(x, 123.0);
    EXPECT_EQ(y, 456.0);
    ::EstablishTransformProjection("this is not WKT");
    // The same bad text a second time: matching the text given last must not pass for having a
    // usable transformation.
    EXPECT_EQ(::TransformCoords(&x, &y), 0);

    ::EstablishTransformProjection(nullptr);
    ::EstablishTransformProjection(UtmWkt(33).c_str());
    // A good system is in place again, so the 0 here comes from the null pointer and not from a
    // missing transformation.
    EXPECT_EQ(::TransformCoords(nullptr, &y), 0);
    EXPECT_EQ(::TransformCoords(&x, nullptr), 0);
    EXPECT_EQ(y, 456.0);
}

TEST(Transform, FailedConversionLeavesValuesUnchanged) {
    TransformState state;
    tessella::EstablishTransformProjection(state, UtmWkt(33).c_str());
    double x = 1e300, y = 1e300;
    // Whether 1e300 converts is up to the library. The rule tested concerns failures only, so a
    // successful conversion skips the test.
    if (TransformFromWgs84(state, &x, &y) != 0) GTEST_SKIP() << "GDAL converted the position";
    EXPECT_EQ(x, 1e300);
    EXPECT_EQ(y, 1e300);
}

TEST(Transform, EngineStateStartsEmpty) {
    const TransformState& state = *Engine().transform;
    EXPECT_EQ(state.cachedWkt, nullptr);
    EXPECT_EQ(state.forwardTransform, nullptr);
    EXPECT_EQ(state.reverseTransform, nullptr);
    EXPECT_EQ(state.wgs84Ready, 0);
    EXPECT_EQ(state.sourceSrs, nullptr);
    EXPECT_EQ(state.wgs84Srs, nullptr);
}

// A host that loads the engine at run time and uses PROJ beside it converts
// a position and ends by returning from main: the engine's state is not torn
// down after PROJ's own (which read freed memory at exit, and under the
// sanitizers fails the host).
TEST(Transform, AHostThatConvertedPositionsExitsCleanly) {
    const char* projData = std::getenv("PROJ_DATA");
    const std::string data = projData ? projData : "/usr/share/proj";
    for (const std::string& wkt : {Wgs84Wkt(), UtmWkt(33)}) {
        // The host is a process of its own because the teardown happens after its main returns and
        // shows only in how it ended.
        const ProgramResult host =
            RunProgram(TESSELLA_PROJECTION_HOST_PATH, {TESSELLA_LIBRARY_PATH, wkt, data});
        // The host also returns 3, when it cannot load the library or find one of the functions in
        // it.
        EXPECT_EQ(host.exitCode, 0) << "2: no conversion; -1: killed by a signal\n" << host.err;
    }
}

}  // namespace
}  // namespace tessella::test
