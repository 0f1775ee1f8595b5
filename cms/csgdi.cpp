// Colour conversion: band pixels to contone planes.
#include "csgdi.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gdi1ctil.h"

namespace {

// The current calibration curves, shared by every call in the process. Until
// a valid block arrives the built-in defaults are in force.
pthread_mutex_t gCurveLock = PTHREAD_MUTEX_INITIALIZER;
bool gCurvesInstalled = false;
uint8_t calcurveC[256];
uint8_t calcurveM[256];
uint8_t calcurveY[256];
uint8_t calcurveK[256];

constexpr float kSaturationChange[6] = {0.0f, -0.1f, -0.05f, 0.0f, 0.1f, 0.2f};
constexpr float kContrastChange[6] = {0.0f, -0.2f, -0.1f, 0.0f, 0.1f, 0.2f};
constexpr float kLightnessFactor[6] = {1.0f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f};
constexpr float kColorBalanceOffset[6] = {0.0f, -16.0f, -8.0f, 0.0f, 8.0f, 16.0f};
constexpr uint8_t kLevelUnchanged = 3;

int levelIndex(uint8_t level)
{
    return level > 5 ? 5 : level;
}

uint8_t clampByte(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One axis of the grid: lower node, upper node and fraction in 1/256 units.
struct Axis {
    int lo, hi, f;
};

inline Axis gridAxis(uint8_t v)
{
    if (v == 255)
        return {16, 16, 0};
    int n = v >> 4;
    return {n, n + 1, 16 * (v & 15) + n};
}

}  // namespace

float SaturationChange(uint8_t level)
{
    return kSaturationChange[levelIndex(level)];
}
float ContrastChange(uint8_t level)
{
    return kContrastChange[levelIndex(level)];
}
float LightnessFactor(uint8_t level)
{
    return kLightnessFactor[levelIndex(level)];
}
float ColorBalanceOffset(uint8_t level)
{
    return kColorBalanceOffset[levelIndex(level)];
}

bool IsValidCurveBlock(const uint8_t* block)
{
    return block[255] == 255 && block[511] == 255 && block[767] == 255 && block[1023] == 255;
}

void GetCalibrationCurves(const uint8_t* block, uint8_t curves[4][256])
{
    pthread_mutex_lock(&gCurveLock);
    if (IsValidCurveBlock(block)) {
        std::memcpy(calcurveC, block, 256);
        std::memcpy(calcurveM, block + 256, 256);
        std::memcpy(calcurveY, block + 512, 256);
        std::memcpy(calcurveK, block + 768, 256);
        gCurvesInstalled = true;
    }
    if (gCurvesInstalled) {
        std::memcpy(curves[0], calcurveC, 256);
        std::memcpy(curves[1], calcurveM, 256);
        std::memcpy(curves[2], calcurveY, 256);
        std::memcpy(curves[3], calcurveK, 256);
    } else {
        std::memcpy(curves[0], defaultcalcurveC, 256);
        std::memcpy(curves[1], defaultcalcurveM, 256);
        std::memcpy(curves[2], defaultcalcurveY, 256);
        std::memcpy(curves[3], defaultcalcurveK, 256);
    }
    pthread_mutex_unlock(&gCurveLock);
}

CMS_COLOR_SELECTION SelectColorTable(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings)
{
    static const uint8_t* const setT[4] = {linearcurveC_T, linearcurveM_T, linearcurveY_T, linearcurveK_T};
    static const uint8_t* const set1200[4] = {linearcurveC_1200_T, linearcurveM_1200_T, linearcurveY_1200_T,
                                              linearcurveK_1200_T};
    static const uint8_t* const set2400[4] = {linearcurveC_2400_T, linearcurveM_2400_T, linearcurveY_2400_T,
                                              linearcurveK_2400_T};
    static const uint8_t* const set1bit[4] = {linearcurveC_T_600_1bit, linearcurveM_T_600_1bit, linearcurveY_T_600_1bit,
                                              linearcurveK_T_600_1bit};
    auto make = [](const uint8_t* table, const uint8_t* const set[4]) {
        return CMS_COLOR_SELECTION{table, {set[0], set[1], set[2], set[3]}};
    };

    const uint32_t render = input->renderMode;
    if (render == 3)
        return make(sRGBTable_ScreenMatch_600, setT);
    const int dpi = settings->resolution == 1 ? 1200 : settings->resolution == 2 ? 2400 : 600;
    const bool oneBit = settings->depthExp == 0;
    // ScreenMatch only for renderMode 0 without black-only greys; everything
    // else (at these resolutions) is Vivid.
    const bool vivid = settings->blackByKOnly == 1 || render != 0;
    if (dpi == 1200)
        return make(vivid ? sRGBTable_Vivid_1200 : sRGBTable_ScreenMatch_1200, set1200);
    if (dpi == 2400)
        return make(vivid ? sRGBTable_Vivid_2400 : sRGBTable_ScreenMatch_2400, set2400);
    if (oneBit && !(settings->blackByKOnly == 1 && render != 0))
        return make(sRGBTable_ImageRGB_600_1bit, set1bit);
    return make(vivid ? sRGBTable_Vivid_600 : sRGBTable_ScreenMatch_600, setT);
}

namespace {

// Kept inline for the pixel loop; RGBtoCMYK is the same for single pixels.
inline __attribute__((always_inline)) void tetrahedral(uint8_t r, uint8_t g, uint8_t b, const uint8_t* table,
                                                       uint8_t cmyk[4])
{
    const Axis x = gridAxis(r), y = gridAxis(g), z = gridAxis(b);
    auto node = [&](int xi, int yi, int zi) { return table + xi * 1156 + yi * 68 + zi * 4; };
    const uint8_t* n000 = node(x.lo, y.lo, z.lo);
    const uint8_t* n111 = node(x.hi, y.hi, z.hi);
    const int fr = x.f, fg = y.f, fb = z.f;
    int w1, w2, w3;
    const uint8_t *a, *bb;
    if (fr >= fg) {
        if (fb <= fg) {
            w1 = fr, w2 = fg, w3 = fb;
            a = node(x.hi, y.lo, z.lo), bb = node(x.hi, y.hi, z.lo);
        } else if (fr < fb) {
            w1 = fb, w2 = fr, w3 = fg;
            a = node(x.lo, y.lo, z.hi), bb = node(x.hi, y.lo, z.hi);
        } else {
            w1 = fr, w2 = fb, w3 = fg;
            a = node(x.hi, y.lo, z.lo), bb = node(x.hi, y.lo, z.hi);
        }
    } else {
        if (fb <= fr) {
            w1 = fg, w2 = fr, w3 = fb;
            a = node(x.lo, y.hi, z.lo), bb = node(x.hi, y.hi, z.lo);
        } else if (fb <= fg) {
            w1 = fg, w2 = fb, w3 = fr;
            a = node(x.lo, y.hi, z.lo), bb = node(x.lo, y.hi, z.hi);
        } else {
            w1 = fb, w2 = fg, w3 = fr;
            a = node(x.lo, y.lo, z.hi), bb = node(x.lo, y.hi, z.hi);
        }
    }
    for (int i = 0; i < 4; ++i) {
        int v = n000[i] * 256 + w1 * (a[i] - n000[i]) + w2 * (bb[i] - a[i]) + w3 * (n111[i] - bb[i]);
        cmyk[i] = static_cast<uint8_t>(v >> 8);
    }
}

}  // namespace

void RGBtoCMYK(uint8_t r, uint8_t g, uint8_t b, const uint8_t* table, uint8_t cmyk[4])
{
    tetrahedral(r, g, b, table, cmyk);
}

void MONOtoCMYK(uint8_t grey, uint8_t cmyk[4])
{
    uint8_t v = static_cast<uint8_t>(255 - grey);
    cmyk[0] = cmyk[1] = cmyk[2] = cmyk[3] = v;
}

uint8_t MONOtoMONO(uint8_t grey)
{
    return static_cast<uint8_t>(255 - grey);
}

uint8_t RGBtoMONO(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>(255 - ((77 * r + 151 * g + 28 * b) >> 8));
}

void RGBtoMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t cmyk[4])
{
    int c, y, k;
    auto reddish = [&] { c = 0, y = 255 - red_curve[g], k = 0; };
    if (2 * r - g - b >= 81) {
        reddish();
    } else {
        int t = (255 - black_curve[(r + g + b) / 3]) / 3;
        c = y = k = t;
    }
    auto finish = [&](int cc, int yy, int kk) {
        cmyk[0] = static_cast<uint8_t>(cc);
        cmyk[1] = 0;
        cmyk[2] = static_cast<uint8_t>(yy);
        cmyk[3] = static_cast<uint8_t>(kk);
    };
    // The steps of the rendering: 3 looks at bright greens and yellows, 4 at
    // the remaining greens, 5 keeps pure greens in black.
    int step;
    if (r >= 211) {
        if (b >= 211 && g < 64)
            reddish();
        step = 3;
    } else if (r >= 200) {
        step = 3;
    } else {
        step = 4;
    }
    if (step == 3) {
        if (g < 200) {
            step = 4;
        } else if (b < 161) {
            return finish(0, 0, 128);
        } else {
            step = 5;
        }
    }
    if (step == 4) {
        if (g < 120)
            return finish(c, y, k);
        step = 5;
    }
    if (r < 16 && b < 16)
        return finish(0, 0, 128);
    finish(c, y, k);
}

