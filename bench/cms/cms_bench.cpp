// Speed of the colour library on whole A4 pages at 600 dpi, one 384-line
// band at a time on one core, as a colour-filter worker runs it:
//  - against Little-CMS (sRGB to Ghostscript's default CMYK profile) plus a
//    plain 2-bit ordered dither, on a photo page and a text page;
//  - against the plain per-pixel paths the library had before (the
//    reference the tests compare it with), including grey pages;
//  - every setting level and colour mode against the default settings.
// Each comparison alternates the sides round by round and prints medians.
//
// Usage: cms_bench [ROUNDS]   (default 5)
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VireoLib.h"
#include "cms_reference.h"
#include "test_pages.h"

namespace {

using benchpages::RgbPage;

// Height of each band. Output buffers are sized for this many lines, so the shorter last band fits
// too: 7016 lines make 18 full bands and one of 104.
constexpr int kBand = 384;
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Seconds on a clock that is not stepped when the system time is set. The starting point is
// arbitrary, so only differences between two calls mean anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sorts its own copy, so the caller's order stays as it was. An even count gives the mean of the
// two middle values: 1, 2, 4, 9 gives 3. The list must not be empty, which the minimum of one
// round in main ensures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The host's settings for a job that sets no option: every level 0.
CMS_SETTINGS hostDefault()
{
    // The empty braces zero every field, which is what puts the levels at 0; only the size and the
    // two-bit depth differ from zero.
    CMS_SETTINGS s{};
    s.structSize = CMS_SETTINGS_SIZE;
    s.depthExp = 1;
    return s;
}

CMS_SETTINGS neutral()
{
    CMS_SETTINGS s = hostDefault();
    // The list holds pointers, so the loop writes into s itself. Level 3 is the middle of the
    // range 1 to 5 that compareSettings steps through.
    for (uint8_t* l : {&s.cyanLevel, &s.magentaLevel, &s.yellowLevel, &s.blackLevel, &s.contrastLevel,
                       &s.saturationLevel, &s.lightnessLevel})
        *l = 3;
    return s;
}

// The page through Vireomain (or the reference) band by band.
struct LibraryRun {
    // Only the pointer to the pixels is kept, so the image must outlive the run, while the
    // settings are copied. The reference switch is not a parameter: callers set it afterwards.
    LibraryRun(const uint8_t* image_, int width_, int height_, int bpp_, uint8_t mode_, const CMS_SETTINGS& settings_)
        : image(image_), width(width_), height(height_), bpp(bpp_), mode(mode_), settings(settings_)
    {}
    const uint8_t* image;
    // bpp counts bytes per pixel here, 3 for RGB and 1 for grey.
    int width, height, bpp;
    uint8_t mode;
    CMS_SETTINGS settings;
    // Sends the bands to Vireomain_Reference instead of Vireomain, with the same arguments.
    bool reference = false;
    std::vector<uint8_t> curves = std::vector<uint8_t>(1024, 0);
    // Kept between calls, so only the first round pays for the allocation; later resizes to the
    // same size do nothing.
    std::vector<uint8_t> out;

