// Job state and helpers shared by the modules of pstoMarvek, and the page
// size handling of PostScript jobs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cups/ppd.h>

#include "ps_models.h"

// ---- job state (one job per process; all zero at start) ----

// Set by the SIGTERM handler and by the cancel monitor thread; polled by the
// writers before every block or line.
extern std::atomic<int> job_canceled;

extern bool isElm, isFennel;
extern bool isCedar, isBirch, isDamson;
extern int width, height;  // points, from the PPD size of the job
extern bool iscollate;
extern int copies;
extern bool isA5Page;
extern bool flagpinprint;
extern bool addemptypage;
extern bool IsBorderlessPrint;
extern bool isBirchcollate;
extern char pageSizePJL[120];

// Model tables the printer is identified with; the catalogue's unless a test
// build installs its own.
extern const PS_MODEL_TABLES *g_psTables;

// ---- job output ----

// Writes all of `data` to the descriptor of psWriteSettings.out (after flushing whatever
// stdio holds). A pipe or socket is made non-blocking so that no write can
// hold the job: while the printer takes nothing the write waits for room in
// short slices, as long as it takes while the job runs, at most
// psWriteSettings.cancelWaitMs in all once the job is cancelled (it then
// fails with ECANCELED). Any other error fails at once. After a failure the
// job output is dead: this and every later call return false, and the
// writers stop.
bool PsWrite(const void *data, std::size_t len);
inline bool PsWrite(const char *text)
{
    return PsWrite(text, strlen(text));
}
// The errno of the failed write, 0 while the output is good.
int PsOutputError();
// A fresh output for the next job (in-process tests).
void PsResetOutput();

inline constexpr char PS_ENV_CANCEL_WAIT[] = "MARVEK_CANCEL_WAIT_MS";
struct PS_WRITE_SETTINGS {
    // Where the job goes: standard output, or a file in the in-process tests.
    FILE *out = stdout;
    // How long a cancelled job still waits for a printer that takes nothing,
    // so that the end of the job can follow the last whole page.
    int cancelWaitMs = 500;
};
extern PS_WRITE_SETTINGS psWriteSettings;

// A whole number from the environment variable `name` between 0 and `max`;
// `fallback` (after a DEBUG line when the text is no such number) otherwise.
long PsEnvNumber(const char *name, long fallback, long max);

// The PPD of the queue (named by the PPD variable); closes itself.
struct PpdFile {
    ppd_file_t *ppd = nullptr;
    PpdFile()
    {
        const char *name = getenv("PPD");
        if (name)
            ppd = ppdOpenFile(name);
    }
    ~PpdFile()
    {
        if (ppd)
            ppdClose(ppd);
    }
    PpdFile(const PpdFile &) = delete;
    PpdFile &operator=(const PpdFile &) = delete;
};

// The copies the filter makes of a collated job, from the copies argument:
// at most the PPD's cupsMaxCopies (999 without it, said in an INFO line when
// the job asks for more), at least 1.
int CappedCopies(const char *arg);

// One line of at most `cap - 1` bytes (through its newline), as fgets reads
// it but with its count, which may include NUL bytes; 0 at the end of the file.
std::size_t ReadPsLine(FILE *fp, char *line, std::size_t cap);

// ---- text helpers ----

// Case-insensitive substring search; null when either text is null.
const char *FindNoCase(const char *text, const char *pattern);
bool ContainsNoCase(const char *text, const char *pattern);

// Makes a value from the job or the system safe inside a PJL line or a quoted
// PJL value: control characters (CR, LF, ESC, ...) become blanks and double
// quotes become single quotes, so the value can neither end the line nor the
// quoted text.
void PJLSafeText(char *text);

// The last n characters of `text` (in the locale's multibyte encoding) into
// `out` (capacity `outsize`).
void Getsubtext(char *out, std::size_t outsize, int n, const char *text);

// `options` for the log: the digits of PinNum1..PinNum4 replaced by '*'.
void MaskPinOptions(const char *options, char *out, std::size_t outsize);

// The PPD's default choice of `keyword` into `out`; `out` unchanged when the
// PPD or the option is missing.
void GetSelectOption(const char *keyword, char *out, std::size_t outsize);

bool is_pdf_content_type();

// The ERROR line for a temporary file cupsTempFd could not make (`err` its
// errno): where it was to be made, and why not.
void ReportTempFileError(int err);

// ---- page size handling ----

// Default custom page size limits in points, used when the PPD gives none.
inline constexpr float PS_DEFAULT_MIN_WIDTH = 211, PS_DEFAULT_MAX_WIDTH = 613;
inline constexpr float PS_DEFAULT_MIN_HEIGHT = 418, PS_DEFAULT_MAX_HEIGHT = 1010;

// Capacity FixPrnPageSize may clear and write in a line.
inline constexpr std::size_t PS_PATCH_LINE = 1000;

int checkmediasize(char *argv[], const char *fileName, int *pwidth, int *pheight);
bool isSupportCustomPageSize(const char *options, const char *fileName);
bool isA5PageSize(const char *options, const char *fileName);
int Getmediasize(const char *fileName, float *llx, float *lly, float *urx, float *ury);
int FixPrnPageSize(char *line, int pwidth, int pheight, unsigned char *state);
int GetmediasizePJL(char *argv[], const char *fileName, char *out);
int GetCustomSize(const char *options, const char *fileName, float *widthMM, float *heightMM);
bool Isneedaddemptypage(const char *fileName, char *argv[]);

// qpdf 8.0 or later on the search path.
bool getqpdfversion();

// Page count of a PDF through qpdf ("qpdf" or the maker's copy); -1 when it
// cannot be run.
int GetPdfPageCount(const char *fileName);

// ---- document conversion (common_convert.cpp) ----

// PDF to PostScript through the CUPS pdftops filter; `fileName` (512 bytes)
// then names the PostScript file.  1 after a conversion, -1 on failure.
int pdf2ps(char *fileName, char *argv[]);
// Turns the even pages of a long-edge duplex job on the series that need it.
void CreatRotateDuplex(char *argv[], char *fileName);
void WritePrintFileToStdout(const char *fileName, char *argv[]);
int replac_section(const char *source, const char *destination);
bool str_replace(char *line, std::size_t size, const char *pattern, const char *replacement);