void RGBtoRK(uint8_t r, uint8_t g, uint8_t b, uint8_t cmyk[4])
{
    RGBtoMYK(r, g, b, cmyk);
}

void RGB2HSV(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* v)
{
    const float rf = r / 255.0f, gf = g / 255.0f, bf = b / 255.0f;
    const float mx = std::max({rf, gf, bf});
    const float mn = std::min({rf, gf, bf});
    const float delta = mx - mn;
    *v = mx;
    *s = delta / mx;
    float hue;
    if (mx == rf)
        hue = 60.0f * (gf - bf) / delta;
    else if (mx == gf)
        hue = 60.0f * (2.0f + (bf - rf) / delta);
    else
        hue = 60.0f * (4.0f + (rf - gf) / delta);
    if (hue < 0.0f)
        hue += 360.0f;
    *h = hue;
}

void HSV2RGB(float h, float s, float v, uint8_t* r, uint8_t* g, uint8_t* b)
{
    if (h > 360.0f)
        h -= 360.0f;
    else if (h < 0.0f)
        h += 360.0f;
    v = std::clamp(v, 0.0f, 1.0f);
    if (s > 1.0f)
        s = 1.0f;
    if (s <= 0.0f) {
        *r = *g = *b = static_cast<uint8_t>(v * 255);
        return;
    }
    int i;
    float f;
    if (h == 360.0f) {
        i = 0;
        f = 0.0f;
    } else {
        i = static_cast<int>(std::floor(h / 60.0f));
        f = h / 60.0f - static_cast<float>(i);
    }
    const double p = static_cast<double>(v) * (1.0 - static_cast<double>(s));
    const double q = static_cast<double>(v) * (1.0 - static_cast<double>(s) * f);
    const double t = static_cast<double>(v) * (1.0 - static_cast<double>(s) * (1.0 - f));
    const double vd = v;
    double rr, gg, bb;
    switch (i) {
    case 0:
        rr = vd, gg = t, bb = p;
        break;
    case 1:
        rr = q, gg = vd, bb = p;
        break;
    case 2:
        rr = p, gg = vd, bb = t;
        break;
    case 3:
        rr = p, gg = q, bb = vd;
        break;
    case 4:
        rr = t, gg = p, bb = vd;
        break;
    case 5:
        rr = vd, gg = p, bb = q;
        break;
    default:
        rr = gg = bb = 0;
        break;
    }
    *r = static_cast<uint8_t>(rr * 255);
    *g = static_cast<uint8_t>(gg * 255);
    *b = static_cast<uint8_t>(bb * 255);
}

void ContrastLevelLut(float c, uint8_t lut[256])
{
    lut[0] = 0;
    lut[255] = 255;
    for (int i = 1; i < 255; ++i) {
        float v = 128.0f + (1.0f + c) * static_cast<float>(i - 128);
        lut[i] = clampByte(static_cast<int>(v));
    }
}

void BrightnessLevelLut(float k, uint8_t lut[256])
{
    lut[0] = 0;
    lut[255] = 255;
    const double exponent = 1.0 / static_cast<double>(k);
    for (int i = 1; i < 255; ++i) {
        double v = 255.0 * std::pow(static_cast<double>(static_cast<float>(i)) / 255.0, exponent);
        lut[i] = clampByte(static_cast<int>(v));
    }
}

void ColorBalanceLevelLut(float c, float m, float y, float k, uint8_t luts[4][256])
{
    const float offset[4] = {c, m, y, k};
    for (int p = 0; p < 4; ++p) {
        luts[p][0] = 0;
        luts[p][255] = 255;
        for (int i = 1; i < 255; ++i)
            luts[p][i] = clampByte(static_cast<int>(static_cast<float>(i) + offset[p]));
    }
}

