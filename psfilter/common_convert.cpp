// Document conversion for the series that receive PDF.
#include "common_convert.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common.h"
#include "job_text.h"
#include "printer_identity.h"
#include "ps_spawn.h"

namespace {

// Names of the temporary files the conversion steps have made. A name goes in as soon as the file
// exists and stays after a failed step has deleted it, so the final sweep must cope with names
// already gone.
std::vector<std::string> g_convertedFiles;

const char kConvertFailed[] = "ERROR: Unable to convert the PDF document to PostScript.\n";

// Deletes a temporary file. ENOENT passes silently because a failed step deletes its file at once
// while the name stays in g_convertedFiles, so RemoveConvertedFiles tries it a second time.
void Forget(const char *name)
{
    if (unlink(name) != 0 && errno != ENOENT)
        fprintf(stderr, "DEBUG: Unable to remove temp file \"%s\": %s\n", name, strerror(errno));
}

// Long-edge duplex: the job's own Duplex value when it has one ("noDuplex"
// arrives as Duplex=false), else the PPD default.
bool IsLongEdgeDuplex(const char *options)
{
    cups_option_t *opts = nullptr;
    int num = cupsParseOptions(options, 0, &opts);
    const char *duplex = cupsGetOption("Duplex", num, opts);
    bool longEdge = duplex && strcasecmp(duplex, "DuplexNoTumble") == 0;
    // Taken before cupsFreeOptions, because duplex points into the option array released there. A
    // job value other than DuplexNoTumble still counts as decided, so the PPD default cannot
    // override it.
    bool decided = duplex != nullptr;
    cupsFreeOptions(num, opts);
    if (decided)
        return longEdge;
    PpdFile f;
    if (!f.ppd)
        return false;
    ppd_option_t *opt = ppdFindOption(f.ppd, "Duplex");
    return opt && strcasecmp(opt->defchoice, "DuplexNoTumble") == 0;
}

// The text between the first and the last double quote of `value`, or all of
// it when it has none.
std::string Unquote(const char *value)
{
    const char *first = strchr(value, '"');
    const char *last = strrchr(value, '"');
    // A lone quote makes first and last equal, and the value is then returned as it stands.
    // VERSION_ID="22.04" gives 22.04.
    if (first && last > first)
        return std::string(first + 1, last);
    return value;
}

}  // namespace

// Hands a temporary file over for removal by RemoveConvertedFiles. Null and empty names are
// ignored.
void KeepConvertedFile(const char *name)
{
    if (name && *name)
        g_convertedFiles.emplace_back(name);
}

// Must run after the document has been written out, since the job's fileName may by then name one
// of these files. The list is emptied, so a second call does nothing.
void RemoveConvertedFiles()
{
    for (const std::string &name : g_convertedFiles)
        Forget(name.c_str());
    g_convertedFiles.clear();
}

bool IsPdfFile(const char *fileName)
{
    return KindOfDocument(fileName) == DocumentKind::Pdf;
}

// Classifies a document by its content, whatever its name. A null or empty name counts as Missing,
// like a file that cannot be opened. The PDF mark is looked for in the first four bytes alone, so
// a PDF behind a PJL header comes out as Other.
DocumentKind KindOfDocument(const char *fileName)
{
    FILE *fp = fileName && *fileName ? fopen(fileName, "rb") : nullptr;
    if (!fp)
        return DocumentKind::Missing;
    DocumentKind kind = DocumentKind::Other;
    char line[4096];
    std::size_t len = ReadPsLine(fp, line, sizeof line);
    if (len == 0) {
        kind = DocumentKind::Empty;
    } else if (len >= 4 && memcmp(line, "%PDF", 4) == 0) {
        kind = DocumentKind::Pdf;
    } else {
        // A header longer than this is no job CUPS makes.
        for (int n = 0; n < 10000 && len > 0; ++n, len = ReadPsLine(fp, line, sizeof line)) {
            std::string_view text(line, len);
            if (IsPjlHeaderLine(text))
                continue;
            // A PostScript job may start with a Ctrl-D, then the UEL sequence, both on the line
            // that holds "%!". They are stripped in that order, so "\x04\x1b%-12345X%!PS-Adobe" is
            // recognised, while a Ctrl-D after the UEL is not.
            if (!text.empty() && text[0] == '\x04')
                text.remove_prefix(1);
            static constexpr std::string_view kUel = "\x1b%-12345X";
            if (text.substr(0, kUel.size()) == kUel)
                text.remove_prefix(kUel.size());
            if (text.substr(0, 2) == "%!")
                kind = DocumentKind::PostScript;
            // The first line that is not PJL header settles the kind; a "%!" further down does not
            // count.
            break;
        }
    }
    fclose(fp);
    return kind;
}

