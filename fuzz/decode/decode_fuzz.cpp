// Any bytes through the stream decoder: it refuses or accepts them without
// reading or allocating past its limits, and what it accepts is consistent.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gdi_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gdi_decode::Options opt;
    // What a damaged size field may make it allocate per page.
    opt.max_page_bytes = 8u << 20;
    gdi_decode::Result r = gdi_decode::decode(std::span<const uint8_t>(data, size), opt);
    if (!r.ok) {
        if (r.error.empty() || r.error_offset > size)
            abort();
        return 0;
    }
    std::vector<uint8_t> line;
    for (const gdi_decode::Page& p : r.pages) {
        const auto& k = p.planes[gdi_decode::PLANE_K];
        if (p.width == 0 || k.size() != p.stride * p.height)
            abort();
        line.resize(size_t{p.width} * (p.colour ? 3 : 1));
        for (uint32_t y = 0; y < p.height; y += 1 + p.height / 8)
            gdi_decode::render_line(p, y, line.data());
    }
    return 0;
}