bool gCmsPortableOnly = false;

namespace {

// Mode 0 runs over a line in chunks: first the pixels are read, adjusted and
// placed on the grid (lower node and fractions), then the four inks of the
// chunk are interpolated together, then the per-plane tables are applied.
constexpr int kChunk = 256;
constexpr int kStepR = 1156, kStepG = 68, kStepB = 4;
constexpr int kStepAll = kStepR + kStepG + kStepB;

// Per call: for each axis and channel value (after the tone tables), the
// byte offset of the lower node and the fraction. The value 255 is taken as
// node 15 with the whole step (256) rather than node 16 with none: the
// interpolation lands exactly on node 16 either way, and the upper node then
// always lies one step further, so the cube needs no special case.
void buildAxes(const uint8_t tone[256], CMS_GRID_AXES* ax)
{
    static const int32_t step[3] = {kStepR, kStepG, kStepB};
    for (int a = 0; a < 3; ++a)
        for (int v = 0; v < 256; ++v) {
            const int t = tone[v];
            const int n = t == 255 ? 15 : t >> 4;
            ax->off[a][v] = n * step[a];
            ax->f[a][v] = t == 255 ? 256 : 16 * (t & 15) + n;
        }
}

struct Chunk {
    int32_t base[kChunk];
    int32_t fr[kChunk], fg[kChunk], fb[kChunk];
    uint32_t ink[kChunk];  // C, M, Y, K from the low byte up
};

// The tetrahedron of a point is given by the order of its fractions: the
// weights are the largest, middle and smallest fraction, the path runs from
// the lower node along the axis of the largest, then of the middle one. On
// ties every candidate tetrahedron gives the same exact value.
void interpolatePlain(const uint8_t* table, Chunk* c, int from, int n)
{
    for (int i = from; i < n; ++i) {
        const int fr = c->fr[i], fg = c->fg[i], fb = c->fb[i];
        const int w1 = std::max(fr, std::max(fg, fb));
        const int w3 = std::min(fr, std::min(fg, fb));
        const int w2 = fr + fg + fb - w1 - w3;
        const int offA = fr == w1 ? kStepR : fg == w1 ? kStepG : kStepB;
        const int offMin = fb == w3 ? kStepB : fg == w3 ? kStepG : kStepR;
        const uint8_t* n0 = table + c->base[i];
        const uint8_t* a = n0 + offA;
        const uint8_t* b = n0 + (kStepAll - offMin);
        const uint8_t* t = n0 + kStepAll;
        const int d1 = w1 - w2, d2 = w2 - w3;
        uint32_t packed = 0;
        for (int k = 0; k < 4; ++k) {
            const int v = n0[k] + ((d1 * (a[k] - n0[k]) + d2 * (b[k] - n0[k]) + w3 * (t[k] - n0[k])) >> 8);
            packed |= static_cast<uint32_t>(v) << (8 * k);
        }
        c->ink[i] = packed;
    }
}

void interpolatePlainAll(const uint8_t* table, Chunk* c, int n)
{
    interpolatePlain(table, c, 0, n);
}

#if defined(__x86_64__)
// Eight pixels: the inks of a node are one 32-bit word, gathered.
__attribute__((target("avx2"))) inline __m256i interpolate8(const int* t32, __m256i fr, __m256i fg, __m256i fb,
                                                            __m256i base)
{
    const __m256i stepR = _mm256_set1_epi32(kStepR), stepG = _mm256_set1_epi32(kStepG),
                  stepB = _mm256_set1_epi32(kStepB), stepAll = _mm256_set1_epi32(kStepAll);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF), byte = _mm256_set1_epi32(0xFF);
    const __m256i w1 = _mm256_max_epi32(fr, _mm256_max_epi32(fg, fb));
    const __m256i w3 = _mm256_min_epi32(fr, _mm256_min_epi32(fg, fb));
    const __m256i w2 = _mm256_sub_epi32(_mm256_add_epi32(fr, _mm256_add_epi32(fg, fb)), _mm256_add_epi32(w1, w3));
    const __m256i rIsMax = _mm256_cmpeq_epi32(fr, w1), gIsMax = _mm256_cmpeq_epi32(fg, w1);
    const __m256i offA = _mm256_blendv_epi8(_mm256_blendv_epi8(stepB, stepG, gIsMax), stepR, rIsMax);
    const __m256i bIsMin = _mm256_cmpeq_epi32(fb, w3), gIsMin = _mm256_cmpeq_epi32(fg, w3);
    const __m256i offMin = _mm256_blendv_epi8(_mm256_blendv_epi8(stepR, stepG, gIsMin), stepB, bIsMin);
    const __m256i nN = _mm256_i32gather_epi32(t32, base, 1);
    const __m256i nA = _mm256_i32gather_epi32(t32, _mm256_add_epi32(base, offA), 1);
    const __m256i nB = _mm256_i32gather_epi32(t32, _mm256_add_epi32(base, _mm256_sub_epi32(stepAll, offMin)), 1);
    const __m256i nT = _mm256_i32gather_epi32(t32, _mm256_add_epi32(base, stepAll), 1);
    // (w1 - w2, w2 - w3) as a pair of 16-bit weights for the A and B steps.
    const __m256i wAB = _mm256_or_si256(_mm256_sub_epi32(w1, w2), _mm256_slli_epi32(_mm256_sub_epi32(w2, w3), 16));
    __m256i packed = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) {
        const __m256i vN = _mm256_and_si256(_mm256_srli_epi32(nN, 8 * k), byte);
        const __m256i dA = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(nA, 8 * k), byte), vN);
        const __m256i dB = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(nB, 8 * k), byte), vN);
        const __m256i dT = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(nT, 8 * k), byte), vN);
        const __m256i pairAB = _mm256_or_si256(_mm256_and_si256(dA, low16), _mm256_slli_epi32(dB, 16));
        const __m256i sum =
            _mm256_add_epi32(_mm256_madd_epi16(pairAB, wAB), _mm256_madd_epi16(_mm256_and_si256(dT, low16), w3));
        const __m256i v = _mm256_add_epi32(vN, _mm256_srai_epi32(sum, 8));
        packed = _mm256_or_si256(packed, _mm256_slli_epi32(v, 8 * k));
    }
    return packed;
}

