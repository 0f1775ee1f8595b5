// Public interface of libVireoLib, the colour-management library: the four
// records a host passes to Vireomain and the two exported functions.
//
// The records cross between separately built programs, so their layout is
// fixed byte for byte: no padding, little-endian integers, pointers in
// 8-byte fields. Every multi-byte field is stored as bytes and read and
// written through its accessor type, so the records have that layout on any
// host, 32 or 64 bits, either byte order; on a 64-bit little-endian machine
// the accessors compile to plain loads and stores.
#ifndef VIREOLIB_H
#define VIREOLIB_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)

// An unsigned little-endian integer field; reads and assigns like the
// integer it holds.
template <typename T> struct CmsLE {
    uint8_t b[sizeof(T)];

    CmsLE() = default;
    constexpr explicit CmsLE(T v) { set(v); }
    constexpr CmsLE& operator=(T v)
    {
        set(v);
        return *this;
    }
    constexpr operator T() const { return get(); }

    constexpr void set(T v)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            b[i] = uint8_t(v >> (8 * i));
    }
    constexpr T get() const
    {
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v = T(v | T(b[i]) << (8 * i));
        return v;
    }
};

// A pointer in an 8-byte field, whatever the host's pointer size. The value
// is the host's own (native byte order, zero-extended on 32-bit hosts): only
// the process that wrote it reads it.
template <typename P> struct CmsPtr64 {
    uint8_t b[8];

    CmsPtr64() = default;
    CmsPtr64(P p) { set(p); }
    CmsPtr64& operator=(P p)
    {
        set(p);
        return *this;
    }
    operator P() const { return get(); }

    void set(P p)
    {
        const uint64_t v = reinterpret_cast<uintptr_t>(p);
        __builtin_memcpy(b, &v, sizeof v);
    }
    P get() const
    {
        uint64_t v;
        __builtin_memcpy(&v, b, sizeof v);
        return reinterpret_cast<P>(static_cast<uintptr_t>(v));
    }
};

typedef CmsLE<uint16_t> CMS_U16;
typedef CmsLE<uint32_t> CMS_U32;
typedef CmsPtr64<const uint8_t*> CMS_CONST_PTR;
typedef CmsPtr64<uint8_t*> CMS_PTR;

#else

// C hosts see the same bytes and fill them themselves.
typedef struct {
    uint8_t b[2];
} CMS_U16;
typedef struct {
    uint8_t b[4];
} CMS_U32;
typedef struct {
    uint8_t b[8];
} CMS_CONST_PTR;
typedef struct {
    uint8_t b[8];
} CMS_PTR;

#endif

// One band of the page to convert; filled by the host.
typedef struct {
    uint8_t reserved0[4];
    CMS_U32 structSize;       // 41
    CMS_CONST_PTR imageData;  // first byte of the band's first line
    CMS_U32 imageSize;        // bytes of imageData; 0: not given, bytesPerLine * height
    CMS_U32 renderMode;       // 0-3: colour-table family and screen class
    uint8_t isGray;           // 1: grey, one byte per pixel; 0: RGB
    CMS_U16 xOffset;          // page position of the band's first pixel
    CMS_U16 yOffset;          // page position of the band's first line
    CMS_U16 width;            // pixels per line, a non-zero multiple of 8
    CMS_U16 height;           // lines in the band
    CMS_U16 bytesPerLine;     // distance between the starts of two lines
    uint8_t rgbOrder;         // 1: R, G, B; 0: B, G, R
    uint8_t colorMode;        // 0-5
    uint8_t reserved37[4];
} CMS_INPUT_PARAM;

// The job's print settings.
typedef struct {
    uint8_t reserved0[4];
    CMS_U32 structSize;  // 30
    CMS_U16 hostData;    // not read
    uint8_t resolution;  // 0: 600 dpi, 1: 1200 dpi, 2: 2400 dpi
    uint8_t printMode;   // not read
    uint8_t depthExp;    // bits per output pixel = 1 << depthExp
    uint8_t tonerMode;   // not read
    uint8_t reserved14;
    uint8_t blackByKOnly;  // 1: colour tables that print greys with K only
    uint8_t reserved16[2];
    uint8_t density;    // not read
    uint8_t cyanLevel;  // the levels run 0-5, 3 leaves the step out
    uint8_t magentaLevel;
    uint8_t yellowLevel;
    uint8_t blackLevel;
    uint8_t contrastLevel;
    uint8_t saturationLevel;
    uint8_t lightnessLevel;
    uint8_t reserved26[4];
} CMS_SETTINGS;

// The device's calibration curves.
typedef struct {
    // 1024 bytes: C, M, Y and K curves of 256 bytes. Valid only when bytes
    // 255, 511, 767 and 1023 are all 255.
    CMS_CONST_PTR HalfToneCurve;
} CMS_CALIBRATIONS;

// The destination of the halftoned planes.
typedef struct {
    uint8_t reserved0[4];
    CMS_U32 structSize;   // 36
    CMS_PTR buffer;       // planes C, M, Y, K (or one plane) back to back
    CMS_U32 bufferSize;   // bytes at buffer; the required size on -10/-11
    uint8_t colorFormat;  // 0: CMYK, 1: grey, 2: two-colour planes
    CMS_U16 xOffset;
    CMS_U16 yOffset;
    CMS_U16 width;
    CMS_U16 height;
    CMS_U16 bytesPerLine;  // per output plane line
    uint8_t depthExp;
    uint8_t reserved32[4];
} CMS_OUTPUT_PARAM;