// Decides whether the job may go on, and writes the ERROR line when it may not. Content of no
// known kind passes unless pdfExpected is set; an empty or missing document is refused either way.
bool IsPrintableDocument(const char *fileName, bool pdfExpected)
{
    // Cleared because KindOfDocument reports a null or empty name as Missing without calling
    // fopen. The message then falls back to ENOENT instead of showing a stale error.
    errno = 0;
    switch (KindOfDocument(fileName)) {
    case DocumentKind::Pdf:
    case DocumentKind::PostScript:
        return true;
    case DocumentKind::Empty:
        fprintf(stderr, "ERROR: The document is empty; nothing was printed.\n");
        return false;
    case DocumentKind::Missing:
        fprintf(stderr, "ERROR: Unable to open the document: %s\n", strerror(errno ? errno : ENOENT));
        return false;
    case DocumentKind::Other:
        if (!pdfExpected)
            return true;
        break;
    }
    fprintf(stderr, "ERROR: The document is neither PDF nor PostScript; it was not printed.\n");
    return false;
}

// An empty text or an empty prefix is no match, unlike the usual convention that every text starts
// with the empty string. isendwith keeps the same rule.
bool isbeginwith(const char *text, const char *prefix, bool ignoreCase)
{
    if (!text || !prefix || !*text || !*prefix)
        return false;
    std::size_t n = strlen(prefix);
    if (strlen(text) < n)
        return false;
    return ignoreCase ? strncasecmp(text, prefix, n) == 0 : strncmp(text, prefix, n) == 0;
}

bool isendwith(const char *text, const char *suffix, bool ignoreCase)
{
    if (!text || !suffix || !*text || !*suffix)
        return false;
    std::size_t len = strlen(text), n = strlen(suffix);
    if (len < n)
        return false;
    return ignoreCase ? strcasecmp(text + len - n, suffix) == 0 : strcmp(text + len - n, suffix) == 0;
}

// Removes each option called key from a list separated by end, in place and ignoring case. With
// key "number-up", "a=1 number-up=2 b=3" becomes "a=1 b=3". A match must start the text or follow
// a separator, so "Collate" leaves "noCollate" alone.
void removestr(char *text, const char *key, char end)
{
    if (!text || !key || !*text || !*key) {
        fprintf(stderr, "the parameters is invalid!\n");
        return;
    }
    std::size_t klen = strlen(key);
    for (char *p = text; (p = strcasestr(p, key)) != nullptr;) {
        // Only a whole option: "number-up" must leave "number-up-layout=..." alone.
        bool starts = p == text || p[-1] == end;
        char after = p[klen];
        if (!starts || (after != '\0' && after != '=' && after != end)) {
            ++p;
            continue;
        }
        if (char *stop = strchr(p, end)) {
            // Closes the gap over the option and its separator. The search resumes at the same p,
            // where the next option now starts, so two neighbouring matches both go.
            memmove(p, stop + 1, strlen(stop + 1) + 1);
        } else {
            // The last option: without its own end character it goes too,
            // with the separator in front of it.
            while (p > text && p[-1] == end)
                --p;
            *p = '\0';
        }
    }
}