__attribute__((target("avx2"))) void interpolateAvx2(const uint8_t* table, Chunk* c, int n)
{
    const int* t32 = reinterpret_cast<const int*>(table);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i packed = interpolate8(t32, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->fr + i)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->fg + i)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->fb + i)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->base + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c->ink + i), packed);
    }
    interpolatePlain(table, c, i, n);
}

__attribute__((target("avx2"))) inline __m256i channelAxis(__m256i v, __m256i* node)
{
    *node = _mm256_srli_epi32(v, 4);
    return _mm256_sub_epi32(_mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(v, _mm256_set1_epi32(15)), 4), *node),
                            _mm256_cmpeq_epi32(v, _mm256_set1_epi32(255)));
}

// Without contrast and lightness tables the grid place follows from the
// channel values themselves: node v >> 4 (15 for 255, whose fraction is
// then the whole step), fraction 16 (v & 15) + node. The chunk's fr, fg and
// fb hold the channels on entry.
__attribute__((target("avx2"))) void interpolateChannelsAvx2(const uint8_t* table, Chunk* c, int n)
{
    const int* t32 = reinterpret_cast<const int*>(table);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i nr, ng, nb;
        const __m256i fr = channelAxis(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->fr + i)), &nr);
        const __m256i fg = channelAxis(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->fg + i)), &ng);
        const __m256i fb = channelAxis(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c->fb + i)), &nb);
        const __m256i base = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(nr, _mm256_set1_epi32(kStepR)),
                                                               _mm256_mullo_epi32(ng, _mm256_set1_epi32(kStepG))),
                                              _mm256_slli_epi32(nb, 2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c->ink + i), interpolate8(t32, fr, fg, fb, base));
    }
    // The rest through the axis tables, which are the identity's here.
    for (int j = i; j < n; ++j) {
        const int r = c->fr[j], g = c->fg[j], b = c->fb[j];
        c->base[j] = (r >> 4) * kStepR + (g >> 4) * kStepG + (b >> 4) * kStepB;
        c->fr[j] = r == 255 ? 256 : 16 * (r & 15) + (r >> 4);
        c->fg[j] = g == 255 ? 256 : 16 * (g & 15) + (g >> 4);
        c->fb[j] = b == 255 ? 256 : 16 * (b & 15) + (b >> 4);
    }
    interpolatePlain(table, c, i, n);
}
#endif

// The saturation step of one pixel; a repeated colour reuses the last result.
struct SaturationMemo {
    uint32_t in = 0xFFFFFFFFu;
    uint8_t r = 0, g = 0, b = 0;
};

inline void saturate(float change, SaturationMemo* memo, uint8_t* r, uint8_t* g, uint8_t* b)
{
    const uint32_t key = static_cast<uint32_t>(*r) | static_cast<uint32_t>(*g) << 8 | static_cast<uint32_t>(*b) << 16;
    if (key != memo->in) {
        float h, s, v;
        RGB2HSV(*r, *g, *b, &h, &s, &v);
        HSV2RGB(h, s + change, v, &memo->r, &memo->g, &memo->b);
        memo->in = key;
    }
    *r = memo->r;
    *g = memo->g;
    *b = memo->b;
}

void saturatePlain(int32_t* r, int32_t* g, int32_t* b, int n, float change)
{
    SaturationMemo memo;
    for (int i = 0; i < n; ++i) {
        if (r[i] == g[i] && g[i] == b[i])
            continue;
        uint8_t rr = static_cast<uint8_t>(r[i]), gg = static_cast<uint8_t>(g[i]), bb = static_cast<uint8_t>(b[i]);
        saturate(change, &memo, &rr, &gg, &bb);
        r[i] = rr, g[i] = gg, b[i] = bb;
    }
}

#if defined(__x86_64__)
// RGB2HSV, the change of S and HSV2RGB for eight pixels, operation for
// operation as the single-pixel functions do them (same IEEE single and
// double steps, no contraction), so the bytes come out the same.
//
// The byte of eight values in [0, 1] (two halves of four doubles): the value
// times 255, truncated.
__attribute__((target("avx2"))) inline __m256i bytesOf(__m256d lo, __m256d hi)
{
    const __m256d k255 = _mm256_set1_pd(255.0);
    const __m128i a = _mm256_cvttpd_epi32(_mm256_mul_pd(lo, k255));
    const __m128i b = _mm256_cvttpd_epi32(_mm256_mul_pd(hi, k255));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// One output channel: by its sector each pixel's channel takes V, p or the
// third value (role 0, 1, 2), or nothing (role 3).
__attribute__((target("avx2"))) inline __m256i pickChannel(__m256i role, __m256i v, __m256i p, __m256i x)
{
    __m256i out = _mm256_and_si256(v, _mm256_cmpeq_epi32(role, _mm256_setzero_si256()));
    out = _mm256_blendv_epi8(out, p, _mm256_cmpeq_epi32(role, _mm256_set1_epi32(1)));
    return _mm256_blendv_epi8(out, x, _mm256_cmpeq_epi32(role, _mm256_set1_epi32(2)));
}

// v / 255.0f for bytes v: the product with 1 / 255 in double precision,
// rounded once to single, is that quotient for every byte (checked by the
// tests over all colours), and costs less than a division.
__attribute__((target("avx2"))) inline __m256 byteOver255(__m256i v)
{
    const __m256d k = _mm256_set1_pd(1.0 / 255.0);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), k));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), k));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// hue / 60.0f for the hues the saturation step meets: as with the bytes
// above, the double product rounded once gives the quotient. Not so for any
// float; it holds for every hue of every colour at every level (checked
// over all colours when written; the tests sweep every colour at level 0
// and a sample at the others).
__attribute__((target("avx2"))) inline __m256 over60(__m256 hue)
{
    const __m256d k = _mm256_set1_pd(1.0 / 60.0);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(hue)), k));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(hue, 1)), k));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

