// marvek_compress on arbitrary bitmaps: the first byte sets the line length
// (1 to 64 bytes), the second the stripe height, the rest are the lines. The
// coded stripes behind the header the band record describes must decode with
// JBIG-KIT to the bitmap, and must be the bytes JBIG-KIT's encoder writes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "marvekjbig/jbig.h"

namespace {

using Bytes = std::vector<unsigned char>;

void append(unsigned char* d, size_t len, void* ctx)
{
    Bytes* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), d, d + len);
}

void putBig(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(v >> s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint32_t hbpl = data[0] % 64 + 1;
    const uint32_t stripe = data[1] ? data[1] : 1;
    data += 2;
    size -= 2;
    const uint32_t height = static_cast<uint32_t>(size / hbpl);
    if (height == 0)
        return 0;
    const uint32_t width = hbpl * 8;
    Bytes bitmap(data, data + static_cast<size_t>(height) * hbpl);

    Bytes ours;
    if (marvek_compress(static_cast<int32_t>(width), height, stripe, bitmap.data(), &ours, append) != 1)
        std::abort();

    // JBIG-KIT's encoder: order 3, LRLTWO | TPDON | TPBON, MX 0. With
    // one-line stripes it reads a few bytes in front of the image, so its
    // copy stands behind a zero guard.
    Bytes guarded(64, 0);
    guarded.insert(guarded.end(), bitmap.begin(), bitmap.end());
    Bytes theirs;
    unsigned char* planes[1] = {guarded.data() + 64};
    jbg_enc_state enc;
    jbg_enc_init(&enc, width, height, 1, planes, append, &theirs);
    jbg_enc_options(&enc, JBG_ILEAVE | JBG_SMID, JBG_LRLTWO | JBG_TPDON | JBG_TPBON, stripe, 0, 0);
    jbg_enc_out(&enc);
    jbg_enc_free(&enc);
    if (theirs.size() < 20 || !std::equal(theirs.begin() + 20, theirs.end(), ours.begin(), ours.end()))
        std::abort();

    Bytes bie = {0, 0, 1, 0};
    putBig(bie, width);
    putBig(bie, height);
    putBig(bie, stripe);
    bie.insert(bie.end(), {0, 0, 0x03, 0x58});
    bie.insert(bie.end(), ours.begin(), ours.end());
    jbg_dec_state dec;
    jbg_dec_init(&dec);
    size_t used = 0;
    const int rc = jbg_dec_in(&dec, bie.data(), bie.size(), &used);
    const bool same = rc == JBG_EOK && jbg_dec_getwidth(&dec) == width && jbg_dec_getheight(&dec) == height &&
                      jbg_dec_getsize(&dec) == bitmap.size() &&
                      std::memcmp(jbg_dec_getimage(&dec, 0), bitmap.data(), bitmap.size()) == 0;
    jbg_dec_free(&dec);
    if (!same)
        std::abort();
    return 0;
}
