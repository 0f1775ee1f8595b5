/*
 * Does the shared work of a PostScript print filter: writing the job to the printer, reading
 * settings from the job and the PPD, and finding or patching page sizes in the document text.
 * Output goes through PsWrite, whose first error sticks until PsResetOutput. The page size
 * functions combine the job's options, the PPD and the document's lines, which ForEachLine feeds
 * to small callbacks. The model flags, iscollate and copies are globals that steer paper names,
 * line patching and the empty-page decision, so they must be set before those calls.
 */
#include "common.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ps_spawn.h"

// Atomic because it may change while WaitForRoom is polling it; a non-zero value starts the cancel
// wait.
std::atomic<int> job_canceled{0};
bool isElm, isFennel;
bool isCedar, isBirch, isDamson;
int width, height;
bool iscollate;
int copies;
bool isA5Page;
bool flagpinprint;
bool addemptypage;
bool IsBorderlessPrint;
bool isBirchcollate;
// GetmediasizePJL uses this array's size as the limit for its output buffer, whichever buffer it
// is given.
char pageSizePJL[120];

const PS_MODEL_TABLES *g_psTables = &ps_model_tables;

// ---- job output ----

PS_WRITE_SETTINGS psWriteSettings;

namespace {

// Holds the first errno that stopped the output; while it is non-zero PsWrite refuses further
// data, so nothing follows a gap.
int g_outputError = 0;
int g_nonBlockingFd = -1;
bool g_cancelSeen = false;
std::chrono::steady_clock::time_point g_cancelDeadline;

// A blocking write to a printer that stopped reading would keep the job past
// its cancellation; files never block.
void MakeNonBlocking(int fd)
{
    if (fd == g_nonBlockingFd)
        return;
    // Remembered before the type check, so a regular file is also examined once and not on each
    // PsWrite.
    g_nonBlockingFd = fd;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits until `fd` takes data again; false once the job was cancelled and
// the printer still took nothing within the cancel wait.
bool WaitForRoom(int fd)
{
    using namespace std::chrono;
    // Sleeping in short slices lets a cancellation be noticed within about 50 ms even if the
    // printer never takes data again.
    constexpr int kSliceMs = 50;
    for (;;) {
        int slice = kSliceMs;
        if (job_canceled) {
            auto now = steady_clock::now();
            // The deadline is set once and shared by later writes until PsResetOutput, so a
            // printer that takes a few bytes now and then cannot extend the wait.
            if (!g_cancelSeen) {
                g_cancelSeen = true;
                g_cancelDeadline = now + milliseconds(psWriteSettings.cancelWaitMs);
            }
            if (now >= g_cancelDeadline)
                return false;
            auto left = duration_cast<milliseconds>(g_cancelDeadline - now).count();
            // duration_cast rounds down, so the 1 added keeps the last fraction of a millisecond
            // from becoming a zero timeout and a busy loop. With 120 ms to go, the slices are
            // about 50, 50 and 21 ms.
            slice = static_cast<int>(std::min<long long>(left + 1, kSliceMs));
        }
        pollfd room = {fd, POLLOUT, 0};
        // An error or hang-up also ends the wait: the next write reports it.
        if (poll(&room, 1, slice) > 0)
            return true;
    }
}

}  // namespace

// Returns true once all `len` bytes have been taken by the descriptor. After a failure each later
// call returns false at once, and PsOutputError tells why.
bool PsWrite(const void *data, std::size_t len)
{
    if (g_outputError)
        return false;
    if (len == 0)
        return true;
    // The write below bypasses stdio, so text still buffered in the stream has to go out first to
    // keep the order of the job.
    if (fflush(psWriteSettings.out) != 0) {
        g_outputError = errno ? errno : EIO;
        return false;
    }
    int fd = fileno(psWriteSettings.out);
    MakeNonBlocking(fd);
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        // A pipe may take part of the data: of 1000 bytes with 600 taken, the loop goes on with
        // the remaining 400.
        ssize_t n = write(fd, p, len);
        if (n > 0) {
            p += n;
            len -= static_cast<std::size_t>(n);
            continue;
        }
        // A write of nothing sets no errno, so EIO stands in to avoid storing 0, which would mean
        // no error.
        int err = n < 0 ? errno : EIO;
        if (err == EINTR)
            continue;
        if (err != EAGAIN && err != EWOULDBLOCK) {
            g_outputError = err;
            return false;
        }
        if (!WaitForRoom(fd)) {
            g_outputError = ECANCELED;
            return false;
        }
    }
    return true;
}

