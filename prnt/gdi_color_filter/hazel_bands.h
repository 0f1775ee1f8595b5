// The colour page streamed by page bands: the lines come from a source as the
// page goes on, a page band is coded and sent while the next one is read and
// converted, and the buffers serve band after band and page after page, so no
// picture of the whole page is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hazel_page.h"
#include "page_buffer.h"

// Where a page's lines come from, top to bottom.
class HazelLineSource {
public:
    virtual ~HazelLineSource() = default;
    // Lines [y, y + count) of the page, imgBytesPerLine apart: read into
    // `room` (space for count lines) or where they already lie. Null stops
    // the page.
    virtual const unsigned char* Lines(uint64_t y, uint64_t count, unsigned char* room) = 0;
};

// The lines of a page image in memory (sendImgBuf).
class HazelImageSource : public HazelLineSource {
public:
    explicit HazelImageSource(const GDI_COLOR_SEND_PAGE_PARAM& p) : p_(p) {}
    const unsigned char* Lines(uint64_t y, uint64_t, unsigned char*) override
    {
        return p_.sendImgBuf + uint64_t(p_.imgBytesPerLine) * y;
    }

private:
    const GDI_COLOR_SEND_PAGE_PARAM& p_;
};

// What a job keeps from page to page: one slice of source lines and two
// plane buffers (one page band is converted while the other is coded).
struct HazelBandBuffers {
    PageBuffer source;
    PageBuffer planes[2];
    std::vector<unsigned char> records[HAZEL_MAX_COMPRESS_THREADS];
    std::vector<unsigned char> collects[HAZEL_MAX_COMPRESS_THREADS];
};

// Prnt_SendPage_Hazel with the page's lines taken from `source` band by band;
// p->sendImgBuf is not read. 1 when the whole page was sent.
int Prnt_SendPageStream_Hazel(PGDI_COLOR_SEND_PAGE_PARAM p, CMS_SETTINGS* settings, int colorType,
                              HazelLineSource& source, HazelBandBuffers& buffers);
