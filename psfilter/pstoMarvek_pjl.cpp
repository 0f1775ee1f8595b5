// The PJL header editor and job streamer of pstoMarvek.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <cups/ppd.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "common.h"
#include "pin_print.h"
#include "printerCanel.h"
#include "pstoMarvek.h"
#include "url.h"

namespace {

// Line mode buffer: one line of the document (at most 1023 bytes) plus the
// header lines appended behind "@PJL JOB NAME". Header lines are read whole
// up to 4095 bytes.
constexpr std::size_t kLineRead = 1024;
constexpr std::size_t kHeaderLineRead = 4096;
constexpr std::size_t kLineCapacity = 8192;

constexpr std::string_view kUel = "\x1b%-12345X";

bool Put(std::string_view text)
{
    return PsWrite(text.data(), text.size());
}

std::string SafeArg(const char *text)
{
    std::string s = text ? text : "";
    PJLSafeText(s.data());
    return s;
}

std::string Format(const char *format, const std::string &value)
{
    char line[1024];
    snprintf(line, sizeof line, format, value.c_str());
    return line;
}

std::string JobOwnerLine()
{
    char out[512] = "";
    GetJobownerPJL(out, sizeof out);
    return out;
}

std::string JobNameLine(char *argv[])
{
    char out[1024] = "";
    GetjobnamePJL(argv, out, sizeof out);
    return out;
}

std::string PaperLines()
{
    if (isA5Page)
        return "@PJL SET PAPER=A5L\n";
    if (ContainsNoCase(pageSizePJL, "PAPER="))
        return pageSizePJL;
    return "";
}

std::string PinLinesText(char *argv[])
{
    char out[2048] = "";
    GetPinPrintPJL(argv, out, sizeof out, true);
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Cuts the line at the end-of-job marker: what stands in front of it is the
// document's and stays, ended by a newline; the marker and the PJL behind it
// go. Returns false when the line holds no marker.
bool CutAtEndOfJob(char *line, std::size_t &len)
{
    const void *at = memmem(line, len, PS_END_OF_JOB, PS_END_OF_JOB_LEN);
    if (!at)
        return false;
    len = static_cast<std::size_t>(static_cast<const char *>(at) - line);
    if (len > 0)
        line[len++] = '\n';
    line[len] = '\0';
    return true;
}

// ---- block mode ----

// What follows the user name in a block header: the job's identity, owner,
// paper and PIN lines.
std::string JobIdentityText(char *argv[])
{
    std::string out;
    if (isBirch) {
        out += "@PJL SET PAPERMISMATCH=ENABLE\n@PJL SET NOMARGINPRINT=DISABLE\n";
        out += std::string("@PJL EP=") + ps_birch_ep_text + "\n";
    }
    if (isDamson)
        out += Format("@PJL SET JOBIDVALUE=%s\n", SafeArg(argv[1]));
    if (isBirch || isDamson) {
        out += Format("@PJL SET JOBID=%s\n", SafeArg(argv[1]));
        out += JobNameLine(argv);
    }
    char pin[256] = "";
    if (!ispinPrint(argv[5], pin, sizeof pin))
        out += JobOwnerLine();
    if (ContainsNoCase(pageSizePJL, "PAPER="))
        out += pageSizePJL;
    out += PinPrintText(argv);
    return out;
}

// The duplex lines of the job's options; none when it names no duplex.
std::string DuplexText(char *argv[])
{
    PS_OPTION_RECORD record;
    switch (isDuplexPrint(argv[5], &record)) {
    case 0:
        return "@PJL SET DUPLEX=DISABLE\n";
    case 1:
        return "@PJL SET DUPLEX=ENABLE\n@PJL SET BINDING=LONGEDGE\n";
    case 2:
        return "@PJL SET DUPLEX=ENABLE\n@PJL SET BINDING=SHORTEDGE\n";
    default:
        return "";
    }
}

// The header with the job's settings put in, each key edited where the
// cursor has not yet passed it: headers whose keys come in another order
// lose those edits but no byte is written twice.
std::string EditBlockHeader(char *argv[], const std::string &header)
{
    std::string_view text(header);
    std::string out;
    std::size_t pos = 0;  // bytes of the header already passed on
    auto emit = [&](std::size_t upto) {
        if (upto > pos) {
            out.append(text.substr(pos, upto - pos));
            pos = upto;
        }
    };
    auto lineEnd = [&](std::size_t from) {
        std::size_t nl = text.find('\n', from);
        return nl == std::string_view::npos ? text.size() : nl + 1;
    };
    // A key counts at the start of a line (behind a UEL at most), never inside
    // another line's value.
    auto atLineStart = [&](std::size_t k) {
        if (k >= kUel.size() && text.substr(k - kUel.size(), kUel.size()) == kUel)
            k -= kUel.size();
        return k == 0 || text[k - 1] == '\n';
    };
    auto findKey = [&](const char *key) {
        std::size_t k = text.find(key);
        while (k != std::string_view::npos && !atLineStart(k))
            k = text.find(key, k + 1);
        return k != std::string_view::npos && k >= pos ? k : std::string_view::npos;
    };
    const std::size_t npos = std::string_view::npos;

    static const char kUser[] = "@PJL SET USERNAME";
    std::size_t k = findKey(kUser);
    if (k != npos) {
        std::size_t keyEnd = k + strlen(kUser);
        std::size_t eol = lineEnd(keyEnd);
        std::size_t eq = text.find('=', keyEnd);
        // Drop the blank in front of the '=', never a letter of the key.
        std::size_t cut = (eq != npos && eq < eol && eq > keyEnd) ? eq - 1 : keyEnd;
        emit(cut);
        out += "=\"" + SafeArg(argv[2]) + "\"\n";
        pos = eol;
        out += JobIdentityText(argv);
    }

    k = findKey("@PJL SET TIMEPRINT");
    if (k != npos) {
        emit(lineEnd(k));
        out += DelayPrintText(argv);
    }

    static const char kQty[] = "@PJL SET QTY=";
    k = findKey(kQty);
    if (k != npos) {
        emit(k + strlen(kQty));
        std::string count = SafeArg(argv[4]);
        if (isBirchcollate)
            out += count + "\n@PJL SET COPIES=1";
        else
            out += "1\n@PJL SET COPIES=" + count;
    }

    k = findKey("@PJL SET BITSPERPIXEL");
    if (k != npos) {
        emit(lineEnd(k));
        out += DuplexText(argv);
    }

    if (IsBorderlessPrint) {
        k = findKey("@PJL SET RENDERMODE");
        if (k != npos) {
            emit(lineEnd(k));
            out += BorderlessPrintText(argv);
        }
    }
    emit(text.size());
    return out;
}

// The first block of the PostScript program: with collated borderless Birch
// jobs the document's own copy count goes, the printer makes the copies.
std::size_t DropCopyCount(char *block, std::size_t n)
{
    if (!isBirchcollate || !IsBorderlessPrint)
        return n;
    std::string_view text(block, strnlen(block, n));
    static const char kBegin[] = "%RBIBeginNonPPDFeature: *NumCopies";
    std::size_t k = text.find(kBegin);
    if (k == std::string_view::npos)
        return n;
    std::size_t end = text.find("%RBIEndNonPPDFeature", k + strlen(kBegin));
    if (end == std::string_view::npos)
        return n;
    std::size_t nl = text.find('\n', end);
    std::size_t after = nl == std::string_view::npos ? text.size() : nl + 1;
    memmove(block + k, block + after, n - after);
    n -= after - k;
    block[n] = '\0';
    return n;
}

// Reads the PJL header, cleaned, in parts of about 64 KiB at most; the line
// behind it, the first of the document's body, goes to `rest`.
struct HeaderReader {
    bool midLine = false, ending = false, done = false;

    std::string Next(FILE *fp, std::string &rest)
    {
        constexpr std::size_t kPart = 65536;
        std::string header;
        char line[kHeaderLineRead];
        std::size_t len;
        while (!done && header.size() < kPart) {
            if ((len = ReadPsLine(fp, line, sizeof line)) == 0) {
                done = true;
                break;
            }
            std::string_view text(line, len);
            if (!midLine && (ending || !IsPjlHeaderLine(text))) {
                rest.assign(text);
                done = true;
                break;
            }
            header += CleanPjlLine(text);
            if (!midLine && IsEnterLanguageLine(text))
                ending = true;
            midLine = line[len - 1] != '\n';
        }
        return header;
    }
};

void WriteBlockMode(char *argv[], FILE *fp)
{
    // The job's settings go into the first part; a header longer than that is
    // passed on cleaned.
    HeaderReader reader;
    std::string rest;
    if (!Put(EditBlockHeader(argv, reader.Next(fp, rest))))
        return;
    while (!reader.done)
        if (!Put(reader.Next(fp, rest)))
            return;

    char block[PS_BLOCK_SIZE + 1];
    memcpy(block, rest.data(), rest.size());
    std::size_t n = rest.size() + fread(block + rest.size(), 1, PS_BLOCK_SIZE - rest.size(), fp);
    for (bool first = true; n > 0; first = false, n = fread(block, 1, PS_BLOCK_SIZE, fp)) {
        block[n] = '\0';
        if (job_canceled) {
            int stop = 0;
            if (find_pageend(block, PS_BLOCK_SIZE, &stop, 1) && stop) {
                fprintf(stderr, "data_buf = %s, len = %d\n", block, stop);
                return;
            }
        }
        if (first)
            n = DropCopyCount(block, n);
        if (!Put(std::string_view(block, n))) {
            fprintf(stderr, "write file error! \n");
            return;
        }
    }
}

// ---- line mode ----

struct LineModeHeader {
    std::string owner;  // "@PJL SET JOBOWNER" with the plain host name
    std::string jobid;
};

bool IsEndSetupLine(const char *line)
{
    return strncasecmp(line, "%%EndSetup", 10) == 0;
}

// True when the cancelled job was ended at this line.  The first "%%Page:"
// right behind "%%EndSetup" is no page end, as in block mode, where the two
// travel in one block.
bool CancelAtLine(char *line, int length, bool afterEndSetup)
{
    if (!job_canceled || afterEndSetup)
        return false;
    int stop = 0;
    if (find_pageend(line, length, &stop, 1) && stop) {
        fprintf(stderr, "data_buf = %s, len = %d\n", line, stop);
        return true;
    }
    return false;
}

// Patches and writes one line of the PostScript program; returns the bytes
// written (0 after a failed write).
std::size_t PatchAndWrite(char *line, std::size_t len, unsigned char *state)
{
    if (FixPrnPageSize(line, width, height, state))
        len = strlen(line);
    return Put(std::string_view(line, len)) ? len : 0;
}

// Line by line through the document: header lines go to `onHeader` (cleaned),
// the PostScript program's lines to `onBody`. Either returns false to stop.
template <typename OnHeader, typename OnBody> void ForEachJobLine(FILE *fp, OnHeader onHeader, OnBody onBody)
{
    char line[kLineCapacity];
    bool inHeader = true, ending = false, midLine = false;
    std::size_t len;
    while (!PsOutputError() && (len = ReadPsLine(fp, line, inHeader ? kHeaderLineRead : kLineRead)) > 0) {
        std::string_view text(line, len);
        if (inHeader && !midLine && (ending || !IsPjlHeaderLine(text)))
            inHeader = false;
        bool wasMid = midLine;
        midLine = line[len - 1] != '\n';
        if (inHeader) {
            if (!wasMid && IsEnterLanguageLine(text))
                ending = true;
            if (!onHeader(CleanPjlLine(text)))
                return;
        } else if (!onBody(line, len)) {
            return;
        }
    }
}

// Lines appended to a header line start on a line of their own.
void EndLine(std::string &text)
{
    if (!text.empty() && text.back() != '\n')
        text += '\n';
}

void WriteLines(char *argv[], FILE *fp, const LineModeHeader &hdr)
{
    unsigned char state = 0;
    bool afterEndSetup = false;
    ForEachJobLine(
        fp,
        [&](std::string text) {
            if (FindNoCase(text.c_str(), "@PJL JOB NAME")) {
                EndLine(text);
                if (isCedar) {
                    if (!flagpinprint)
                        text += JobOwnerLine();
                    text += JobNameLine(argv);
                } else {
                    text += hdr.owner;
                }
                text += hdr.jobid + PaperLines() + PinLinesText(argv);
            }
            return Put(text);
        },
        [&](char *line, std::size_t len) {
            bool endSetup = IsEndSetupLine(line);
            if (CancelAtLine(line, static_cast<int>(PS_PATCH_LINE), afterEndSetup))
                return false;
            PatchAndWrite(line, len, &state);
            afterEndSetup = endSetup;
            return true;
        });
}

// Ends a copy on a line break, so the next one starts on a line of its own.
void EndCopy(char last)
{
    if (last != '\n' && last != '\0')
        Put("\n");
}

// Copies 2 to `total` from the replay file; true when the job was
// cancelled on the way.
bool ReplayCopies(FILE *replay, int total)
{
    char line[kLineCapacity];
    for (int repeat = 1; repeat < total && !PsOutputError(); ++repeat) {
        fprintf(stderr, "copies %d \n", repeat);
        rewind(replay);
        fprintf(stderr, "off %ld \n", 0L);
        bool afterEndSetup = false;
        char last = '\0';
        std::size_t len;
        while (!PsOutputError() && (len = ReadPsLine(replay, line, kLineRead)) > 0) {
            bool endSetup = IsEndSetupLine(line);
            if (repeat != total - 1)
                CutAtEndOfJob(line, len);
            if (CancelAtLine(line, static_cast<int>(kLineRead), afterEndSetup))
                return true;
            afterEndSetup = endSetup;
            if (len > 0 && Put(std::string_view(line, len)))
                last = line[len - 1];
        }
        EndCopy(last);
    }
    return false;
}

void WriteCollated(char *argv[], FILE *fp, const char *fileName, const LineModeHeader &hdr)
{
    // The replay file holds the PostScript program as written in the first
    // pass; the PJL header is not repeated.
    std::string replayName = std::string(fileName) + "_m";
    // No copy count the job could give prints nothing.
    const int total = copies > 0 ? copies : 1;
    FILE *replay = OpenReplayFile(replayName.c_str());
    // It holds the whole document: its name goes at once, so that no end of
    // the process can leave it behind.
    if (replay)
        unlink(replayName.c_str());
    int passes = 1;
    if (!replay) {
        fprintf(stderr, "Elm/Cedar Uable create temp file error! \n");
        passes = total;
    }

    bool stopped = false;
    for (int pass = 0; pass < passes && !stopped && !PsOutputError(); ++pass) {
        fprintf(stderr, "copies %d \n", pass);
        unsigned char state = 0;
        rewind(fp);
        bool afterEndSetup = false;
        char last = '\0';
        ForEachJobLine(
            fp,
            [&](std::string text) {
                if (text.find("@PJL JOB NAME") != std::string::npos) {
                    EndLine(text);
                    if (isCedar && pass == 0) {
                        text += flagpinprint ? PinLinesText(argv) : JobOwnerLine();
                        text += JobNameLine(argv);
                    } else {
                        text += hdr.owner;
                    }
                    text += hdr.jobid + PaperLines();
                }
                last = text.back();
                return Put(text);
            },
            [&](char *line, std::size_t len) {
                bool endSetup = IsEndSetupLine(line);
                if (isCedar && copies >= 2 && addemptypage && FindNoCase(line, "%%Trailer")) {
                    static const char sheet[] = "gsave\n  <</insertSheet true >> setpagedevice\n  showpage\ngrestore\n";
                    std::size_t n = std::min(strlen(sheet), kLineCapacity - 1 - len);
                    memcpy(line + len, sheet, n);
                    len += n;
                    line[len] = '\0';
                }
                CutAtEndOfJob(line, len);
                if (CancelAtLine(line, static_cast<int>(kLineRead), afterEndSetup)) {
                    stopped = true;
                    return false;
                }
                afterEndSetup = endSetup;
                len = PatchAndWrite(line, len, &state);
                if (len > 0) {
                    last = line[len - 1];
                    if (replay && pass == 0)
                        fwrite(line, 1, len, replay);
                }
                return true;
            });
        if (!stopped)
            EndCopy(last);
        if (pass == 0 && replay && (fflush(replay) != 0 || ferror(replay))) {
            // A short replay would print short copies: the rest are made from
            // the document instead.
            fprintf(stderr, "DEBUG: Unable to write the replay file: %s\n", strerror(errno));
            fclose(replay);
            replay = nullptr;
            passes = total;
        }
    }

    if (replay && !stopped && !PsOutputError())
        stopped = ReplayCopies(replay, total);
    if (replay)
        fclose(replay);
    if (!stopped)
        Put(std::string_view(PS_END_OF_JOB, PS_END_OF_JOB_LEN));
}

void WriteLineMode(char *argv[], FILE *fp, const char *fileName)
{
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0) {
        fprintf(stderr, "gethostname failed! error errno:%d, msg:%s\n", errno, strerror(errno));
        host[0] = '\0';
    } else {
        host[sizeof host - 1] = '\0';
        fprintf(stderr, "hostname %s\n", host);
    }

    LineModeHeader hdr;
    hdr.owner = Format("@PJL SET JOBOWNER=\"%s\"\n", SafeArg(host));
    hdr.jobid = Format("@PJL SET JOBID=%s\n", SafeArg(argv[1]));

    if (!iscollate)
        WriteLines(argv, fp, hdr);
    else
        WriteCollated(argv, fp, fileName, hdr);
}

void StartMonitor(char *argv[])
{
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    host[sizeof host - 1] = '\0';
    // The monitor may outlive this function: its record lives until exit.
    static CANCEL_QUERY_ARG monitor;
    memset(&monitor, 0, sizeof monitor);
    getPrinter_optiopns(argv[0], monitor.uri, sizeof monitor.uri);
    monitor.jobid = atoi(argv[1]);
    snprintf(monitor.jobowner, sizeof monitor.jobowner, "%s", host);
    fprintf(stderr, "uri:%s,jobid:%d,jobower:%s\n", monitor.uri, monitor.jobid, monitor.jobowner);
    fprintf(stderr, "cancel_query_arg point address:0x%lx\n",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&monitor)));
    err_thread = StartCancelMonitor(&status_thread, &monitor);
    if (err_thread != 0) {
        status_thread = 0;
        fprintf(stderr, "gstopcl::Printer_cancle_query_tread Failed, err = %d\n", err_thread);
    }
}

}  // namespace