__attribute__((target("avx2"))) void saturateAvx2(int32_t* r, int32_t* g, int32_t* b, int n, float change)
{
    // Per sector 0-7, what each channel takes: 0 V, 1 p, 2 the sector's
    // third value (t in even sectors, q in odd ones), 3 nothing.
    const __m256i rolesR = _mm256_setr_epi32(0, 2, 1, 1, 2, 0, 3, 3);
    const __m256i rolesG = _mm256_setr_epi32(2, 0, 0, 2, 1, 1, 3, 3);
    const __m256i rolesB = _mm256_setr_epi32(1, 1, 2, 0, 0, 2, 3, 3);
    const __m256 k255 = _mm256_set1_ps(255.0f), k60 = _mm256_set1_ps(60.0f);
    const __m256 k360 = _mm256_set1_ps(360.0f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256d oneD = _mm256_set1_pd(1.0);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i ri = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
        const __m256i gi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + i));
        const __m256i bi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i grey = _mm256_and_si256(_mm256_cmpeq_epi32(ri, gi), _mm256_cmpeq_epi32(gi, bi));
        if (_mm256_movemask_epi8(grey) == -1)
            continue;
        // RGB2HSV
        const __m256 rf = byteOver255(ri), gf = byteOver255(gi), bf = byteOver255(bi);
        const __m256 mx = _mm256_max_ps(_mm256_max_ps(rf, gf), bf);
        const __m256 mn = _mm256_min_ps(_mm256_min_ps(rf, gf), bf);
        const __m256 delta = _mm256_sub_ps(mx, mn);
        const __m256 v = mx;
        const __m256 s = _mm256_div_ps(delta, mx);
        const __m256 rMax = _mm256_cmp_ps(mx, rf, _CMP_EQ_OQ);
        const __m256 gMax = _mm256_andnot_ps(rMax, _mm256_cmp_ps(mx, gf, _CMP_EQ_OQ));
        // Red: 60 (g - b) / delta; green: 60 (2 + (b - r) / delta); blue: 60 (4 + (r - g) / delta).
        const __m256 num = _mm256_blendv_ps(_mm256_blendv_ps(_mm256_sub_ps(rf, gf), _mm256_sub_ps(bf, rf), gMax),
                                            _mm256_mul_ps(k60, _mm256_sub_ps(gf, bf)), rMax);
        const __m256 quot = _mm256_div_ps(num, delta);
        const __m256 base = _mm256_blendv_ps(_mm256_set1_ps(4.0f), _mm256_set1_ps(2.0f), gMax);
        __m256 hue = _mm256_blendv_ps(_mm256_mul_ps(k60, _mm256_add_ps(base, quot)), quot, rMax);
        hue = _mm256_blendv_ps(hue, _mm256_add_ps(hue, k360), _mm256_cmp_ps(hue, zero, _CMP_LT_OQ));
        // HSV2RGB(hue, s + change, v): hue lies in [0, 360] and v in (0, 1].
        __m256 s2 = _mm256_add_ps(s, _mm256_set1_ps(change));
        s2 = _mm256_blendv_ps(s2, one, _mm256_cmp_ps(s2, one, _CMP_GT_OQ));
        const __m256 flat = _mm256_cmp_ps(s2, zero, _CMP_LE_OQ);
        const __m256i flatValue = _mm256_cvttps_epi32(_mm256_mul_ps(v, k255));
        const __m256 is360 = _mm256_cmp_ps(hue, k360, _CMP_EQ_OQ);
        const __m256 h60 = over60(hue);
        const __m256 fl = _mm256_floor_ps(h60);
        __m256i sector = _mm256_cvttps_epi32(fl);
        __m256 f = _mm256_sub_ps(h60, fl);
        sector = _mm256_andnot_si256(_mm256_castps_si256(is360), sector);
        f = _mm256_andnot_ps(is360, f);
        const __m256d vLo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
        const __m256d vHi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
        const __m256d sLo = _mm256_cvtps_pd(_mm256_castps256_ps128(s2));
        const __m256d sHi = _mm256_cvtps_pd(_mm256_extractf128_ps(s2, 1));
        const __m256d fLo = _mm256_cvtps_pd(_mm256_castps256_ps128(f));
        const __m256d fHi = _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1));
        const __m256d pLo = _mm256_mul_pd(vLo, _mm256_sub_pd(oneD, sLo));
        const __m256d pHi = _mm256_mul_pd(vHi, _mm256_sub_pd(oneD, sHi));
        const __m256d qLo = _mm256_mul_pd(vLo, _mm256_sub_pd(oneD, _mm256_mul_pd(sLo, fLo)));
        const __m256d qHi = _mm256_mul_pd(vHi, _mm256_sub_pd(oneD, _mm256_mul_pd(sHi, fHi)));
        const __m256d tLo = _mm256_mul_pd(vLo, _mm256_sub_pd(oneD, _mm256_mul_pd(sLo, _mm256_sub_pd(oneD, fLo))));
        const __m256d tHi = _mm256_mul_pd(vHi, _mm256_sub_pd(oneD, _mm256_mul_pd(sHi, _mm256_sub_pd(oneD, fHi))));
        // Sectors of 6 and above (only 6 can occur) give no value.
        const __m256i sector7 = _mm256_min_epu32(sector, _mm256_set1_epi32(7));
        const __m256i odd = _mm256_slli_epi32(sector7, 31);  // the sign bit picks q over t
        const __m256d oddLo = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(odd)));
        const __m256d oddHi = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(odd, 1)));
        const __m256i vOut = bytesOf(vLo, vHi);
        const __m256i pOut = bytesOf(pLo, pHi);
        const __m256i xOut = bytesOf(_mm256_blendv_pd(tLo, qLo, oddLo), _mm256_blendv_pd(tHi, qHi, oddHi));
        __m256i rr = pickChannel(_mm256_permutevar8x32_epi32(rolesR, sector7), vOut, pOut, xOut);
        __m256i gg = pickChannel(_mm256_permutevar8x32_epi32(rolesG, sector7), vOut, pOut, xOut);
        __m256i bb = pickChannel(_mm256_permutevar8x32_epi32(rolesB, sector7), vOut, pOut, xOut);
        const __m256i flatMask = _mm256_castps_si256(flat);
        rr = _mm256_blendv_epi8(_mm256_blendv_epi8(rr, flatValue, flatMask), ri, grey);
        gg = _mm256_blendv_epi8(_mm256_blendv_epi8(gg, flatValue, flatMask), gi, grey);
        bb = _mm256_blendv_epi8(_mm256_blendv_epi8(bb, flatValue, flatMask), bi, grey);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + i), rr);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + i), gg);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + i), bb);
    }
    saturatePlain(r + i, g + i, b + i, n - i, change);
}
#endif

// The packed inks of a chunk into the four planes.
void splitInksPlain(const uint32_t* ink, int n, uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t w = ink[i];
        c[i] = static_cast<uint8_t>(w);
        m[i] = static_cast<uint8_t>(w >> 8);
        y[i] = static_cast<uint8_t>(w >> 16);
        k[i] = static_cast<uint8_t>(w >> 24);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void splitInksAvx2(const uint32_t* ink, int n, uint8_t* c, uint8_t* m, uint8_t* y,
                                                   uint8_t* k)
{
    // Within each half: the four C bytes, then M, Y, K; then the halves'
    // groups side by side.
    const __m256i bytes = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                           13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i groups = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ink + i));
        const __m256i t = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, bytes), groups);
        const __m128i cm = _mm256_castsi256_si128(t), yk = _mm256_extracti128_si256(t, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c + i), cm);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(m + i), _mm_unpackhi_epi64(cm, cm));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), yk);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(k + i), _mm_unpackhi_epi64(yk, yk));
    }
    splitInksPlain(ink + i, n - i, c + i, m + i, y + i, k + i);
}
#endif

