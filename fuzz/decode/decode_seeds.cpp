// fuzz_decode_seeds DIR: small jobs of every platform and framing, from the
// decoder's sample writer.
#include <cstdio>
#include <string>
#include <vector>

#include "sample_writer.h"

namespace {

// A pixel is inked where (x ^ y) + seed is a multiple of 5, so seeds 0 to 3 give four different
// patterns of the same size. Ink is the largest value the depth holds: 1 at 1 bit, 3 at 2 bits.
gdi_sample::Bitmap Page(int bpp, unsigned seed)
{
    gdi_sample::Bitmap b(48, 200, bpp);
    for (uint32_t y = 0; y < b.height; ++y)
        for (uint32_t x = 0; x < b.width; ++x)
            b.set(x, y, ((x ^ y) + seed) % 5 == 0 ? (1u << bpp) - 1 : 0);
    return b;
}

bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* fp = fopen(path.c_str(), "wb");
    bool ok = fp && fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // Any file that was opened is closed, even after a short write, and a failing fclose makes the
    // result false too.
    return fp && fclose(fp) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    // Only the 1-bit mono jobs get these options; the colour and 2-bit jobs are written with the
    // sample writer's defaults.
    gdi_sample::JobOptions opt;
    opt.keepalive = true;
    opt.manual_pause_after = 1;
    bool ok = true;
    for (int platform : {1, 2, 3}) {
        ok &= Save(dir + "/mono-" + std::to_string(platform),
                   gdi_sample::mono_job(platform, {Page(1, 1), Page(1, 2)}, opt));
        gdi_sample::ColourPage c, blank;
        blank.blank_path = true;
        for (int i = 0; i < 4; ++i) {
            c.planes[i] = Page(2, i);
            blank.planes[i] = gdi_sample::Bitmap(48, 200, 2);
        }
        ok &= Save(dir + "/colour-" + std::to_string(platform), gdi_sample::colour_job(platform, {c, blank}));
    }
    ok &= Save(dir + "/mono-2bit", gdi_sample::mono_job(3, {Page(2, 3)}));
    return ok ? 0 : 1;
}
