#include "maps/relief.h"
#include "tessella.h"

#include <algorithm>
#include <cmath>

namespace tessella::maps {

namespace {

constexpr double kRadians = M_PI / 180.0;

// The engine's rule asked of a value of the picture's rows, where the
// layer's own no-data cells are NaN already. Neighbours extrapolated past the
// grid's edge are doubles: the rule is asked only of one that narrowing to
// float32 keeps (NaN keeps too), so that one merely rounding onto the marker
// stays a value.
bool Missing(double v) {
    const auto narrow = static_cast<float>(v);
    const bool kept = !(narrow < v || narrow > v);
    return kept && !TessellaCellIsValid(narrow, NAN);
}

// 2 near - far: the value one cell past `near`; missing when either is.
double Beyond(double near, double far) {
    return Missing(near) || Missing(far) ? NAN : 2 * near - far;
}

// The 3 x 3 neighbours of a cell, row by row. Past the grid's edge they are
// extrapolated from the two cells before them: across the first and last
// rows upwards and downwards, and across the first and last columns
// sideways; along the first and last rows the cells past the ends of the row
// repeat its end cells. Missing neighbours take the centre's value.
void Neighbours(const std::vector<float>& grid, int width, int height, int x, int y,
                double window[9]) {
    auto cell = [&](int cx, int cy) -> double {
        return grid[static_cast<std::size_t>(cy) * width + cx];
    };
    const bool endRow = y == 0 || y == height - 1;
    for (int k = 0; k < 9; ++k) {
        const int dy = k / 3 - 1, dx = k % 3 - 1;
        int cx = x + dx;
        const int cy = y + dy;
        if (endRow || width < 2) cx = std::clamp(cx, 0, width - 1);
        double v;
        if (cy < 0 || cy >= height)
            v = height < 2 ? cell(cx, y) : Beyond(cell(cx, y), cell(cx, y - dy));
        else if (cx < 0 || cx >= width)
            v = Beyond(cell(x, cy), cell(x - dx, cy));
        else
            v = cell(cx, cy);
        window[k] = v;
    }
    for (int k = 0; k < 9; ++k)
        if (Missing(window[k])) window[k] = window[4];
}

struct Light {
    double sinAltitude, cosAltitude, sinAzimuth, cosAzimuth;
};

Light LightFrom(double azimuth, double altitude) {
    return {std::sin(altitude * kRadians), std::cos(altitude * kRadians),
            std::sin(azimuth * kRadians), std::cos(azimuth * kRadians)};
}

// The light's share on the surface before its tilt is divided out, for the
// gradient (dx: the fall eastwards, dy: the rise northwards, per ground
// unit) already times z.
double Facing(const Light& light, double dx, double dy) {
    return light.sinAltitude -
           (dy * light.cosAzimuth * light.cosAltitude - dx * light.sinAzimuth * light.cosAltitude);
}

// cos of the angle between the light and the surface's normal, never below 0.
double Lit(const Light& light, double dx, double dy) {
    return std::max(0.0, Facing(light, dx, dy) / std::sqrt(1 + dx * dx + dy * dy));
}

// Four lights, each weighted by how squarely the slope's aspect faces it
// (sin^2 of the angle between them), averaged; the tilt divides out
// squared, which keeps steep slopes readable in the four lights' mean.
double LitFromFour(double altitude, double dx, double dy) {
    const double squares = dx * dx + dy * dy;
    if (squares == 0) return std::sin(altitude * kRadians);
    const double weights[4] = {0.5 * squares - dx * dy, dx * dx, 0.5 * squares + dx * dy, dy * dy};
    const double azimuths[4] = {225, 270, 315, 360};
    double sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += weights[k] * std::max(0.0, Facing(LightFrom(azimuths[k], altitude), dx, dy));
    return 0.5 * sum / squares / std::sqrt(1 + squares);
}

}  // namespace

std::vector<uint8_t> Hillshade(const std::vector<float>& grid, int width, int height, double cellX,
                               double cellY, const ReliefRequest& request) {
    std::vector<uint8_t> shade(static_cast<std::size_t>(width) * height, 0);
    if (width <= 0 || height <= 0) return shade;
    const double perColumn = 1.0 / (8 * std::fabs(cellX) * request.scale);
    const double perRow = 1.0 / (8 * std::fabs(cellY) * request.scale);
    const Light light = LightFrom(request.azimuth, request.altitude);
    double window[9];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (Missing(grid[static_cast<std::size_t>(y) * width + x])) continue;
            Neighbours(grid, width, height, x, y, window);
            const double dx = ((window[0] + 2 * window[3] + window[6]) -
                               (window[2] + 2 * window[5] + window[8])) *
                              perColumn * request.zFactor;
            const double dy = ((window[0] + 2 * window[1] + window[2]) -
                               (window[6] + 2 * window[7] + window[8])) *
                              perRow * request.zFactor;
            const double lit = request.multidirectional ? LitFromFour(request.altitude, dx, dy)
                                                        : Lit(light, dx, dy);
            shade[static_cast<std::size_t>(y) * width + x] =
                static_cast<uint8_t>(std::clamp(std::floor(1 + 254 * lit + 0.5), 1.0, 255.0));
        }
    return shade;
}

void ShadePixels(const PixelArea& area, const std::vector<uint8_t>& shade, bool alone) {
    for (int32_t y = 0; y < area.height; ++y) {
        uint8_t* p = area.pixels + static_cast<std::size_t>(y) * area.stride;
        const uint8_t* s = &shade[static_cast<std::size_t>(y) * area.width];
        for (int32_t x = 0; x < area.width; ++x, p += 4) {
            if (p[3] == 0) continue;
            for (int c = 0; c < 3; ++c)
                p[c] = alone ? s[x] : static_cast<uint8_t>((p[c] * s[x] + 127) / 255);
        }
    }
}

}  // namespace tessella::maps
