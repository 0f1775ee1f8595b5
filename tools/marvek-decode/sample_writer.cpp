// Writes GDI jobs with JBIG-KIT's encoder, following the record layouts.
#include "sample_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <jbig.h>
}

namespace gdi_sample {

// Replaces one pixel and keeps its neighbours in the byte. With bpp 2, x = 5 starts at bit 10:
// byte 1, shift 8 - 2 - 2 = 4, mask 0x30. Bits of v above bpp are cut off; x and y are not
// checked.
void Bitmap::set(uint32_t x, uint32_t y, unsigned v)
{
    size_t bit = size_t{x} * bpp;
    uint8_t& byte = bits[y * stride() + bit / 8];
    unsigned shift = 8 - bpp - bit % 8;
    unsigned mask = ((1u << bpp) - 1) << shift;
    byte = static_cast<uint8_t>((byte & ~mask) | ((v << shift) & mask));
}

// Uses the same bit position as set, so the leftmost pixel sits in the highest bits of its byte.
unsigned Bitmap::get(uint32_t x, uint32_t y) const
{
    size_t bit = size_t{x} * bpp;
    unsigned shift = 8 - bpp - bit % 8;
    return (bits[y * stride() + bit / 8] >> shift) & ((1u << bpp) - 1);
}

Bitmap test_chart(uint32_t width, uint32_t height, int bpp)
{
    Bitmap b(width, height, bpp);
    const unsigned full = (1u << bpp) - 1;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Four pixels on each side. Adding 4 to x and y instead of subtracting it from the
            // size keeps the unsigned arithmetic from wrapping on a tiny bitmap.
            bool frame = x < 4 || y < 4 || x + 4 >= width || y + 4 >= height;
            // Bars of growing thickness, like lines of text, in the upper half.
            uint32_t row = y / 24;
            // In each 24-line row the bar is 4 to 11 lines thick and one to five fifths of the
            // usable width long. At width 3328, row 0 has 4 lines with x from 17 to 674.
            bool bar = y < height / 2 && (y % 24) < 4 + row % 8 && x > 16 && x < 16 + (width - 32) * (row % 5 + 1) / 5;
            // A grey ramp in the lower half, screened with a 4 x 4 Bayer matrix.
            static const unsigned bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
            unsigned level = 0;
            if (y > height / 2 + 8 && y + 8 < height && x > 16 && x + 16 < width) {
                unsigned v = x * 16 * full / width;  // 0 .. 16 * full
                // The quotient is the base level and the remainder decides how many cells of the
                // matrix get one level more. In the middle of a 2-bit chart v is 24: base 1,
                // remainder 8, so the 8 cells with values 0 to 7 become 2 and the average is 1.5,
                // half of full.
                level = v / 16 + (v % 16 > bayer[y % 4][x % 4] ? 1 : 0);
                if (level > full)
                    level = full;
            }
            // A diagonal.
            bool diag = (x + y) % 97 < 2;
            // Frame, bars and diagonal are drawn at full toner over the ramp.
            b.set(x, y, frame || bar || diag ? full : level);
        }
    return b;
}

namespace {

using Bytes = std::vector<uint8_t>;

// Differs from kUel in its second byte, 0xFF instead of '%'. end_page adds the bytes of this array
// to platform C's image checksum, so a change here changes that value too.
constexpr uint8_t kUelC[] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
constexpr uint8_t kUel[] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};
const char kEndOfJob[] = "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n";

// Sum modulo 256, the base of the record checksums and of platform C's image checksum.
uint8_t sum_of(const uint8_t* p, size_t n)
{
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return static_cast<uint8_t>(s);
}

