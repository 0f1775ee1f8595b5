// Helpers of the colour pipeline tests: test pages, a reader of the records a
// page sends, JBIG-KIT's decoder for the coded bands, and the planes that
// libVireoLib makes of a page when called directly.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "get_trc.h"
#include "hazel_page.h"

namespace pipeline_test {

using Bytes = std::vector<uint8_t>;

inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// USB with no printer on it, so no test depends on the machine's devices.
inline int NoUsbInit(libusb_context** ctx)
{
    *ctx = nullptr;
    return 0;
}
inline void NoUsbExit(libusb_context*) {}
inline ssize_t NoUsbList(libusb_context*, libusb_device*** list)
{
    *list = nullptr;
    return 0;
}
inline void NoUsbFreeList(libusb_device**, int) {}
inline const TRC_USB_OPS kNoUsb = {NoUsbInit, NoUsbExit, NoUsbList, NoUsbFreeList, nullptr, nullptr, nullptr, nullptr};

// The settings the colour filter builds for a job without options.
inline CMS_SETTINGS DefaultSettings(uint8_t resolution = 0)
{
    CMS_SETTINGS s{};
    s.structSize = CMS_SETTINGS_SIZE;
    s.hostData = 9;
    s.resolution = resolution;
    s.depthExp = 1;
    s.tonerMode = 2;
    s.density = 2;
    return s;
}

// A page image: 3 bytes per pixel for colour types 1 and 2, else 1.
struct Image {
    uint32_t width = 0, height = 0;
    int colorType = HAZEL_RGB;
    Bytes bytes;
    uint32_t bytesPerLine() const { return colorType == HAZEL_GREY ? width : 3 * width; }
};

// f(x, y) gives R, G, B (grey takes R).
inline Image MakeImage(uint32_t w, uint32_t h, int colorType,
                       const std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)>& f)
{
    Image im{w, h, colorType, {}};
    im.bytes.resize(std::size_t(im.bytesPerLine()) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            auto c = f(x, y);
            if (colorType == HAZEL_GREY) {
                im.bytes[std::size_t(y) * w + x] = c[0];
            } else {
                uint8_t* p = &im.bytes[(std::size_t(y) * w + x) * 3];
                p[0] = colorType == HAZEL_BGR ? c[2] : c[0];
                p[1] = c[1];
                p[2] = colorType == HAZEL_BGR ? c[0] : c[2];
            }
        }
    return im;
}

// Colours that change along both axes, so every screen and slice shows.
inline std::array<uint8_t, 3> Photo(uint32_t x, uint32_t y)
{
    return {uint8_t((x * 7 + y) % 256), uint8_t((y * 3 + 40) % 256), uint8_t(((x ^ y) * 5) % 256)};
}

inline GDI_COLOR_SEND_PAGE_PARAM PageParam(Image& im, uint32_t whlImgW = 0)
{
    GDI_COLOR_SEND_PAGE_PARAM p{};
    p.colorPlane = im.colorType == HAZEL_GREY ? 0 : 3;
    p.colorDepth = 1;
    p.dataPacking = 4;
    p.compression = 0x20;
    p.whlImgW = whlImgW ? whlImgW : im.width;
    p.whlImgH = im.height;
    p.imgBytesPerLine = im.bytesPerLine();
    p.sendImgBuf = im.bytes.data();
    return p;
}

// One band record of a page: its header fields and the coded bytes.
struct BandRecord {
    Bytes header;
    uint32_t width, stripe, lines, size, posVert, plane;
    Bytes data;
};

struct SentPage {
    Bytes coverage, raster;
    std::vector<BandRecord> bands;
    std::string error;  // empty when the bytes parsed whole
};

inline SentPage ParseSentPage(const Bytes& b)
{
    SentPage s;
    if (b.size() < 25) {
        s.error = "shorter than the two announcing records";
        return s;
    }
    s.coverage.assign(b.begin(), b.begin() + 7);
    s.raster.assign(b.begin() + 7, b.begin() + 25);
    std::size_t pos = 25;
    while (pos < b.size()) {
        if (b.size() - pos < 48 || b[pos] != 0x0B || b[pos + 1] != 0x30 || b[pos + 2] != 0x1A) {
            s.error = "no band header at " + std::to_string(pos);
            return s;
        }
        const uint8_t* h = &b[pos];
        BandRecord r{Bytes(h, h + 48), Le32(h + 7),  Le32(h + 11), Le32(h + 15),
                     Le32(h + 23),     Le32(h + 35), Le32(h + 39), {}};
        pos += 48;
        if (b.size() - pos < r.size) {
            s.error = "band data cut short at " + std::to_string(pos);
            return s;
        }
        r.data.assign(b.begin() + long(pos), b.begin() + long(pos + r.size));
        pos += r.size;
        s.bands.push_back(std::move(r));
    }
    return s;
}

