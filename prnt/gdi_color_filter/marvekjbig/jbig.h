// marvek_compress: the colour filter's band coder.  Codes a bi-level bitmap as
// the lowest resolution layer of one bit-plane in ITU-T T.82 (JBIG1) form:
// two-line template with the AT pixel at its default place, typical prediction
// for the bottom layer, QM arithmetic coder.  Every stripe's PSCD ends with
// ESC SDNORM (FF 02).  No BIH is written; the caller describes the image in
// its band record (DL 0, D 0, P 1, L0 = stripe_lines, MX 0, MY 0, order 0x03,
// options 0x58).
#pragma once

#include <cstddef>
#include <cstdint>

// Receives the coded bytes, block by block and in order; same shape as
// libjbig's data_out so the filters' collection functions serve both coders.
typedef void (*marvek_data_out)(unsigned char *data, size_t len, void *data_out_ctx);

// width: bits per line, a positive multiple of 8; lines are
// width/8 bytes with no padding, most significant bit leftmost.
// height: lines, non-zero.  stripe_lines: T.82 L0, non-zero; the last stripe
// takes what is left.
// Returns 1 when every stripe was coded and handed to cb, 0 when an output
// block could not be allocated (stripes finished before were delivered; the
// stripe being coded is dropped whole).  A violated precondition is a
// programming error and aborts the process.
int marvek_compress(int32_t width, uint32_t height, uint32_t stripe_lines, const unsigned char *data,
                    void *data_out_ctx, marvek_data_out cb);

// A whole JBIG image (BIE) of one plane without resolution layers, byte for
// byte as JBIG-KIT's encoder writes it: first the 20-byte header (DL 0, D 0,
// P 1, XD = width, YD = height, L0 = stripe_lines, MX, MY 0, then order and
// options), then the stripes.  options must hold TPBON (0x08); with LRLTWO
// (0x40) the stripes are marvek_compress's, without it the three-line
// template codes them.  TPDON (0x10) and DPON (0x04) only concern
// differential layers and may be set; order may hold any of HITOLO, SEQ,
// ILEAVE, SMID (0x0F), which do not matter for one plane and one layer (the
// two combinations JBIG-KIT refuses are written as 0x03, as it does).
// mx: the AT window.  Below the template's first free place (5 for two
// lines, 3 for three) it is 0 and the AT pixel stays put; 3 to 8 with the
// three-line template lets each stripe move it as JBIG-KIT decides, with an
// ATMOVE marker.  Anything else is a violated precondition.  Returns what
// marvek_compress returns; the header is handed to cb first.
int marvek_compress_bie(int32_t width, uint32_t height, uint32_t stripe_lines, unsigned char order,
                        unsigned char options, unsigned char mx, const unsigned char *data,
                        void *data_out_ctx, marvek_data_out cb);