// Growing job buffer. Its methods append to b, except le16, which appends to the payload it is
// given so that rec can count and sum the payload before anything is written.
struct Out {
    Bytes b;
    void put(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); }
    void put(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    void put(const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
    // strlen leaves out the terminating zero, which would otherwise end up in the job.
    void str(const char* s) { put(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); }
    void sep() { put({0, 0}); }
    void le16(Bytes& r, uint32_t v)
    {
        r.push_back(uint8_t(v));
        r.push_back(uint8_t(v >> 8));
    }
    void be32(uint32_t v) { put({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
    // A short record from its command and payload; `fixed` puts 0x3F in place of the checksum.
    void rec(uint8_t cmd, const Bytes& payload, bool fixed = false)
    {
        // The length byte covers the whole record: 0x0B, itself, the command and the checksum make
        // 4 bytes besides the payload. It is a single byte, so a payload may have at most 251
        // bytes.
        Bytes r{0x0B, uint8_t(payload.size() + 4), cmd};
        r.insert(r.end(), payload.begin(), payload.end());
        // The checksum brings the sum of the whole record to 0 modulo 256. For command 0x19 with
        // payload 0 the bytes 0B 05 19 00 add up to 0x29, so 0xD7 follows.
        r.push_back(fixed ? 0x3F : uint8_t(-sum_of(r.data(), r.size())));
        put(r);
    }
    // Writes a 16-byte big-endian header. len includes these 16 bytes and whatever the caller
    // appends afterwards; n is the number of 12-byte param entries that follow, and their total
    // size is stored again in 16 bits.
    void longhdr(uint32_t len, uint32_t type, uint32_t n = 0)
    {
        be32(len);
        be32(type);
        be32(n);
        put({uint8_t((n * 12) >> 8), uint8_t(n * 12), 0x5A, 0x5A});
    }
    // One entry of exactly 12 bytes, the size that longhdr multiplies by n.
    void param(uint16_t code, uint32_t value)
    {
        be32(12);
        put({uint8_t(code >> 8), uint8_t(code), 1, 0});
        be32(value);
    }
};

// Output callback of JBIG-KIT, which delivers the coded image in pieces; ctx is the Bytes object
// given to jbg_enc_init.
void collect(unsigned char* p, size_t n, void* ctx)
{
    static_cast<Bytes*>(ctx)->insert(static_cast<Bytes*>(ctx)->end(), p, p + n);
}

// JBIG-KIT's encoding of one bi-level image, with its 20-byte header.
Bytes jbig(const uint8_t* bits, uint32_t xd, uint32_t yd, uint32_t l0, int mx, int order, int options)
{
    Bytes out;
    // The cast is needed because the encoder's interface takes pointers to non-const planes.
    unsigned char* planes[1] = {const_cast<unsigned char*>(bits)};
    jbg_enc_state s;
    jbg_enc_init(&s, xd, yd, 1, planes, collect, &out);
    jbg_enc_layers(&s, 0);
    jbg_enc_lrange(&s, 255, -1);
    // The library takes the stripe height l0 ahead of mx, the reverse of their usual place in a
    // JBIG header.
    jbg_enc_options(&s, order, options, l0, mx, 0);
    // The encoder calls collect from inside this call, so out is complete once it returns.
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return out;
}

// Bare stripes of a 2-bit plane, as the colour filter's coder leaves them.
Bytes stripes(const Bitmap& plane, uint32_t y0, uint32_t lines, uint32_t l0, const JobOptions& opt)
{
    // Coding can start at any line because each line begins on a byte boundary. The width is
    // doubled below since a 2-bit pixel is coded as two neighbouring bi-level pixels.
    const uint8_t* start = plane.bits.data() + size_t{y0} * plane.stride();
    // The result of a supplied coder goes into the job as it is, so it must come without the
    // 20-byte header that is cut off below.
    if (opt.colour_coder)
        return opt.colour_coder(start, plane.width * 2, lines, l0);
    Bytes whole = jbig(start, plane.width * 2, lines, l0, 0, 0x03, 0x58);
    return Bytes(whole.begin() + 20, whole.end());
}

// Builds one job in o. The calls must come in job order: start_doc, then start_page, the page data
// and end_page for each page, then end_doc. The platform is 1, 2 or 3, numbered as in
// gdi_decode::Platform.
class Writer {
public:
    Writer(int platform, bool colour, const JobOptions& opt) : p_(platform), colour_(colour), opt_(opt) {}
    Out o;

    void start_doc()
    {
        if (p_ == 1) {
            o.put(kUelC, sizeof kUelC);
            // A ready-made record: 0B + 04 + 16 + DB is 0x100, so it satisfies the rule rec
            // follows. The other literal records here do as well, and must if they are edited.
            o.put({0x0B, 0x04, 0x16, 0xDB});
            o.str(kEndOfJob);
            o.str("versions=3.1.2.1");
            o.sep();
            o.str("\x1b%-12345X@PJL\r\n");
            o.str("@PJL ENTER LANGUAGE=PL\r\n");
            o.sep();
            o.rec(0x11, {0x2A, 0x30});
            o.sep();
            o.rec(0x19, {0});
            o.sep();
            // In a colour job this record carries 0x3F, while the other short records of this
            // branch keep a computed checksum.
            o.rec(0x15, {2}, colour_);
            o.rec(0x1F, {0xE8, 0x07, 7, 3});
        } else if (p_ == 2) {
            o.str("\x1b%-12345X@PJL\r\n");
            if (colour_)
                o.str("@PJL LANGUAGEVERSION=1.0\r\n");
            o.str("@PJL JOBTIME=");
            o.str("05:09:03:07:2024\r\n");
            o.str("@PJL JOBOWNER=");
            o.str("testhost");
            o.str("\r\n");
            o.str("@PJL ENTER LANGUAGE=PL\r\n");
            o.sep();
            o.rec(0x1F, {1}, colour_);
            o.sep();
            if (colour_)
                o.rec(0x11, {0x30, 0x78, 0x56, 0x34, 0x12, 1}, true);
            else
                o.rec(0x11, {0x30, 0x78, 0x56, 0x34, 0x12});
            o.sep();
            o.rec(0x15, {2}, colour_);
            o.sep();
            if (colour_) {
                Bytes teak(32, 0x20);
                teak[0] = 0x00;
                teak[31] = 0x00;
                o.rec(0x1E, teak, true);
            }
        } else {
            o.put(kUel, sizeof kUel);
            o.str("JZJZ");
            static const uint16_t values[36] = {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100,
                                                100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                                120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100};
            // 88 is the 16-byte header plus 36 values of 2 bytes, so the length must follow the
            // size of the table.
            o.longhdr(88, 17);
            for (uint16_t v : values)
                o.put({uint8_t(v >> 8), uint8_t(v)});
            // 16 + 3 * 12 = 52; both the length and the count depend on the three entries below.
            o.longhdr(52, 0, 3);
            o.param(0, 0);
            o.param(1, 0);
            o.param(2, 1);
        }
        keepalive();
    }

    void start_page(int page, uint32_t w, uint32_t h, int bpp)
    {
        if (p_ == 3) {
            // The 14 appears in the length and in the count, and both must equal the number of
            // param calls below: 16 + 12 * 14 = 184.
            o.longhdr(16 + 12 * 14, 2, 14);
            o.param(3, 9);
            o.param(4, 1);
            o.param(5, 0);
            o.param(6, 0);
            o.param(7, 1);
            o.param(8, 600);
            o.param(9, 600);
            o.param(22, 0);
            // The coded width in bits, as the encoder sees it; code 17 below holds the width in
            // pixels. A 2-bit page 1000 pixels wide gives 2000 and 1000.
            o.param(12, bpp * w);
            o.param(13, h);
            o.param(16, bpp);
            o.param(17, w);
            o.param(18, h);
            o.param(0xFF00, 2);
            return;
        }
        // Mono jobs put two zero bytes between the page records, and colour jobs leave them out.
        if (!colour_)
            o.sep();
        // Six bytes and four 16-bit values make a 14-byte payload. The size and depth of the page
        // are not part of it: on platforms 1 and 2 they travel with the image data.
        Bytes spec{9, 0, 60, 60, 0, uint8_t(colour_ && p_ == 1 ? 2 : 0)};
        o.le16(spec, 1);
        o.le16(spec, 0);
        o.le16(spec, 0);
        o.le16(spec, page);
        o.rec(0x12, spec, colour_);
        if (!colour_)
            o.sep();
        o.rec(0x13, Bytes(8, 0), colour_);
        if (!colour_)
            o.sep();
        if (p_ == 1) {
            o.put({0x0B, 0x04, 0x32, 0xBF});
            o.sep();
        }
        keepalive();
    }

    // The four sizes are cut to 16 bits, so they must stay below 65536. n is the byte count of the
    // image that follows, or 0 where the callers state no total here.
    void raster_image(uint8_t plane, uint8_t depth, uint32_t w, uint32_t h, uint32_t rw, uint32_t rh, uint32_t n)
    {
        Bytes r{plane, depth};
        o.le16(r, w);
        o.le16(r, h);
        o.le16(r, rw);
        o.le16(r, rh);
        r.insert(r.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
        o.rec(0x0C, r, colour_);
    }

    void band_header(uint32_t w, uint32_t h, int mx, int order, int options, uint32_t size, uint32_t y, uint32_t plane)
    {
        // The offsets below count from the start of the whole record, whose first three bytes rec
        // adds; hence the - 3. Offset 7 is payload byte 4, and the 44 bytes fill offsets 3 to 46,
        // with the checksum at 47.
        Bytes b(44, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at - 3 + i] = uint8_t(v >> (8 * i));
        };
        b[5 - 3] = 1;
        put32(7, w);
        put32(11, h);
        put32(15, h);
        b[19 - 3] = uint8_t(mx);
        b[21 - 3] = uint8_t(order);
        b[22 - 3] = uint8_t(options);
        put32(23, size);
        put32(27, size);
        put32(35, y);
        put32(39, plane);
        // The checksum is computed in colour jobs too, unlike that of raster_image.
        o.rec(0x1A, b);
    }

    void coverage_z() { o.rec(0x19, {0, 0, 0}, colour_); }

    // Cuts the data at 64 KiB without regard to stripe borders and ends it with an empty package
    // of type 6. 150000 bytes give lengths 65552, 65552 and 18944, each with its 16-byte header,
    // then the end; empty data gives just the end.
    void jbig_packages(const Bytes& data)
    {
        for (size_t at = 0; at < data.size(); at += 65536) {
            size_t n = std::min<size_t>(65536, data.size() - at);
            o.longhdr(uint32_t(16 + n), 5);
            o.put(data.data() + at, n);
        }
        o.longhdr(16, 6);
    }

    // The 20 bytes after the long header have the layout of a JBIG header: width, height, stripe
    // height 256, then order and options. For mono pages these repeat what mono_page_data passes
    // to jbig.
    void jbig_param(uint32_t w, uint32_t h)
    {
        o.longhdr(36, 4);
        o.put({0, 0, 1, 0});
        o.be32(w);
        o.be32(h);
        o.be32(256);
        o.put({0, 0, 0x03, 0x5C});
    }

    // The image-data checksum of platform C comes from the last coded unit.
    unsigned last_sum = 0;

    void mono_page_data(const Bitmap& page)
    {
        // The encoder knows only bi-level pixels, so a 2-bit page is coded at twice its pixel
        // width.
        uint32_t w = page.width * page.bpp;
        uint32_t h = page.height;
        if (p_ == 1) {
            // Platform C gets the page as one image in stripes of 768 lines; the same 768 is
            // announced in raster_image.
            Bytes img = jbig(page.bits.data(), w, h, 768, 8, 0x00, 0x08);
            raster_image(0, 0x20, w, h, w, 768, uint32_t(img.size()));
            o.put(img);
            // Kept for end_page, which puts it into platform C's closing checksum record.
            last_sum = sum_of(img.data(), img.size());
        } else if (p_ == 2) {
            coverage_z();
            o.sep();
            raster_image(0, 0x20, w, h, 0, 0, 0);
            for (uint32_t y = 0, band = 0; y < h; y += 256, ++band) {
                // The last band takes what is left: 600 lines make bands of 256, 256 and 88.
                // Passing m as the stripe height too makes each band a single stripe with an
                // encoder of its own.
                uint32_t m = std::min<uint32_t>(256, h - y);
                Bytes img = jbig(page.bits.data() + size_t{y} * page.stride(), w, m, m, 0, 0x03, 0x58);
                band_header(w, m, 0, 0x03, 0x58, uint32_t(img.size()), y, 3);
                o.put(img);
            }
        } else {
            jbig_param(w, h);
            jbig_packages(jbig(page.bits.data(), w, h, 256, 0, 0x03, 0x5C));
        }
    }

    void colour_page_data(const ColourPage& page)
    {
        // The K plane gives the size for all planes and is the one sent when four is false, so it
        // must be filled in either case.
        const Bitmap& k = page.planes[3];
        uint32_t w = k.width, h = k.height;
        const uint8_t plane_byte = page.four ? 3 : 0;
        if (!page.blank_path) {
            // Bands of 256 lines, planes K, Y, M, C behind their headers.
            coverage_z();
            raster_image(plane_byte, 0x25, w, h, 0, 0, 0);
            static const int buf_plane[4] = {3, 2, 1, 0};
            // buf_plane picks the stored plane and number is what its header says; they differ for
            // the colours, so both tables must keep the same order. The second entry is stored
            // plane 2 with number 0.
            static const uint32_t number[4] = {3, 0, 1, 2};
            for (uint32_t y = 0; y < h; y += 256) {
                uint32_t m = std::min<uint32_t>(256, h - y);
                for (int i = 0; i < (page.four ? 4 : 1); ++i) {
                    Bytes s = stripes(page.planes[buf_plane[i]], y, m, m, opt_);
                    band_header(w, m, 0, 0x03, 0x58, uint32_t(s.size()), y, number[i]);
                    o.put(s);
                    last_sum = sum_of(s.data(), s.size());
                }
            }
            return;
        }
        // The blank-page path: planes K, C, M, Y.
        static const int order[4] = {3, 0, 1, 2};
        const int n = page.four ? 4 : 1;
        if (p_ == 2) {
            coverage_z();
            raster_image(plane_byte, 0x25, w, h, 0, 0, 0);
            // Pairs with order above and gives each stored plane the same number as in the other
            // path, although the planes come in a different sequence.
            static const uint32_t number[4] = {3, 2, 1, 0};
            for (uint32_t y = 0; y < h; y += 256) {
                uint32_t m = std::min<uint32_t>(256, h - y);
                for (int i = 0; i < n; ++i) {
                    Bytes s = stripes(page.planes[order[i]], y, m, 256, opt_);
                    band_header(w, m, 0, 0x03, 0x58, uint32_t(s.size()), y, number[i]);
                    o.put(s);
                }
            }
            return;
        }
        // The other platforms get whole planes one after another instead of bands, and last_sum
        // ends up covering just the final plane.
        Bytes all;
        for (int i = 0; i < n; ++i) {
            Bytes s = stripes(page.planes[order[i]], 0, h, 256, opt_);
            all.insert(all.end(), s.begin(), s.end());
            last_sum = sum_of(s.data(), s.size());
        }
        if (p_ == 1) {
            raster_image(plane_byte, 0x25, w, h, 0, 0, 0);
            o.put(all);
        } else {
            jbig_param(w, h);
            jbig_packages(all);
        }
    }

    void end_page(int page)
    {
        if (p_ == 1) {
            o.put(kUelC, sizeof kUelC);
            o.sep();
            // The checksum covers the last coded unit and the kUelC bytes written just before,
            // which add up to 0x9E modulo 256. A last_sum of 0x80 gives 0x11E, stored as 0x1E.
            unsigned c = (last_sum + sum_of(kUelC, sizeof kUelC)) & 0xFF;
            o.rec(0x1A, {uint8_t(c), 0});
            o.sep();
            o.rec(0x1E, {0x34, 0x12});
            o.sep();
            o.put({0x0B, 0x04, 0x18, 0xD9});
            // Pages count from 1, so this record follows the first side of each sheet. After an
            // odd total end_doc sends it once more: a 3-page job has it after pages 1 and 3 and
            // again at the end.
            if (opt_.machine_duplex && page % 2 == 1) {
                o.sep();
                o.put({0x0B, 0x04, 0x40, 0xB1});
            }
        } else if (p_ == 2) {
            o.sep();
            o.put({0x0B, 0x04, 0x18, 0xD9});
        } else {
            o.longhdr(16, 3);
        }
        keepalive();
        // Compared with the 1-based page number, so 0 matches no page.
        if (page == opt_.manual_pause_after) {
            if (p_ == 1)
                o.put({0x0B, 0x04, 0x30, 0xC1});
            if (p_ == 2)
                o.put({0x0B, 0x04, 0x1B, 0xD6});
            if (p_ == 3)
                o.longhdr(16, 11);
        }
    }

    void end_doc(int pages)
    {
        if (p_ == 1) {
            if (opt_.machine_duplex && pages % 2 == 1) {
                o.sep();
                o.put({0x0B, 0x04, 0x40, 0xB1});
            }
            o.sep();
            // Here 0x3F is the true checksum and not the fixed colour value: 0B + 05 + 31 + 80 is
            // 0xC1, and 0x3F completes it to 0x100.
            o.put({0x0B, 0x05, 0x31, 0x80, 0x3F});
            o.sep();
            o.put({0x0B, 0x04, 0x17, 0xDA});
            o.str(kEndOfJob);
        } else if (p_ == 2) {
            o.put({0x0B, 0x04, 0x17, 0xDA});
            o.str(kEndOfJob);
        } else {
            o.longhdr(16, 1);
            o.put(kUel, sizeof kUel);
        }
    }

private:
    int p_;
    bool colour_;
    JobOptions opt_;
    void keepalive()
    {
        // The optional filler is two zero bytes; platform 3 is left out because its job consists
        // of long headers.
        if (opt_.keepalive && p_ != 3)
            o.sep();
    }
};

}  // namespace

// Numbers the pages from 1 and passes the final count to end_doc, which needs it for the odd-page
// rule. An empty list gives a job with just its start and end.
std::vector<uint8_t> mono_job(int platform, const std::vector<Bitmap>& pages, const JobOptions& opt)
{
    Writer w(platform, false, opt);
    w.start_doc();
    int n = 0;
    for (const Bitmap& page : pages) {
        ++n;
        w.start_page(n, page.width, page.height, page.bpp);
        w.mono_page_data(page);
        w.end_page(n);
    }
    w.end_doc(n);
    return w.o.b;
}

std::vector<uint8_t> colour_job(int platform, const std::vector<ColourPage>& pages, const JobOptions& opt)
{
    Writer w(platform, true, opt);
    w.start_doc();
    int n = 0;
    for (const ColourPage& page : pages) {
        ++n;
        // The K plane stands for the size of the page, as in colour_page_data.
        w.start_page(n, page.planes[3].width, page.planes[3].height, 1);
        w.colour_page_data(page);
        w.end_page(n);
    }
    w.end_doc(n);
    return w.o.b;
}

}  // namespace gdi_sample
