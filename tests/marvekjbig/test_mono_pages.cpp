// marvek_compress_bie against JBIG-KIT driven the way the mono filter drives
// it, on mono pages, for the configurations without resolution layers and
// AT moves (platform Z: a JBIG image per 256-line band, L0 = the band's
// height; platform M: one image per page, L0 256, DPON): the whole images,
// header included, must be the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

extern "C" {
#include <jbig.h>
}

#include "jbig_oracle.h"
#include "marvekjbig/jbig.h"

using namespace jbigtest;

namespace {

void append(unsigned char *d, size_t len, void *ctx) {
  Bytes *out = static_cast<Bytes *>(ctx);
  out->insert(out->end(), d, d + len);
}

struct Config {
  const char *platform;
  int dl;                 // handed to jbg_enc_lrange
  unsigned char order, options;
  uint32_t bandLines;     // 0: the page is one image
  uint32_t l0;            // 0: the band's height
};

const Config kZ = {"Z", 255, 0x03, 0x58, 256, 0};
const Config kM = {"M", 0, 0x03, 0x5C, 0, 256};

// The mono filter's call sequence into JBIG-KIT for one image.
Bytes jbigkitImage(const Config &c, unsigned char *data, uint32_t width, uint32_t height, uint32_t l0) {
  Bytes out;
  unsigned char *planes[1] = {data};
  jbg_enc_state s;
  jbg_enc_init(&s, width, height, 1, planes, append, &out);
  jbg_enc_layers(&s, 0);
  jbg_enc_lrange(&s, c.dl, -1);
  jbg_enc_options(&s, c.order, c.options, l0, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

Bytes marvekImage(const Config &c, const unsigned char *data, uint32_t width, uint32_t height, uint32_t l0) {
  Bytes out;
  EXPECT_EQ(marvek_compress_bie(static_cast<int32_t>(width), height, l0, c.order, c.options, data, &out,
                                append),
            1);
  return out;
}

// Each image of the page, coded by both; false at the first difference.
void comparePage(const Config &c, Bitmap page, const std::string &what) {
  const uint32_t band = c.bandLines ? c.bandLines : page.height;
  int images = 0;
  for (uint32_t y0 = 0; y0 < page.height; y0 += band, ++images) {
    const uint32_t h = std::min(band, page.height - y0);
    const uint32_t l0 = c.l0 ? c.l0 : h;
    unsigned char *data = page.line(y0);
    const Bytes theirs = jbigkitImage(c, data, page.width, h, l0);
    const Bytes ours = marvekImage(c, data, page.width, h, l0);
    ASSERT_EQ(ours, theirs) << "platform " << c.platform << ", " << what << ", image at line " << y0
                            << " (" << ours.size() << " against " << theirs.size() << " bytes)";
  }
  EXPECT_EQ(images, static_cast<int>((page.height + band - 1) / band));
}

// A grey ramp and rings through an ordered dither: a photo on a mono page.
Bitmap ditheredPhoto(uint32_t width, uint32_t height) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bitmap bm = blank(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const double d = std::hypot(double(x) - width / 2.0, double(y) - height / 3.0);
      const double v = 0.5 + 0.3 * std::cos(d / 40.0) * (double(x) / width) + 0.2 * double(y) / height;
      if (v * 16 > bayer[y % 4][x % 4] + 0.5) bm.line(y)[x / 8] |= 0x80 >> (x % 8);
    }
  return bm;
}

TEST(MonoPages, PlatformsZAndMGiveJbigKitsBytes) {
  struct Page {
    std::string name;
    Bitmap bitmap;
  };
  // A4 width at 600 dpi, a custom width (a multiple of 32), a 2-bit page
  // coded twice as wide, and the narrowest line; heights that leave a short
  // last band and that fill whole bands.
  const Page pages[] = {
      {"text, A4 width", text_like(4960, 600, 1)},
      {"blank, A4 width", blank(4960, 300)},
      {"black, custom width", blank(2048, 257, 0xFF)},
      {"random dots, custom width", random_dots(2048, 513, 20, 2)},
      {"dithered photo", ditheredPhoto(1536, 520)},
      {"2-bit page", random_dots(2 * 2496, 130, 3, 3)},
      {"one byte wide", random_dots(8, 700, 40, 4)},
  };
  for (const Config &c : {kZ, kM})
    for (const Page &p : pages) comparePage(c, p.bitmap, p.name);
}

TEST(MonoPages, HeaderCarriesTheCallersFields) {
  const Bitmap bm = random_dots(64, 10, 30, 5);
  const Bytes out = marvekImage(kM, bm.data.data(), 64, 10, 256);
  ASSERT_GE(out.size(), 22u);
  const Bytes header(out.begin(), out.begin() + 20);
  EXPECT_EQ(header, (Bytes{0, 0, 1, 0, 0, 0, 0, 64, 0, 0, 0, 10, 0, 0, 1, 0, 0, 0, 0x03, 0x5C}));
  EXPECT_EQ(Bytes(out.begin() + 20, out.end()), marvek(bm, 256).bytes());
}

// Platform C's configuration (no LRLTWO, MX 8) is not what the coder does:
// refused rather than coded differently.
TEST(MonoPagesDeathTest, OptionsTheCoderCannotHonourAreRefused) {
  unsigned char data[8] = {};
  Bytes out;
  EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x00, 0x08, data, &out, append),
               "marvek_compress_bie.*options & 0x48");
  EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x03, 0x78, data, &out, append),
               "marvek_compress_bie.*options & ~0x5C");
  EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x10, 0x58, data, &out, append),
               "marvek_compress_bie.*order & ~0x0F");
  EXPECT_DEATH(marvek_compress_bie(-64, 1, 1, 0x03, 0x58, data, &out, append),
               "marvek_compress_bie.*width > 0");
}

}  // namespace
