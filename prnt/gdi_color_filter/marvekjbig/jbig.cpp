// The colour filter's T.82 band coder: lowest resolution layer, one plane,
// two-line template, typical prediction (TPBON), QM arithmetic coder.  The
// mono filter's whole images also use the three-line template and AT moves.
//
// The encoder procedures carry their T.82 names.  marvek_compress runs the
// same arithmetic with the registers held in locals for a whole line, codes
// a run of decisions in one unchanged context at once and takes bytes out of
// C late; the bytes come out exactly as from the one-decision-at-a-time
// procedures.
#include "jbig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jbig_qm.h"

namespace marvekjbig {

// T.82 Table 24 (LSZ, NMPS, NLPS, SWTCH per state), generated.
#include "qm_tables.inc"

namespace {

qm_buf *malloc_block(void *) { return static_cast<qm_buf *>(std::malloc(sizeof(qm_buf))); }
void free_block(qm_buf *block, void *) { std::free(block); }

// Appends a block to the chain; nullptr (and the stripe marked lost) when
// there is no memory.
qm_buf *buff_grow(qm_enc_state *s) {
  if (s->failed) return nullptr;
  qm_buf *block = s->allocator->alloc(s->allocator->ctx);
  if (!block) {
    s->failed = true;
    return nullptr;
  }
  block->len = 0;
  block->next = nullptr;
  s->last->next = block;
  s->prev = s->last;
  s->last = block;
  return block;
}

inline void put_byte(qm_enc_state *s, unsigned byte) {
  qm_buf *b = s->last;
  if (b->len == QM_BLOCK_SIZE) {
    b = buff_grow(s);
    if (!b) return;
  }
  b->d[b->len++] = static_cast<unsigned char>(byte);
}

// Drops the trailing zero bytes of one block.
void strip_zeros(qm_buf *b) {
  while (b->len > 0 && b->d[b->len - 1] == 0) --b->len;
}

[[noreturn]] void precondition_failed(const char *function, const char *condition) {
  std::fprintf(stderr, "%s: precondition failed: %s\n", function, condition);
  std::fflush(stderr);
  std::abort();
}

#define QM_REQUIRE(cond)                                        \
  do {                                                          \
    if (!(cond)) precondition_failed("marvek_compress", #cond); \
  } while (0)

// Everything a decision needs about its context in one 32-bit word: the
// state's LSZ in the top half, the shifts that renormalise A = LSZ in bits
// 8-15, the state index times two plus the MPS in the low byte. One load per
// decision; the successor words come from one table indexed by that byte
// (plus 256 after an LPS), with T.82's SWTCH folded into the LPS successor.
constexpr int QM_STATES2 = 2 * QM_STATES;
struct qm_context_tables {
  uint32_t next[512];  // MPS successor at sm, LPS successor at 256 + sm
};

inline uint32_t context_word(int sm) {
  const uint32_t q = static_cast<uint16_t>(lsztab[sm >> 1]);
  return q << 16 | static_cast<uint32_t>(__builtin_clz(q) - 16) << 8 | static_cast<uint32_t>(sm);
}

void build_context_tables(qm_context_tables *t) {
  for (int sm = 0; sm < QM_STATES2; ++sm) {
    const int k = sm >> 1, mps = sm & 1;
    t->next[sm] = context_word(nmpstab[k] << 1 | mps);
    t->next[256 + sm] = context_word(nlpstab[k] << 1 | (mps ^ swtch[k]));
  }
}

inline uint64_t load8(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Where a run of bytes of colour v (0x00 or 0xFF) that starts before `from`
// ends: the first byte from `from` on that is not v, or has a byte above it
// or above its right neighbour that is not v.  Past the end of the line
// above, and without a line above, everything is white.
[[gnu::noinline]] size_t same_colour_scan(const unsigned char *p, const unsigned char *above, size_t from,
                                          size_t n, unsigned v) {
  size_t j = from;
  if (!above) {
    if (v) return from;
    while (j + 8 <= n && load8(p + j) == 0) j += 8;
    while (j < n && p[j] == 0) ++j;
    return j;
  }
  const uint64_t vv = v ? ~uint64_t{0} : 0;
  // Long runs (paper between glyphs) 32 bytes a step.
  for (;;) {
    uint64_t differ = 0;
    if (j + 33 > n) break;
    for (size_t k = j; k < j + 32; k += 8)
      differ |= (load8(p + k) ^ vv) | (load8(above + k) ^ vv) | (load8(above + k + 1) ^ vv);
    if (differ) break;
    j += 32;
  }
  while (j + 9 <= n && ((load8(p + j) ^ vv) | (load8(above + j) ^ vv) | (load8(above + j + 1) ^ vv)) == 0)
    j += 8;
  while (j < n && p[j] == v && above[j] == v && (j + 1 < n ? above[j + 1] : 0u) == v) ++j;
  return j;
}

// The same for the three-line template: the bytes of the two lines above
// (and their right neighbours) must be v as well.
[[gnu::noinline]] size_t same_colour_scan3(const unsigned char *p, const unsigned char *above,
                                           const unsigned char *above2, size_t from, size_t n, unsigned v) {
  if (!above2) return v ? from : same_colour_scan(p, above, from, n, 0);  // white above the image
  size_t j = from;
  const uint64_t vv = v ? ~uint64_t{0} : 0;
  for (;;) {
    uint64_t differ = 0;
    if (j + 33 > n) break;
    for (size_t k = j; k < j + 32; k += 8)
      differ |= (load8(p + k) ^ vv) | (load8(above + k) ^ vv) | (load8(above + k + 1) ^ vv) |
                (load8(above2 + k) ^ vv) | (load8(above2 + k + 1) ^ vv);
    if (differ) break;
    j += 32;
  }
  while (j + 9 <= n && ((load8(p + j) ^ vv) | (load8(above + j) ^ vv) | (load8(above + j + 1) ^ vv) |
                        (load8(above2 + j) ^ vv) | (load8(above2 + j + 1) ^ vv)) == 0)
    j += 8;
  while (j < n && p[j] == v && above[j] == v && above2[j] == v && (j + 1 < n ? above[j + 1] : 0u) == v &&
         (j + 1 < n ? above2[j + 1] : 0u) == v)
    ++j;
  return j;
}

// Most runs end at the next byte, in text and in pictures alike: that is
// seen here, without a call.
[[gnu::always_inline]] inline size_t same_colour_end(const unsigned char *p, const unsigned char *above,
                                                     size_t from, size_t n, unsigned v) {
  if (above && from + 1 < n && (p[from] != v || above[from] != v || above[from + 1] != v)) return from;
  return same_colour_scan(p, above, from, n, v);
}
[[gnu::always_inline]] inline size_t same_colour_end3(const unsigned char *p, const unsigned char *above,
                                                      const unsigned char *above2, size_t from, size_t n,
                                                      unsigned v) {
  if (above2 && from + 1 < n &&
      (p[from] != v || above[from] != v || above[from + 1] != v || above2[from] != v ||
       above2[from + 1] != v))
    return from;
  return same_colour_scan3(p, above, above2, from, n, v);
}

struct CRegister {
  uint64_t c;
  int ct;
};

// Every byte of C whose time has come (CT <= 0), oldest first, through
// BYTEOUT's rules.  The registers go by value so that the caller's stay in
// registers.
[[gnu::noinline]] CRegister take_bytes(qm_enc_state *s, uint64_t c, int ct) {
  while (ct <= 0) {
    const unsigned sh = static_cast<unsigned>(19 - ct);
    const uint32_t t = static_cast<uint32_t>(c >> sh);
    if (t < 0xFF && s->sc == 0 && s->buffer >= 0 && s->buffer != 0xFF) {
      // The usual byte: no carry, no 0xFF held back or to hold back; the
      // held byte goes out and t is held in its place.
      put_byte(s, static_cast<unsigned>(s->buffer));
      s->buffer = static_cast<int16_t>(t);
    } else {
      byteout_value(s, t);
    }
    c &= (uint64_t{1} << sh) - 1;
    ct += 8;
  }
  return {c, ct};
}

// The coder of one call: the context words and their successor table in the
// object, and A, C and CT kept from stripe start to stripe end.  C is held in
// 64 bits and its bytes are taken out only every few bytes: they are the
// digits of one long number, so a byte taken with the carries that came after
// its time is what T.82's BYTEOUT would have written at that time plus those
// carries, which it would have added later.
//
// Only an LPS that takes Q as its interval needs more than two shifts; they
// ride in the context word.  Otherwise A >= 0x8000 before a decision and
// LSZ <= 0x6000 (checked where the tables are made), so A - Q >= 0x2000.
class BandCoder {
  // A, C and CT.  The line loops work on a local copy, which the compiler
  // keeps in registers; the object's own would be stored on every decision,
  // since a store to a context word might alias it.
  struct Registers {
    uint32_t a;
    uint64_t c;
    int ct;
  };

 public:
  // Every context in state 0 with MPS 0.
  explicit BandCoder(qm_enc_state *s) : s_(s) {
    build_context_tables(&tables_);
    for (uint32_t &w : cxw_storage_) w = context_word(0);
  }
  // The registers from qm_start_stripe, and back for qm_end_stripe with
  // every due byte out.
  void begin_stripe() { r_ = {s_->a, s_->c, s_->ct}; }
  void end_stripe() {
    take(r_);
    s_->a = r_.a;
    s_->c = static_cast<uint32_t>(r_.c);
    s_->ct = static_cast<uint16_t>(r_.ct);
  }
  // One decision outside the line loops (typical prediction).
  void encode(unsigned cx, unsigned pix) { encode(r_, cx, pix); }
  BandCoder(const BandCoder &) = delete;
  BandCoder &operator=(const BandCoder &) = delete;

  // T.82 ENCODE with CODELPS, CODEMPS and RENORME folded in.  Only the LPS
  // test and the MPS's renormalisation test are branches; the conditional
  // exchange is computed.
  [[gnu::always_inline]] void encode(Registers &r, unsigned cx, unsigned pix) {
    const uint32_t w = cxw_[cx];
    const uint32_t q = w >> 16;
    r.a -= q;
    if ((pix ^ w) & 1) {
      const bool exch = r.a >= q;
      const uint32_t m = 0u - static_cast<uint32_t>(exch);
      r.c += r.a & m;
      const unsigned n = exch ? (w >> 8 & 0xFF) : 1u + (r.a < 0x4000);
      r.a = (q & m) | (r.a & ~m);
      cxw_[cx] = next_[256 + (w & 0xFF)];
      shift(r, n);
    } else if (r.a < 0x8000) {
      mps_renormalise(r, cx, w, q);
    }
  }

  // n decisions of value pix in context cx.  While the pixel is the MPS the
  // state moves only at renormalisation, so the MPS decisions that leave
  // A >= 0x8000 are subtracted in one step.
  [[gnu::always_inline]] void encode_run(Registers &r, unsigned cx, unsigned pix, size_t n) {
    while (n > 0 && ((pix ^ cxw_[cx]) & 1u)) {
      encode(r, cx, pix);
      --n;
    }
    while (n > 0) {
      const uint32_t w = cxw_[cx];
      const uint32_t q = w >> 16;
      const uint32_t room = (r.a - 0x8000) / q;  // A >= 0x8000 between decisions
      if (n <= room) {
        r.a -= static_cast<uint32_t>(n) * q;
        return;
      }
      r.a -= room * q;
      n -= room + 1;
      r.a -= q;
      mps_renormalise(r, cx, w, q);
    }
  }

  // The pixels of a line that is not typical.  h1 holds the current line,
  // h2 the line above one byte ahead (T.82 two-line template: dots x-3..x+2
  // above, x-4..x-1 on the left, the AT pixel at its default place x-4).
  [[gnu::always_inline]] void code_pixels(const unsigned char *p, const unsigned char *above, size_t hbpl) {
    Registers r = r_;
    uint32_t h1 = 0;
    uint32_t h2 = above ? static_cast<uint32_t>(above[0]) << 8 : 0;
    size_t run = 0;
    unsigned run_cx = 0, run_pix = 0;
    for (size_t i = 0; i < hbpl; ++i) {
      h1 |= p[i];
      if (above && i + 1 < hbpl) h2 |= above[i + 1];
      // The byte's eight contexts see h1 bits 0-11 and h2 bits 6-18; when
      // those are all white or all black, all eight decisions are the same.
      const uint32_t w1 = h1 & 0xFFF, w2 = h2 & 0x7FFC0;
      unsigned cx, pix;
      if (w1 == 0 && w2 == 0) {
        cx = 0;
        pix = 0;
      } else if (w1 == 0xFFF && w2 == 0x7FFC0) {
        cx = 0x3FF;
        pix = 1;
      } else {
        if (run) {
          encode_run(r, run_cx, run_pix, run);
          run = 0;
        }
        // Decision b's bits by a constant shift each, the registers moved on
        // once for the byte.
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b)
          encode(r, ((h2 >> (9 - b)) & 0x3F0) | ((h1 >> (8 - b)) & 0x00F), (h1 >> (7 - b)) & 1);
        h1 <<= 8;
        h2 <<= 8;
        continue;
      }
      if (run && (cx != run_cx || pix != run_pix)) {
        encode_run(r, run_cx, run_pix, run);
        run = 0;
      }
      run_cx = cx;
      run_pix = pix;
      run += 8;
      h1 <<= 8;
      h2 <<= 8;
      // The bytes after it that are of the same colour, with the line above,
      // join the run without being looked at one by one.
      const size_t end = same_colour_end(p, above, i + 1, hbpl, pix ? 0xFF : 0x00);
      if (end > i + 1) {
        run += 8 * (end - i - 1);
        i = end - 1;
        h1 = pix ? 0xFF00 : 0;
        h2 = pix ? 0xFFFF00 : 0;
      }
    }
    if (run) encode_run(r, run_cx, run_pix, run);
    r_ = r;
  }

  // The pixels of a line that is not typical, three-line template: h3 holds
  // the line two above, one byte ahead like h2 (dots x-1..x+1 there, x-2..x+2
  // on the line above, x-2 and x-1 on the left).  The AT pixel is x+2 above
  // at its default place, else tx to the left.
  // tx is a constant in each copy, so that the AT pixel's shift is one.
  void code_pixels3(const unsigned char *p, const unsigned char *above, const unsigned char *above2,
                    size_t hbpl, unsigned tx) {
    switch (tx) {
      case 0:
        return code_pixels3_at<0>(p, above, above2, hbpl);
      case 3:
        return code_pixels3_at<3>(p, above, above2, hbpl);
      case 4:
        return code_pixels3_at<4>(p, above, above2, hbpl);
      case 5:
        return code_pixels3_at<5>(p, above, above2, hbpl);
      case 6:
        return code_pixels3_at<6>(p, above, above2, hbpl);
      case 7:
        return code_pixels3_at<7>(p, above, above2, hbpl);
      case 8:
        return code_pixels3_at<8>(p, above, above2, hbpl);
      default:
        // qm_at_move gives 0 or 3..QM_MX_MAX: any other offset would code
        // the page with a template the decoder does not use.
        std::abort();
    }
  }
  static_assert(QM_MX_MAX == 8, "code_pixels3 has a copy for every offset up to QM_MX_MAX");

  template <unsigned tx>
  void code_pixels3_at(const unsigned char *p, const unsigned char *above, const unsigned char *above2,
                       size_t hbpl) {
    Registers r = r_;
    uint32_t h1 = 0;
    uint32_t h2 = above ? static_cast<uint32_t>(above[0]) << 8 : 0;
    uint32_t h3 = above2 ? static_cast<uint32_t>(above2[0]) << 8 : 0;
    // The bits the byte's eight contexts see, before its shifts.
    const uint32_t m1 = tx ? (uint32_t{1} << (8 + tx)) - 1 : 0x3FF;
    const uint32_t m2 = 0x3FFC0, m3 = 0x1FF80;
    size_t run = 0;
    unsigned run_cx = 0, run_pix = 0;
    for (size_t i = 0; i < hbpl; ++i) {
      h1 |= p[i];
      if (i + 1 < hbpl) {
        if (above) h2 |= above[i + 1];
        if (above2) h3 |= above2[i + 1];
      }
      unsigned cx, pix;
      if ((h1 & m1) == 0 && (h2 & m2) == 0 && (h3 & m3) == 0) {
        cx = 0;
        pix = 0;
      } else if ((h1 & m1) == m1 && (h2 & m2) == m2 && (h3 & m3) == m3) {
        cx = 0x3FF;
        pix = 1;
      } else {
        if (run) {
          encode_run(r, run_cx, run_pix, run);
          run = 0;
        }
        if constexpr (tx != 0) {
#pragma GCC unroll 8
          for (int b = 0; b < 8; ++b)
            encode(r,
                   ((h3 >> (7 - b)) & 0x380) | ((h2 >> (11 - b)) & 0x078) | ((h1 >> (tx + 5 - b)) & 0x004) |
                       ((h1 >> (8 - b)) & 0x003),
                   (h1 >> (7 - b)) & 1);
        } else {
#pragma GCC unroll 8
          for (int b = 0; b < 8; ++b)
            encode(r, ((h3 >> (7 - b)) & 0x380) | ((h2 >> (11 - b)) & 0x07C) | ((h1 >> (8 - b)) & 0x003),
                   (h1 >> (7 - b)) & 1);
        }
        h1 <<= 8;
        h2 <<= 8;
        h3 <<= 8;
        continue;
      }
      if (run && (cx != run_cx || pix != run_pix)) {
        encode_run(r, run_cx, run_pix, run);
        run = 0;
      }
      run_cx = cx;
      run_pix = pix;
      run += 8;
      h1 <<= 8;
      h2 <<= 8;
      h3 <<= 8;
      const size_t end = same_colour_end3(p, above, above2, i + 1, hbpl, pix ? 0xFF : 0x00);
      if (end > i + 1) {
        run += 8 * (end - i - 1);
        i = end - 1;
        h1 = pix ? 0xFFFF00 : 0;
        h2 = pix ? 0xFFFF00 : 0;
        h3 = pix ? 0xFFFF00 : 0;
      }
    }
    if (run) encode_run(r, run_cx, run_pix, run);
    r_ = r;
  }

  // The same line one pixel at a time while the stripe still counts for its
  // AT decision: every pixel from x = mx to two before the line's end.
  void code_pixels3_counted(const unsigned char *p, const unsigned char *above, const unsigned char *above2,
                            size_t hbpl, unsigned tx, unsigned mx, qm_at_counts &k) {
    Registers r = r_;
    uint32_t h1 = 0;
    uint32_t h2 = above ? static_cast<uint32_t>(above[0]) << 8 : 0;
    uint32_t h3 = above2 ? static_cast<uint32_t>(above2[0]) << 8 : 0;
    const size_t width = 8 * hbpl;
    size_t x = 0;
    for (size_t i = 0; i < hbpl; ++i) {
      h1 |= p[i];
      if (i + 1 < hbpl) {
        if (above) h2 |= above[i + 1];
        if (above2) h3 |= above2[i + 1];
      }
      for (int b = 0; b < 8; ++b, ++x) {
        h1 <<= 1;
        h2 <<= 1;
        h3 <<= 1;
        const unsigned at = tx ? ((h2 >> 12) & 0x078) | ((h1 >> (tx + 6)) & 0x004) : (h2 >> 12) & 0x07C;
        const unsigned pix = (h1 >> 8) & 1;
        encode(r, ((h3 >> 8) & 0x380) | at | ((h1 >> 9) & 0x003), pix);
        if (x >= mx && x + 2 < width) {
          k.c[0] += ((h2 >> 14) & 1) == pix;
          for (unsigned t = 3; t <= mx; ++t) k.c[t] += ((h1 >> (8 + t)) & 1) == pix;
          ++k.all;
        }
      }
    }
    r_ = r;
  }

 private:
  // CODEMPS once A - Q < 0x8000 (A already reduced).  The MPS keeps the
  // larger of A - Q and Q, at least half of A >= 0x8000: one shift.
  [[gnu::always_inline]] void mps_renormalise(Registers &r, unsigned cx, uint32_t w, uint32_t q) {
    const uint32_t m = 0u - static_cast<uint32_t>(r.a < q);
    r.c += r.a & m;
    r.a = (q & m) | (r.a & ~m);
    cxw_[cx] = next_[w & 0xFF];
    shift(r, 1);
  }

  // T.82 RENORME's shifts; the bytes go out once a few are due.  CT stays
  // above -32, so C's carry bit (27 - CT) stays inside 64 bits.
  [[gnu::always_inline]] void shift(Registers &r, unsigned n) {
    r.a <<= n;
    r.c <<= n;
    r.ct -= static_cast<int>(n);
    if (__builtin_expect(r.ct <= -16, 0)) take(r);
  }

  [[gnu::always_inline]] void take(Registers &r) {
    const CRegister t = take_bytes(s_, r.c, r.ct);
    r.c = t.c;
    r.ct = t.ct;
  }

  qm_enc_state *s_;
  Registers r_{};
  qm_context_tables tables_;
  uint32_t cxw_storage_[QM_CONTEXTS];
  // The arrays through plain pointers: indexed off a register, not off the
  // object's place on the stack.
  uint32_t *const cxw_ = cxw_storage_;
  const uint32_t *const next_ = tables_.next;
};

}  // namespace

const qm_allocator qm_malloc_allocator = {malloc_block, free_block, nullptr};

void qm_reset_statistics(qm_enc_state *s) {
  std::memset(s->st, 0, sizeof s->st);
  std::memset(s->mps, 0, sizeof s->mps);
}

bool qm_start_stripe(qm_enc_state *s, const qm_allocator *allocator) {
  qm_buf *block = allocator->alloc(allocator->ctx);
  if (!block) return false;
  block->len = 0;
  block->next = nullptr;
  // T.82 INITENC
  s->c = 0;
  s->a = 0x10000;
  s->sc = 0;
  s->ct = 11;
  s->buffer = -1;
  s->prev = nullptr;
  s->last = block;
  s->first = block;
  s->allocator = allocator;
  s->failed = false;
  return true;
}

void qm_end_stripe(qm_enc_state *s) {
  CLEARBITS(s);
  FINALWRITES(s);
  FLUSH(s);
}

void ENCODE(qm_enc_state *s, int cx, int pix) {
  if (pix != s->mps[cx])
    CODELPS(s, cx);
  else
    CODEMPS(s, cx);
}

void CODELPS(qm_enc_state *s, int cx) {
  const unsigned k = s->st[cx];
  const uint32_t q = static_cast<uint32_t>(lsztab[k]);
  s->a -= q;
  if (s->a >= q) {
    s->c += s->a;
    s->a = q;
  }
  if (swtch[k] == 1) s->mps[cx] = static_cast<uint8_t>(1 - s->mps[cx]);
  s->st[cx] = nlpstab[k];
  RENORME(s);
}

void CODEMPS(qm_enc_state *s, int cx) {
  const unsigned k = s->st[cx];
  const uint32_t q = static_cast<uint32_t>(lsztab[k]);
  s->a -= q;
  if (s->a >= 0x8000) return;
  if (s->a < q) {
    s->c += s->a;
    s->a = q;
  }
  s->st[cx] = nmpstab[k];
  RENORME(s);
}

void RENORME(qm_enc_state *s) {
  do {
    s->a <<= 1;
    s->c <<= 1;
    --s->ct;
    if (s->ct == 0) BYTEOUT(s);
  } while (s->a < 0x8000);
}

void BYTEOUT(qm_enc_state *s) {
  byteout_value(s, s->c >> 19);
  s->c &= 0x7FFFF;
  s->ct = 8;
}

void byteout_value(qm_enc_state *s, uint32_t t) {
  if (t > 0xFF) {
    // Carry: it reaches the held-back byte, and every held-back 0xFF wraps to 0x00.
    if (s->buffer >= 0) buff_write(s->buffer + 1, s);
    outSC(s, 0x00);
    s->buffer = static_cast<int16_t>(t & 0xFF);
  } else if (t == 0xFF) {
    ++s->sc;
  } else {
    if (s->buffer >= 0) buff_write(s->buffer, s);
    outSC(s, 0xFF);
    s->buffer = static_cast<int16_t>(t);
  }
}

void outSC(qm_enc_state *s, int byte) {
  while (s->sc != 0) {
    buff_write(byte, s);
    --s->sc;
  }
}

void CLEARBITS(qm_enc_state *s) {
  // Of the values left in the interval, the one with most trailing zeros.
  const uint32_t t = (s->c + s->a - 1) & 0xFFFF0000u;
  s->c = t < s->c ? t + 0x8000 : t;
}

void FINALWRITES(qm_enc_state *s) {
  s->c <<= s->ct;
  if (s->c & 0xF8000000u) {
    if (s->buffer >= 0) buff_write(s->buffer + 1, s);
    if (s->c & 0x7FFF800u) outSC(s, 0x00);
  } else {
    // T.82's flowchart writes BUFFER+1 here as well; no carry reached the
    // buffer on this path, so the byte goes out unchanged.
    if (s->buffer >= 0) buff_write(s->buffer, s);
    outSC(s, 0xFF);
  }
  if (s->c & 0x7FFF800u) {
    buff_write((s->c >> 19) & 0xFF, s);
    if (s->c & 0x7F800u) buff_write((s->c >> 11) & 0xFF, s);
  }
}

void FLUSH(qm_enc_state *s) {
  buf_remove_zeros(s);
  buff_write_stuff(0xFF, s, 0);  // ESC SDNORM ends the stripe
  buff_write(0x02, s);
}

void buff_write_stuff(int byte, qm_enc_state *s, int stuff) {
  put_byte(s, static_cast<unsigned>(byte));
  if (stuff && byte == 0xFF) put_byte(s, 0x00);  // T.82: an ESC inside PSCD is followed by STUFF
}

void buff_write(int byte, qm_enc_state *s) { buff_write_stuff(byte, s, 1); }

void buf_remove_zeros(qm_enc_state *s) {
  // The decoder reads zeros past the end of PSCD by itself (T.82 decoder),
  // so trailing zero bytes are dropped; through as many blocks as they fill.
  qm_buf *b = s->last;
  strip_zeros(b);
  while (b->len == 0 && b != s->first) {
    qm_buf *before = s->first;
    while (before->next != b) before = before->next;
    b = before;
    strip_zeros(b);
  }
  // A final 0xFF just lost its STUFF byte: put it back.  Blocks after b are
  // empty, so appending to the last one keeps the order.
  if (b->len > 0 && b->d[b->len - 1] == 0xFF) buff_write_stuff(0x00, s, 0);
}

void buff_output(const qm_buf *first, marvek_data_out cb, void *data_out_ctx) {
  for (const qm_buf *b = first; b; b = b->next)
    cb(const_cast<unsigned char *>(b->d), static_cast<size_t>(b->len), data_out_ctx);
}

void buff_free(qm_buf *first, const qm_allocator *allocator) {
  while (first) {
    qm_buf *next = first->next;
    allocator->release(first, allocator->ctx);
    first = next;
  }
}

int qm_at_move(const qm_at_counts &k, unsigned first, unsigned mx, int tx) {
  // JBIG-KIT's test, kept with its unsigned long arithmetic (some of the
  // differences can wrap) so that it moves the pixel where that encoder does.
  const unsigned long *c = k.c;
  const unsigned long all = k.all;
  unsigned long cmin = 0xffffffffUL, cmax = 0;
  unsigned tmax = 0;
  for (unsigned t = first; t <= mx; ++t) {
    if (c[t] > cmax) cmax = c[t];
    if (c[t] < cmin) cmin = c[t];
    if (c[t] > c[tmax]) tmax = t;
  }
  const unsigned long clmin = c[0] < cmin ? c[0] : cmin;
  const unsigned long clmax = c[0] > cmax ? c[0] : cmax;
  const unsigned long ctx = c[tx];
  if (all - cmax < (all >> 3) && cmax - ctx > all - cmax && cmax - ctx > (all >> 4) &&
      cmax - (all - ctx) > all - cmax && cmax - (all - ctx) > (all >> 4) && cmax - cmin > (all >> 2) &&
      (tx || clmax - clmin > (all >> 3)))
    return static_cast<int>(tmax);
  return -1;
}

int marvek_compress_with(int32_t width, uint32_t height, uint32_t stripe_lines, const unsigned char *data,
                         void *data_out_ctx, marvek_data_out cb, const qm_allocator *allocator) {
  return marvek_compress_image(width, height, stripe_lines, {false, 0}, data, data_out_ctx, cb, allocator);
}

int marvek_compress_image(int32_t width, uint32_t height, uint32_t stripe_lines, qm_image_options options,
                          const unsigned char *data, void *data_out_ctx, marvek_data_out cb,
                          const qm_allocator *allocator) {
  QM_REQUIRE(width != 0);
  QM_REQUIRE(width > 0);  // a negative width would be taken as gigabytes per line
  QM_REQUIRE(height != 0);
  QM_REQUIRE((width & 0b0111) == 0);
  QM_REQUIRE(data != NULL);
  QM_REQUIRE(data_out_ctx != NULL);
  QM_REQUIRE(cb != NULL);
  QM_REQUIRE(stripe_lines != 0);  // else no stripe would ever end
  QM_REQUIRE(options.mx == 0 || (options.three_line && options.mx >= 3 && options.mx <= QM_MX_MAX));

  qm_enc_state s;
  qm_reset_statistics(&s);
  // The coder keeps the statistics as context words (see qm_context_tables).
  BandCoder coder(&s);
  const size_t hbpl = static_cast<uint32_t>(width) / 8;
  const unsigned tpb_cx = options.three_line ? QM_CX_TPB3 : QM_CX_TPB;
  unsigned ltp_old = 0;
  unsigned tx = 0;  // the AT pixel's offset; it stays from stripe to stripe
  uint32_t y = 0;
  while (y < height) {
    if (!qm_start_stripe(&s, allocator)) return 0;
    coder.begin_stripe();
    qm_at_counts counts;
    bool at_decided = options.mx == 0;
    int moved_to = -1;
    uint32_t moved_at = 0;
    const uint32_t first = y;
    const uint32_t end = y + (height - y < stripe_lines ? height - y : stripe_lines);
    for (; y < end && !s.failed; ++y) {
      if (!at_decided && counts.all > 2048) {
        moved_to = qm_at_move(counts, 3, options.mx, static_cast<int>(tx));
        if (moved_to >= 0) {
          tx = static_cast<unsigned>(moved_to);
          moved_at = y - first;
        }
        at_decided = true;
      }
      const unsigned char *p = data + static_cast<size_t>(y) * hbpl;
      const unsigned char *above = y > 0 ? p - hbpl : nullptr;
      // T.82 typical prediction (TPBON): a line equal to the one above (to a
      // white line for the first) is announced by one decision and skipped.
      const unsigned ltp =
          above ? std::memcmp(p, above, hbpl) == 0 : same_colour_end(p, nullptr, 0, hbpl, 0x00) == hbpl;
      coder.encode(tpb_cx, ltp == ltp_old);
      ltp_old = ltp;
      if (ltp) continue;
      if (!options.three_line) {
        coder.code_pixels(p, above, hbpl);
      } else {
        const unsigned char *above2 = y > 1 ? above - hbpl : nullptr;
        if (at_decided)
          coder.code_pixels3(p, above, above2, hbpl, tx);
        else
          coder.code_pixels3_counted(p, above, above2, hbpl, tx, options.mx, counts);
      }
    }
    coder.end_stripe();
    if (!s.failed) qm_end_stripe(&s);
    if (s.failed) {
      // Never hand on a stripe with bytes missing.
      buff_free(s.first, allocator);
      return 0;
    }
    if (moved_to >= 0) {
      // ESC ATMOVE: from this line of the stripe on, the AT pixel is tx to the left.
      unsigned char atmove[8] = {0xFF,
                                 0x06,
                                 static_cast<unsigned char>(moved_at >> 24),
                                 static_cast<unsigned char>(moved_at >> 16),
                                 static_cast<unsigned char>(moved_at >> 8),
                                 static_cast<unsigned char>(moved_at),
                                 static_cast<unsigned char>(moved_to),
                                 0};
      cb(atmove, sizeof atmove, data_out_ctx);
    }
    buff_output(s.first, cb, data_out_ctx);
    buff_free(s.first, allocator);
  }
  return 1;
}

}  // namespace marvekjbig

int marvek_compress(int32_t width, uint32_t height, uint32_t stripe_lines, const unsigned char *data,
                    void *data_out_ctx, marvek_data_out cb) {
  return marvekjbig::marvek_compress_with(width, height, stripe_lines, data, data_out_ctx, cb,
                                          &marvekjbig::qm_malloc_allocator);
}

int marvek_compress_bie(int32_t width, uint32_t height, uint32_t stripe_lines, unsigned char order,
                        unsigned char options, unsigned char mx, const unsigned char *data,
                        void *data_out_ctx, marvek_data_out cb) {
#define BIE_REQUIRE(cond)                                                       \
  do {                                                                          \
    if (!(cond)) marvekjbig::precondition_failed("marvek_compress_bie", #cond); \
  } while (0)
  BIE_REQUIRE((options & 0x08) == 0x08);  // TPBON: what the coder does
  BIE_REQUIRE((options & ~0x5C) == 0);    // no VLENGTH, no private DP table
  BIE_REQUIRE((order & ~0x0F) == 0);
  BIE_REQUIRE(width > 0);
  BIE_REQUIRE(cb != NULL);
  const bool three_line = (options & 0x40) == 0;
  // An AT window too small for the template's first free place means none.
  if (mx < (three_line ? 3 : 5)) mx = 0;
  BIE_REQUIRE(mx == 0 || three_line);  // AT moves only with the three-line template
  BIE_REQUIRE(mx <= marvekjbig::QM_MX_MAX);
  // SMID alone and all three order bits are no order: JBIG-KIT writes
  // ILEAVE | SMID then.
  if ((order & 0x07) == 0x01 || (order & 0x07) == 0x07) order = 0x03;
  unsigned char bih[20] = {0, 0, 1, 0};
  const uint32_t fields[3] = {static_cast<uint32_t>(width), height, stripe_lines};
  for (int f = 0; f < 3; ++f)
    for (int b = 0; b < 4; ++b) bih[4 + 4 * f + b] = static_cast<unsigned char>(fields[f] >> (24 - 8 * b));
  bih[16] = mx;
  bih[18] = order;
  bih[19] = options;
  // The rest of the preconditions are marvek_compress's own, checked before
  // anything is handed on.
  BIE_REQUIRE(height != 0);
  BIE_REQUIRE((width & 0b0111) == 0);
  BIE_REQUIRE(data != NULL);
  BIE_REQUIRE(data_out_ctx != NULL);
  BIE_REQUIRE(stripe_lines != 0);
  cb(bih, sizeof bih, data_out_ctx);
  return marvekjbig::marvek_compress_image(width, height, stripe_lines, {three_line, mx}, data, data_out_ctx,
                                           cb, &marvekjbig::qm_malloc_allocator);
}