int PsOutputError()
{
    return g_outputError;
}

// Needed before a new output: it forgets the error, the descriptor already examined and the
// running cancel deadline.
void PsResetOutput()
{
    g_outputError = 0;
    g_nonBlockingFd = -1;
    g_cancelSeen = false;
}

// Accepts whole decimal numbers from 0 to `max`. "50ms", "-1" and values too large for a long give
// `fallback`, which is not itself checked against `max`.
long PsEnvNumber(const char *name, long fallback, long max)
{
    const char *text = getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || *end || v < 0 || v > max) {
        fprintf(stderr, "DEBUG: %s=\"%s\" is not a valid setting, %ld used.\n", name, text, fallback);
        return fallback;
    }
    return v;
}

// Returns the number of bytes stored, newline included, and 0 at the end of the file. A longer
// line comes back in pieces of cap - 1 bytes, so `cap` must be at least 2. Callers should use the
// count rather than strlen, since the data may contain zero bytes. The unlocked read requires that
// no other thread uses `fp` meanwhile.
std::size_t ReadPsLine(FILE *fp, char *line, std::size_t cap)
{
    std::size_t n = 0;
    int c;
    while (n < cap - 1 && (c = getc_unlocked(fp)) != EOF) {
        line[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return n;
}

// The limit is the PPD's cupsMaxCopies if it lies from 1 to 9999, else 999. A missing argument
// counts as 1, and so do zero, negative or unreadable ones.
int CappedCopies(const char *arg)
{
    long asked = arg ? strtol(arg, nullptr, 10) : 1;
    int limit = 999;
    PpdFile ppd;
    ppd_attr_t *attr = ppd.ppd ? ppdFindAttr(ppd.ppd, "cupsMaxCopies", nullptr) : nullptr;
    if (attr && attr->value && atoi(attr->value) > 0 && atoi(attr->value) <= 9999)
        limit = atoi(attr->value);
    if (asked > limit) {
        fprintf(stderr, "INFO: %ld copies asked for, %d printed: the most this printer takes.\n", asked, limit);
        return limit;
    }
    return asked < 1 ? 1 : static_cast<int>(asked);
}

// ---- text helpers ----

const char *FindNoCase(const char *text, const char *pattern)
{
    if (!text || !pattern)
        return nullptr;
    return strcasestr(text, pattern);
}

bool ContainsNoCase(const char *text, const char *pattern)
{
    return FindNoCase(text, pattern) != nullptr;
}

// Works in place without changing the length. A control character could end the PJL line and a
// double quote the quoted string, so both are replaced. Bytes from 0x80 up are kept for multi-byte
// text, which is why the pointer is unsigned: as signed values they would test as below 0x20.
void PJLSafeText(char *text)
{
    if (!text)
        return;
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f)
            *p = ' ';
        else if (*p == '"')
            *p = '\'';
    }
}

// Copies the last `n` characters of `text`, counted as characters of the current locale and not as
// bytes, so the cut does not split one.
void Getsubtext(char *out, std::size_t outsize, int n, const char *text)
{
    if (!out || outsize == 0)
        return;
    out[0] = '\0';
    if (!text || n <= 0)
        return;

    wchar_t wide[2048];
    std::size_t count = mbstowcs(wide, text, 2047);
    if (count != static_cast<std::size_t>(-1)) {
        // mbstowcs writes no terminator when it fills its limit, so one is set by hand.
        wide[count < 2047 ? count : 2047] = L'\0';
        std::size_t len = wcslen(wide);
        // With 10 characters and n = 4 the tail starts at index 6; a text of n characters or fewer
        // is taken whole.
        const wchar_t *tail = wide + (len > static_cast<std::size_t>(n) ? len - n : 0);
        // Stops before a character that would not fit in outsize - 1 bytes, and like mbstowcs may
        // leave out the terminator.
        std::size_t made = wcstombs(out, tail, outsize - 1);
        if (made == static_cast<std::size_t>(-1))
            out[0] = '\0';
        else
            out[made < outsize - 1 ? made : outsize - 1] = '\0';
    }
    if (strlen(out) < 2) {
        // Conversion failed (or the text is tiny): fall back to raw bytes.
        std::size_t len = strlen(text);
        std::size_t keep = len > 48 ? 48 : len;
        if (keep > outsize - 1)
            keep = outsize - 1;
        memcpy(out, text + len - keep, keep);
        out[keep] = '\0';
    }
}

