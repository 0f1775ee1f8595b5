// Parser of the GDI job stream, written from the byte layouts of the records
// alone: it shares no code with the stream writer, whose oracle it is.
#include "gdi_decode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <jbig.h>
}

namespace gdi_decode {
namespace {

// Constant commands and texts, as they travel on the wire.
constexpr uint8_t kUelC[] = {0x1B, 0xFF, '-', '1', '2', '3', '4', '5', 'X'};
// Shares its nine bytes with the start of kPjlHeader, so run() has to try the longer PJL header
// before this one. It differs from kUelC in the second byte alone, 0x25 against 0xFF.
constexpr uint8_t kUel[] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};
// Closes the jobs of platforms C and Z; platform C also sends it near the start of the job, right
// after the abort command.
constexpr char kEndOfJob[] = "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n";
constexpr char kFwVer[] = "versions=3.1.2.1";
constexpr char kPjlHeader[] = "\x1b%-12345X@PJL\r\n";
constexpr char kPjlVersion[] = "@PJL LANGUAGEVERSION=1.0\r\n";
constexpr char kPjlTime[] = "@PJL JOBTIME=";
constexpr char kPjlOwner[] = "@PJL JOBOWNER=";
constexpr char kPjlEnter[] = "@PJL ENTER LANGUAGE=PL\r\n";
constexpr char kJZJZ[] = "JZJZ";

// A short record without variable fields, matched byte for byte with its checksum included. The
// last byte brings the sum to zero modulo 256: for hostUseCmd 0B + 04 + 32 is 0x41, and its
// negation is 0xBF. Only the first `len` bytes count, so a new entry needs both the right `len`
// and a checksum worked out by hand.
struct ConstCmd {
    const char* name;
    uint8_t bytes[5];
    size_t len;
};
constexpr ConstCmd kHostUse{"hostUseCmd", {0x0B, 0x04, 0x32, 0xBF}, 4};
constexpr ConstCmd kFormFeed{"formFeedCmd", {0x0B, 0x04, 0x18, 0xD9}, 4};
constexpr ConstCmd kQueryStatus{"queryStatusCmd", {0x0B, 0x05, 0x31, 0x80, 0x3F}, 5};
constexpr ConstCmd kReset{"resetCmd", {0x0B, 0x04, 0x17, 0xDA}, 4};
constexpr ConstCmd kMachineDuplex{"machineDuplexCmd", {0x0B, 0x04, 0x40, 0xB1}, 4};
// The two platforms use different command codes for the same pause, so job_c() and job_z() each
// look for their own and reject the other's.
constexpr ConstCmd kManualDuplexC{"manualDuplexCmd_C", {0x0B, 0x04, 0x30, 0xC1}, 4};
constexpr ConstCmd kManualDuplexZ{"manualDuplexCmd_Z", {0x0B, 0x04, 0x1B, 0xD6}, 4};
constexpr ConstCmd kAbort{"abortCmd", {0x0B, 0x04, 0x16, 0xDB}, 4};

// Long-record command types.
enum : uint32_t {
    // These values are matched against the big-endian type field at bytes 4 to 7 of a long record.
    // A new type without parameters also needs its length in the switch of long_header(), or that
    // length goes unchecked there.
    M_START_DOC = 0,
    M_END_DOC = 1,
    M_START_PAGE = 2,
    M_END_PAGE = 3,
    M_JBIG_PARAM = 4,
    M_JBIG_DATA = 5,
    M_JBIG_END = 6,
    M_MANUAL_DUPLEX = 11,
    M_TONER_PARAM = 17,
};
// Largest payload of one JBIG_DATA_CMD. A package below this size marks the end of the data, so
// page_m() accepts no further one after it.
constexpr size_t kPackage = 65536;
constexpr uint32_t kMaxBitsWide = 2u * 65536u;  // bi-level width: 64k pixels of 2 bits
// Bounds the page height in alloc_page() and the height of a single image in decode_jbig().
constexpr uint32_t kMaxLines = 65536;

// Thrown by Parser::bad() and turned into the error fields of the Result by decode(). The offset
// is absolute in the stream.
struct Bad {
    size_t offset;
    std::string reason;
};

// The format attribute lets the compiler check arguments against the format, so widths such as %zu
// and %llu have to match the values passed.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string strf(const char* fmt, ...)
{
    // vsnprintf never writes past this buffer: text over 511 characters is cut and still
    // terminated.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Two's complement of the sum, so that a whole record including its checksum byte adds up to 0
// modulo 256. For 0B 04 17 the sum is 0x26 and the result 0xDA. The caller passes the length
// without the checksum byte.
uint8_t checksum(const uint8_t* p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<uint8_t>(-sum);
}

// The sum may wrap in its unsigned type without harm, because check_image_checksum() keeps just
// the low eight bits.
unsigned byte_sum(std::span<const uint8_t> s)
{
    unsigned sum = 0;
    for (uint8_t b : s)
        sum += b;
    return sum;
}

// Short records store their numbers low byte first, the long records of platform M high byte
// first; picking the wrong family of readers swaps the bytes without any error. None of these four
// readers checks bounds.
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before the shift: a plain uint8_t would be promoted to int, and a byte
    // of 0x80 or more shifted by 24 would not fit there.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The 20-byte bi-level image header of T.82.
struct Bih {
    // A fresh header describes one bit plane without extra resolution layers. Callers fill in what
    // their record states and leave the rest at zero, which matters when decode_jbig() is told not
    // to compare the modes.
    uint8_t dl = 0, d = 0, p = 1, reserved = 0;
    uint32_t xd = 0, yd = 0, l0 = 0;
    uint8_t mx = 0, my = 0, order = 0, options = 0;

    // Reads exactly 20 bytes without a bounds check, so the caller must have secured them first.
    static Bih read(const uint8_t* b)
    {
        Bih h;
        h.dl = b[0];
        h.d = b[1];
        h.p = b[2];
        h.reserved = b[3];
        h.xd = be32(b + 4);
        h.yd = be32(b + 8);
        h.l0 = be32(b + 12);
        h.mx = b[16];
        h.my = b[17];
        h.order = b[18];
        h.options = b[19];
        return h;
    }
    // Mirror image of read(). decode_jbig() uses it to put a header in front of stripes that
    // travel without one, since the JBIG decoder expects to start with a header.
    void write(uint8_t* b) const
    {
        b[0] = dl;
        b[1] = d;
        b[2] = p;
        b[3] = reserved;
        auto put = [](uint8_t* q, uint32_t v) {
            q[0] = uint8_t(v >> 24);
            q[1] = uint8_t(v >> 16);
            q[2] = uint8_t(v >> 8);
            q[3] = uint8_t(v);
        };
        put(b + 4, xd);
        put(b + 8, yd);
        put(b + 12, l0);
        b[16] = mx;
        b[17] = my;
        b[18] = order;
        b[19] = options;
    }
    std::string text() const
    {
        return strf("DL=%u D=%u P=%u Xd=%u Yd=%u L0=%u MX=%u MY=%u order=0x%02X options=0x%02X", dl, d, p, xd, yd, l0,
                    mx, my, order, options);
    }
};

// Ties the decoder's memory to a scope, so that it is also freed when decode_jbig() leaves through
// bad(). Copying is forbidden because two copies would free the same buffers.
struct DecState {
    jbg_dec_state s;
    DecState() { jbg_dec_init(&s); }
    ~DecState() { jbg_dec_free(&s); }
    DecState(const DecState&) = delete;
    DecState& operator=(const DecState&) = delete;
};

// A page being assembled from its coded pieces.
struct PageBuild {
    // The page may be marked as allocated while its planes stay empty: this happens when only
    // records are checked, and finish_page() still needs to know that image data were described.
    Page page;
    bool allocated = false;
};

class Parser {
public:
    // With images false only the records are checked: no JBIG decoding, no
    // page memory.
    Parser(std::span<const uint8_t> in, Profile profile, const Options& opt, bool images, Result& out)
        : in_(in), profile_(profile), opt_(opt), images_(images), out_(out)
    {}

    void run();
    // Whether the stream showed something that only this profile accepts.
    bool evidence() const { return evidence_; }

private:
    // Raised by records that read differently under the two profiles. decode() compares the flags
    // of both readings to judge a damaged stream.
    bool evidence_ = false;
    // The input is borrowed, as are the options and the result below, so all three must outlive
    // the parser.
    std::span<const uint8_t> in_;
    // Cursor as an absolute offset. Reading a record and stepping over it are separate acts:
    // checks report offsets relative to the cursor while it still stands at the start of the
    // record.
    size_t pos_ = 0;
    Profile profile_;
    const Options& opt_;
    bool images_;
    Result& out_;
    Platform platform_ = Platform::Unknown;
    int page_no_ = 0;
    // Allows one manual duplex pause per job; a second one fails as an unexpected record.
    bool manual_pause_seen_ = false;
    unsigned last_unit_sum_ = 0;  // byte sum of the last coded unit of the page
    // Cleared at the start of each platform C page, so the checksum of one page is not tested
    // against the data of the page before.
    bool have_unit_sum_ = false;

    bool colour() const { return profile_ == Profile::Colour; }
    // Takes an offset from the start of the stream, not from the cursor, and checks no bounds;
    // need() or left() has to come first.
    const uint8_t* at(size_t off) const { return in_.data() + off; }
    size_t left() const { return in_.size() - pos_; }

    // Ends the parse at the first fault by throwing. Because it does not return, the code after a
    // check may rely on the checked condition without an else branch.
    [[noreturn]] void bad(size_t off, std::string why) const { throw Bad{off, std::move(why)}; }
    // Leaves the cursor alone. It compares against what is left instead of adding to the cursor,
    // so a huge size taken from the stream cannot wrap around.
    void need(size_t n, const char* what) const
    {
        if (left() < n)
            bad(pos_, strf("truncated %s: needs %zu bytes, %zu left", what, n, left()));
    }
    // Adds a line to the listing and does not move the cursor; each caller advances by itself
    // afterwards.
    void record(size_t off, size_t len, std::string text) { out_.records.push_back(Record{off, len, std::move(text)}); }

    // The length test has to stand before memcmp, which would otherwise read past the end. A
    // stream that is too short simply does not match and raises no error.
    bool peek_bytes(const uint8_t* b, size_t n) const { return left() >= n && std::memcmp(at(pos_), b, n) == 0; }
    bool peek_const(const ConstCmd& c) const { return peek_bytes(c.bytes, c.len); }
    // Command code of the short record at the cursor, or -1.
    int peek_short_cmd(uint8_t len) const
    {
        // The length byte is part of the match because command codes are shared: 0x19 is the toner
        // save record with 5 bytes and the coverage record with 7, and 0x1E has forms of 36 and 40
        // bytes. The checksum is left to short_record().
        if (left() < 3 || at(pos_)[0] != 0x0B || at(pos_)[1] != len)
            return -1;
        return at(pos_)[2];
    }

    void literal(const void* bytes, size_t n, const char* name);
    void text(const char* s, const char* name) { literal(s, std::strlen(s), name); }
    void constant(const ConstCmd& c);
    void separators();
    // Checks the frame at the cursor and returns its start without consuming it; the caller reads
    // the fields, logs the record and then advances by `len`. `fixed_in_colour` marks records
    // whose checksum byte is the constant 0x3F in a colour job instead of the computed value.
    const uint8_t* short_record(uint8_t cmd, uint8_t len, const char* name, bool fixed_in_colour);
    void end_of_stream();
    // Call it before stepping over the record, since the reported offset counts from the cursor.
    // `n` leaves out the checksum byte, which short_record() has already tested.
    void fixed_contents(const uint8_t* r, const uint8_t* want, size_t n, const char* name) const
    {
        for (size_t i = 0; i < n; ++i)
            if (r[i] != want[i])
                bad(pos_ + i, strf("%s: byte %zu is 0x%02X, expected 0x%02X", name, i, r[i], want[i]));
    }
    void custom_paper(int paper_size);
    // Works on the record still at the cursor. The check is for platform Z alone: platform C uses
    // the same byte for colour mode, feed edge and margin unit.
    void page_spec_z_byte8(const uint8_t* r) const
    {
        if (r[8] != 0)
            bad(pos_ + 8, "GDI_PAGE_SPEC: byte 8 is 0 on platform Z");
    }

    // Platform C
    void job_c();
    void page_c();
    // Platform Z
    void job_z();
    void page_z();
    // Platform M
    void job_m();
    void page_m();
    // `len` covers the 16 header bytes too, and `count_len` is the size in bytes of the `count`
    // parameters that follow, 12 each.
    struct LongHdr {
        size_t off;
        uint32_t len, type, count;
        uint16_t count_len;
    };
    LongHdr long_header(uint32_t type, const char* name);
    int peek_long_type() const;
    uint32_t long_param(uint16_t code, const char* name);

    // Page data
    const uint8_t* raster_image();
    // Despite the suffix it is not confined to platform Z: colour pages on platforms C and M carry
    // the same record in front of their band data.
    void coverage_z();
    void mono_band_data(Page& page, uint32_t lines, uint32_t width);
    void colour_band_data(PageBuild& build, int color_plane, uint32_t width, uint32_t height);
    void colour_stripes(PageBuild& build, size_t off, std::span<const uint8_t> data, uint32_t width_px, uint32_t height,
                        uint32_t l0, const Bih* described, int planes_expected);
    // Appends absolute stream offsets to `ends`, each just past a stripe, and returns the offset
    // after the last one. The cursor stays where it is.
    size_t scan_stripes(size_t off, size_t limit, size_t count, std::vector<size_t>& ends) const;

    void alloc_page(PageBuild& build, uint32_t width, uint32_t height, int bpp, bool colour, size_t off);
    // has_header: the data carry their own 20-byte header, which must agree
    // with `expect` (also in MX, MY, order and options when check_modes).
    // The decoded lines go straight into `plane` of `page` from line y0.
    void decode_jbig(size_t off, std::span<const uint8_t> data, const Bih& expect, bool has_header, bool check_modes,
                     Page& page, int plane, uint32_t y0);
    void finish_page(PageBuild& build);
    void check_image_checksum(const uint8_t* rec);
};

// Demands all n bytes first, so a stream that is too short is reported as truncated at the cursor
// even if an earlier byte differs. Otherwise the first differing byte gives the offset. On success
// the bytes are logged and consumed.
void Parser::literal(const void* bytes, size_t n, const char* name)
{
    need(n, name);
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i)
        if (at(pos_)[i] != b[i])
            bad(pos_ + i, strf("expected %s", name));
    record(pos_, n, name);
    pos_ += n;
}

void Parser::constant(const ConstCmd& c)
{
    literal(c.bytes, c.len, c.name);
}

// Separators 00 00 may stand between any two records on platforms C and Z:
// the sequence puts many there, and the keep-alive timer adds more.
void Parser::separators()
{
    // Long records start with a big-endian length, so a 16-byte one begins 00 00 00 10. Skipping
    // pairs of zeros here would eat half of that field.
    if (platform_ == Platform::M)
        return;
    // Records and texts on platforms C and Z start with a nonzero byte, so a zero at this point
    // can only belong to a separator.
    while (left() >= 1 && at(pos_)[0] == 0x00) {
        if (left() < 2 || at(pos_)[1] != 0x00)
            bad(pos_, "lone 00 byte: a separator is 00 00");
        record(pos_, 2, "separator 00 00");
        pos_ += 2;
    }
}

// Frame of a short record: leading byte, length, command, checksum.
const uint8_t* Parser::short_record(uint8_t cmd, uint8_t len, const char* name, bool fixed_in_colour)
{
    // Three bytes are enough to tell which record this is. The full length is demanded after the
    // command matches, so that a different, shorter record is reported as unexpected rather than
    // as truncated.
    need(3, name);
    const uint8_t* r = at(pos_);
    if (r[0] != 0x0B)
        bad(pos_, strf("expected %s: leading byte 0x%02X is not 0x0B", name, r[0]));
    if (r[2] != cmd || r[1] != len)
        bad(pos_, strf("expected %s (cmd 0x%02X, %u bytes), found cmd 0x%02X of %u bytes", name, cmd, len, r[2], r[1]));
    need(len, name);
    uint8_t sum = r[len - 1];
    // When the computed checksum happens to be 0x3F, both profiles ask for the same byte and the
    // record says nothing about which one is right.
    if (fixed_in_colour && checksum(r, len - 1u) != 0x3F)
        evidence_ = true;
    // A colour job carries 0x3F in these records whatever their contents, so the computed value is
    // compared only for mono jobs and for records that are not marked.
    if (fixed_in_colour && colour()) {
        if (sum != 0x3F)
            bad(pos_ + len - 1, strf("%s: checksum byte 0x%02X is not 0x3F", name, sum));
    } else if (sum != checksum(r, len - 1u)) {
        bad(pos_, strf("%s: checksum 0x%02X, computed 0x%02X", name, sum, checksum(r, len - 1u)));
    }
    return r;
}

void Parser::end_of_stream()
{
    // Trailing separators are accepted on platforms C and Z; anything else after the job is an
    // error.
    separators();
    if (left() != 0)
        bad(pos_, strf("%zu bytes after the end of the job", left()));
}

void Parser::run()
{
    // The first bytes choose the platform, and the order of the tests matters: a platform Z stream
    // also matches the nine bytes of kUel, so trying platform M before the PJL header would take
    // every Z job for an M job.
    if (peek_bytes(kUelC, sizeof kUelC)) {
        platform_ = Platform::C;
    } else if (peek_bytes(reinterpret_cast<const uint8_t*>(kPjlHeader), std::strlen(kPjlHeader))) {
        platform_ = Platform::Z;
    } else if (peek_bytes(kUel, sizeof kUel)) {
        platform_ = Platform::M;
    } else {
        bad(0, "no job header: neither the platform C escape, a PJL header nor the platform M escape");
    }
    // Stored before the job is parsed, so a stream that fails later still reports its platform.
    out_.platform = platform_;
    switch (platform_) {
    case Platform::C:
        job_c();
        break;
    case Platform::Z:
        job_z();
        break;
    default:
        job_m();
        break;
    }
    end_of_stream();
}

// ---- Platform C -------------------------------------------------------------

void Parser::job_c()
{
    // The records up to the first page come in one fixed order and none may be left out;
    // separators may stand between them. Each block reads a record at the cursor, logs it and then
    // advances by the record's length.
    literal(kUelC, sizeof kUelC, "UEL_CMD_C");
    separators();
    constant(kAbort);
    separators();
    text(kEndOfJob, "endOfJobCmd");
    separators();
    text(kFwVer, "fwVer");
    separators();
    text(kPjlHeader, "PJLheader");
    separators();
    text(kPjlEnter, "pjlCmd");
    separators();
    size_t off = pos_;
    const uint8_t* r = short_record(0x11, 6, "GDI_JOB_SPEC_C", false);
    record(off, 6, strf("GDI_JOB_SPEC_C jobID=%u param=0x%02X", r[3], r[4]));
    pos_ += 6;
    separators();
    off = pos_;
    r = short_record(0x19, 5, "GDI_TONER_SAVE", false);
    record(off, 5, strf("GDI_TONER_SAVE enable=%u", r[3]));
    pos_ += 5;
    separators();
    off = pos_;
    r = short_record(0x15, 5, "GDI_DENSITY_PARAM", true);
    record(off, 5, strf("GDI_DENSITY_PARAM level=%u", r[3]));
    pos_ += 5;
    separators();
    off = pos_;
    r = short_record(0x1F, 8, "GDI_SYSTEM_DATE", false);
    // Month and day are checked separately against 1 to 12 and 1 to 31; the day is not matched to
    // the length of the month.
    if (r[5] < 1 || r[5] > 12)
        bad(off + 5, strf("GDI_SYSTEM_DATE: month %u", r[5]));
    if (r[6] < 1 || r[6] > 31)
        bad(off + 6, strf("GDI_SYSTEM_DATE: day %u", r[6]));
    record(off, 8, strf("GDI_SYSTEM_DATE %04u-%02u-%02u", le16(r + 3), r[5], r[6]));
    pos_ += 8;
    separators();

    // Duplex commands and the document end count only once a page has been read, so a job without
    // pages fails. Machine duplex may occur repeatedly, the manual pause once.
    bool pages_done = false;
    while (!pages_done) {
        if (peek_short_cmd(18) == 0x12) {
            page_c();
        } else if (page_no_ > 0 && peek_const(kMachineDuplex)) {
            constant(kMachineDuplex);
        } else if (page_no_ > 0 && !manual_pause_seen_ && peek_const(kManualDuplexC)) {
            constant(kManualDuplexC);
            manual_pause_seen_ = true;
        } else if (page_no_ > 0 && peek_const(kQueryStatus)) {
            // The command is only recognised here and stays at the cursor; constant() consumes it
            // after the loop.
            pages_done = true;
        } else {
            bad(pos_, page_no_ == 0 ? "expected the first page start (GDI_PAGE_SPEC)"
                                    : "expected a page start, a duplex command or the document end");
        }
        separators();
    }
    constant(kQueryStatus);
    separators();
    constant(kReset);
    separators();
    text(kEndOfJob, "endOfJobCmd");
}

void Parser::page_c()
{
    size_t off = pos_;
    const uint8_t* r = short_record(0x12, 18, "GDI_PAGE_SPEC", true);
    ++page_no_;
    const int paper_size = r[3];
    record(off, 18,
           strf("GDI_PAGE_SPEC page %d: paperSize=%u mediaType=%u resolutionX=%u resolutionY=%u tray=%u "
                "colorMode_feedEdge_marginUnit=0x%02X copies=%u marginX=%u marginY=%u pageNum=%u",
                page_no_, r[3], r[4], r[5], r[6], r[7], r[8], le16(r + 9), le16(r + 11), le16(r + 13), le16(r + 15)));
    pos_ += 18;
    separators();
    custom_paper(paper_size);
    separators();
    constant(kHostUse);
    separators();

    PageBuild build;
    have_unit_sum_ = false;
    // A coverage record ahead of the image tells a colour page in band records from a blank page
    // of bare stripes. Mono jobs do not look for it, so there the record fails in raster_image().
    bool hazel = colour() && peek_short_cmd(7) == 0x19;
    if (hazel) {
        coverage_z();
        separators();
    }
    size_t raster_off = pos_;
    // No separators() call may follow this one. The coded data start right behind the record, and
    // a mono image opens with DL and D, two zero bytes that would be taken for a separator.
    const uint8_t* ri = raster_image();
    uint32_t w = le16(ri + 5), h = le16(ri + 7);
    if (!colour()) {
        // The byte count comes from the stream, so it is held against the bytes left before a span
        // of that size is made.
        uint32_t n = le32(ri + 13);
        if (n > left())
            bad(raster_off + 13, strf("compressedImageBytes %u but only %zu bytes left", n, left()));
        size_t doff = pos_;
        std::span<const uint8_t> data(at(pos_), n);
        // Only width, height and stripe height are known from the record. The modes keep their
        // zeros, which is why decode_jbig() is called with check_modes false.
        Bih expect;
        expect.xd = w;
        expect.yd = h;
        expect.l0 = le16(ri + 11);
        alloc_page(build, w, h, 1, false, raster_off);
        decode_jbig(doff, data, expect, true, false, build.page, PLANE_K, 0);
        last_unit_sum_ = byte_sum(data);
        have_unit_sum_ = true;
        record(doff, n, strf("JBIG image: %u bytes, %u x %u", n, w, h));
        pos_ += n;
    } else if (hazel) {
        colour_band_data(build, ri[3], w, h);
    } else {
        // A blank page of the colour filter: plane images of 256-line
        // stripes with neither band headers nor a byte count.
        int planes = ri[3] == 3 ? 4 : 1;
        // Rounds up so that a partial last stripe counts: 600 lines give (600 + 255) / 256 = 3
        // stripes, and with four planes 12 stripe ends are looked for.
        uint32_t stripes_per_plane = (h + 255) / 256;
        std::vector<size_t> ends;
        // With no byte count to go by, the end of the image is found by counting stripe ends. The
        // whole rest of the stream is the limit, and a missing stripe shows up as a bad marker or
        // as the end of the input.
        size_t end = scan_stripes(pos_, in_.size(), size_t{stripes_per_plane} * planes, ends);
        std::span<const uint8_t> data(at(pos_), end - pos_);
        colour_stripes(build, pos_, data, w, h, 256, nullptr, planes);
        pos_ = end;
    }
    // The page is handed over before the trailing records are read, so a caller using the on_page
    // callback may already hold a page whose checksum record then fails.
    finish_page(build);
    separators();

    // This escape closes the page data, and its nine bytes are counted in the image checksum that
    // follows.
    literal(kUelC, sizeof kUelC, "UEL_CMD_C");
    separators();
    off = pos_;
    r = short_record(0x1A, 6, "GDI_IMAGE_DATA_CHECKSUM", false);
    // Must run before the cursor moves, because the check reports its offset relative to the start
    // of this record.
    check_image_checksum(r);
    record(off, 6, strf("GDI_IMAGE_DATA_CHECKSUM imageChecksum=0x%04X", le16(r + 3)));
    pos_ += 6;
    separators();
    off = pos_;
    r = short_record(0x1E, 6, "GDI_COVERAGE_C", false);
    record(off, 6, strf("GDI_COVERAGE_C printedPoints=%u", le16(r + 3)));
    pos_ += 6;
    separators();
    constant(kFormFeed);
}

// The checksum covers the last coded unit of the page and the nine bytes of kUelC, which add up to
// 670. A unit with byte sum 1000 gives 1670, whose low eight bits are 0x86. The field has 16 bits,
// so its high byte has to be 0. On a banded colour page the unit is the last plane of the last
// band, not the whole page.
void Parser::check_image_checksum(const uint8_t* r)
{
    uint16_t got = le16(r + 3);
    if (!have_unit_sum_)
        return;
    uint16_t want = static_cast<uint16_t>((last_unit_sum_ + byte_sum(kUelC)) & 0xFF);
    if (got != want)
        bad(pos_ + 3, strf("GDI_IMAGE_DATA_CHECKSUM 0x%04X, the page data gives 0x%04X", got, want));
}

// Sizes only for a custom page: paper code 255 on platform C, 0 on Z.
void Parser::custom_paper(int paper_size)
{
    // The record has to be there for every page. For ordinary paper codes its eight size bytes, 3
    // to 10, must all be zero; for the custom code their values are logged and not tested.
    size_t off = pos_;
    const uint8_t* r = short_record(0x13, 12, "GDI_CUSTOM_PAPER", true);
    bool custom = paper_size == (platform_ == Platform::C ? 255 : 0);
    if (!custom)
        for (int i = 3; i < 11; ++i)
            if (r[i] != 0)
                bad(off + i, strf("GDI_CUSTOM_PAPER: sizes for paper code %d", paper_size));
    record(off, 12,
           strf("GDI_CUSTOM_PAPER physicalPageW=%u physicalPageH=%u printableAreaW=%u printableAreaH=%u", le16(r + 3),
                le16(r + 5), le16(r + 7), le16(r + 9)));
    pos_ += 12;
}

// ---- Platform Z -------------------------------------------------------------

void Parser::job_z()
{
    text(kPjlHeader, "PJLheader");
    // A colour job must have the version line, whereas a mono job may leave it out: there the line
    // is read only if it is present.
    if (colour() || peek_bytes(reinterpret_cast<const uint8_t*>(kPjlVersion), std::strlen(kPjlVersion)))
        text(kPjlVersion, "pjlVersion");
    text(kPjlTime, "pjlPreSendTime");
    {
        // mm:hh:dd:MM:yyyy CR LF
        need(18, "job time");
        const uint8_t* t = at(pos_);
        // A 9 in the pattern stands for any digit and every other character for itself. Only the
        // shape is tested, not whether hours or months are in range. The array ends in a
        // terminator, which the loop over 18 bytes does not reach.
        static const char shape[] = "99:99:99:99:9999\r\n";
        for (size_t i = 0; i < 18; ++i) {
            bool ok = shape[i] == '9' ? (t[i] >= '0' && t[i] <= '9') : t[i] == uint8_t(shape[i]);
            if (!ok)
                bad(pos_ + i, "job time is not mm:hh:dd:MM:yyyy");
        }
        record(pos_, 18, "job time " + std::string(reinterpret_cast<const char*>(t), 16));
        pos_ += 18;
    }
    text(kPjlOwner, "pjlPreComputerName");
    {
        // Counts printable bytes up to the carriage return. An empty name and one of exactly 32
        // bytes pass; the 33rd printable byte fails at offset 32 of the name. If the stream ends
        // first, the CRLF check below reports the truncation.
        size_t n = 0;
        while (n < left() && at(pos_)[n] != '\r') {
            uint8_t c = at(pos_)[n];
            if (c < 0x20 || c > 0x7E)
                bad(pos_ + n, "job owner is not printable text");
            if (++n > 32)
                bad(pos_ + 32, "job owner longer than 32 bytes");
        }
        record(pos_, n, "job owner " + std::string(reinterpret_cast<const char*>(at(pos_)), n));
        pos_ += n;
        literal("\r\n", 2, "CRLF");
    }
    text(kPjlEnter, "pjlCmd");
    separators();

    size_t off = pos_;
    const uint8_t* r = short_record(0x1F, 5, "GDI_FINEMODE", true);
    record(off, 5, strf("GDI_FINEMODE enable=%u", r[3]));
    pos_ += 5;
    separators();
    off = pos_;
    // The length of this record differs by profile: colour adds a model byte, giving 10 bytes
    // instead of 9. A stream can therefore pass here under one profile only, which makes the
    // record evidence for that profile.
    if (colour()) {
        r = short_record(0x11, 10, "GDI_JOB_SPEC_Z", true);
        if (r[8] > 1)
            bad(off + 8, strf("GDI_JOB_SPEC_Z: model byte %u", r[8]));
        record(off, 10, strf("GDI_JOB_SPEC_Z param=0x%02X jobID=%u model=%u", r[3], le32(r + 4), r[8]));
        evidence_ = true;
        pos_ += 10;
    } else {
        r = short_record(0x11, 9, "GDI_JOB_SPEC_Z", false);
        record(off, 9, strf("GDI_JOB_SPEC_Z param=0x%02X jobID=%u", r[3], le32(r + 4)));
        evidence_ = true;
        pos_ += 9;
    }
    separators();
    off = pos_;
    r = short_record(0x15, 5, "GDI_DENSITY_PARAM", true);
    record(off, 5, strf("GDI_DENSITY_PARAM level=%u", r[3]));
    pos_ += 5;
    separators();
    // Required in a colour job and optional in a mono one. The 36-byte length separates it from
    // the 40-byte record below, which has the same command code and is optional in both.
    if (colour() || peek_short_cmd(36) == 0x1E) {
        off = pos_;
        r = short_record(0x1E, 36, "GDI_TONER_PARAM_Teak", true);
        // Holds the 36 bytes of the record less its checksum; elements not set below are zero from
        // the initialiser. In colour, bytes 4 to 33 are 0x20. In mono the eleven bytes of `head`
        // fill 4 to 14, then 0x20 runs from 15 to 32, and byte 33 is 0x0A. Byte 34 stays zero in
        // both.
        uint8_t want[35] = {0x0B, 0x24, 0x1E, 0x00};
        if (colour()) {
            std::fill(want + 4, want + 34, 0x20);
        } else {
            const uint8_t head[] = {0x1E, 0x24, 0x26, 0x2F, 0x50, 0x06, 0x20, 0x20, 0x20, 0x28, 0x2C};
            std::copy(head, head + sizeof head, want + 4);
            std::fill(want + 15, want + 33, 0x20);
            want[33] = 0x0A;
        }
        fixed_contents(r, want, 35, "GDI_TONER_PARAM_Teak");
        record(off, 36, "GDI_TONER_PARAM_Teak");
        pos_ += 36;
        separators();
    }
    if (peek_short_cmd(40) == 0x1E) {
        off = pos_;
        r = short_record(0x1E, 40, "GDI_TONER_PARAM_Spruce", true);
        // Again the record without its checksum. The list sets bytes 0 to 12 and the fill covers
        // 15 to 31; bytes 13, 14 and 34 to 38 remain zero.
        uint8_t want[39] = {0x0B, 0x28, 0x1E, 0x00, 0x17, 0x26, 0x00, 0x30, 0x40, 0x20, 0x17, 0x20, 0x20};
        std::fill(want + 15, want + 32, 0x20);
        want[32] = 0x08;
        want[33] = 0x0A;
        fixed_contents(r, want, 39, "GDI_TONER_PARAM_Spruce");
        record(off, 40, "GDI_TONER_PARAM_Spruce");
        pos_ += 40;
        separators();
    }

    // Unlike platform C there is no machine duplex command here, and the reset command itself ends
    // the pages. It is only recognised inside the loop and consumed after it.
    while (true) {
        if (peek_short_cmd(18) == 0x12) {
            page_z();
        } else if (page_no_ > 0 && !manual_pause_seen_ && peek_const(kManualDuplexZ)) {
            constant(kManualDuplexZ);
            manual_pause_seen_ = true;
        } else if (page_no_ > 0 && peek_const(kReset)) {
            break;
        } else {
            bad(pos_, page_no_ == 0 ? "expected the first page start (GDI_PAGE_SPEC)"
                                    : "expected a page start, the manual duplex pause or the document end");
        }
        separators();
    }
    constant(kReset);
    separators();
    text(kEndOfJob, "endOfJobCmd");
}

void Parser::page_z()
{
    size_t off = pos_;
    const uint8_t* r = short_record(0x12, 18, "GDI_PAGE_SPEC", true);
    ++page_no_;
    const int paper_size = r[3];
    // Has to come before the cursor moves past the record, since its error offset is relative to
    // the cursor.
    page_spec_z_byte8(r);
    record(off, 18,
           strf("GDI_PAGE_SPEC page %d: paperSize=%u mediaType=%u resolutionX=%u resolutionY=%u tray=%u "
                "byte8=0x%02X copies=%u marginX=%u marginY=%u pageNum=%u",
                page_no_, r[3], r[4], r[5], r[6], r[7], r[8], le16(r + 9), le16(r + 11), le16(r + 13), le16(r + 15)));
    pos_ += 18;
    separators();
    custom_paper(paper_size);
    separators();

    PageBuild build;
    coverage_z();
    separators();
    const uint8_t* ri = raster_image();
    uint32_t w = le16(ri + 5), h = le16(ri + 7);
    if (colour()) {
        colour_band_data(build, ri[3], w, h);
    } else {
        // raster_image() has already stepped over its 18 bytes, so offsets into the record are
        // counted from the cursor minus 18. Colour jobs had the same bytes tested inside
        // raster_image(); on mono jobs platform C puts sizes and a byte count there, which is why
        // the test sits here.
        for (int i = 9; i < 17; ++i)
            if (ri[i] != 0)
                bad(pos_ - 18 + i, "GDI_RASTER_IMAGE on platform Z: bytes 9 to 16 must be 0");
        alloc_page(build, w, h, 1, false, pos_ - 18);
        mono_band_data(build.page, h, w);
    }
    finish_page(build);
    separators();
    constant(kFormFeed);
}

// ---- Platform M -------------------------------------------------------------

int Parser::peek_long_type() const
{
    // The signature at bytes 14 and 15 decides whether a long record starts here; a stream with
    // fewer than 16 bytes left gives -1 and no error.
    if (left() < 16 || be16(at(pos_) + 14) != 0x5A5A)
        return -1;
    // Capped so that the cast stays nonnegative: type 0xFFFFFFFF would otherwise become -1 and
    // look like no record at all.
    return static_cast<int>(std::min<uint32_t>(be32(at(pos_) + 4), 0x7FFFFFFF));
}

// Checks the 16-byte header and returns its fields without consuming anything. Only the header
// itself is known to be in the stream afterwards, so callers that read further need their own
// need().
Parser::LongHdr Parser::long_header(uint32_t type, const char* name)
{
    need(16, name);
    const uint8_t* h = at(pos_);
    LongHdr hd{pos_, be32(h), be32(h + 4), be32(h + 8), be16(h + 12)};
    if (be16(h + 14) != 0x5A5A)
        bad(pos_ + 14, strf("expected %s: signature 0x%04X is not 0x5A5A", name, be16(h + 14)));
    if (hd.type != type)
        bad(pos_ + 4, strf("expected %s (type %u), found type %u", name, type, hd.type));
    bool has_params = type == M_START_DOC || type == M_START_PAGE;
    if (!has_params && (hd.count != 0 || hd.count_len != 0))
        bad(pos_ + 8, strf("%s: parameter count %u / %u bytes, expected none", name, hd.count, hd.count_len));
    // The three size fields have to agree: 14 parameters mean a count length of 168 and a record
    // of 184 bytes. The cap of 64 keeps count * 12 far from wrapping, which could make a false
    // count agree.
    if (has_params && (hd.count > 64 || hd.count_len != hd.count * 12 || hd.len != 16 + hd.count * 12))
        bad(pos_, strf("%s: length %u with %u parameters of %u bytes", name, hd.len, hd.count, hd.count_len));
    // Zero means that the length is not fixed. START_PAGE_CMD was tied to its parameter count just
    // above, and the length of JBIG_DATA_CMD is checked by page_m(). The 36 bytes of
    // JBIG_PARAM_CMD are the long header and a 20-byte image header.
    uint32_t fixed = 0;
    switch (type) {
    case M_START_DOC:
        fixed = 52;
        break;
    case M_END_DOC:
    case M_END_PAGE:
    case M_JBIG_END:
    case M_MANUAL_DUPLEX:
        fixed = 16;
        break;
    case M_JBIG_PARAM:
        fixed = 36;
        break;
    case M_TONER_PARAM:
        fixed = 88;
        break;
    default:
        break;
    }
    if (fixed && hd.len != fixed)
        bad(pos_, strf("%s: cmdLen %u, expected %u", name, hd.len, fixed));
    return hd;
}

// Reads one 12-byte parameter, logs it, steps over it and returns its value. Parameters are
// therefore read strictly in the expected order. A caller that restricts the value saves the
// cursor first and reports the fault at that position plus 8, where the value lies.
uint32_t Parser::long_param(uint16_t code, const char* name)
{
    need(12, name);
    const uint8_t* p = at(pos_);
    if (be32(p) != 12)
        bad(pos_, strf("%s: paramLen %u is not 12", name, be32(p)));
    if (be16(p + 4) != code)
        bad(pos_ + 4, strf("expected parameter %s (%u), found %u", name, code, be16(p + 4)));
    if (p[6] != 1)
        bad(pos_ + 6, strf("%s: paramType %u is not 1", name, p[6]));
    if (p[7] != 0)
        bad(pos_ + 7, strf("%s: reserved byte %u is not 0", name, p[7]));
    uint32_t v = be32(p + 8);
    record(pos_, 12, strf("  param %s (%u) = %u", name, code, v));
    pos_ += 12;
    return v;
}

void Parser::job_m()
{
    literal(kUel, sizeof kUel, "UEL_CMD");
    text(kJZJZ, "pjlJZJZ_Quince");
    {
        LongHdr hd = long_header(M_TONER_PARAM, "TONER_PARAM");
        // long_header() has secured only the first 16 bytes; the 36 two-byte fields behind them
        // need this check.
        need(88, "TONER_PARAM");
        static const uint16_t values[36] = {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100,
                                            100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100,
                                            120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100};
        for (int i = 0; i < 36; ++i)
            if (be16(at(pos_) + 16 + 2 * i) != values[i])
                bad(pos_ + 16 + 2 * i,
                    strf("TONER_PARAM: field %d is %u, expected %u", i, be16(at(pos_) + 16 + 2 * i), values[i]));
        record(hd.off, 88, "TONER_PARAM (36 fixed values)");
        pos_ += 88;
    }
    {
        LongHdr hd = long_header(M_START_DOC, "START_DOC_CMD");
        if (hd.count != 3)
            bad(hd.off + 8, strf("START_DOC_CMD: %u parameters, expected 3", hd.count));
        record(hd.off, 16, "START_DOC_CMD 3 parameters");
        pos_ += 16;
        // The three parameters have the codes 0, 1 and 2 in this order, so the index serves both
        // as the expected code and as the place of the expected value.
        static const uint32_t want[3] = {0, 0, 1};
        for (uint16_t i = 0; i < 3; ++i) {
            size_t po = pos_;
            if (long_param(i, "TOTAL_PAGE_PARAM") != want[i])
                bad(po + 8, strf("TOTAL_PAGE_PARAM %u must be %u", i, want[i]));
        }
    }
    while (true) {
        int t = peek_long_type();
        if (t == M_START_PAGE) {
            page_m();
        } else if (page_no_ > 0 && t == M_MANUAL_DUPLEX && !manual_pause_seen_) {
            LongHdr hd = long_header(M_MANUAL_DUPLEX, "MANUAL_DUPLEX_CMD");
            record(hd.off, 16, "MANUAL_DUPLEX_CMD");
            pos_ += 16;
            manual_pause_seen_ = true;
        } else if (page_no_ > 0 && t == M_END_DOC) {
            break;
        } else {
            // A tail of fewer than 16 bytes is reported as a truncated record here; the more
            // general message below is for complete but unexpected data.
            need(16, "long record");
            bad(pos_, page_no_ == 0 ? "expected the first START_PAGE_CMD"
                                    : "expected START_PAGE_CMD, MANUAL_DUPLEX_CMD or END_DOC_CMD");
        }
    }
    LongHdr hd = long_header(M_END_DOC, "END_DOC_CMD");
    record(hd.off, 16, "END_DOC_CMD");
    pos_ += 16;
    literal(kUel, sizeof kUel, "UEL_CMD");
}

void Parser::page_m()
{
    LongHdr hd = long_header(M_START_PAGE, "START_PAGE_CMD");
    if (hd.count != 14 && hd.count != 17)
        bad(hd.off + 8, strf("START_PAGE_CMD: %u parameters, expected 14 or 17", hd.count));
    ++page_no_;
    record(hd.off, 16, strf("START_PAGE_CMD page %d: %u parameters", page_no_, hd.count));
    pos_ += 16;
    size_t po = pos_;
    uint32_t paper = long_param(3, "PAPER_SIZE_PARAM");
    // Paper code 0 and the longer form go together: a page with 17 parameters carries a unit, a
    // width and a height more than one with 14. Either without the other is an error.
    if ((paper == 0) != (hd.count == 17))
        bad(po + 8, strf("PAPER_SIZE_PARAM %u with %u parameters", paper, hd.count));
    if (hd.count == 17) {
        po = pos_;
        if (long_param(26, "CUSTOM_PAPER_UNIT_PARAM") != 0)
            bad(po + 8, "CUSTOM_PAPER_UNIT_PARAM must be 0");
        long_param(24, "CUSTOM_WIDTH_PARAM");
        long_param(25, "CUSTOM_HEIGHT_PARAM");
    }
    long_param(4, "COPIES_PARAM");
    long_param(5, "INPUT_TRAY_PARAM");
    long_param(6, "MEDIA_TYPE_PARAM");
    po = pos_;
    if (long_param(7, "CHANNEL_NUM_PARAM") != 1)
        bad(po + 8, "CHANNEL_NUM_PARAM must be 1");
    long_param(8, "H_RESOLUTION_PARAM");
    long_param(9, "V_RESOLUTION_PARAM");
    po = pos_;
    if (long_param(22, "RET_PARAM") != 0)
        bad(po + 8, "RET_PARAM must be 0");
    size_t img_w_off = pos_;
    uint32_t img_w = long_param(12, "IMG_WIDTH_PARAM");
    size_t img_h_off = pos_;
    uint32_t img_h = long_param(13, "IMG_HEIGHT_PARAM");
    po = pos_;
    uint32_t bpp = long_param(16, "VIDEO_DEPTH_PARAM");
    if (bpp != 1 && bpp != 2)
        bad(po + 8, strf("VIDEO_DEPTH_PARAM %u is neither 1 nor 2", bpp));
    uint32_t video_w = long_param(17, "VIDEO_WIDTH_PARAM");
    uint32_t video_h = long_param(18, "VIDEO_HEIGHT_PARAM");
    // The image width counts bits and the video width pixels: with 2 bits per pixel, 5000 pixels
    // need an image width of 10000.
    if (img_w != bpp * video_w)
        bad(img_w_off + 8, "IMG_WIDTH_PARAM is not VIDEO_DEPTH_PARAM x VIDEO_WIDTH_PARAM");
    if (img_h != video_h)
        bad(img_h_off + 8, "IMG_HEIGHT_PARAM differs from VIDEO_HEIGHT_PARAM");
    long_param(0xFF00, "DENSITY_PARAM");

    PageBuild build;
    // A colour page may put short records between the long ones. Recognising the coverage record
    // is enough to count as evidence for the colour profile.
    if (colour() && peek_short_cmd(7) == 0x19) {
        evidence_ = true;
        coverage_z();
        const uint8_t* ri = raster_image();
        colour_band_data(build, ri[3], le16(ri + 5), le16(ri + 7));
    } else {
        LongHdr jp = long_header(M_JBIG_PARAM, "JBIG_PARAM_CMD");
        need(36, "JBIG_PARAM_CMD");
        Bih announced = Bih::read(at(pos_) + 16);
        record(jp.off, 36, "JBIG_PARAM_CMD " + announced.text());
        pos_ += 36;
        // Collect the packages: every one but the last carries 65536 bytes.
        std::vector<uint8_t> data;
        // Moved to the payload of the first package below. Offsets derived from it count data
        // bytes only, without the 16-byte headers that stand between packages in the stream.
        size_t data_off = pos_;
        bool short_seen = false;
        int n = 0;
        while (peek_long_type() == M_JBIG_DATA) {
            LongHdr dh = long_header(M_JBIG_DATA, "JBIG_DATA_CMD");
            if (short_seen)
                bad(dh.off, "JBIG_DATA_CMD after a package shorter than 65536 bytes");
            // An empty package is rejected, and the check also keeps the subtraction below from
            // wrapping. Data of 70000 bytes, for instance, travel as one package of 65536 and one
            // of 4464.
            if (dh.len <= 16 || dh.len > 16 + kPackage)
                bad(dh.off, strf("JBIG_DATA_CMD: cmdLen %u (a package holds 1 to 65536 bytes)", dh.len));
            size_t bytes = dh.len - 16;
            record(dh.off, 16, strf("JBIG_DATA_CMD package %d: %zu bytes", ++n, bytes));
            pos_ += 16;
            need(bytes, "JBIG_DATA_CMD package");
            if (n == 1)
                data_off = pos_;
            data.insert(data.end(), at(pos_), at(pos_) + bytes);
            record(pos_, bytes, strf("package data: %zu bytes", bytes));
            pos_ += bytes;
            // A full package may be the last one too, so 65536 bytes of data need no shorter
            // package behind them.
            short_seen = bytes < kPackage;
        }
        if (data.empty())
            bad(pos_, "expected JBIG_DATA_CMD");
        LongHdr eh = long_header(M_JBIG_END, "JBIG_END_CMD");
        record(eh.off, 16, "JBIG_END_CMD");
        pos_ += 16;
        if (!colour()) {
            if (data.size() < 20)
                bad(data_off, "JBIG data shorter than its header");
            // The header is sent twice, once in JBIG_PARAM_CMD and once at the head of the data,
            // and both copies must agree in all 20 bytes. That covers the mode bytes as well, so
            // decode_jbig() need not compare them again.
            for (size_t i = 0; i < 20; ++i)
                if (data[i] != at(jp.off + 16)[i])
                    bad(jp.off + 16 + i, "JBIG_PARAM_CMD differs from the header of the JBIG data");
            evidence_ = true;
            // In a mono job the JBIG width counts bits, so it is divided by the depth to get
            // pixels: 10000 at 2 bits per pixel is a page 5000 wide.
            if (announced.xd % bpp != 0)
                bad(jp.off + 20, "JBIG width is not a whole number of pixels");
            alloc_page(build, announced.xd / bpp, announced.yd, static_cast<int>(bpp), false, jp.off);
            decode_jbig(data_off, data, announced, true, false, build.page, PLANE_K, 0);
        } else {
            // Blank page of the colour filter: planes of bare stripes. Data
            // that begin like a JBIG header (DL 0, D 0, P 1) are a mono page.
            if (data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0)
                bad(data_off, "a JBIG image with its own header in a colour job");
            // Here the announced width is taken as pixels, and colour_stripes() doubles it for two
            // bits per pixel. The 0 at the end means that the number of planes is worked out from
            // the stripe count.
            colour_stripes(build, data_off, data, announced.xd, announced.yd, announced.l0, &announced, 0);
        }
    }
    finish_page(build);
    LongHdr ep = long_header(M_END_PAGE, "END_PAGE_CMD");
    record(ep.off, 16, "END_PAGE_CMD");
    pos_ += 16;
}

// ---- Page data --------------------------------------------------------------

void Parser::coverage_z()
{
    size_t off = pos_;
    const uint8_t* r = short_record(0x19, 7, "GDI_COVERAGE_Z", true);
    // The count is split into groups of 6, 6 and 4 bits, low bits first, 16 in all. Bytes 0x10,
    // 0x0D and 0x0C give 16 + 13 * 64 + 12 * 4096 = 50000. A set bit above its group would spill
    // into the next one, hence the limits.
    for (int i = 3; i < 6; ++i)
        if (r[i] > (i == 5 ? 0x0F : 0x3F))
            bad(off + i, "GDI_COVERAGE_Z: group wider than its bits");
    unsigned v = r[3] | r[4] << 6 | r[5] << 12;
    record(off, 7, strf("GDI_COVERAGE_Z printedPoints=%u", v));
    pos_ += 7;
}

const uint8_t* Parser::raster_image()
{
    size_t off = pos_;
    const uint8_t* r = short_record(0x0C, 18, "GDI_RASTER_IMAGE", true);
    const uint8_t mode = colour() ? 0x25 : 0x20;  // colorDepth | dataPacking | compression
    if (r[4] != mode)
        bad(off + 4, strf("GDI_RASTER_IMAGE: depth, packing and compression 0x%02X, expected 0x%02X", r[4], mode));
    if (!colour() && r[3] != 0)
        bad(off + 3, strf("GDI_RASTER_IMAGE: colorPlane %u in a mono job", r[3]));
    if (colour()) {
        for (int i = 9; i < 17; ++i)
            if (r[i] != 0)
                bad(off + i, "GDI_RASTER_IMAGE of the colour filter: bytes 9 to 16 must be 0");
        if (r[3] != 0 && r[3] != 3)
            bad(off + 3, strf("GDI_RASTER_IMAGE: colorPlane %u is neither 0 nor 3", r[3]));
    }
    // Neither size may be zero: the band loops run on the height, and a zero would end them before
    // a page had been allocated.
    if (le16(r + 5) == 0 || le16(r + 7) == 0)
        bad(off + 5, "GDI_RASTER_IMAGE: empty image");
    record(off, 18,
           strf("GDI_RASTER_IMAGE colorPlane=%u depth_packing_compression=0x%02X wholeRasterImageW=%u "
                "wholeRasterImageH=%u rasterImageW=%u rasterImageH=%u compressedImageBytes=%u",
                r[3], r[4], le16(r + 5), le16(r + 7), le16(r + 9), le16(r + 11), le32(r + 13)));
    // Unlike short_record() this consumes the record, so the cursor is already at the image data
    // while the returned pointer still shows the start of the record.
    pos_ += 18;
    return r;
}

// Platform Z mono: 256-line bands, each a whole JBIG image behind its header.
void Parser::mono_band_data(Page& page, uint32_t lines, uint32_t width)
{
    // Counts the finished lines and is at the same time the position the next band must state. A
    // page of 600 lines arrives as bands of 256, 256 and 88 lines at 0, 256 and 512.
    uint32_t y = 0;
    int band = 0;
    while (y < lines) {
        size_t off = pos_;
        const uint8_t* b = short_record(0x1A, 48, "GDI_BAND_HEADER", false);
        uint32_t w = le32(b + 7), h = le32(b + 11), l0 = le32(b + 15), size = le32(b + 23);
        uint32_t pos_vert = le32(b + 35), plane = le32(b + 39);
        if (b[3] != 0 || b[4] != 0 || b[6] != 0)
            bad(off + 3, "GDI_BAND_HEADER: bytes 3, 4 and 6 must be 0");
        if (b[5] != 1)
            bad(off + 5, strf("GDI_BAND_HEADER: %u bit planes", b[5]));
        if (w != width)
            bad(off + 7, strf("GDI_BAND_HEADER: width %u, the page is %u wide", w, width));
        // The subtraction cannot wrap because the loop runs only while y is below `lines`. A band
        // of height 0 has to be refused, or the loop would not advance.
        if (h == 0 || h > 256 || h > lines - y)
            bad(off + 11, strf("GDI_BAND_HEADER: band height %u", h));
        if (h != 256 && y + h != lines)
            bad(off + 11, "GDI_BAND_HEADER: short band before the last");
        // Each band is coded as a single stripe, so the stripe height has to equal the band
        // height, also in the shorter last band.
        if (l0 != h)
            bad(off + 15, strf("GDI_BAND_HEADER: stripe height %u differs from band height %u", l0, h));
        if (le32(b + 27) != size)
            bad(off + 27, "GDI_BAND_HEADER: compDataSizePadded differs from compDataSize");
        if (le32(b + 31) != 0)
            bad(off + 31, "GDI_BAND_HEADER: posHorz is not 0");
        if (pos_vert != y)
            bad(off + 35, strf("GDI_BAND_HEADER: posVert %u, expected %u", pos_vert, y));
        if (plane != 3)
            bad(off + 39, strf("GDI_BAND_HEADER: plane %u, a mono page is plane 3", plane));
        if (le32(b + 43) != 0)
            bad(off + 43, "GDI_BAND_HEADER: bitSlicePane is not 0");
        record(off, 48,
               strf("GDI_BAND_HEADER band %d: width=%u height=%u L0=%u MX=%u MY=%u order=0x%02X "
                    "options=0x%02X compDataSize=%u posVert=%u plane=%u",
                    band, w, h, l0, b[19], b[20], b[21], b[22], size, pos_vert, plane));
        pos_ += 48;
        if (size > left())
            bad(off + 23, strf("compDataSize %u but only %zu bytes left", size, left()));
        Bih expect;
        expect.xd = w;
        expect.yd = h;
        expect.l0 = l0;
        expect.mx = b[19];
        expect.my = b[20];
        expect.order = b[21];
        expect.options = b[22];
        std::span<const uint8_t> data(at(pos_), size);
        // The image carries its own header, and here its modes are compared as well, because the
        // band header repeats all of them. Rows go into the page from line y on.
        decode_jbig(pos_, data, expect, true, true, page, PLANE_K, y);
        last_unit_sum_ = byte_sum(data);
        have_unit_sum_ = true;
        record(pos_, size, strf("JBIG image: %u bytes", size));
        pos_ += size;
        y += h;
        ++band;
    }
}

// Colour framing: band records of bare stripes, one per coded band and plane;
// the band header stands for the JBIG header the stripes lack.
void Parser::colour_band_data(PageBuild& build, int color_plane, uint32_t width, uint32_t height)
{
    const bool four = color_plane == 3;
    const int planes = four ? 4 : 1;
    uint32_t y = 0;
    bool allocated = false;
    // Index is the plane number in the band header, where 3 is black. The bare-stripe pages use a
    // different sequence, which colour_stripes() keeps in a table of its own.
    static const int kPlaneOf[4] = {PLANE_Y, PLANE_M, PLANE_C, PLANE_K};
    while (y < height) {
        // Each pass of the outer loop takes one band of all planes; `seen` collects a bit per
        // plane, and the height of the first plane binds the others.
        uint32_t group_h = 0;
        unsigned seen = 0;
        for (int i = 0; i < planes; ++i) {
            size_t off = pos_;
            const uint8_t* b = short_record(0x1A, 48, "GDI_BAND_HEADER", false);
            uint32_t w = le32(b + 7), h = le32(b + 11), l0 = le32(b + 15), size = le32(b + 23);
            uint32_t pos_vert = le32(b + 35), plane = le32(b + 39);
            if (b[3] != 0 || b[4] != 0)
                bad(off + 3, "GDI_BAND_HEADER: resolution layers (DL, D) are not supported");
            if (b[6] != 0)
                bad(off + 6, "GDI_BAND_HEADER: byte 6 must be 0");
            if (b[5] != 1)
                bad(off + 5, strf("GDI_BAND_HEADER: %u bit planes", b[5]));
            if ((w & 0xFFFF) != width || w == 0 || w > kMaxBitsWide / 2)
                bad(off + 7, strf("GDI_BAND_HEADER: width %u, the page is %u wide", w, width));
            if (h == 0 || h > 256 || h > height - y)
                bad(off + 11, strf("GDI_BAND_HEADER: band height %u", h));
            if (i > 0 && h != group_h)
                bad(off + 11, "GDI_BAND_HEADER: planes of one band differ in height");
            if (l0 == 0)
                bad(off + 15, "GDI_BAND_HEADER: stripe height 0");
            if (le32(b + 27) != size)
                bad(off + 27, "GDI_BAND_HEADER: compDataSizePadded differs from compDataSize");
            if (le32(b + 31) != 0)
                bad(off + 31, "GDI_BAND_HEADER: posHorz is not 0");
            if (pos_vert != y)
                bad(off + 35, strf("GDI_BAND_HEADER: posVert %u, expected %u", pos_vert, y));
            // The planes of a band may come in any order but none twice. With four headers,
            // numbers up to 3 and no repeat, all four planes must be there. A page with one plane
            // accepts plane 3 alone.
            if (plane > 3 || (!four && plane != 3) || (seen & (1u << plane)))
                bad(off + 39, strf("GDI_BAND_HEADER: plane %u out of place", plane));
            if (le32(b + 43) != 0)
                bad(off + 43, "GDI_BAND_HEADER: bitSlicePane is not 0");
            seen |= 1u << plane;
            group_h = h;
            record(off, 48,
                   strf("GDI_BAND_HEADER width=%u height=%u L0=%u DL=%u D=%u MX=%u MY=%u order=0x%02X "
                        "options=0x%02X compDataSize=%u posVert=%u plane=%u",
                        w, h, l0, b[3], b[4], b[19], b[20], b[21], b[22], size, pos_vert, plane));
            pos_ += 48;
            // The page is allocated once, at its full height, when the first band header has
            // passed its checks; all later bands write into it.
            if (!allocated) {
                alloc_page(build, w, height, 2, four, off);
                allocated = true;
            }
            if (size > left())
                bad(off + 23, strf("compDataSize %u but only %zu bytes left", size, left()));
            Bih bih;
            bih.dl = b[3];
            bih.d = b[4];
            bih.p = b[5];
            // The header width is in pixels, but the image is coded as bi-level data with two bits
            // for each pixel, so the coded width is doubled.
            bih.xd = 2 * w;
            bih.yd = h;
            bih.l0 = l0;
            bih.mx = b[19];
            bih.my = b[20];
            bih.order = b[21];
            bih.options = b[22];
            std::span<const uint8_t> data(at(pos_), size);
            // The stripes have no header of their own, so `bih`, built from the band header, is
            // written in front of them instead of being compared with anything.
            decode_jbig(pos_, data, bih, false, false, build.page, kPlaneOf[plane], y);
            last_unit_sum_ = byte_sum(data);
            have_unit_sum_ = true;
            record(pos_, size, strf("coded stripes: %u bytes", size));
            pos_ += size;
        }
        // All planes of the band share this height, so the position moves once per group of
        // planes, not once per header.
        y += group_h;
    }
}

// Finds the ends of `count` stripes (each closed by FF 02) from `off`.
size_t Parser::scan_stripes(size_t off, size_t limit, size_t count, std::vector<size_t>& ends) const
{
    // FF starts a marker: FF 02 closes a stripe, FF 00 stands for an FF within the data, and any
    // other marker is refused. Both bytes are skipped together, so in 12 FF 00 02 FF 02 the lone
    // 02 is not taken for an end and the stripe ends at offset 6.
    size_t p = off;
    while (ends.size() < count) {
        if (p >= limit)
            bad(p, strf("coded data ends after %zu of %zu stripes", ends.size(), count));
        if (in_[p] != 0xFF) {
            ++p;
            continue;
        }
        if (p + 1 >= limit)
            bad(p, "coded data ends inside a marker");
        uint8_t m = in_[p + 1];
        if (m == 0x02) {
            ends.push_back(p + 2);
        } else if (m != 0x00) {
            bad(p, strf("marker FF %02X in coded data", m));
        }
        p += 2;
    }
    return p;
}

// Blank pages of the colour filter (platforms C and M): each plane coded whole
// in stripes of `l0` lines, the planes (K, C, M, Y or only K) one after the other.
void Parser::colour_stripes(PageBuild& build, size_t off, std::span<const uint8_t> data, uint32_t width_px,
                            uint32_t height, uint32_t l0, const Bih* described, int planes_expected)
{
    if (l0 == 0)
        bad(off, "stripe height 0");
    if (height == 0 || width_px == 0)
        bad(off, "empty image");
    // Rounded up in 64 bits, since a stripe height near the 32-bit limit would make the sum wrap.
    // 600 lines in stripes of 256 give 3.
    uint64_t per_plane = (uint64_t{height} + l0 - 1) / l0;
    // Count the stripes to learn the number of planes where nothing says it.
    std::vector<size_t> ends;
    {
        // Offsets collected here are relative to `data`, unlike the absolute ones of
        // scan_stripes(), because the data may have been gathered from several packages.
        size_t p = 0;
        while (p < data.size()) {
            if (data[p] == 0xFF) {
                if (p + 1 >= data.size())
                    bad(off + p, "coded data ends inside a marker");
                if (data[p + 1] == 0x02)
                    ends.push_back(p + 2);
                else if (data[p + 1] != 0x00)
                    bad(off + p, strf("marker FF %02X in coded data", data[p + 1]));
                p += 2;
            } else {
                ++p;
            }
        }
    }
    // Rejects leftover bytes after the last stripe end, and makes sure that there is at least one
    // stripe before anything is divided into planes.
    if (ends.empty() || ends.back() != data.size())
        bad(off + (ends.empty() ? 0 : ends.back()), "coded data does not end with a stripe end (FF 02)");
    // With 3 stripes per plane, 12 stripe ends make four planes and 3 make one; 6 would be two
    // planes and are refused. A nonzero `planes_expected` narrows this to the number the caller
    // knows from its record.
    uint64_t planes = ends.size() / per_plane;
    if (ends.size() % per_plane != 0 || (planes != 1 && planes != 4) ||
        (planes_expected != 0 && planes != uint64_t(planes_expected)))
        bad(off, strf("%zu stripes do not make whole planes of %llu stripes", ends.size(),
                      static_cast<unsigned long long>(per_plane)));
    // Comes before the planes are described: its size limits also ensure that doubling the width
    // below does not overflow.
    alloc_page(build, width_px, height, 2, planes == 4, off);
    static const int kOrder4[4] = {PLANE_K, PLANE_C, PLANE_M, PLANE_Y};
    size_t start = 0;
    for (uint64_t i = 0; i < planes; ++i) {
        // Index of the last stripe of plane i. With 3 stripes per plane, plane 1 ends with stripe
        // 5, and it begins where plane 0 stopped.
        size_t end = ends[(i + 1) * per_plane - 1];
        Bih bih;
        // A header announced in the job supplies the modes (MX, MY, order and options). Layers,
        // planes and sizes are set from the arguments in either case. Without an announced header,
        // the order and options below are used, with MX and MY left at zero.
        if (described)
            bih = *described;
        bih.dl = 0;
        bih.d = 0;
        bih.p = 1;
        bih.xd = 2 * width_px;
        bih.yd = height;
        bih.l0 = l0;
        if (!described) {
            bih.order = 0x03;
            bih.options = 0x58;
        }
        std::span<const uint8_t> plane_data = data.subspan(start, end - start);
        decode_jbig(off + start, plane_data, bih, false, false, build.page, planes == 4 ? kOrder4[i] : PLANE_K, 0);
        // Overwritten for each plane, so the checksum of a four-plane page is tested against its
        // last one, Y.
        last_unit_sum_ = byte_sum(plane_data);
        have_unit_sum_ = true;
        record(off + start, end - start,
               strf("coded plane %llu: %zu bytes of stripes", static_cast<unsigned long long>(i), end - start));
        start = end;
    }
}

void Parser::alloc_page(PageBuild& build, uint32_t width, uint32_t height, int bpp, bool colour_planes, size_t off)
{
    // The first call fixes the size of the page; later calls change nothing.
    if (build.allocated)
        return;
    if (width == 0 || height == 0)
        bad(off, "empty page");
    if (uint64_t{width} * bpp > kMaxBitsWide || height > kMaxLines)
        bad(off, strf("page of %u x %u pixels is larger than the decoder accepts", width, height));
    // Rows are padded to whole bytes: 5001 pixels of 2 bits are 10002 bits and take 1251 bytes.
    uint64_t stride = (uint64_t{width} * bpp + 7) / 8;
    uint64_t bytes = stride * height * (colour_planes ? 4 : 1);
    // Tested before any memory is taken, and also when only records are checked, so both kinds of
    // pass refuse the same pages.
    if (bytes > opt_.max_page_bytes)
        bad(off, strf("page of %u x %u pixels needs %llu bytes, more than the budget", width, height,
                      static_cast<unsigned long long>(bytes)));
    build.allocated = true;
    Page& p = build.page;
    p.width = width;
    p.height = height;
    p.bpp = bpp;
    p.colour = colour_planes;
    p.stride = stride;
    // The page already counts as allocated and has its measurements, but no pixel memory.
    // decode_jbig() also returns early in this case.
    if (!images_)
        return;
    // A page without colour planes gets only the K plane; the other three vectors stay empty, and
    // Page::pixel() reads those as 0.
    for (int i = 0; i < 4; ++i)
        if (colour_planes || i == PLANE_K)
            p.planes[i].assign(stride * height, 0);
}

void Parser::decode_jbig(size_t off, std::span<const uint8_t> data, const Bih& expect, bool has_header,
                         bool check_modes, Page& page, int plane, uint32_t y0)
{
    std::vector<uint8_t> buf;
    // Number of bytes in `buf` that do not come from the stream. It stays 0 when the data bring
    // their own header.
    size_t hdr = 0;
    if (has_header) {
        if (data.size() < 20)
            bad(off, "JBIG image shorter than its 20-byte header");
        Bih got = Bih::read(data.data());
        if (got.dl != 0 || got.d != 0)
            bad(off, "JBIG header: resolution layers are not supported by the printer");
        if (got.p != 1)
            bad(off + 2, strf("JBIG header: %u bit planes", got.p));
        if (got.xd != expect.xd)
            bad(off + 4, strf("JBIG header: width %u, the record says %u", got.xd, expect.xd));
        if (got.yd != expect.yd)
            bad(off + 8, strf("JBIG header: height %u, the record says %u", got.yd, expect.yd));
        // An expected stripe height of 0 means that the record does not state one, so whatever the
        // image header says is accepted.
        if (expect.l0 != 0 && got.l0 != expect.l0)
            bad(off + 12, strf("JBIG header: stripe height %u, the record says %u", got.l0, expect.l0));
        if (check_modes &&
            (got.mx != expect.mx || got.my != expect.my || got.order != expect.order || got.options != expect.options))
            bad(off + 16, "JBIG header: MX, MY, order or options differ from the band header");
        buf.assign(data.begin(), data.end());
    } else {
        buf.resize(20 + data.size());
        expect.write(buf.data());
        std::copy(data.begin(), data.end(), buf.begin() + 20);
        hdr = 20;
    }
    // Width here is in bits, not pixels. These limits are applied before the decoder is started,
    // so the sizes it is given are bounded.
    if (expect.xd == 0 || expect.yd == 0 || expect.xd > kMaxBitsWide || expect.yd > kMaxLines)
        bad(off, strf("JBIG image of %u x %u is outside what the decoder accepts", expect.xd, expect.yd));
    uint64_t stride = (uint64_t{expect.xd} + 7) / 8;
    if (stride * expect.yd > opt_.max_page_bytes)
        bad(off, "JBIG image larger than the memory budget");
    // Everything up to here is also checked when no images are wanted, so a records-only pass
    // still finds headers that disagree.
    if (!images_)
        return;

    auto dec = std::make_unique<DecState>();
    jbg_dec_maxsize(&dec->s, expect.xd, expect.yd);
    size_t cnt = 0;
    int rc = jbg_dec_in(&dec->s, buf.data(), buf.size(), &cnt);
    // Turns the decoder's byte count into a stream offset by taking off the header added here: 120
    // bytes consumed with 20 of them added point to `off` + 100. A stop inside the added header is
    // reported at `off` itself.
    size_t where = off + (cnt > hdr ? cnt - hdr : 0);
    if (rc == JBG_EAGAIN)
        bad(off + data.size(), "JBIG data ends before the image is complete");
    if (rc != JBG_EOK)
        bad(where, strf("JBIG data: %s", jbg_strerror(rc)));
    // The span has to hold exactly one image, so bytes the decoder did not use are an error even
    // though the image is complete.
    if (cnt != buf.size())
        bad(where, strf("%zu bytes after the end of the JBIG image", buf.size() - cnt));
    if (jbg_dec_getwidth(&dec->s) != expect.xd || jbg_dec_getheight(&dec->s) != expect.yd ||
        jbg_dec_getplanes(&dec->s) != 1)
        bad(off, "JBIG image differs from its description");
    const uint8_t* pixels = jbg_dec_getimage(&dec->s, 0);
    // The size test also guarantees that the copy loop below reads only rows that exist.
    if (!pixels || jbg_dec_getsize(&dec->s) != stride * expect.yd)
        bad(off, "JBIG decoder gave no image");
    std::vector<uint8_t>& dst = page.planes[plane];
    if (dst.empty())
        return;
    // Copies no more than the narrower of both rows, and the loop stops at the page's last line,
    // so a band cannot write outside its plane.
    size_t n = std::min<size_t>(stride, page.stride);
    for (uint32_t y = 0; y < expect.yd && y0 + y < page.height; ++y)
        std::memcpy(dst.data() + size_t{y0 + y} * page.stride, pixels + size_t{y} * stride, n);
}

void Parser::finish_page(PageBuild& build)
{
    if (!build.allocated)
        bad(pos_, "page without image data");
    if (!images_)
        return;
    // With a callback set, pages are moved to it one at a time and do not appear in the result;
    // otherwise they collect there in stream order.
    if (opt_.on_page)
        opt_.on_page(std::move(build.page));
    else
        out_.pages.push_back(std::move(build.page));
}

}  // namespace

