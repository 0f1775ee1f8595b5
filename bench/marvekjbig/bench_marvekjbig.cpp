// Speed of marvek_compress against JBIG-KIT's encoder on the planes the
// colour filter codes: a photo page drawn here and a text page rendered by
// Ghostscript (A4, 600 dpi) are converted and screened by the colour library
// (RGB to 2-bit CMYK, default settings) into four planes, and each plane is
// coded as the filter does it: 256-line bands, one stripe a band, a bitmap
// twice the pixel width (JBIG-KIT: order 3, LRLTWO|TPDON|TPBON, MX 0). The
// two coders alternate plane by plane and round by round; medians are
// printed. Every band must come out byte for byte as JBIG-KIT's stripe data,
// and JBIG-KIT's decoder must give the band back. Exits 1 when a check fails.
//
// Usage: bench_marvekjbig [ROUNDS]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "VireoLib.h"
#include "marvekjbig/jbig.h"
#include "test_pages.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kBand = 256;

struct Plane {
    uint32_t width_bits = 0, height = 0;
    Bytes data;
    size_t bpl() const { return width_bits / 8; }
};

// The page through Vireomain in 384-line bands, as the colour filter does,
// gathered into four whole-page planes C, M, Y, K.
bool screenPage(const benchpages::RgbPage& page, Plane planes[4])
{
    const int w = page.width;
    const size_t bpl = static_cast<size_t>(w) / 4;
    for (int p = 0; p < 4; ++p) {
        planes[p].width_bits = static_cast<uint32_t>(w) * 2;
        planes[p].height = static_cast<uint32_t>(page.height);
        planes[p].data.assign(bpl * page.height, 0);
    }
    std::vector<uint8_t> curves(1024, 0), out(bpl * 384 * 4);
    for (int y0 = 0; y0 < page.height; y0 += 384) {
        const int lines = std::min(384, page.height - y0);
        CMS_INPUT_PARAM in{};
        in.structSize = CMS_INPUT_PARAM_SIZE;
        in.imageData = page.rgb.data() + static_cast<size_t>(y0) * w * 3;
        in.width = static_cast<uint16_t>(w);
        in.height = static_cast<uint16_t>(lines);
        in.bytesPerLine = static_cast<uint16_t>(w * 3);
        in.imageSize = static_cast<uint32_t>(in.bytesPerLine) * lines;
        in.rgbOrder = 1;
        CMS_SETTINGS st{};
        st.structSize = CMS_SETTINGS_SIZE;
        st.depthExp = 1;
        CMS_CALIBRATIONS cal{curves.data()};
        CMS_OUTPUT_PARAM o{};
        o.structSize = CMS_OUTPUT_PARAM_SIZE;
        o.buffer = out.data();
        o.bufferSize = static_cast<uint32_t>(out.size());
        if (Vireomain(&in, &st, &cal, &o) != 0)
            return false;
        for (int p = 0; p < 4; ++p)
            std::memcpy(planes[p].data.data() + static_cast<size_t>(y0) * bpl,
                        out.data() + static_cast<size_t>(p) * lines * bpl, bpl * lines);
    }
    return true;
}

void append(unsigned char* data, size_t len, void* ctx)
{
    Bytes* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), data, data + len);
}

// The coded bands of one plane, one entry per band.
using Coded = std::vector<Bytes>;

void codeMarvek(const Plane& p, Coded* out)
{
    out->resize((p.height + kBand - 1) / kBand);
    for (uint32_t b = 0; b < out->size(); ++b) {
        const uint32_t h = std::min(kBand, p.height - b * kBand);
        Bytes& o = (*out)[b];
        o.clear();
        if (marvek_compress(static_cast<int32_t>(p.width_bits), h, h, p.data.data() + b * kBand * p.bpl(), &o,
                            append) != 1)
            o.clear();
    }
}

void codeJbigkit(Plane& p, Coded* out)
{
    out->resize((p.height + kBand - 1) / kBand);
    for (uint32_t b = 0; b < out->size(); ++b) {
        const uint32_t h = std::min(kBand, p.height - b * kBand);
        Bytes& o = (*out)[b];
        o.clear();
        unsigned char* planes[1] = {p.data.data() + b * kBand * p.bpl()};
        jbg_enc_state s;
        jbg_enc_init(&s, p.width_bits, h, 1, planes, append, &o);
        jbg_enc_options(&s, JBG_ILEAVE | JBG_SMID, JBG_LRLTWO | JBG_TPDON | JBG_TPBON, h, 0, 0);
        jbg_enc_out(&s);
        jbg_enc_free(&s);
    }
}