// Makes a copy fit for logging: "PinNum=1234 Duplex" becomes "PinNum=**** Duplex". The search
// ignores case and repeats, so later occurrences are masked too; `options` itself is unchanged.
void MaskPinOptions(const char *options, char *out, std::size_t outsize)
{
    if (!out || outsize == 0)
        return;
    snprintf(out, outsize, "%s", options ? options : "");
    for (char *p = out; (p = const_cast<char *>(FindNoCase(p, "PinNum"))) != nullptr;) {
        p += 6;
        // Skips the rest of a longer name that begins with PinNum, up to its '='. A name without a
        // value has nothing to mask.
        while (*p && *p != '=' && *p != ' ')
            ++p;
        if (*p != '=')
            continue;
        for (++p; *p && *p != ' '; ++p)
            *p = '*';
    }
}

namespace {

// A parsed option string; frees itself.
struct Options {
    int num = 0;
    cups_option_t *opts = nullptr;
    explicit Options(const char *text)
    {
        if (text)
            num = cupsParseOptions(text, 0, &opts);
    }
    ~Options() { cupsFreeOptions(num, opts); }
    // A copy would free the same option array twice.
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    const char *get(const char *name) const { return cupsGetOption(name, num, opts); }
};

// Reads `fileName` line by line, each line cut to `maxLen` characters, until
// `fn` returns true.  Returns false when the file cannot be opened.
template <typename Fn> bool ForEachLine(const char *fileName, std::size_t maxLen, Fn fn)
{
    FILE *fp = fileName && *fileName ? fopen(fileName, "rb") : nullptr;
    if (!fp)
        return false;
    char *line = nullptr;
    std::size_t cap = 0;
    ssize_t len;
    while ((len = getline(&line, &cap, fp)) >= 0) {
        // getline has already consumed the full line, so the part cut off is dropped and does not
        // turn up as the next line.
        if (static_cast<std::size_t>(len) > maxLen)
            line[maxLen] = '\0';
        // The buffer is reused for the next line, so `fn` may change the text but must not keep a
        // pointer to it.
        if (fn(line))
            break;
    }
    free(line);
    fclose(fp);
    return true;
}

// Up to `count` numbers from `p` on: each starts at the next digit and runs up
// to the next blank or ']' (at most 9 characters).  Missing ones stay "".
void TakeNumbers(const char *p, int count, char (*out)[10])
{
    // From "0 0 595.28 842]" a count of 4 gives "0", "0", "595.28" and "842".
    for (int i = 0; i < count; ++i) {
        out[i][0] = '\0';
        while (*p && !(*p >= '0' && *p <= '9'))
            ++p;
        // Goes on instead of stopping, so the remaining entries are emptied too and atof reads
        // them as 0.
        if (!*p)
            continue;
        int k = 0;
        while (*p && *p != ' ' && *p != ']') {
            if (k < 9)
                out[i][k++] = *p;
            // Advances even when the entry is full, so the tail of a long number is not taken for
            // the next one.
            ++p;
        }
        out[i][k] = '\0';
    }
}

bool Within(float v, float lo, float hi)
{
    return v >= lo && v <= hi;
}

}  // namespace

// Gives the PPD's default choice, not the job's. `out` is left untouched when there is no PPD or
// no such option, so the caller has to initialise it.
void GetSelectOption(const char *keyword, char *out, std::size_t outsize)
{
    if (!keyword || !out || outsize == 0)
        return;
    PpdFile f;
    if (!f.ppd)
        return;
    ppd_option_t *opt = ppdFindOption(f.ppd, keyword);
    if (!opt)
        return;
    // The PIN is a secret: its digits never reach the log.
    bool secret = strncasecmp(keyword, "PinNum", 6) == 0;
    fprintf(stderr, "-->opt_str:%s, opt->defchoices :%s.\n", keyword, secret ? "*" : opt->defchoice);
    snprintf(out, outsize, "%s", opt->defchoice);
}