// Builds "ID_VERSION" from the os-release file, such as "centos_7", cut to 63 characters. When the
// file cannot be opened, out stays as it was, so the caller has to initialise it.
void get_os_info(char *out, std::size_t size)
{
    if (!out || size == 0)
        return;
    const char *path = getenv(PS_OS_RELEASE_ENV);
    FILE *fp = fopen(path && *path ? path : PS_OS_RELEASE_PATH, "r");
    if (!fp)
        return;
    std::string id, version;
    char line[128];
    while (fgets(line, sizeof line, fp)) {
        std::size_t len = strlen(line);
        if (len > 0)
            line[len - 1] = '\0';
        if (strncmp(line, "ID=", 3) == 0)
            id = Unquote(line + 3);
        else if (strncmp(line, "VERSION_ID=", 11) == 0)
            version = Unquote(line + 11);
    }
    fclose(fp);
    std::string info = id + "_" + version;
    if (info.size() > 63)
        info.resize(63);
    snprintf(out, size, "%s", info.c_str());
}

// Tells whether pdf2ps should add the pdftops-renderer option, judging by the system, the job
// title and the supplied document name. The order of the tests matters: CentOS 7 is ruled out
// first, and a title ending in ".pdf" then settles it before the options are looked at.
bool IsneedPdftopsrenderer(char *argv[])
{
    if (!argv || !argv[3] || !argv[5])
        return false;
    char os[64] = "";
    get_os_info(os, sizeof os);
    if (ContainsNoCase(os, "centos_7"))
        return false;
    const char *title = argv[3];
    if (isendwith(title, ".pdf", true))
        return true;
    const char *key = strstr(argv[5], "document-name-supplied");
    if (!key)
        return true;
    std::string name;
    if (const char *eq = strchr(key, '=')) {
        const char *stop = strchr(eq + 1, ' ');
        name = stop ? std::string(eq + 1, stop) : std::string(eq + 1);
    }
    // An empty name is found in any title, so an option without a value ends here with true.
    if (strstr(title, name.c_str()))
        return true;
    if (!ContainsNoCase(os, "ubuntu") && !ContainsNoCase(os, "debian") && !ContainsNoCase(os, "astra"))
        return !isbeginwith(name.c_str(), "cups", true);
    if (strchr(title, '/') && title[0] == '/')
        return false;
    // On Ubuntu, Debian and Astra the length of the name decides: 10 characters still give true,
    // 11 give false. A title that is an absolute path has already given false.
    return name.size() < 11;
}

// Returns 0, with fileName untouched, when the document is already PostScript. On success fileName
// is overwritten with the temporary name, so its buffer must hold 512 bytes; on failure it still
// names the input.
int pdf2ps(char *fileName, char *argv[])
{
    if (!fileName || !argv || !argv[1] || !argv[2] || !argv[3] || !argv[5]) {
        fprintf(stderr, "DEBUG: Illegal input parameter.\n");
        return -1;
    }
    // Alder sends everything through here: what is not PDF must be PostScript.
    if (!IsPrintableDocument(fileName, true))
        return -1;
    if (!IsPdfFile(fileName)) {
        // pdftops cannot read PostScript; the document goes as it is.
        fprintf(stderr, "DEBUG: \"%s\" is not PDF, sent without conversion.\n", fileName);
        return 0;
    }

    // The options are edited in a copy, so argv[5] keeps the job's full text for the steps that
    // read it later.
    char options[8192];
    snprintf(options, sizeof options, "%s", argv[5]);
    static const char *const removed[] = {
        "page-set", "noCollate", "Collate", "number-up", "OutputOrder", "number-up-layout", "orientation-requested"};
    for (const char *key : removed)
        removestr(options, key, ' ');
    if ((isBirch || isDamson) && IsneedPdftopsrenderer(argv)) {
        std::size_t used = strlen(options);
        snprintf(options + used, sizeof options - used, "%s", " pdftops-renderer=pdftops ");
    }

    char tmp[512];
    int fd = cupsTempFd(tmp, sizeof tmp);
    if (fd < 0) {
        int err = errno;
        fprintf(stderr, "DEBUG: Unable to creat tmp_pstopdf file.\n");
        ReportTempFileError(err);
        return -1;
    }
    // Registered before pdftops runs, so the file is known to the final sweep whichever way this
    // function is left.
    KeepConvertedFile(tmp);

    // The arguments follow the CUPS filter order: job, user, title, copies, options, file. The
    // copies are fixed at "1", so the PostScript holds a single set whatever the job asks for in
    // argv[4].
    const char *args[] = {PS_PDFTOPS_PATH, argv[1], argv[2], argv[3], "1", options, fileName, nullptr};
    int status = 0;
    if (!RunProgram(args, fd, &status)) {
        fprintf(stderr, "DEBUG: Unable to excute pdftops,err is %d\n", errno);
        close(fd);
        Forget(tmp);
        fputs(kConvertFailed, stderr);
        return -1;
    }
    struct stat st = {};
    // A clean exit is not enough: a conversion that wrote no bytes is treated as a failure too.
    // The size is taken through fd, so this has to come before the close.
    bool empty = fstat(fd, &st) != 0 || st.st_size == 0;
    close(fd);
    if (!ExitedWith0(status) || empty) {
        fprintf(stderr, "DEBUG: pdftops failed (wait status %d, %lld bytes of PostScript).\n", status,
                static_cast<long long>(st.st_size));
        Forget(tmp);
        fputs(kConvertFailed, stderr);
        return -1;
    }
    snprintf(fileName, 512, "%s", tmp);
    return 1;
}