    void operator()()
    {
        // Modes 2 and 3 get room for one output plane, the others for four.
        const bool grey = mode == 2 || mode == 3;
        // Bytes in one line of one plane: 4960 pixels take 1240 bytes at two bits and 620 at one.
        // The division leaves no remainder because page widths are multiples of 8.
        const size_t bpl = static_cast<size_t>(width) * (settings.depthExp ? 2 : 1) / 8;
        out.resize(bpl * kBand * (grey ? 1 : 4));
        // Every band overwrites the same output buffer, since only the time matters and nothing
        // reads the result.
        for (int y0 = 0; y0 < height; y0 += kBand) {
            CMS_INPUT_PARAM in{};
            in.structSize = CMS_INPUT_PARAM_SIZE;
            in.imageData = image + static_cast<size_t>(y0) * width * bpp;
            in.isGray = bpp == 1;
            in.colorMode = mode;
            // The width and line length go into 16-bit fields; an RGB line of 4960 pixels is 14880
            // bytes, well within range.
            in.width = static_cast<uint16_t>(width);
            in.height = static_cast<uint16_t>(std::min(kBand, height - y0));
            in.bytesPerLine = static_cast<uint16_t>(width * bpp);
            in.imageSize = static_cast<uint32_t>(in.bytesPerLine) * in.height;
            in.rgbOrder = 1;
            CMS_CALIBRATIONS cal{curves.data()};
            CMS_OUTPUT_PARAM o{};
            o.structSize = CMS_OUTPUT_PARAM_SIZE;
            o.buffer = out.data();
            o.bufferSize = static_cast<uint32_t>(out.size());
            o.colorFormat = mode ? 1 : 0;
            // A fresh copy for each band, because the call takes a non-const pointer and anything
            // it wrote there would otherwise carry over to the next band.
            CMS_SETTINGS st = settings;
            const int32_t rc = reference ? Vireomain_Reference(&in, &st, &cal, &o) : Vireomain(&in, &st, &cal, &o);
            // A refused band would make the timing meaningless, so the whole benchmark stops here.
            if (rc != 0) {
                std::fprintf(stderr, "Vireomain failed: %d\n", rc);
                std::exit(1);
            }
        }
    }
};

// Little-CMS sRGB to CMYK, then a 2-bit ordered dither into four planes.
struct LittleCmsRun {
    // Page and transform are borrowed; both must stay alive until the last call.
    LittleCmsRun(const RgbPage* page_, cmsHTRANSFORM transform_) : page(page_), transform(transform_) {}
    const RgbPage* page;
    cmsHTRANSFORM transform;
    std::vector<uint8_t> cmyk, out;