bool is_pdf_content_type()
{
    const char *content = getenv("CONTENT_TYPE");
    fprintf(stderr, "CONTENT_TYPE = %s\n", content ? content : "(null)");
    // The answer rests on FINAL_CONTENT_TYPE alone; CONTENT_TYPE is just logged. If the variable
    // is unset the result is false.
    return ContainsNoCase(getenv("FINAL_CONTENT_TYPE"), "pdf");
}

void ReportTempFileError(int err)
{
    const char *dir = getenv("TMPDIR");
    fprintf(stderr, "ERROR: Unable to create a temporary file in \"%s\": %s\n", dir && *dir ? dir : "/tmp",
            strerror(err));
}

// ---- external programs ----

bool getqpdfversion()
{
    const char *args[] = {"qpdf", "--version", nullptr};
    std::string out;
    if (!RunCapture(args, out)) {
        fprintf(stderr, "Unable to get the version of qpdf!");
        return false;
    }
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        if (!ContainsNoCase(line.c_str(), "qpdf version"))
            continue;
        char w1[64], w2[64], w3[64];
        // The third word is the version: for "qpdf version 10.6.3" atof reads 10.6, which passes.
        if (sscanf(line.c_str(), "%63s %63s %63s", w1, w2, w3) == 3 && atof(w3) >= 8.0)
            return true;
    }
    return false;
}

// Uses the system's qpdf from version 8.0 on and the installed fallback program otherwise. Returns
// -1 if the program cannot be run, and 0 if its output does not start with a number. Each call
// starts external programs, so it is costly.
int GetPdfPageCount(const char *fileName)
{
    const char *prog = getqpdfversion() ? "qpdf" : "/opt/marvek/bin/wqqpdf";
    const char *args[] = {prog, "--show-npages", fileName, nullptr};
    std::string out;
    if (!RunCapture(args, out))
        return -1;
    return atoi(out.c_str());
}

// ---- page size handling ----

int checkmediasize(char *argv[], const char *fileName, int *pwidth, int *pheight)
{
    if (!argv || !argv[5] || !pwidth || !pheight)
        return 0;
    Options o(argv[5]);
    const char *size = o.get("PageSize");
    if (!size)
        return 0;
    PpdFile f;
    if (!f.ppd)
        return 0;
    ppd_size_t *ps = ppdPageSize(f.ppd, size);
    // A size the PPD does not know leaves both outputs as the caller set them, although the result
    // is still 1. Known sizes lose their fraction: 595.28 points become 595.
    if (ps) {
        *pwidth = static_cast<int>(ps->width);
        *pheight = static_cast<int>(ps->length);
        fprintf(stderr, "pagesize:%s width:%d,heigh:%d\n", size, *pwidth, *pheight);
    }
    return 1;
}