unsigned Page::pixel(int plane, uint32_t x, uint32_t y) const
{
    const std::vector<uint8_t>& p = planes[plane];
    // An empty plane and a position outside the page both read as 0, so callers cannot tell them
    // from a blank pixel.
    if (p.empty() || x >= width || y >= height)
        return 0;
    size_t bit = size_t{x} * bpp;
    uint8_t byte = p[size_t{y} * stride + bit / 8];
    // Pixels are packed from the high bits down. With 2 bits per pixel, x = 5 starts at bit 10,
    // which is bit 2 of byte 1, so the shift is 8 - 2 - 2 = 4 and the mask keeps two bits.
    unsigned shift = 8 - bpp - bit % 8;
    return (byte >> shift) & ((1u << bpp) - 1);
}

const char* platform_name(Platform platform)
{
    switch (platform) {
    case Platform::C:
        return "C";
    case Platform::Z:
        return "Z";
    case Platform::M:
        return "M";
    default:
        return "unknown";
    }
}

// With a profile given, the stream is parsed once. Otherwise one or two passes over the records
// choose the profile, and a last pass with that profile decodes the images. The callback therefore
// sees each page once, since passes without images hand nothing over. The outcome of the last pass
// is returned, so a stream whose records are sound can still fail on its JBIG data.
Result decode(std::span<const uint8_t> stream, const Options& options)
{
    struct Attempt {
        Result r;
        bool evidence;
    };
    auto attempt = [&](Profile profile, bool images) {
        Attempt a;
        Result& r = a.r;
        r.profile = profile;
        Parser parser(stream, profile, options, images, r);
        // Only Bad is turned into an error result; other exceptions, such as a failed allocation
        // or one thrown by the callback, pass through to the caller. Records and pages gathered
        // before the fault stay in the result.
        try {
            parser.run();
            r.ok = true;
        } catch (const Bad& b) {
            r.ok = false;
            r.error_offset = b.offset;
            r.error = b.reason;
        }
        a.evidence = parser.evidence();
        // Data collected across packages are listed after their headers.
        std::stable_sort(r.records.begin(), r.records.end(),
                         [](const Record& x, const Record& y) { return x.offset < y.offset; });
        return a;
    };
    if (options.profile)
        return attempt(*options.profile, true).r;
    // Nothing in the stream names its profile: read the records both ways
    // first. A damaged stream is judged by the profile its intact records
    // point to, else as mono unless both readings saw such records and the
    // colour one got further.
    Profile profile = Profile::Mono;
    // Mono is tried first and wins if it succeeds, so a stream that both profiles would accept is
    // read as mono.
    Attempt mono = attempt(Profile::Mono, false);
    if (!mono.r.ok) {
        Attempt colour = attempt(Profile::Colour, false);
        // Colour is taken if its reading succeeds, if it alone found evidence, or if both found
        // evidence and it got further: with mono stopping at offset 40 and colour at 900, colour
        // is chosen. Equal offsets leave the choice at mono.
        if (colour.r.ok || (colour.evidence && !mono.evidence) ||
            (colour.evidence && mono.evidence && colour.r.error_offset > mono.r.error_offset))
            profile = Profile::Colour;
    }
    return attempt(profile, true).r;
}

}  // namespace gdi_decode
