// Page compression: the package's coder where its bytes are JBIG-KIT's,
// JBIG-KIT itself otherwise.
#include "jbigCompress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <jbig.h>
}

#include "marvekjbig/jbig.h"

namespace {

// The sum may wrap without harm: callers keep only the remainder modulo 256, which a wrap of
// unsigned does not change.
unsigned SumBytes(const unsigned char* p, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

// Overwrites the shared checksum instead of adding to it, so after a platform Z page it covers the
// last band coded, without that band's header.
void UpdateImageChecksum(const unsigned char* p, std::size_t n)
{
    gImageChecksum = ImageDataChecksum(p, n);
}

using ImageCoder = int (*)(const JBIG_BIH&, unsigned char*, std::vector<unsigned char>&);

// Codes one image and appends its output to out; returns the output size,
// 0 when the image failed (its output is then empty).
std::size_t CompressInto(ImageCoder coder, const JBIG_BIH& bih, unsigned char* plane, std::vector<unsigned char>& out)
{
    const std::size_t start = out.size();
    if (!coder(bih, plane, out))
        return 0;
    const std::size_t n = out.size() - start;
    UpdateImageChecksum(out.data() + start, n);
    return n;
}

}  // namespace

uint8_t ImageDataChecksum(const unsigned char* p, std::size_t n)
{
    // The - 1 leaves the array's last byte out of the sum. A total of 300, for example, gives 44.
    return uint8_t((SumBytes(p, n) + SumBytes(UEL_CMD_C, sizeof UEL_CMD_C - 1)) % 256);
}

void jbig_data_out(unsigned char* buffer, std::size_t len, void* file)
{
    auto* c = static_cast<JbigCollector*>(file);
    // Once one append has failed, later chunks are dropped too, so the output never has a hole in
    // its middle.
    if (!c || c->lost || len == 0)
        return;
    try {
        c->out->insert(c->out->end(), buffer, buffer + len);
    } catch (const std::bad_alloc&) {
        // The exception must not travel through the C encoder that calls this function, so the
        // failure is kept as a flag that the caller checks after coding.
        c->lost = true;
    }
}

int JBIGCompress(const JBIG_BIH& JbigBih, unsigned char* pKPlaneData, std::vector<unsigned char>& out)
{
    if (JbigBih.ParamP < 1 || !pKPlaneData)
        return 0;
    auto** planes = static_cast<unsigned char**>(std::malloc(JbigBih.ParamP * sizeof(unsigned char*)));
    if (!planes)
        return 0;
    // Every plane pointer refers to the same bitmap; the array holds pointers only and owns no
    // image data.
    for (int i = 0; i < JbigBih.ParamP; ++i)
        planes[i] = pKPlaneData;

    const std::size_t start = out.size();
    JbigCollector collect{&out, false};
    struct jbg_enc_state state;
    jbg_enc_init(&state, static_cast<unsigned long>(JbigBih.ParamImgWidth),
                 static_cast<unsigned long>(JbigBih.ParamImgHeight), JbigBih.ParamP, planes, jbig_data_out, &collect);
    jbg_enc_layers(&state, 0);
    // The -1 leaves the encoder's highest layer as it was. These settings must all be made before
    // jbg_enc_out, which produces the output.
    jbg_enc_lrange(&state, static_cast<unsigned char>(JbigBih.ParamDl), -1);
    jbg_enc_options(&state, JbigBih.ParamOrder, JbigBih.ParamOption, static_cast<unsigned long>(JbigBih.ParamL0),
                    JbigBih.ParamMx, 0);
    jbg_enc_out(&state);
    jbg_enc_free(&state);
    // The encoder state refers to this array, so it is released only after jbg_enc_free.
    std::free(planes);

    // Cuts off the partial image but keeps what earlier images or headers put in out.
    if (collect.lost) {
        out.resize(start);
        return 0;
    }
    return 1;
}

std::size_t GdiRowBytes(unsigned width)
{
    // Rounds up to whole bytes: 4961 pixels take 621 bytes, 4960 take 620.
    return (std::size_t(width) + 7) / 8;
}

std::size_t GdiPageBytes(const GDI_SEND_PAGE_PARAM* p)
{
    return GdiRowBytes(p->whlImgW) * p->whlImgH;
}

// Whether the package's coder writes exactly JBIG-KIT's bytes for these
// parameters: one plane, no resolution layers, typical prediction, whole
// bytes per line; AT moves only with the three-line template and within the
// coder's window.
static bool OwnCoderFits(const JBIG_BIH& b)
{
    // Bit 0x40 selects the two-line template, which narrows the accepted AT offset from at most 8
    // to at most 4.
    const bool twoLines = (b.ParamOption & 0x40) != 0;
    const bool atFits = twoLines ? b.ParamMx < 5 : b.ParamMx <= 8;
    // 0x08 (typical prediction) must be set and no bit outside 0x5C may be: option 0x48 passes,
    // 0x68 goes to JBIG-KIT because of 0x20.
    return b.ParamP == 1 && atFits && (b.ParamOption & 0x08) && (b.ParamOption & ~0x5C) == 0 &&
           (b.ParamOrder & ~0x0F) == 0 && b.ParamImgWidth > 0 && b.ParamImgWidth % 8 == 0 && b.ParamImgHeight > 0 &&
           b.ParamL0 > 0;
}

int OwnCompress(const JBIG_BIH& b, unsigned char* plane, std::vector<unsigned char>& out)
{
    if (!OwnCoderFits(b))
        return JBIGCompress(b, plane, out);
    if (!plane)
        return 0;
    const std::size_t start = out.size();
    JbigCollector collect{&out, false};
    int ok = marvek_compress_bie(int32_t(b.ParamImgWidth), uint32_t(b.ParamImgHeight), uint32_t(b.ParamL0),
                                 static_cast<unsigned char>(b.ParamOrder), static_cast<unsigned char>(b.ParamOption),
                                 b.ParamMx, plane, &collect, jbig_data_out);
    if (!ok || collect.lost) {
        out.resize(start);
        return 0;
    }
    return 1;
}

static long PageCompressionTo(ImageCoder coder, PGDI_SEND_PAGE_PARAM p, JBIG_BIH* JbigBih,
                              std::vector<unsigned char>& out, int platform);

long OutputJbigkitCompressionTo(PGDI_SEND_PAGE_PARAM p, JBIG_BIH* JbigBih, std::vector<unsigned char>& out,
                                int platform)
{
    return PageCompressionTo(JBIGCompress, p, JbigBih, out, platform);
}

static long PageCompressionTo(ImageCoder coder, PGDI_SEND_PAGE_PARAM p, JBIG_BIH* JbigBih,
                              std::vector<unsigned char>& out, int platform)
{
    if (!p || !JbigBih || !p->sendImgBuf)
        return -1;
    const std::size_t start = out.size();
    const std::size_t rowBytes = GdiRowBytes(p->whlImgW);
    try {
        if (platform != GDI_PLATFORM_Z) {
            // One image for the whole page.
            CompressInto(coder, *JbigBih, p->sendImgBuf, out);
            return long(out.size() - start);
        }

        // Platform Z: 256-line bands, each behind its header.
        const unsigned height = p->whlImgH;
        const unsigned complete = height / 256;
        const unsigned lastHeight = height % 256;
        // 1000 lines give 3 complete bands and one of 232, so 4 in all; 1024 lines give exactly 4,
        // and the short-band case below is never reached.
        const unsigned bands = complete + (lastHeight ? 1 : 0);
        for (unsigned b = 0; b < bands; ++b) {
            const unsigned h = b == complete ? lastHeight : 256;
            // Each band is coded as an image of its own with a single stripe. This changes the
            // caller's structure, which keeps the last band's height afterwards.
            JbigBih->ParamImgHeight = h;
            JbigBih->ParamL0 = h;
            const std::size_t headerAt = out.size();
            // Room for the header is reserved first because it needs the coded size, known only
            // after compression. The place is kept as an offset, since out may reallocate while it
            // grows and a pointer would dangle.
            out.resize(headerAt + sizeof(GDI_BAND_HEADER));
            std::size_t k = CompressInto(coder, *JbigBih, p->sendImgBuf + std::size_t(b) * 256 * rowBytes, out);
            GDI_BAND_HEADER header;
            GetBandHeaderCmd(&header, JbigBih, uint32_t(k), b);
            std::memcpy(out.data() + headerAt, &header, sizeof header);
        }
        return long(out.size() - start);
    } catch (const std::bad_alloc&) {
        // Drops all bands of this page, so a caller that gets -1 finds out at its former length.
        out.resize(start);
        return -1;
    }
}

long OutputJbigkitCompression(PGDI_SEND_PAGE_PARAM p, JBIG_BIH* JbigBih, char* outbuf, int platform)
{
    if (!p || !outbuf)
        return -1;
    std::vector<unsigned char> out;
    long n = OutputJbigkitCompressionTo(p, JbigBih, out, platform);
    // The page is coded into a temporary vector first, so nothing is written to outbuf unless all
    // of it fits. A page of 620 bytes by 1000 lines may take up to 1,240,000 bytes.
    if (n < 0 || std::size_t(n) > 2 * GdiPageBytes(p))
        return -1;
    std::memcpy(outbuf, out.data(), std::size_t(n));
    return n;
}

long JbigkitPageCoder(void*, PGDI_SEND_PAGE_PARAM p, JBIG_BIH* JbigBih, std::vector<unsigned char>& out, int platform)
{
    return OutputJbigkitCompressionTo(p, JbigBih, out, platform);
}

long MonoPageCoder(void*, PGDI_SEND_PAGE_PARAM p, JBIG_BIH* JbigBih, std::vector<unsigned char>& out, int platform)
{
    // Differs from JbigkitPageCoder only in the image coder passed on; banding, headers and
    // checksum handling are shared, and OwnCompress chooses the coder anew for each band.
    return PageCompressionTo(OwnCompress, p, JbigBih, out, platform);
}