#define CMS_INPUT_PARAM_SIZE 41
#define CMS_SETTINGS_SIZE 30
#define CMS_OUTPUT_PARAM_SIZE 36
#define CMS_CURVE_BLOCK_SIZE 1024
#define CMS_DLL_VERSION 0x1000001

#if defined(__cplusplus)
static_assert(sizeof(CMS_INPUT_PARAM) == CMS_INPUT_PARAM_SIZE);
static_assert(offsetof(CMS_INPUT_PARAM, structSize) == 4);
static_assert(offsetof(CMS_INPUT_PARAM, imageData) == 8);
static_assert(offsetof(CMS_INPUT_PARAM, imageSize) == 16);
static_assert(offsetof(CMS_INPUT_PARAM, renderMode) == 20);
static_assert(offsetof(CMS_INPUT_PARAM, isGray) == 24);
static_assert(offsetof(CMS_INPUT_PARAM, xOffset) == 25);
static_assert(offsetof(CMS_INPUT_PARAM, yOffset) == 27);
static_assert(offsetof(CMS_INPUT_PARAM, width) == 29);
static_assert(offsetof(CMS_INPUT_PARAM, height) == 31);
static_assert(offsetof(CMS_INPUT_PARAM, bytesPerLine) == 33);
static_assert(offsetof(CMS_INPUT_PARAM, rgbOrder) == 35);
static_assert(offsetof(CMS_INPUT_PARAM, colorMode) == 36);
static_assert(offsetof(CMS_INPUT_PARAM, reserved37) == 37);

static_assert(sizeof(CMS_SETTINGS) == CMS_SETTINGS_SIZE);
static_assert(offsetof(CMS_SETTINGS, structSize) == 4);
static_assert(offsetof(CMS_SETTINGS, hostData) == 8);
static_assert(offsetof(CMS_SETTINGS, resolution) == 10);
static_assert(offsetof(CMS_SETTINGS, printMode) == 11);
static_assert(offsetof(CMS_SETTINGS, depthExp) == 12);
static_assert(offsetof(CMS_SETTINGS, tonerMode) == 13);
static_assert(offsetof(CMS_SETTINGS, blackByKOnly) == 15);
static_assert(offsetof(CMS_SETTINGS, density) == 18);
static_assert(offsetof(CMS_SETTINGS, cyanLevel) == 19);
static_assert(offsetof(CMS_SETTINGS, magentaLevel) == 20);
static_assert(offsetof(CMS_SETTINGS, yellowLevel) == 21);
static_assert(offsetof(CMS_SETTINGS, blackLevel) == 22);
static_assert(offsetof(CMS_SETTINGS, contrastLevel) == 23);
static_assert(offsetof(CMS_SETTINGS, saturationLevel) == 24);
static_assert(offsetof(CMS_SETTINGS, lightnessLevel) == 25);
static_assert(offsetof(CMS_SETTINGS, reserved26) == 26);

static_assert(sizeof(CMS_CALIBRATIONS) == 8);
static_assert(offsetof(CMS_CALIBRATIONS, HalfToneCurve) == 0);

static_assert(sizeof(CMS_OUTPUT_PARAM) == CMS_OUTPUT_PARAM_SIZE);
static_assert(offsetof(CMS_OUTPUT_PARAM, structSize) == 4);
static_assert(offsetof(CMS_OUTPUT_PARAM, buffer) == 8);
static_assert(offsetof(CMS_OUTPUT_PARAM, bufferSize) == 16);
static_assert(offsetof(CMS_OUTPUT_PARAM, colorFormat) == 20);
static_assert(offsetof(CMS_OUTPUT_PARAM, xOffset) == 21);
static_assert(offsetof(CMS_OUTPUT_PARAM, yOffset) == 23);
static_assert(offsetof(CMS_OUTPUT_PARAM, width) == 25);
static_assert(offsetof(CMS_OUTPUT_PARAM, height) == 27);
static_assert(offsetof(CMS_OUTPUT_PARAM, bytesPerLine) == 29);
static_assert(offsetof(CMS_OUTPUT_PARAM, depthExp) == 31);
static_assert(offsetof(CMS_OUTPUT_PARAM, reserved32) == 32);
#endif

#if defined(__cplusplus)
extern "C" {
#endif

// Status codes of Vireomain; the values are part of the interface.
enum CMS_STATUS {
    CMS_OK = 0,
    CMS_ERR_LINE_BYTES = -1,  // bytesPerLine zero or short of a line, or the image short of the band
    CMS_ERR_COLOR_MODE = -2,  // colorMode does not fit isGray
    CMS_ERR_WIDTH = -3,       // width zero or not a multiple of 8
    CMS_ERR_HEIGHT = -4,      // height zero
    CMS_ERR_OFFSET = -5,      // the band lies outside the page coordinates
    CMS_ERR_RENDER_MODE = -6,
    CMS_ERR_IS_GRAY = -7,
    CMS_ERR_RGB_ORDER = -8,
    CMS_ERR_DEPTH = -9,         // no screen for that many bits per pixel
    CMS_ERR_BUFFER_SIZE = -10,  // the output buffer is short: bufferSize holds the size needed
    CMS_ERR_NO_BUFFER = -11,    // a pointer argument is null
    CMS_ERR_COLOR_FORMAT = -12,
};

// Converts and screens one band. Returns CMS_OK or a negative CMS_STATUS.
typedef int32_t (*VireomainFunc)(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                                 CMS_OUTPUT_PARAM* output);

int32_t Vireomain(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                  CMS_OUTPUT_PARAM* output);

// 0x1000001.
int32_t GetCMSDllVersion(void);

#if defined(__cplusplus)
}
#endif

#endif