bool IsPjlHeaderLine(std::string_view line)
{
    if (StartsWith(line, kUel))
        line.remove_prefix(kUel.size());
    if (StartsWith(line, "@PJL"))
        return true;
    // A blank line or a bare UEL carries no PostScript.
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsEnterLanguageLine(std::string_view line)
{
    std::string text(line);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return FindNoCase(text.c_str(), "@PJL ENTER LANGUAGE") != nullptr;
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsKeyChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the next ` KEY = "` starts in `text` at or behind `from`; the size
// of the text when there is none.
std::size_t NextQuotedKey(std::string_view text, std::size_t from)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!IsBlank(text[i]))
            continue;
        std::size_t j = i;
        while (j < text.size() && IsBlank(text[j]))
            ++j;
        std::size_t word = j;
        while (j < text.size() && IsKeyChar(text[j]))
            ++j;
        if (j == word || !(text[word] >= 'A' && text[word] <= 'Z'))
            continue;
        while (j < text.size() && IsBlank(text[j]))
            ++j;
        if (j >= text.size() || text[j] != '=')
            continue;
        ++j;
        while (j < text.size() && IsBlank(text[j]))
            ++j;
        if (j < text.size() && text[j] == '"')
            return i;
    }
    return text.size();
}

}  // namespace