// Answers true at once unless the job asks for a custom size. For PDF it is enough that the page
// box has a width and height; other documents are measured against the size limits.
bool isSupportCustomPageSize(const char *options, const char *fileName)
{
    float minW = PS_DEFAULT_MIN_WIDTH, maxW = PS_DEFAULT_MAX_WIDTH;
    float minH = PS_DEFAULT_MIN_HEIGHT, maxH = PS_DEFAULT_MAX_HEIGHT;
    {
        PpdFile f;
        if (!f.ppd)
            return false;
        ppd_size_t lo, hi;
        // Fails for a PPD without custom sizes, and the built-in limits then stay in force.
        if (ppdPageSizeLimits(f.ppd, &lo, &hi)) {
            minW = lo.width;
            maxW = hi.width;
            minH = lo.length;
            maxH = hi.length;
        }
    }

    Options o(options);
    bool custom = false;
    if (const char *size = o.get("PageSize")) {
        fprintf(stderr, "PageSize:%s\n", size);
        custom = ContainsNoCase(size, "Custom");
    } else if (const char *media = o.get("media")) {
        fprintf(stderr, "isSupportCustomPageSize media=%s\n", media);
        custom = ContainsNoCase(media, "Custom");
    }
    if (!custom)
        return true;

    if (is_pdf_content_type()) {
        // Getmediasize writes nothing when it finds no box, so the zeros lead to a false result
        // below.
        float llx = 0, lly = 0, urx = 0, ury = 0;
        Getmediasize(fileName, &llx, &lly, &urx, &ury);
        float w = urx - llx, h = ury - lly;
        return std::fabs(w) > 0.00001f && std::fabs(h) > 0.00001f;
    }

    // A document with neither of the two size lines is accepted.
    bool ok = true;
    ForEachLine(fileName, 511, [&](char *line) {
        // Returning false asks ForEachLine for the next line; the first match ends the search
        // whether or not its numbers can be read.
        if (!FindNoCase(line, "<</Type/Page/MediaBox"))
            return false;
        const char *open = strchr(line, '[');
        if (open && strchr(line, ']')) {
            char num[4][10];
            TakeNumbers(open + 1, 4, num);
            fprintf(stderr, "left:%s,top:%s,right:%s,bottom:%s\n", num[0], num[1], num[2], num[3]);
            float w = static_cast<float>(atof(num[2]) - atof(num[0]));
            float h = static_cast<float>(atof(num[3]) - atof(num[1]));
            if (!Within(w, minW, maxW) || !Within(h, minH, maxH))
                ok = false;
        }
        return true;
    });
    if (!ok)
        return false;

    ForEachLine(fileName, 511, [&](char *line) {
        // The leading blank picks the call, as in "595 842 pdfSetupPaper", and not the definition,
        // where a slash precedes the name.
        if (!FindNoCase(line, " pdfSetupPaper"))
            return false;
        char num[2][10];
        TakeNumbers(line, 2, num);
        fprintf(stderr, "pdfsetuppaper:width;%s,height:%s\n", num[0], num[1]);
        ok = Within(static_cast<float>(atof(num[0])), minW, maxW) &&
             Within(static_cast<float>(atof(num[1])), minH, maxH);
        return true;
    });
    return ok;
}

// A result of 1 means the file could be opened, not that a box was found; without one the four
// outputs keep their values, so callers set them to 0 first. The first box in the file decides.
int Getmediasize(const char *fileName, float *llx, float *lly, float *urx, float *ury)
{
    if (!is_pdf_content_type())
        return 0;
    bool opened = ForEachLine(fileName, 2047, [&](char *line) {
        const char *box = FindNoCase(line, "MediaBox [");
        if (!box)
            return false;
        // On a page turned by 270 degrees x and y change places: the box 0 0 595 842 yields a
        // right edge of 842 and a top of 595.
        bool rotated = FindNoCase(line, ">> /Rotate 270") != nullptr;
        char num[4][10];
        TakeNumbers(box + strlen("MediaBox ["), 4, num);
        fprintf(stderr, "left:%s,top:%s,right:%s,bottom:%s\n", num[0], num[1], num[2], num[3]);
        float v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = static_cast<float>(atof(num[i]));
        if (!rotated) {
            *llx = v[0], *lly = v[1], *urx = v[2], *ury = v[3];
        } else {
            *llx = v[1], *lly = v[0], *urx = v[3], *ury = v[2];
        }
        return true;
    });
    return opened ? 1 : 0;
}

namespace {

// Integer at the next digit of `p`; `p` moves past that number's token.
bool NextInteger(const char *&p, long &value)
{
    while (*p && !(*p >= '0' && *p <= '9'))
        ++p;
    if (!*p)
        return false;
    value = strtol(p, nullptr, 10);
    // strtol stops at a decimal point, so the rest of the token is skipped here; otherwise the 28
    // of "595.28" would be read as the next number.
    while (*p && *p != ' ' && *p != ']')
        ++p;
    return true;
}

// Sizes are in points, with 2 of tolerance: width 418 to 422 and height 593 to 597. A landscape
// 595 by 420 page does not match.
bool IsA5Dimensions(long w, long h)
{
    return labs(w - 420) <= 2 && labs(h - 595) <= 2;
}

}  // namespace