#if defined(__x86_64__)
// The channels of a chunk into fr, fg, fb, eight pixels (24 bytes) a step
// by byte shuffles. A step reads 28 bytes, so the last pixels, which may end
// the image, go the plain way.
__attribute__((target("avx2"))) void loadChannelsAvx2(const uint8_t* src, int n, bool redFirst, Chunk* c)
{
    const __m128i first = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m128i third = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m128i red = redFirst ? first : third, blue = redFirst ? third : first;
    int i = 0;
    for (; i + 10 <= n; i += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 12));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c->fr + i),
                            _mm256_set_m128i(_mm_shuffle_epi8(hi, red), _mm_shuffle_epi8(lo, red)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c->fg + i),
                            _mm256_set_m128i(_mm_shuffle_epi8(hi, second), _mm_shuffle_epi8(lo, second)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c->fb + i),
                            _mm256_set_m128i(_mm_shuffle_epi8(hi, blue), _mm_shuffle_epi8(lo, blue)));
    }
    for (; i < n; ++i) {
        const uint8_t* px = src + 3 * i;
        c->fr[i] = redFirst ? px[0] : px[2];
        c->fg[i] = px[1];
        c->fb[i] = redFirst ? px[2] : px[0];
    }
}
#endif

#if defined(__x86_64__)
// Whether the n pixels at px, n >= 2 and not all of one colour, are of two
// colours alone (text: ink on paper). If so, the two go to pair (the first
// pixel's first) and isB[i] is 0xFF where pixel i is of the second, else 0.
// Eight pixels a step as in loadChannelsAvx2; the last ones the plain way.
__attribute__((target("avx2"))) bool twoColoursAvx2(const uint8_t* px, int n, uint8_t* pair, uint8_t* isB)
{
    const auto colourAt = [px](int i) {
        const uint8_t* p = px + 3 * i;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    };
    const uint32_t a = colourAt(0);
    int second = 1;
    while (colourAt(second) == a)
        ++second;
    const uint32_t b = colourAt(second);
    const __m128i pixels = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i va = _mm256_set1_epi32(static_cast<int>(a)), vb = _mm256_set1_epi32(static_cast<int>(b));
    int i = 0;
    for (; i + 10 <= n; i += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 3 * i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 3 * i + 12));
        const __m256i v = _mm256_set_m128i(_mm_shuffle_epi8(hi, pixels), _mm_shuffle_epi8(lo, pixels));
        const __m256i isSecond = _mm256_cmpeq_epi32(v, vb);
        if (_mm256_movemask_epi8(_mm256_or_si256(isSecond, _mm256_cmpeq_epi32(v, va))) != -1)
            return false;
        // Each half's four masks to four bytes.
        const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(isSecond, isSecond), isSecond);
        const uint32_t left = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
        const uint32_t right = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
        std::memcpy(isB + i, &left, 4);
        std::memcpy(isB + i + 4, &right, 4);
    }
    for (; i < n; ++i) {
        const uint32_t v = colourAt(i);
        if (v != a && v != b)
            return false;
        isB[i] = v == b ? 0xFF : 0;
    }
    std::memcpy(pair, px, 3);
    std::memcpy(pair + 3, px + 3 * second, 3);
    return true;
}

// One plane of a two-colour chunk: a where isB is 0, b where it is 0xFF.
__attribute__((target("avx2"))) void fillTwoAvx2(const uint8_t* isB, int n, uint8_t a, uint8_t b, uint8_t* out)
{
    const __m256i va = _mm256_set1_epi8(static_cast<char>(a)), vb = _mm256_set1_epi8(static_cast<char>(b));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(isB + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(va, vb, m));
    }
    for (; i < n; ++i)
        out[i] = isB[i] ? b : a;
}
#endif

#if defined(__x86_64__)
// Contrast and lightness on the channels of a chunk, eight values a step.
__attribute__((target("avx2"))) void applyToneAvx2(const int32_t tone[256], int n, Chunk* c)
{
    for (int32_t* ch : {c->fr, c->fg, c->fb}) {
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ch + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(ch + i), _mm256_i32gather_epi32(tone, v, 4));
        }
        for (; i < n; ++i)
            ch[i] = tone[ch[i]];
    }
}
#endif

template <bool RedFirst> void placeOnGrid(const uint8_t* src, int n, const CMS_GRID_AXES& ax, Chunk* c)
{
    for (int i = 0; i < n; ++i, src += 3) {
        const uint8_t r = RedFirst ? src[0] : src[2];
        const uint8_t g = src[1];
        const uint8_t b = RedFirst ? src[2] : src[0];
        c->base[i] = ax.off[0][r] + ax.off[1][g] + ax.off[2][b];
        c->fr[i] = ax.f[0][r];
        c->fg[i] = ax.f[1][g];
        c->fb[i] = ax.f[2][b];
    }
}

typedef void (*SaturateFn)(int32_t* r, int32_t* g, int32_t* b, int n, float change);

// With the saturation step the channels go through the fraction arrays:
// read, saturated in place, then placed on the grid.
template <bool RedFirst>
void placeSaturated(const uint8_t* src, int n, const CMS_GRID_AXES& ax, SaturateFn saturateRun, float change, Chunk* c)
{
    for (int i = 0; i < n; ++i, src += 3) {
        c->fr[i] = RedFirst ? src[0] : src[2];
        c->fg[i] = src[1];
        c->fb[i] = RedFirst ? src[2] : src[0];
    }
    saturateRun(c->fr, c->fg, c->fb, n, change);
    for (int i = 0; i < n; ++i) {
        const int r = c->fr[i], g = c->fg[i], b = c->fb[i];
        c->base[i] = ax.off[0][r] + ax.off[1][g] + ax.off[2][b];
        c->fr[i] = ax.f[0][r];
        c->fg[i] = ax.f[1][g];
        c->fb[i] = ax.f[2][b];
    }
}