// Has to run before pdf2ps to have any effect, because it leaves a document that is no longer PDF
// alone. Every failure keeps fileName as it was, so the job goes on with its back sides unturned.
// The fileName buffer must hold 512 bytes.
void CreatRotateDuplex(char *argv[], char *fileName)
{
    if (!argv || !argv[5] || !fileName)
        return;
    const char *qpdf = getqpdfversion() ? "qpdf" : "/opt/marvek/bin/wqqpdf";

    char deviceId[512] = "";
    int length = 511;
    bool haveDeviceId = query1284info(deviceId, &length);
    if (!isAlderPrinter(deviceId, haveDeviceId))
        return;
    // PostScript input is copied as it is: nothing for qpdf to turn.
    if (!IsPdfFile(fileName) || !IsLongEdgeDuplex(argv[5]))
        return;

    char tmp[512] = "";
    fprintf(stderr, "Birchtest iMDuplexNoTumble %s\n", tmp);
    int fd = cupsTempFd(tmp, sizeof tmp);
    if (fd < 0) {
        fprintf(stderr, "DEBUG: Unable to creat temp file.\n");
        return;
    }
    // qpdf writes to the file by name, so the descriptor is not needed; the result is checked
    // later with stat on the name.
    close(fd);
    KeepConvertedFile(tmp);

    const char *count[] = {qpdf, "--show-npages", fileName, nullptr};
    std::string out;
    if (!RunCapture(count, out)) {
        fprintf(stderr, "Unable get page count of the inputfile!\n");
        Forget(tmp);
        return;
    }
    int pages = atoi(out.c_str());
    // A single page has no back side. Text that is not a number makes atoi return 0 and ends here
    // as well.
    if (pages < 2) {
        fprintf(stderr, "The page count is %d!\n", pages);
        Forget(tmp);
        return;
    }

    // Five pages give the list "2,4" and the argument "--rotate=+180:2,4".
    std::string list;
    for (int page = 2; page <= pages; page += 2)
        list += (list.empty() ? "" : ",") + std::to_string(page);
    std::string rotate = "--rotate=+180:" + list;
    fprintf(stderr, "Birchtest %s %s %s --rotate=+180:%s\n", qpdf, fileName, tmp, list.c_str());
    const char *args[] = {qpdf, fileName, tmp, rotate.c_str(), nullptr};
    std::string ignored;
    int status = 0;
    struct stat st = {};
    // Exit code 3 is qpdf's "done, with warnings".
    if (!RunCapture(args, ignored, &status) || !ExitedWith0(status, 3) || stat(tmp, &st) != 0 || st.st_size == 0) {
        fprintf(stderr, "DEBUG: qpdf could not turn the back sides (wait status %d); printed unturned.\n", status);
        Forget(tmp);
        return;
    }
    // The file it replaces is the staged copy or CUPS's spool file: their
    // owners remove them, never this step.
    snprintf(fileName, 512, "%s", tmp);
}