// True for an A5 page fed by its long edge. The size comes from the PageSize option or else from
// the document; the feed edge comes from the job or else from the PPD's default. If neither names
// a feed edge, the size alone decides.
bool isA5PageSize(const char *options, const char *fileName)
{
    Options o(options);
    bool candidate = false;
    if (const char *size = o.get("PageSize")) {
        candidate = ContainsNoCase(size, "A5");
    } else {
        bool opened = ForEachLine(fileName, 1023, [&](char *line) {
            static const char box[] = "<</Type/Page/MediaBox [0 0";
            if (const char *p = FindNoCase(line, box)) {
                p += strlen(box);
                long w = 0, h = 0;
                if (NextInteger(p, w) && NextInteger(p, h))
                    candidate = IsA5Dimensions(w, h);
                return true;
            }
            const char *paper = FindNoCase(line, "pdfSetupPaper");
            // A slash in front marks the definition of the procedure, which has no numbers before
            // it, so the search goes on to the call.
            if (!paper || paper == line || paper[-1] == '/')
                return false;
            // Walk back over "<width> <height> " in front of the name.
            long nums[2] = {-1, -1};
            const char *p = paper;
            // Reads right to left, so the height comes first: "420 595 pdfSetupPaper" gives
            // nums[0] = 595 and nums[1] = 420, and the call below swaps them back.
            for (int i = 0; i < 2; ++i) {
                while (p > line && p[-1] == ' ')
                    --p;
                const char *end = p;
                while (p > line && p[-1] != ' ')
                    --p;
                if (p == end || !(*p >= '0' && *p <= '9'))
                    break;
                nums[i] = strtol(p, nullptr, 10);
            }
            if (nums[0] >= 0 && nums[1] >= 0)
                candidate = IsA5Dimensions(nums[1], nums[0]);
            return true;
        });
        if (!opened) {
            fprintf(stderr, "%s open file %s failed!,code:%d\n", "isA5PageSize", fileName ? fileName : "", errno);
            return false;
        }
    }
    if (!candidate)
        return false;

    auto longEdge = [](const char *edge) {
        bool yes = ContainsNoCase(edge, "LongEdge");
        fprintf(stderr, yes ? "LongEdge =true\n" : "LongEdge =false\n");
        return yes;
    };
    if (const char *edge = o.get("FeedEdge")) {
        fprintf(stderr, "FeedEdge=%s\n", edge);
        return longEdge(edge);
    }
    PpdFile f;
    if (!f.ppd)
        return candidate;
    ppd_option_t *opt = ppdFindOption(f.ppd, "FeedEdge");
    if (!opt)
        return candidate;
    return longEdge(opt->defchoice);
}

// Returns 1 when the line was changed or emptied and 0 when it should pass as it is. `line` must
// be a buffer of at least PS_PATCH_LINE bytes, with a spare byte behind the text for the inserted
// slash. `state` carries the copy-count block from one line to the next, so the same variable must
// be passed for the whole document, starting at 0.
int FixPrnPageSize(char *line, int pwidth, int pheight, unsigned char *state)
{
    if (!line || !state)
        return 0;
    if (FindNoCase(line, "<</Type/Page/MediaBox [0 0")) {
        // Zero means that no paper size was found, and the document keeps its own.
        if (pwidth == 0 || pheight == 0)
            return 0;
        memset(line, 0, PS_PATCH_LINE);
        snprintf(line, PS_PATCH_LINE, "<</Type/Page/MediaBox [0 0 %d %d]\n", pwidth, pheight);
        fprintf(stderr, "%s\n", line);
        return 1;
    }
    // The definition must stay intact, so it is ruled out before the test for the call, which
    // would match it too.
    if (strstr(line, "/pdfSetupPaper"))
        return 0;
    if (strstr(line, "pdfSetupPaper")) {
        if (pwidth == 0 || pheight == 0)
            return 0;
        memset(line, 0, PS_PATCH_LINE);
        snprintf(line, PS_PATCH_LINE, "%d %d pdfSetupPaper\n", pwidth, pheight);
        fprintf(stderr, "%s\n", line);
        return 1;
    }
    if (iscollate) {
        // The filter makes the copies itself; the document's own copy count goes.
        if (strstr(line, "%RBIBeginNonPPDFeature: *NumCopies")) {
            *state = 1;
            line[0] = '\0';
            return 1;
        }
        if (strstr(line, "%RBIEndNonPPDFeature")) {
            *state = 0;
            line[0] = '\0';
            return 1;
        }
        // Everything between the begin and end marks is emptied, both marks included.
        if (*state == 1) {
            line[0] = '\0';
            return 1;
        }
    }
    // Turns "<<DeferredMediaSelection" into "<</DeferredMediaSelection", since a PostScript
    // dictionary key needs the slash. A line that already has it does not match, so it is not
    // doubled.
    char *dms = const_cast<char *>(FindNoCase(line, "<<DeferredMediaSelection"));
    if (dms && FindNoCase(line, ">>setpagedevice")) {
        std::size_t len = strlen(line);
        char *at = dms + 2;
        // The count includes the terminator, so the string stays closed after moving one place to
        // the right.
        memmove(at + 1, at, len - static_cast<std::size_t>(at - line) + 1);
        *at = '/';
        fprintf(stderr, "Modified <</DeferredMediaSelection\n");
        return 1;
    }
    return 0;
}