// The runs of one colour in a chunk: each run's colour once into `colours`
// and its first pixel into `start`. Returns the number of runs.
int colourRuns(const uint8_t* px, int n, uint8_t* colours, uint16_t* start)
{
    int runs = 0;
    uint32_t last = 0xFFFFFFFFu;
    for (int i = 0; i < n; ++i, px += 3) {
        const uint32_t v =
            static_cast<uint32_t>(px[0]) | static_cast<uint32_t>(px[1]) << 8 | static_cast<uint32_t>(px[2]) << 16;
        if (v != last) {
            std::memcpy(colours + 3 * runs, px, 3);
            start[runs++] = static_cast<uint16_t>(i);
            last = v;
            continue;
        }
        // Inside a run (paper, a flat fill): 24 bytes equal to the 24 one
        // pixel on are eight more pixels of its colour.
        while (i + 9 <= n && std::memcmp(px, px + 3, 24) == 0) {
            i += 8;
            px += 24;
        }
    }
    return runs;
}

}  // namespace

void SaturateRun(int32_t* r, int32_t* g, int32_t* b, int n, float change)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && !gCmsPortableOnly)
        return saturateAvx2(r, g, b, n, change);
#endif
    saturatePlain(r, g, b, n, change);
}

void BuildCallTables(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, const CMS_CALIBRATIONS* calibrations,
                     CMS_CALL_TABLES* t)
{
    uint8_t cal[4][256];
    GetCalibrationCurves(calibrations->HalfToneCurve, cal);
    const CMS_COLOR_SELECTION sel = SelectColorTable(input, settings);
    t->table = sel.table;

    // Adjustment tables, from this call's settings alone.
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    uint8_t contrast[256], lightness[256], balance[4][256];
    const uint8_t inkLevel[4] = {settings->cyanLevel, settings->magentaLevel, settings->yellowLevel,
                                 settings->blackLevel};
    std::memcpy(contrast, identity, 256);
    std::memcpy(lightness, identity, 256);
    for (auto& b : balance)
        std::memcpy(b, identity, 256);
    if (settings->contrastLevel != kLevelUnchanged)
        ContrastLevelLut(ContrastChange(settings->contrastLevel), contrast);
    if (settings->lightnessLevel != kLevelUnchanged)
        BrightnessLevelLut(LightnessFactor(settings->lightnessLevel), lightness);
    if (std::any_of(inkLevel, inkLevel + 4, [](uint8_t l) { return l != kLevelUnchanged; })) {
        ColorBalanceLevelLut(ColorBalanceOffset(inkLevel[0]), ColorBalanceOffset(inkLevel[1]),
                             ColorBalanceOffset(inkLevel[2]), ColorBalanceOffset(inkLevel[3]), balance);
        for (int p = 0; p < 4; ++p)
            if (inkLevel[p] == kLevelUnchanged)
                std::memcpy(balance[p], identity, 256);
    }
    for (int i = 0; i < 256; ++i)
        t->tone[i] = lightness[contrast[i]];

    const int mode = input->colorMode;
    if (mode == 2 || mode == 3) {
        for (int v = 0; v < 256; ++v)
            t->out[3][v] = linearcurveMono[cal[3][v]];
    } else {
        for (int p = 0; p < 4; ++p)
            for (int v = 0; v < 256; ++v) {
                uint8_t x = sel.linear[p][cal[p][mode == 0 ? balance[p][v] : v]];
                t->out[p][v] = mode == 0 ? lightcurveColor[x] : x;
            }
    }
}

void PrepareConversion(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, const CMS_CALIBRATIONS* calibrations,
                       CMS_CONVERTER* conv)
{
    CMS_CALL_TABLES tables;
    BuildCallTables(input, settings, calibrations, &tables);

    const int mode = input->colorMode;
    conv->mode = mode;
    conv->redFirst = input->rgbOrder == 1;
    conv->saturate = settings->saturationLevel != kLevelUnchanged;
    conv->change = SaturationChange(settings->saturationLevel);
    conv->table = tables.table;
    conv->vector = false;
    conv->inksDirect = false;
    conv->toneIdentity = false;
#if defined(__x86_64__)
    conv->vector = __builtin_cpu_supports("avx2") && !gCmsPortableOnly;
#endif

    // Everything after the pixel converter collapses into one table per plane.
    uint8_t(&out)[4][256] = conv->out;
    std::memcpy(out, tables.out, sizeof out);
    if (mode == 0) {
        // The tone table folds into the grid axes.
        const uint8_t(&tone)[256] = tables.tone;
        buildAxes(tone, &conv->axes);
        for (int i = 0; i < 256; ++i)
            conv->tone32[i] = tone[i];
        conv->toneIdentity = true;
        for (int i = 0; i < 256; ++i)
            conv->toneIdentity = conv->toneIdentity && tone[i] == i;
        conv->inksDirect = true;
        for (int p = 0; p < 4 && conv->inksDirect; ++p) {
            for (int v = 1; v < 256 && conv->inksDirect; ++v)
                conv->inksDirect = out[p][v - 1] <= out[p][v];
            conv->inksDirect = conv->inksDirect && out[p][255] == 255;
        }
        if (conv->inksDirect)
            for (int p = 0; p < 4; ++p) {
                int v = 0;
                conv->threshold[p][0] = 0;
                for (int t = 1; t < 256; ++t) {
                    while (out[p][v] < t)
                        ++v;
                    conv->threshold[p][t] = static_cast<uint8_t>(v);
                }
            }
    } else if (mode == 1 || mode == 2) {
        // Grey: the inversion folds into the plane tables as well.
        for (int v = 0; v < 256; ++v) {
            if (mode == 2) {
                conv->out[0][v] = out[3][MONOtoMONO(static_cast<uint8_t>(v))];
            } else {
                uint8_t ink[4];
                MONOtoCMYK(static_cast<uint8_t>(v), ink);
                uint8_t folded[4];
                for (int p = 0; p < 4; ++p)
                    folded[p] = out[p][ink[p]];
                conv->grey[0][v] = folded[0], conv->grey[1][v] = folded[1];
                conv->grey[2][v] = folded[2], conv->grey[3][v] = folded[3];
            }
        }
        if (mode == 1)
            std::memcpy(conv->out, conv->grey, sizeof conv->out);
    }
}