Bytes bih(uint32_t width, uint32_t height, uint32_t l0)
{
    Bytes b = {0, 0, 1, 0};
    for (uint32_t v : {width, height, l0})
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<unsigned char>(v >> s));
    b.insert(b.end(), {0, 0, 0x03, 0x58});
    return b;
}

bool decodesTo(const Bytes& coded, const unsigned char* band, uint32_t width, uint32_t h)
{
    Bytes bie = bih(width, h, h);
    bie.insert(bie.end(), coded.begin(), coded.end());
    jbg_dec_state d;
    jbg_dec_init(&d);
    size_t used = 0;
    const int rc = jbg_dec_in(&d, bie.data(), bie.size(), &used);
    const size_t size = static_cast<size_t>(width) / 8 * h;
    const bool ok = rc == JBG_EOK && jbg_dec_getwidth(&d) == width && jbg_dec_getheight(&d) == h &&
                    jbg_dec_getsize(&d) == size && std::memcmp(jbg_dec_getimage(&d, 0), band, size) == 0;
    jbg_dec_free(&d);
    return ok;
}

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Returns false when a check failed.
bool run(const char* name, Plane planes[4], int rounds, double target)
{
    std::vector<double> ours(rounds, 0.0), theirs(rounds, 0.0);
    Coded a[4], b[4];
    size_t raw = 0, coded = 0;
    for (int p = 0; p < 4; ++p)
        raw += planes[p].data.size();
    for (int r = 0; r < rounds; ++r)
        for (int p = 0; p < 4; ++p) {
            // Alternate which coder goes first.
            for (int side = 0; side < 2; ++side) {
                const bool mine = (side == 0) == (r % 2 == 0);
                const auto t0 = std::chrono::steady_clock::now();
                if (mine)
                    codeMarvek(planes[p], &a[p]);
                else
                    codeJbigkit(planes[p], &b[p]);
                (mine ? ours : theirs)[r] += seconds(t0);
            }
        }
    bool same = true, decoded = true;
    for (int p = 0; p < 4; ++p)
        for (size_t k = 0; k < a[p].size(); ++k) {
            const uint32_t h = std::min<uint32_t>(kBand, planes[p].height - k * kBand);
            coded += a[p][k].size();
            same = same && b[p][k].size() >= 20 && Bytes(b[p][k].begin() + 20, b[p][k].end()) == a[p][k];
            decoded = decoded &&
                      decodesTo(a[p][k], planes[p].data.data() + k * kBand * planes[p].bpl(), planes[p].width_bits, h);
        }
    const double mo = median(ours), mt = median(theirs), mb = raw / 1e6;
    std::printf("%-5s 4 planes of %u x %u bits, %6.2f MB raw, %8zu bytes coded (%.2f%%)\n", name, planes[0].width_bits,
                planes[0].height, mb, coded, 100.0 * coded / raw);
    std::printf("      marvek_compress %8.1f ms  %7.1f MB/s\n", mo * 1e3, mb / mo);
    std::printf("      JBIG-KIT        %8.1f ms  %7.1f MB/s\n", mt * 1e3, mb / mt);
    std::printf("      %.2f x JBIG-KIT (target %.1f x: %s); byte-identical: %s; JBIG-KIT decodes it: %s\n", mt / mo,
                target, mt / mo >= target ? "met" : "MISSED", same ? "yes" : "NO", decoded ? "yes" : "NO");
    return same && decoded;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come
    std::printf("Screened 2-bit planes of A4 pages at 600 dpi, %u-line bands, median of %d rounds\n", kBand, rounds);
    bool ok = true;
    Plane planes[4];
    if (!screenPage(benchpages::photoPage(), planes)) {
        std::fprintf(stderr, "%s: the colour library refused the photo page\n", argv[0]);
        return 1;
    }
    ok = run("photo", planes, rounds, 2.5) && ok;
    benchpages::RgbPage text;
    if (!benchpages::textPage(&text) || !screenPage(text, planes)) {
        std::fprintf(stderr, "%s: no text page\n", argv[0]);
        return 1;
    }
    ok = run("text", planes, rounds, 4.0) && ok;
    return ok ? 0 : 1;
}
