// Test pages of the benches, made when the bench runs so that no image has
// to be shipped: a photo-like RGB page (gradients, rings, noise) drawn here
// and a dense text page rendered by Ghostscript, both A4 at 600 dpi.
#ifndef BENCH_TEST_PAGES_H
#define BENCH_TEST_PAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace benchpages {

struct RgbPage {
    int width = 0, height = 0;  // width a multiple of 8
    std::vector<uint8_t> rgb;   // red, green, blue; width * 3 bytes a line
};

constexpr int kA4Width = 4960;  // 8.27 in at 600 dpi, cut to a multiple of 8
constexpr int kA4Height = 7016;

// Smooth colour gradients, a few sets of rings, shaded discs and a little
// noise on every pixel, as a scanned or camera photo looks.
RgbPage photoPage(int width = kA4Width, int height = kA4Height);

// Dense text (several sizes, a few coloured headings) rendered by
// Ghostscript at 600 dpi; false with a message on stderr when gs fails.
bool textPage(RgbPage* page);

// The page as grey (one byte a pixel, 255 white).
std::vector<uint8_t> greyOf(const RgbPage& page);

}  // namespace benchpages

#endif