std::string CleanPjlLine(std::string_view line)
{
    std::string_view end;
    if (!line.empty() && line.back() == '\n') {
        std::size_t cut = line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1;
        end = line.substr(line.size() - cut);
        line.remove_suffix(cut);
    }
    std::string out;
    if (StartsWith(line, kUel)) {
        out.append(kUel);
        line.remove_prefix(kUel.size());
    }
    std::string body(line);
    for (char &c : body)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';

    auto afterEquals = [&]() {
        std::size_t k = out.find_last_not_of(" \t");
        return k != std::string::npos && out[k] == '=';
    };
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c != '"') {
            out += c;
            ++i;
            continue;
        }
        if (!afterEquals()) {
            out += '\'';
            ++i;
            continue;
        }
        // A quoted value runs to the last quote in front of the next key.
        std::size_t stop = NextQuotedKey(body, i + 1);
        std::size_t close = body.rfind('"', stop - 1);
        bool closed = close != std::string::npos && close > i;
        std::size_t valueEnd = closed ? close : stop;
        out += '"';
        for (std::size_t k = i + 1; k < valueEnd; ++k)
            out += body[k] == '"' ? '\'' : body[k];
        out += '"';
        i = closed ? close + 1 : stop;
    }
    out.append(end);
    return out;
}

