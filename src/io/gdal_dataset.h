// Scope holders for GDAL handles, so every path out of a function closes what
// it opened, and the one-time driver registration.
#pragma once

#include <gdal.h>

#include <cstdint>

namespace tessella {

class GdalDataset {
  public:
    explicit GdalDataset(GDALDatasetH handle = nullptr) : handle_(handle) {}
    GdalDataset(const GdalDataset&) = delete;
    GdalDataset& operator=(const GdalDataset&) = delete;
    ~GdalDataset() { Close(); }

    GDALDatasetH get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(GDALDatasetH handle) {
        Close();
        handle_ = handle;
    }
    void Close() {
        if (handle_) GDALClose(handle_);
        handle_ = nullptr;
    }

  private:
    GDALDatasetH handle_;
};

// Registration happens once per process, lazily, by the first operation that
// needs a GDAL driver; the drivers are never deregistered.
struct GdalRegistration {
    uint8_t gdalRegistered = 0;
};

// The flag is set only once registration has run through: GDAL's C++ may
// throw std::bad_alloc part way, and the next call must try again (drivers
// already registered are passed over).
inline void EnsureGdalRegistered(GdalRegistration& state) {
    if (state.gdalRegistered) return;
    GDALAllRegister();
    state.gdalRegistered = 1;
}

}  // namespace tessella
