// The coder's inner parts: encoder state, output blocks and the T.82 encoder
// procedures.  Only jbig.cpp and the coder's tests use this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jbig.h"

namespace marvekjbig {

constexpr int QM_BLOCK_SIZE = 4096;
constexpr int QM_CONTEXTS = 1024;  // 10-bit context of the two-line template
constexpr int QM_STATES = 113;     // T.82 Table 24, states 0 to 112
constexpr int QM_CX_TPB = 0x195;   // T.82 7.2.3: context of LNTP, two-line template
constexpr int QM_CX_TPB3 = 0x0E5;  // the same for the three-line template
constexpr unsigned QM_MX_MAX = 8;  // largest AT offset the coder follows

// One block of a stripe's coded data.
struct qm_buf {
  unsigned char d[QM_BLOCK_SIZE];
  int16_t len;  // 0 to QM_BLOCK_SIZE
  qm_buf *next;
};

// Where the blocks come from; tests swap it to make an allocation fail.
struct qm_allocator {
  qm_buf *(*alloc)(void *ctx);
  void (*release)(qm_buf *block, void *ctx);
  void *ctx;
};
extern const qm_allocator qm_malloc_allocator;

// Encoder state of one call.  The first nine fields are the T.82 encoder;
// the rest tie it to its block chain.
struct qm_enc_state {
  uint8_t st[QM_CONTEXTS];   // state index per context
  uint8_t mps[QM_CONTEXTS];  // more probable symbol per context
  uint32_t c;                // T.82 Table 23 layout: fraction 0-15, spacer 16-18, byte 19-26, carry 27
  uint32_t a;
  int32_t sc;      // 0xFF bytes held back
  uint16_t ct;     // shifts until the next byte is ready
  int16_t buffer;  // byte held back for a carry, -1 for none
  qm_buf *prev;
  qm_buf *last;
  qm_buf *first;  // head of the stripe's chain
  const qm_allocator *allocator;
  bool failed;  // a block could not be allocated: the stripe is lost
};

extern const int16_t lsztab[QM_STATES];
extern const uint8_t nmpstab[QM_STATES];
extern const uint8_t nlpstab[QM_STATES];
extern const uint8_t swtch[QM_STATES];

// Statistics to their T.82 initial values (state 0, MPS 0).
void qm_reset_statistics(qm_enc_state *s);
// T.82 INITENC for a new stripe: registers reset, a fresh first block.
// Returns false when the block cannot be allocated.
bool qm_start_stripe(qm_enc_state *s, const qm_allocator *allocator);
// CLEARBITS, FINALWRITES and FLUSH.
void qm_end_stripe(qm_enc_state *s);

void ENCODE(qm_enc_state *s, int cx, int pix);
void CODELPS(qm_enc_state *s, int cx);
void CODEMPS(qm_enc_state *s, int cx);
void RENORME(qm_enc_state *s);
void BYTEOUT(qm_enc_state *s);
// BYTEOUT for a byte already taken out of C (above 0xFF: with a carry).
void byteout_value(qm_enc_state *s, uint32_t t);
void outSC(qm_enc_state *s, int byte);
void CLEARBITS(qm_enc_state *s);
void FINALWRITES(qm_enc_state *s);
void FLUSH(qm_enc_state *s);

void buff_write_stuff(int byte, qm_enc_state *s, int stuff);
void buff_write(int byte, qm_enc_state *s);
void buf_remove_zeros(qm_enc_state *s);
void buff_output(const qm_buf *first, marvek_data_out cb, void *data_out_ctx);
void buff_free(qm_buf *first, const qm_allocator *allocator);

// marvek_compress with the blocks taken from `allocator`.
int marvek_compress_with(int32_t width, uint32_t height, uint32_t stripe_lines, const unsigned char *data,
                         void *data_out_ctx, marvek_data_out cb, const qm_allocator *allocator);

// The template of the lowest layer and the AT window: mx 0 keeps the AT pixel
// at its default place; otherwise (three-line template only, 3 <= mx <=
// QM_MX_MAX) each stripe counts its first coded pixels and may move it, with
// an ATMOVE marker before the stripe's PSCD.
struct qm_image_options {
  bool three_line;
  unsigned mx;
};
int marvek_compress_image(int32_t width, uint32_t height, uint32_t stripe_lines, qm_image_options options,
                          const unsigned char *data, void *data_out_ctx, marvek_data_out cb,
                          const qm_allocator *allocator);

// What a stripe counted for the AT decision: c[0] the pixels equal to the
// default AT pixel, c[t] those equal to the pixel t to their left, all the
// pixels counted.
struct qm_at_counts {
  unsigned long all = 0;
  unsigned long c[QM_MX_MAX + 1] = {};
};
// The new AT offset (0 back to the default place), or -1 to leave it at tx.
// first: the smallest offset the template allows (3, or 5 for two lines).
int qm_at_move(const qm_at_counts &k, unsigned first, unsigned mx, int tx);

}  // namespace marvekjbig