void ConvertLines(const CMS_CONVERTER* conv, const CMS_INPUT_PARAM* input, int y0, int lines, uint8_t* const planes[4],
                  size_t stride)
{
    const int width = input->width;
    const int mode = conv->mode;
    const bool redFirst = conv->redFirst;
    if (mode == 0) {
        Chunk chunk;
        auto interpolate = interpolatePlainAll;
        SaturateFn saturateRun = saturatePlain;
        auto splitInks = splitInksPlain;
#if defined(__x86_64__)
        if (conv->vector) {
            interpolate = interpolateAvx2;
            saturateRun = saturateAvx2;
            splitInks = splitInksAvx2;
        }
#endif
        // Plane p's byte for the inks w.
        const auto planeByte = [conv](int p, uint32_t w) {
            const uint8_t ink = static_cast<uint8_t>(w >> (8 * p));
            return conv->inksDirect ? ink : conv->out[p][ink];
        };
        for (int y = 0; y < lines; ++y) {
            const uint8_t* src = input->imageData + static_cast<size_t>(y0 + y) * input->bytesPerLine;
            const size_t row = static_cast<size_t>(y) * stride;
            // A line of one colour (paper between lines of text, margins) is
            // one flat chunk as long as the line.
            const bool flatLine = width > 0 && std::memcmp(src, src + 3, static_cast<size_t>(width - 1) * 3) == 0;
            int n = 0;
            for (int x0 = 0; x0 < width; x0 += n) {
                n = flatLine ? width : std::min(kChunk, width - x0);
                const uint8_t* px = src + static_cast<size_t>(x0) * 3;
                // A chunk of one colour (paper white, flat areas): one pixel
                // converted, the planes filled with its inks.
                const bool flat = flatLine || std::memcmp(px, px + 3, static_cast<size_t>(n - 1) * 3) == 0;
                // A chunk of runs (text, graphics, gradients and pictures
                // scaled up): each run's colour converted once, each pixel
                // given its run's inks. Not worth it when most runs are short.
                uint8_t colours[3 * kChunk];
                uint16_t start[kChunk];
                // A chunk of two colours: both converted, each pixel given
                // the inks of its own.
                [[maybe_unused]] uint8_t isB[kChunk];
                bool pair = false;
#if defined(__x86_64__)
                pair = !flat && conv->vector && twoColoursAvx2(px, n, colours, isB);
#endif
                const int runs = flat || pair ? 1 : colourRuns(px, n, colours, start);
                const bool compact = !flat && !pair && runs <= n / 2;
                const int m = flat ? 1 : pair ? 2 : compact ? runs : n;
                if (compact || pair)
                    px = colours;
#if defined(__x86_64__)
                if (conv->vector) {
                    loadChannelsAvx2(px, m, redFirst, &chunk);
                    if (conv->saturate)
                        saturateAvx2(chunk.fr, chunk.fg, chunk.fb, m, conv->change);
                    if (!conv->toneIdentity)
                        applyToneAvx2(conv->tone32, m, &chunk);
                    interpolateChannelsAvx2(conv->table, &chunk, m);
                } else
#endif
                {
                    if (conv->saturate)
                        (redFirst ? placeSaturated<true> : placeSaturated<false>)(px, m, conv->axes, saturateRun,
                                                                                  conv->change, &chunk);
                    else
                        (redFirst ? placeOnGrid<true> : placeOnGrid<false>)(px, m, conv->axes, &chunk);
                    interpolate(conv->table, &chunk, m);
                }
                if (flat) {
                    for (int p = 0; p < 4; ++p)
                        std::memset(planes[p] + row + x0, planeByte(p, chunk.ink[0]), n);
                    continue;
                }
#if defined(__x86_64__)
                if (pair) {
                    for (int p = 0; p < 4; ++p)
                        fillTwoAvx2(isB, n, planeByte(p, chunk.ink[0]), planeByte(p, chunk.ink[1]),
                                    planes[p] + row + x0);
                    continue;
                }
#endif
                if (compact) {
                    // Last run first: run r starts at or after index r, so
                    // no run's ink is overwritten before it is spread.
                    for (int r = runs - 1; r >= 0; --r) {
                        const uint32_t ink = chunk.ink[r];
                        std::fill(chunk.ink + start[r], chunk.ink + (r + 1 < runs ? start[r + 1] : n), ink);
                    }
                }
                if (conv->inksDirect) {
                    splitInks(chunk.ink, n, planes[0] + row + x0, planes[1] + row + x0, planes[2] + row + x0,
                              planes[3] + row + x0);
                    continue;
                }
                uint8_t* c = planes[0] + row + x0;
                uint8_t* mg = planes[1] + row + x0;
                uint8_t* yl = planes[2] + row + x0;
                uint8_t* k = planes[3] + row + x0;
                for (int i = 0; i < n; ++i) {
                    const uint32_t w = chunk.ink[i];
                    c[i] = conv->out[0][w & 0xFF];
                    mg[i] = conv->out[1][(w >> 8) & 0xFF];
                    yl[i] = conv->out[2][(w >> 16) & 0xFF];
                    k[i] = conv->out[3][w >> 24];
                }
            }
        }
        return;
    }
    if (mode == 1 || mode == 2) {
        const int count = mode == 2 ? 1 : 4;
        for (int y = 0; y < lines; ++y) {
            const uint8_t* src = input->imageData + static_cast<size_t>(y0 + y) * input->bytesPerLine;
            for (int p = 0; p < count; ++p) {
                uint8_t* dst = planes[p] + static_cast<size_t>(y) * stride;
                const uint8_t* t = conv->out[p];
                for (int x = 0; x < width; ++x)
                    dst[x] = t[src[x]];
            }
        }
        return;
    }
    for (int y = 0; y < lines; ++y) {
        const uint8_t* src = input->imageData + static_cast<size_t>(y0 + y) * input->bytesPerLine;
        const size_t row = static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = src + static_cast<size_t>(x) * 3;
            const uint8_t r = redFirst ? px[0] : px[2];
            const uint8_t g = px[1];
            const uint8_t b = redFirst ? px[2] : px[0];
            if (mode == 3) {
                planes[0][row + x] = conv->out[3][RGBtoMONO(r, g, b)];
            } else {  // 4 and 5
                uint8_t ink[4];
                RGBtoMYK(r, g, b, ink);
                for (int p = 0; p < 4; ++p)
                    planes[p][row + x] = conv->out[p][ink[p]];
            }
        }
    }
}

void GDI_sRGB2CMYK(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, const CMS_CALIBRATIONS* calibrations,
                   uint8_t* planes[4])
{
    CMS_CONVERTER conv;
    PrepareConversion(input, settings, calibrations, &conv);
    conv.inksDirect = false;  // whole contone planes, as the screens take them
    ConvertLines(&conv, input, 0, input->height, planes, (static_cast<size_t>(input->width) + 7) / 8 * 8);
}