namespace {

// Returns a constant or `name` itself, so the result must not outlive the argument.
const char *PaperNamePJL(const char *name)
{
    struct Row {
        // A null entry means that the model has no name of its own and takes `other`. For "16K"
        // Birch gives ROC16K, Damson K16S and Cedar the plain 16K.
        const char *name, *other, *birch, *cedar, *damson;
    };
    static const Row rows[] = {
        {"B4", "JISB4", nullptr, nullptr, nullptr},
        {"ISOB5", "B5", nullptr, nullptr, nullptr},
        {"ISOB6", "B6", nullptr, nullptr, nullptr},
        {"11*17", "11X17", "LEDGER", nullptr, nullptr},
        {"Com10Envelope", "COM10", nullptr, nullptr, nullptr},
        {"EnvMonarch", "MONARCH", nullptr, nullptr, nullptr},
        {"EnvC6", "C6", nullptr, nullptr, nullptr},
        {"EnvC5", "C5", nullptr, nullptr, nullptr},
        {"EnvDL", "DL", nullptr, nullptr, nullptr},
        {"Yougata2", "Yougata2", nullptr, nullptr, "JYOU2"},
        {"Younaga3", "Younaga3", nullptr, nullptr, "JYOU3"},
        {"Yougata4", "Yougata4", nullptr, nullptr, "JYOU4"},
        {"Nagagata3", "Nagagata3", nullptr, nullptr, "JCHOU3"},
        {"8K", "8K", "ROC8K", nullptr, nullptr},
        {"Big32K", "Big32K", nullptr, nullptr, "K32"},
        {"32K", "32K", nullptr, nullptr, "K32S"},
        {"16K", "16K", "ROC16K", nullptr, "K16S"},
        {"Big16K", "Big16K", nullptr, nullptr, "K16"},
    };
    for (const Row &r : rows) {
        if (strcasecmp(name, r.name) != 0)
            continue;
        if (isBirch && r.birch)
            return r.birch;
        if (isCedar && r.cedar)
            return r.cedar;
        if (isDamson && r.damson)
            return r.damson;
        return r.other;
    }
    if (ContainsNoCase(name, "Postcard")) {
        bool doubleRotated = strcasecmp(name, "DoublePostcardRotated") == 0;
        if (isBirch)
            return "Postcard";
        if (isCedar)
            return doubleRotated ? "Postcard" : "JPOST";
        if (isDamson)
            return doubleRotated ? "JPOSTD" : "JPOST";
        return "Postcard";
    }
    if (ContainsNoCase(name, "Custom"))
        return "CUSTOM";
    return name;
}

}  // namespace

// Writes the PAPER command and, for custom sizes on Birch and Damson, the width and height in
// millimetres. `out` must have room for as many bytes as pageSizePJL.
int GetmediasizePJL(char *argv[], const char *fileName, char *out)
{
    if (!argv || !argv[5] || !out)
        return 0;
    Options o(argv[5]);
    char name[64] = "";
    if (const char *size = o.get("PageSize")) {
        snprintf(name, sizeof name, "%s", size);
    } else if (const char *media = o.get("media")) {
        snprintf(name, sizeof name, "%s", media);
        // Cuts off whatever a media value carries in parentheses, leaving the bare name.
        if (char *paren = strchr(name, '('))
            *paren = '\0';
    }
    char value[64];
    snprintf(value, sizeof value, "%s", PaperNamePJL(name));
    // A name missing from the table comes straight from the job's options, so it is cleaned before
    // it enters a PJL command.
    PJLSafeText(value);
    snprintf(out, sizeof pageSizePJL, "@PJL SET PAPER=%s\n", value);
    if (ContainsNoCase(name, "Custom")) {
        float w = 210, h = 297;
        GetCustomSize(argv[5], fileName, &w, &h);
        if (isBirch || isDamson) {
            std::size_t used = strlen(out);
            snprintf(out + used, sizeof pageSizePJL - used, "@PJL SET CUSTOMWIDTH=%0.2f\n@PJL SET CUSTOMHEIGHT=%0.2f\n",
                     w, h);
        }
    }
    return 1;
}

