// The PJL header editor and job streamer of pstoMarvek.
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
// header lines appended behind "@PJL JOB NAME".
constexpr std::size_t kLineRead = 1024;
constexpr std::size_t kLineCapacity = 8192;

void Put(const char *data, std::size_t len, const char *failure)
{
    if (len == 0)
        return;
    if (fwrite(data, 1, len, psOut) != len) {
        perror("err is ");
        if (failure)
            fputs(failure, stderr);
    }
}

void PutText(const std::string &text, const char *failure) { Put(text.data(), text.size(), failure); }

// One line of at most `cap - 1` bytes (through its newline); returns its
// length, which may include NUL bytes, or 0 at the end of the file.
std::size_t ReadLine(FILE *fp, char *line, std::size_t cap)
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

bool HasEndOfJob(const char *line, std::size_t len)
{
    return memmem(line, len, PS_END_OF_JOB, PS_END_OF_JOB_LEN) != nullptr;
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

// Appends `text` to the line buffer, as far as it fits.
void AppendToLine(char *line, std::size_t &len, const std::string &text)
{
    std::size_t room = kLineCapacity - 1 - len;
    std::size_t n = text.size() < room ? text.size() : room;
    memcpy(line + len, text.data(), n);
    len += n;
    line[len] = '\0';
}

// ---- block mode ----

void WriteFirstBlock(char *argv[], char *block, std::size_t n)
{
    std::string_view text(block, strnlen(block, n));
    std::size_t pos = 0;  // bytes of the block already written
    auto emit = [&](std::size_t upto) {
        if (upto > pos) {
            Put(block + pos, upto - pos, nullptr);
            pos = upto;
        }
    };
    auto lineEnd = [&](std::size_t from) {
        std::size_t nl = text.find('\n', from);
        return nl == std::string_view::npos ? text.size() : nl + 1;
    };
    // A key counts only where the cursor has not yet passed it: headers whose
    // keys come in another order lose those edits but no byte is written twice.
    auto findKey = [&](const char *key) {
        std::size_t k = text.find(key);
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
        PutText("=\"" + SafeArg(argv[2]) + "\"\n", "Print Username PJL send failed!\n");
        pos = eol;
        fflush(psOut);

        if (isBirch) {
            PutText("@PJL SET PAPERMISMATCH=ENABLE\n", "Print MisMatchpjl PJL send failed!\n");
            PutText("@PJL SET NOMARGINPRINT=DISABLE\n", "Print NoMarginPrintpjl PJL send failed!\n");
            PutText(std::string("@PJL EP=") + ps_birch_ep_text + "\n", "Print Testpjl PJL send failed!\n");
        }
        if (isDamson)
            PutText(Format("@PJL SET JOBIDVALUE=%s\n", SafeArg(argv[1])), "Print Jobidvalvepjl PJL send failed!\n");
        if (isBirch || isDamson) {
            PutText(Format("@PJL SET JOBID=%s\n", SafeArg(argv[1])), "Print  jobid PJL send failed!\n");
            PutText(JobNameLine(argv), " Print pjl_jobname PJL send failed!\n");
        }
        char pin[256] = "";
        if (!ispinPrint(argv[5], pin, sizeof pin))
            PutText(JobOwnerLine(), "Pin Print PJL send failed!\n");
        if (ContainsNoCase(pageSizePJL, "PAPER="))
            PutText(pageSizePJL, nullptr);
        fflush(psOut);
        SendPinPrintPJL(argv, false);
    }

    k = findKey("@PJL SET TIMEPRINT");
    if (k != npos) {
        emit(lineEnd(k));
        SendDelayPrintPJL(argv);
    }

    static const char kQty[] = "@PJL SET QTY=";
    k = findKey(kQty);
    if (k != npos) {
        emit(k + strlen(kQty));
        std::string count = SafeArg(argv[4]);
        if (isBirchcollate)
            PutText(count + "\n@PJL SET COPIES=1", nullptr);
        else
            PutText("1\n@PJL SET COPIES=" + count, nullptr);
        fflush(psOut);
    }

    k = findKey("@PJL SET BITSPERPIXEL");
    if (k != npos) {
        emit(lineEnd(k));
        PS_OPTION_RECORD record;
        switch (isDuplexPrint(argv[5], &record)) {
        case 0:
            PutText("@PJL SET DUPLEX=DISABLE\n", nullptr);
            break;
        case 1:
            PutText("@PJL SET DUPLEX=ENABLE\n@PJL SET BINDING=LONGEDGE\n", nullptr);
            break;
        case 2:
            PutText("@PJL SET DUPLEX=ENABLE\n@PJL SET BINDING=SHORTEDGE\n", nullptr);
            break;
        default:
            break;
        }
    }

    if (IsBorderlessPrint) {
        k = findKey("@PJL SET RENDERMODE");
        if (k != npos) {
            emit(lineEnd(k));
            SendBorderlessPrintPJL(argv);
        }
    }

    if (isBirchcollate && IsBorderlessPrint) {
        static const char kBegin[] = "%RBIBeginNonPPDFeature: *NumCopies";
        k = findKey(kBegin);
        std::size_t end = k != npos ? text.find("%RBIEndNonPPDFeature", k + strlen(kBegin)) : npos;
        if (end != npos) {
            emit(k);
            pos = lineEnd(end);  // the printer makes the copies
        }
    }

    if (pos < n) {
        if (fwrite(block + pos, 1, n - pos, psOut) == 0)
            fprintf(stderr, "write file error! \n");
    }
    fflush(psOut);
}

void WriteBlockMode(char *argv[], FILE *fp)
{
    char block[PS_BLOCK_SIZE + 1];
    int count = 0;
    std::size_t n;
    while ((n = fread(block, 1, PS_BLOCK_SIZE, fp)) > 0) {
        block[n] = '\0';
        ++count;
        if (job_canceled) {
            int stop = 0;
            if (find_pageend(block, PS_BLOCK_SIZE, &stop, 1) && stop) {
                fprintf(stderr, "data_buf = %s, len = %d\n", block, stop);
                return;
            }
        }
        if (count > 1) {
            if (fwrite(block, 1, n, psOut) == 0)
                fprintf(stderr, "write file error! \n");
            fflush(psOut);
            continue;
        }
        WriteFirstBlock(argv, block, n);
    }
}

// ---- line mode ----

struct LineModeHeader {
    std::string owner;  // "@PJL SET JOBOWNER" with the plain host name
    std::string jobid;
};

bool IsEndSetupLine(const char *line) { return strncasecmp(line, "%%EndSetup", 10) == 0; }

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

// Patches and writes one line; returns the bytes written.
std::size_t PatchAndWrite(char *line, std::size_t len, unsigned char *state)
{
    if (FixPrnPageSize(line, width, height, state))
        len = strlen(line);
    Put(line, len, nullptr);
    fflush(psOut);
    return len;
}

void WriteLines(char *argv[], FILE *fp, const LineModeHeader &hdr)
{
    unsigned char state = 0;
    char line[kLineCapacity];
    std::size_t len;
    bool afterEndSetup = false;
    while ((len = ReadLine(fp, line, kLineRead)) > 0) {
        bool endSetup = IsEndSetupLine(line);
        if (FindNoCase(line, "@PJL JOB NAME")) {
            if (isCedar) {
                if (!flagpinprint)
                    AppendToLine(line, len, JobOwnerLine());
                AppendToLine(line, len, JobNameLine(argv));
            } else {
                AppendToLine(line, len, hdr.owner);
            }
            AppendToLine(line, len, hdr.jobid);
            AppendToLine(line, len, PaperLines());
            AppendToLine(line, len, PinLinesText(argv));
        }
        if (CancelAtLine(line, static_cast<int>(PS_PATCH_LINE), afterEndSetup))
            return;
        PatchAndWrite(line, len, &state);
        afterEndSetup = endSetup;
    }
}

void WriteCollated(char *argv[], FILE *fp, const char *fileName, const LineModeHeader &hdr)
{
    std::string replayName = std::string(fileName) + "_m";
    FILE *replay = OpenReplayFile(replayName.c_str());
    int passes = 1;
    if (!replay) {
        fprintf(stderr, "Elm/Cedar Uable create temp file error! \n");
        passes = copies;
    }

    char line[kLineCapacity];
    std::size_t len;
    bool stopped = false;
    for (int pass = 0; pass < passes && !stopped; ++pass) {
        fprintf(stderr, "copies %d \n", pass);
        unsigned char state = 0;
        rewind(fp);
        bool afterEndSetup = false;
        while (!stopped && (len = ReadLine(fp, line, kLineRead)) > 0) {
            bool endSetup = IsEndSetupLine(line);
            if (strstr(line, "@PJL JOB NAME")) {
                if (isCedar && pass == 0) {
                    AppendToLine(line, len, flagpinprint ? PinLinesText(argv) : JobOwnerLine());
                    AppendToLine(line, len, JobNameLine(argv));
                } else {
                    AppendToLine(line, len, hdr.owner);
                }
                AppendToLine(line, len, hdr.jobid);
                AppendToLine(line, len, PaperLines());
            }
            if (isCedar && copies >= 2 && addemptypage && FindNoCase(line, "%%Trailer"))
                AppendToLine(line, len, "gsave\n  <</insertSheet true >> setpagedevice\n  showpage\ngrestore\n");
            if (HasEndOfJob(line, len)) {
                line[0] = '\0';
                len = 0;
            }
            if (CancelAtLine(line, static_cast<int>(kLineRead), afterEndSetup)) {
                stopped = true;
                break;
            }
            afterEndSetup = endSetup;
            len = PatchAndWrite(line, len, &state);
            if (replay && len > 0) {
                fwrite(line, 1, len, replay);
                fflush(replay);
            }
        }
    }

    if (replay && !stopped) {
        rewind(replay);
        while ((len = ReadLine(replay, line, kLineRead)) > 0)
            if (strstr(line, "@PJL ENTER LANGUAGE"))
                break;
        long start = ftell(replay);
        for (int repeat = 1; repeat < copies && !stopped; ++repeat) {
            fprintf(stderr, "copies %d \n", repeat);
            fseek(replay, start, SEEK_SET);
            fprintf(stderr, "off %ld \n", start);
            bool afterEndSetup = false;
            while ((len = ReadLine(replay, line, kLineRead)) > 0) {
                bool endSetup = IsEndSetupLine(line);
                if (repeat != copies - 1 && HasEndOfJob(line, len)) {
                    line[0] = '\0';
                    len = 0;
                }
                if (CancelAtLine(line, static_cast<int>(kLineRead), afterEndSetup)) {
                    stopped = true;
                    break;
                }
                afterEndSetup = endSetup;
                Put(line, len, nullptr);
                fflush(psOut);
            }
        }
    }
    if (replay) {
        fclose(replay);
        // It repeats the whole job, PJL header and PIN included.
        unlink(replayName.c_str());
    }
    if (!stopped) {
        Put(PS_END_OF_JOB, PS_END_OF_JOB_LEN, nullptr);
        fflush(psOut);
    }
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

    // The monitor may outlive this function: its record lives until exit.
    static CANCEL_QUERY_ARG monitor;
    memset(&monitor, 0, sizeof monitor);
    getPrinter_optiopns(argv[0], monitor.uri, sizeof monitor.uri);
    monitor.jobid = atoi(argv[1]);
    snprintf(monitor.jobowner, sizeof monitor.jobowner, "%s", host);
    fprintf(stderr, "uri:%s,jobid:%d,jobower:%s\n", monitor.uri, monitor.jobid, monitor.jobowner);
    fprintf(stderr, "cancel_query_arg point address:0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&monitor)));
    err_thread = StartCancelMonitor(&status_thread, &monitor);
    if (err_thread != 0) {
        status_thread = 0;
        fprintf(stderr, "gstopcl::Printer_cancle_query_tread Failed, err = %d\n", err_thread);
    }

    LineModeHeader hdr;
    hdr.owner = Format("@PJL SET JOBOWNER=\"%s\"\n", SafeArg(host));
    hdr.jobid = Format("@PJL SET JOBID=%s\n", SafeArg(argv[1]));

    if (!iscollate)
        WriteLines(argv, fp, hdr);
    else
        WriteCollated(argv, fp, fileName, hdr);
    StopCancelMonitor();
}

}  // namespace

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
    if (isFennel || isElm || isCedar)
        WriteLineMode(argv, fp, fileName);
    else
        WriteBlockMode(argv, fp);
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
    if (before > 0 && fwrite(buffer, 1, before, psOut) != before)
        perror("Write data error:");
    fflush(psOut);
    memset(buffer, 0, static_cast<std::size_t>(length));
    memcpy(buffer, PS_PAGEEND_TRAILER, PS_PAGEEND_TRAILER_LEN);
    *stopLength = static_cast<int>(PS_PAGEEND_TRAILER_LEN);
    if (fwrite(buffer, 1, PS_PAGEEND_TRAILER_LEN, psOut) != PS_PAGEEND_TRAILER_LEN)
        perror("Write data error:");
    fflush(psOut);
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