void WritePSJob(char *argv[], FILE *fp, const char *fileName)
{
    if (isFennel || isElm || isCedar)
        WriteLineMode(argv, fp, fileName);
    else
        WriteBlockMode(argv, fp);
}

FILE *OpenReplayFile(const char *name)
{
    // A new file only: whatever already has this name, a link above all, is
    // left alone and the job goes without a replay.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "w+b");
    if (!fp) {
        close(fd);
        unlink(name);
    }
    return fp;
}

void WritePSdataToStdout(char *argv[], const char *fileName)
{
    FILE *fp = fileName && *fileName ? fopen(fileName, "rb") : nullptr;
    if (!fp) {
        fprintf(stderr, "Uable open temp file error %s! \n", strerror(errno ? errno : ENOENT));
        return;
    }
    const bool watched = isFennel || isElm || isCedar;
    if (watched)
        StartMonitor(argv);
    WritePSJob(argv, fp, fileName);
    // The monitor ends with the job it watched.
    if (watched)
        StopCancelMonitor();
    fclose(fp);
}

bool find_pageend(char *buffer, int length, int *stopLength, int canceled)
{
    *stopLength = 0;
    if (FindNoCase(buffer, "%%EndSetup\n%%Page:"))
        return false;
    char *mark = strstr(buffer, "%%Page:");
    if (!mark)
        return false;
    fprintf(stderr, "find page end\n");
    if (!canceled)
        return true;
    std::size_t before = static_cast<std::size_t>(mark - buffer);
    if (!PsWrite(buffer, before))
        perror("Write data error:");
    memset(buffer, 0, static_cast<std::size_t>(length));
    memcpy(buffer, PS_PAGEEND_TRAILER, PS_PAGEEND_TRAILER_LEN);
    *stopLength = static_cast<int>(PS_PAGEEND_TRAILER_LEN);
    if (!PsWrite(buffer, PS_PAGEEND_TRAILER_LEN))
        perror("Write data error:");
    return true;
}