// Copies the document to the job output in blocks. A cancelled job does not stop at once: blocks
// keep going out until find_pageend reports a page end in one of them.
void WritePrintFileToStdout(const char *fileName, char *argv[])
{
    (void)argv;
    if (!fileName || !*fileName) {
        fprintf(stderr, "DEBUG: Unable to find Print file.\n");
        return;
    }
    FILE *fp = fopen(fileName, "rb");
    if (!fp) {
        fprintf(stderr, "DEBUG:Unable open a print file \"%s\"\n", fileName);
        return;
    }
    char buf[PS_BLOCK_SIZE + 1];
    std::size_t n;
    while ((n = fread(buf, 1, PS_BLOCK_SIZE, fp)) > 0) {
        // The buffer has one byte more than a block for this terminator, which the log line below
        // needs to print buf as text.
        buf[n] = '\0';
        if (job_canceled) {
            int stop = 0;
            if (find_pageend(buf, PS_BLOCK_SIZE, &stop, 1) && stop) {
                fprintf(stderr, "data_buf = %s, len = %d\n", buf, stop);
                break;
            }
        }
        // After a failed write the job output stays dead, so reading the rest of the file would be
        // pointless.
        if (!PsWrite(buf, n)) {
            fclose(fp);
            return;
        }
    }
    fclose(fp);
    fprintf(stderr, "DEBUG:Successfully write print file to stdout.\n");
}

// Replaces each occurrence in place, where size is the capacity of line including its terminator.
// Returns true when at least one was replaced, even if a later one no longer fitted.
bool str_replace(char *line, std::size_t size, const char *pattern, const char *replacement)
{
    std::size_t plen = strlen(pattern), rlen = strlen(replacement);
    if (plen == 0)
        return false;
    bool replaced = false;
    for (char *p = line; (p = strstr(p, pattern)) != nullptr;) {
        std::size_t len = strlen(line);
        // The length after this replacement plus the terminator must fit. With size 16, a text of
        // 14, a pattern of 2 and a replacement of 4, 17 bytes would be needed, so the loop stops
        // and the text stays whole.
        if (len - plen + rlen + 1 > size)
            break;
        memmove(p + rlen, p + plen, strlen(p + plen) + 1);
        memcpy(p, replacement, rlen);
        // Stepping over the inserted text keeps a replacement that contains the pattern from being
        // replaced again without end.
        p += rlen;
        replaced = true;
    }
    return replaced;
}

// Copies source to destination, dropping each line that is exactly "currentcolor" and turning the
// next "/PaintType 2" after it into "/PaintType 1". A PaintType with no such line before it is
// copied unchanged.
int replac_section(const char *source, const char *destination)
{
    FILE *in = fopen(source, "rb");
    if (!in) {
        perror("fopen");
        return -1;
    }
    FILE *out = fopen(destination, "wb");
    if (!out) {
        perror("fopen");
        fclose(in);
        return -1;
    }
    // Set by a dropped currentcolor line and kept across any number of other lines until a
    // PaintType line uses it up.
    bool pending = false;
    char line[2048 + 16];
    std::size_t len;
    // Counted lines, so that binary data in the document passes whole.
    while ((len = ReadPsLine(in, line, 2048)) > 0) {
        if (pending && FindNoCase(line, "/PaintType 2")) {
            pending = false;
            // Same length: the bytes behind it stay where they are.
            str_replace(line, sizeof line, "/PaintType 2", "/PaintType 1");
        } else if (len == 13 && memcmp(line, "currentcolor\n", 13) == 0) {
            pending = true;
            continue;
        }
        // Writes the counted length instead of stopping at a NUL. This stays right after the
        // replacement because both PaintType texts have 12 characters.
        fwrite(line, 1, len, out);
    }
    fclose(in);
    fclose(out);
    return 0;
}