    void operator()()
    {
        const int w = page->width;
        // Four 2-bit pixels share a byte, so the width must be a multiple of 4.
        const size_t bpl = static_cast<size_t>(w) / 4;
        cmyk.resize(static_cast<size_t>(w) * kBand * 4);
        out.resize(bpl * kBand * 4);
        // 8x8 Bayer thresholds spread over one level step (0..255).
        static const uint8_t bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                            {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                            {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                            {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
        for (int y0 = 0; y0 < page->height; y0 += kBand) {
            const int lines = std::min(kBand, page->height - y0);
            // The last argument counts pixels, not bytes; each takes three bytes in and four out.
            cmsDoTransform(transform, page->rgb.data() + static_cast<size_t>(y0) * w * 3, cmyk.data(),
                           static_cast<cmsUInt32Number>(w) * lines);
            for (int y = 0; y < lines; ++y) {
                const uint8_t* px = cmyk.data() + static_cast<size_t>(y) * w * 4;
                // The row is chosen by the line's place on the page, not in the band, so the
                // dither pattern runs on across band borders.
                const uint8_t* t = bayer[(y0 + y) & 7];
                for (int p = 0; p < 4; ++p) {
                    // Planes lie one after another, each a full band high, so their offsets stay
                    // the same in the short last band.
                    uint8_t* dst = out.data() + (static_cast<size_t>(p) * kBand + y) * bpl;
                    for (int x = 0; x < w; x += 4) {
                        unsigned acc = 0;
                        for (int i = 0; i < 4; ++i) {
                            const unsigned v = px[(x + i) * 4 + p];
                            // Scales 0..255 to 0..3 and lets the threshold decide the rounding.
                            // For v = 128 the sum is 384 + 4t, giving level 1 for t below 32 and
                            // level 2 from 32 up. For v = 0 it is at most 252, so unprinted areas
                            // stay at level 0.
                            const unsigned level = std::min(3u, (v * 3 + t[(x + i) & 7] * 4) >> 8);
                            // The leftmost pixel ends up in the top two bits: levels 1, 2, 3, 0
                            // pack to 0x6C.
                            acc = acc << 2 | level;
                        }
                        dst[x / 4] = static_cast<uint8_t>(acc);
                    }
                }
            }
        }
    }
};

// Runs the jobs in turn, `rounds` times, and returns each one's median.
std::vector<double> interleaved(int rounds, const std::vector<std::function<void()>>& jobs)
{
    // One list of times per job, in the order of the jobs; callers pick results by that index.
    std::vector<std::vector<double>> t(jobs.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t j = 0; j < jobs.size(); ++j) {
            // Only the job itself lies between the two clock readings; storing the result comes
            // after the second.
            const double t0 = now();
            jobs[j]();
            t[j].push_back(now() - t0);
        }
    std::vector<double> m;
    for (auto& v : t)
        m.push_back(median(v));
    return m;
}

// Page size over seconds: the 34.8 million pixels of a 4960 x 7016 page in 0.5 s give 69.6.
double mpix(const RgbPage& p, double s)
{
    return static_cast<double>(p.width) * p.height / s / 1e6;
}

void comparePage(const char* name, const RgbPage& page, cmsHTRANSFORM transform, int rounds)
{
    LibraryRun dflt{page.rgb.data(), page.width, page.height, 3, 0, hostDefault()};
    LibraryRun plain{page.rgb.data(), page.width, page.height, 3, 0, neutral()};
    // Same settings as the first run, so the last printed ratio compares the two code paths and
    // nothing else.
    LibraryRun before{page.rgb.data(), page.width, page.height, 3, 0, hostDefault()};
    before.reference = true;
    LittleCmsRun lcms{&page, transform};
    // std::ref keeps the jobs from being copied, so each run reuses its own buffers over the
    // rounds. The order here fixes the meaning of m[0] to m[3] below.
    const auto m = interleaved(rounds, {std::ref(lcms), std::ref(dflt), std::ref(plain), std::ref(before)});
    std::printf("%s page, %d x %d RGB to 2-bit CMYK, median of %d:\n", name, page.width, page.height, rounds);
    std::printf("  Little-CMS + ordered dither      %7.0f ms  %6.1f Mpixel/s\n", m[0] * 1e3, mpix(page, m[0]));
    // The ratio is the Little-CMS time over the library's, so larger is better: 400 ms against 80
    // ms prints 5.00 and meets the target.
    std::printf("  VireoLib, host default (level 0) %7.0f ms  %6.1f Mpixel/s  %5.2f x Little-CMS "
                "(target 4: %s)\n",
                m[1] * 1e3, mpix(page, m[1]), m[0] / m[1], m[0] / m[1] >= 4 ? "met" : "MISSED");
    std::printf("  VireoLib, every level 3          %7.0f ms  %6.1f Mpixel/s  %5.2f x Little-CMS "
                "(target 4: %s)\n",
                m[2] * 1e3, mpix(page, m[2]), m[0] / m[2], m[0] / m[2] >= 4 ? "met" : "MISSED");
    std::printf("  per-pixel reference, level 0    %7.0f ms  %6.1f Mpixel/s  (now %.2f x faster)\n", m[3] * 1e3,
                mpix(page, m[3]), m[3] / m[1]);
}

void compareGrey(const RgbPage& page, int rounds)
{
    // Both runs point into this buffer, so it has to live until the timing is done.
    const std::vector<uint8_t> grey = benchpages::greyOf(page);
    LibraryRun now{grey.data(), page.width, page.height, 1, 2, hostDefault()};
    // The copy shares the grey pixels but gets its own output buffer and reference switch.
    LibraryRun before = now;
    before.reference = true;
    const auto m = interleaved(rounds, {std::ref(now), std::ref(before)});
    std::printf("Grey photo page (mode 2), 2 bits, median of %d:\n", rounds);
    std::printf("  VireoLib                         %7.0f ms  %6.1f Mpixel/s\n", m[0] * 1e3, mpix(page, m[0]));
    std::printf("  per-pixel reference              %7.0f ms  %6.1f Mpixel/s  (now %.2f x faster; "
                "target: not slower, %s)\n",
                m[1] * 1e3, mpix(page, m[1]), m[1] / m[0], m[1] >= m[0] ? "met" : "MISSED");
}

// Every level of every setting, and the other colour modes and tables, on
// the top quarter of the photo page against the host default.
void compareSettings(const RgbPage& page, int rounds)
{
    // Four whole bands, 1536 lines, so no variant is timed on a short one.
    const int lines = 4 * kBand;
    const std::vector<uint8_t> grey = benchpages::greyOf(page);
    struct Variant {
        std::string name;
        LibraryRun run;
    };
    std::vector<Variant> variants;
    // Makes a run on the RGB page; it points at the page's pixels, and mode 0 applies unless
    // another is given.
    auto rgb = [&](const CMS_SETTINGS& s, uint8_t mode = 0) {
        return LibraryRun{page.rgb.data(), page.width, lines, 3, mode, s};
    };
    // Pointers to members let one loop set each of the level fields in turn.
    const struct {
        const char* name;
        uint8_t CMS_SETTINGS::*field;
    } levels[] = {{"saturation", &CMS_SETTINGS::saturationLevel},
                  {"contrast", &CMS_SETTINGS::contrastLevel},
                  {"lightness", &CMS_SETTINGS::lightnessLevel},
                  {"cyan", &CMS_SETTINGS::cyanLevel},
                  {"magenta", &CMS_SETTINGS::magentaLevel},
                  {"yellow", &CMS_SETTINGS::yellowLevel},
                  {"black", &CMS_SETTINGS::blackLevel}};
    for (const auto& l : levels)
        for (uint8_t v = 1; v <= 5; ++v) {
            CMS_SETTINGS s = hostDefault();
            // Only this level leaves 0. Level 0 itself is not listed because it is the base.
            s.*(l.field) = v;
            variants.push_back({std::string(l.name) + " " + std::to_string(v), rgb(s)});
        }
    CMS_SETTINGS s = neutral();
    variants.push_back({"every level 3", rgb(s)});
    s = hostDefault();
    s.blackByKOnly = 1;
    variants.push_back({"black by K only", rgb(s)});
    for (uint8_t res : {1, 2}) {
        s = hostDefault();
        s.resolution = res;
        variants.push_back({res == 1 ? "1200 dpi" : "2400 dpi tables", rgb(s)});
    }
    s = hostDefault();
    // Halves the output line, from 1240 to 620 bytes at full width.
    s.depthExp = 0;
    variants.push_back({"1 bit", rgb(s)});
    for (uint8_t mode : {3, 4, 5})
        variants.push_back({"mode " + std::to_string(mode), rgb(hostDefault(), mode)});
    // These modes are fed the grey copy, one byte per pixel, unlike the RGB variants above.
    for (uint8_t mode : {1, 2})
        variants.push_back({"mode " + std::to_string(mode) + " (grey page)",
                            LibraryRun{grey.data(), page.width, lines, 1, mode, hostDefault()}});

    LibraryRun base = rgb(hostDefault());
    std::printf("Settings and modes against the host default (every level 0), top %d lines of the "
                "photo page, median of %d (target: at most 1.25 x):\n",
                lines, rounds);
    double worst = 0;
    std::string worstName;
    for (Variant& v : variants) {
        // The ratio of each round's pair, then the median ratio: steadier
        // than the ratio of medians when the machine's load drifts.
        std::vector<double> ratios, times;
        // One round per call keeps base and variant next to each other in time; the base is timed
        // anew for each variant.
        for (int r = 0; r < rounds; ++r) {
            const auto m = interleaved(1, {std::ref(base), std::ref(v.run)});
            ratios.push_back(m[1] / m[0]);
            times.push_back(m[1]);
        }
        const double ratio = median(ratios);
        // The leading 0 only fills the base's place, so that m[1] is the variant's time as in the
        // loop above.
        const std::vector<double> m = {0, median(times)};
        // On a tie the earlier variant keeps the title.
        if (ratio > worst)
            worst = ratio, worstName = v.name;
        std::printf("  %-26s %6.1f ms  %5.2f x%s\n", v.name.c_str(), m[1] * 1e3, ratio, ratio > 1.25 ? "  OVER" : "");
    }
    std::printf("  slowest: %s at %.2f x the default (target 1.25: %s)\n", worstName.c_str(), worst,
                worst <= 1.25 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so each median has at least one
    // value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Line buffering also holds when the output goes to a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kCmykProfile, "r");
    if (!cmyk) {
        std::fprintf(stderr, "%s: cannot open %s (package libgs-common)\n", argv[0], kCmykProfile);
        return 1;
    }
    // The pixel formats must match the strides in LittleCmsRun: three bytes in, four bytes out,
    // interleaved.
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    if (!transform) {
        std::fprintf(stderr, "%s: Little-CMS made no transform\n", argv[0]);
        return 1;
    }

    const RgbPage photo = benchpages::photoPage();
    comparePage("Photo", photo, transform, rounds);
    RgbPage text;
    // Without Ghostscript only this comparison is skipped; textPage has already printed the
    // reason.
    if (benchpages::textPage(&text))
        comparePage("Text", text, transform, rounds);
    compareGrey(photo, rounds);
    compareSettings(photo, rounds);

    cmsDeleteTransform(transform);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
    return 0;
}