void GetjobnamePJL(char *argv[], char *out, std::size_t size)
{
    const char *title = argv[3] ? argv[3] : "";
    const char *slash = strrchr(title, '/');
    const char *name = slash ? slash + 1 : title;
    if (!*name)
        name = argv[1] ? argv[1] : "";
    char tail[1024];
    Getsubtext(tail, sizeof tail, 256, name);
    PJLSafeText(tail);
    snprintf(out, size, isCedar ? "@PJL SET JOB NAME=\"%s\"\n" : "@PJL SET JOBNAME=\"%s\"\n", tail);
}

void GetJobownerPJL(char *out, std::size_t size)
{
    std::size_t used = strlen(out);
    if (used < size)
        snprintf(out + used, size - used, "@PJL SET JOBOWNER=\"%s\"\n", JobOwnerName().c_str());
}

void ParseOptionSetting(const char *options, PS_OPTION_RECORD *record)
{
    if (!options || !record) {
        fprintf(stderr, "ParseOptionSetting is failed,parameter is invalid.\n");
        return;
    }
    const char *name = getenv("PPD");
    ppd_file_t *ppd = name ? ppdOpenFile(name) : nullptr;
    if (!ppd)
        return;
    record->num_options = cupsParseOptions(options, 0, &record->options);
    fprintf(stderr, "ParseOptionSetting option num is %d.\n", record->num_options);
    ppdMarkDefaults(ppd);
    cupsMarkOptions(ppd, record->num_options, record->options);
    ppdClose(ppd);
}

int isDuplexPrint(const char *options, PS_OPTION_RECORD *record)
{
    ParseOptionSetting(options, record);
    const char *duplex = record ? cupsGetOption("Duplex", record->num_options, record->options) : nullptr;
    if (!record || record->num_options == 0 || !duplex) {
        fprintf(stderr, "Get Option of Duplex info is failed!\n");
        return -1;
    }
    if (ContainsNoCase(duplex, "None"))
        return 0;
    if (ContainsNoCase(duplex, "DuplexNoTumble"))
        return 1;
    if (!ContainsNoCase(duplex, "DuplexTumble"))
        return 3;
    return 2;
}