namespace {

// "<w>x<h>" behind the '.' at `dot`: width up to the first 'x', height up to
// the next blank, less `dropTail` unit characters.
void TakeCustomDimensions(const char *dot, int dropTail, float *w, float *h)
{
    // For ".100x150mm" with dropTail 2 the width is 100 and the height 150. Without an 'x' both
    // outputs are left alone.
    const char *x = strchr(dot, 'x');
    if (!x)
        return;
    std::string ws(dot + 1, x);
    const char *end = strchr(x + 1, ' ');
    std::string hs = end ? std::string(x + 1, end) : std::string(x + 1);
    if (hs.size() >= static_cast<std::size_t>(dropTail))
        hs.resize(hs.size() - dropTail);
    *w = static_cast<float>(atof(ws.c_str()));
    *h = static_cast<float>(atof(hs.c_str()));
}

}  // namespace

// The media option is tried first, then PageSize, then the page box in the file. The first is
// taken as millimetres with a two-letter unit at its end; the others are in points and converted,
// so PageSize=Custom.72x144 gives 25.4 by 50.8 mm.
int GetCustomSize(const char *options, const char *fileName, float *widthMM, float *heightMM)
{
    if (!widthMM || !heightMM)
        return 0;
    if (ContainsNoCase(options, "Media=")) {
        if (const char *p = FindNoCase(options, "media=Custom.")) {
            TakeCustomDimensions(p + strlen("media=Custom"), 2, widthMM, heightMM);
            return 1;
        }
    }
    if (ContainsNoCase(options, "PageSize")) {
        if (const char *p = FindNoCase(options, "PageSize=Custom.")) {
            float w = 0, h = 0;
            TakeCustomDimensions(p + strlen("PageSize=Custom"), 0, &w, &h);
            *widthMM = w / 72 * 25.4f;
            *heightMM = h / 72 * 25.4f;
            return 1;
        }
    }
    float llx = 0, lly = 0, urx = 0, ury = 0;
    Getmediasize(fileName, &llx, &lly, &urx, &ury);
    *widthMM = (urx - llx) / 72 * 25.4f;
    *heightMM = (ury - lly) / 72 * 25.4f;
    return 1;
}

// Tells whether collated two-sided copies need a blank back page. With 3 pages and 2 copies, the
// second copy would otherwise begin on the back of page 3. An even page count fills its sheets by
// itself, and a single page is left out.
bool Isneedaddemptypage(const char *fileName, char *argv[])
{
    if (!argv || !is_pdf_content_type() || !iscollate || copies < 2)
        return false;
    const char *options = argv[5] ? argv[5] : "";
    bool none = strstr(options, "Duplex=None") != nullptr;
    bool noDuplex = strstr(options, "noDuplex") != nullptr;
    bool longEdge = strstr(options, "DuplexNoTumble") != nullptr;
    bool shortEdge = strstr(options, "DuplexTumble") != nullptr;
    bool duplex;
    if (!none && !noDuplex && (longEdge || shortEdge)) {
        duplex = true;
    } else if (!none && !noDuplex && !longEdge && !shortEdge) {
        PpdFile f;
        if (!f.ppd)
            return false;
        ppd_option_t *opt = ppdFindOption(f.ppd, "Duplex");
        duplex = opt && (!strcmp(opt->defchoice, "DuplexNoTumble") || !strcmp(opt->defchoice, "DuplexTumble"));
    } else {
        duplex = false;
    }
    if (!duplex)
        return false;
    // Done last because it runs external programs. A failed count is -1 and so gives false.
    int pages = GetPdfPageCount(fileName);
    return pages > 1 && pages % 2 == 1;
}