// Decodes one coded band with JBIG-KIT, the header standing in for the BIH.
// Returns width/4 bytes per line, or an empty vector when it does not decode.
inline Bytes DecodeBand(const BandRecord& r)
{
    const uint32_t xd = r.width * 2;
    uint8_t bih[20] = {0, 0, 1, 0};
    auto be = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bih[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    be(4, xd);
    be(8, r.lines);
    be(12, r.stripe);
    bih[16] = r.header[19];
    bih[17] = r.header[20];
    bih[18] = r.header[21];
    bih[19] = r.header[22];
    Bytes stream(bih, bih + 20);
    stream.insert(stream.end(), r.data.begin(), r.data.end());
    jbg_dec_state d;
    jbg_dec_init(&d);
    std::size_t used = 0;
    int rc = jbg_dec_in(&d, stream.data(), stream.size(), &used);
    Bytes out;
    if (rc == JBG_EOK && jbg_dec_getwidth(&d) == xd && jbg_dec_getheight(&d) == r.lines) {
        const uint8_t* img = jbg_dec_getimage(&d, 0);
        out.assign(img, img + jbg_dec_getsize(&d));
    }
    jbg_dec_free(&d);
    return out;
}

// The decoded planes of a page put together: C, M, Y, K (or only K), each
// width/4 bytes per line. Fails on a band that does not decode.
struct Planes {
    uint32_t width = 0, height = 0;
    std::array<Bytes, 4> plane;  // C, M, Y, K
};

inline bool AssemblePlanes(const SentPage& s, uint32_t width, uint32_t height, bool colour, Planes& out,
                           std::string& why)
{
    // Plane numbers 0..3 name Y, M, C, K.
    static const int kBufferPlaneOf[4] = {2, 1, 0, 3};
    out.width = width;
    out.height = height;
    const std::size_t stride = width / 4;
    for (auto& p : out.plane)
        p.assign(stride * height, 0);
    for (const BandRecord& r : s.bands) {
        Bytes bits = DecodeBand(r);
        if (bits.empty() || r.posVert + r.lines > height || r.width != width) {
            why = "band at posVert " + std::to_string(r.posVert) + " plane " + std::to_string(r.plane) +
                  " does not decode or fit";
            return false;
        }
        const int q = colour ? kBufferPlaneOf[r.plane & 3] : 3;
        std::memcpy(out.plane[q].data() + std::size_t(r.posVert) * stride, bits.data(), bits.size());
    }
    return true;
}

// libVireoLib, loaded the way the filter loads it, called directly.
struct Library {
    void* handle = nullptr;
    VireomainFunc entry = nullptr;
    Library()
    {
        handle = dlopen(VIREOLIB_PATH, RTLD_LAZY);
        if (handle)
            entry = reinterpret_cast<VireomainFunc>(dlsym(handle, "Vireomain"));
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// What the library makes of the whole page in one call from yOffset 0: a
// page cut into slices must come out the same, without seams.
inline bool LibraryPlanes(Library& lib, const Image& src, CMS_SETTINGS settings, Planes& out,
                          const uint8_t* curve = nullptr)
{
    const bool colour = src.colorType != HAZEL_GREY;
    const uint32_t w = src.width;
    const std::size_t planeBytes = std::size_t(w / 4) * src.height;
    out.width = w;
    out.height = src.height;
    for (auto& p : out.plane)
        p.assign(planeBytes, 0);
    std::vector<uint8_t> zero(CMS_CURVE_BLOCK_SIZE, 0);
    CMS_INPUT_PARAM in{};
    in.structSize = CMS_INPUT_PARAM_SIZE;
    in.imageData = src.bytes.data();
    in.isGray = colour ? 0 : 1;
    in.width = uint16_t(w);
    in.height = uint16_t(src.height);
    in.bytesPerLine = uint16_t(src.bytesPerLine());
    in.imageSize = src.bytesPerLine() * src.height;
    in.rgbOrder = src.colorType == HAZEL_BGR ? 0 : 1;
    in.colorMode = colour ? 0 : 2;
    Bytes buf(planeBytes * (colour ? 4 : 1));
    CMS_OUTPUT_PARAM o{};
    o.structSize = CMS_OUTPUT_PARAM_SIZE;
    o.buffer = buf.data();
    o.bufferSize = uint32_t(buf.size());
    o.colorFormat = colour ? 0 : 1;
    CMS_CALIBRATIONS cal{curve ? curve : zero.data()};
    if (!lib.entry || lib.entry(&in, &settings, &cal, &o) != 0)
        return false;
    for (int p = 0; p < (colour ? 4 : 1); ++p)
        std::memcpy(out.plane[colour ? p : 3].data(), buf.data() + p * planeBytes, planeBytes);
    return true;
}

// Image-data checksum of a coded unit.
inline uint8_t UnitChecksum(const Bytes& coded)
{
    unsigned sum = 0;
    for (uint8_t b : coded)
        sum += b;
    for (std::size_t i = 0; i + 1 < sizeof UEL_CMD_C; ++i)
        sum += UEL_CMD_C[i];
    return uint8_t(sum);
}

}  // namespace pipeline_test
