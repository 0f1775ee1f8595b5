// Records and builders of the GDI command stream, shared by both raster filters.
#pragma once

#include <cstdint>

// Firmware variants of the GDI stream.
enum GDI_PLATFORM : int {
    GDI_PLATFORM_UNKNOWN = 0,
    GDI_PLATFORM_C = 1,
    GDI_PLATFORM_Z = 2,
    GDI_PLATFORM_M = 3,
};

// Per-page counters feeding the end-of-page records: black dots of the page
// (added by the halftoning) and the image-data checksum (set by the band
// compression).
extern uint64_t gImageCoverage;
extern uint64_t gImageChecksum;
