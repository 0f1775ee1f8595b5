// Helpers of the pstoMarvek tests: temporary folders, PPD variants, real
// documents from Ghostscript and the CUPS chain, and a runner that starts the
// filter as CUPS does (arguments, environment, side channel on fd 4).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pstest {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The generated PPD of a catalogue model ("Marvek Elm P4020").
std::string PpdPath(const std::string& model);
// A copy of that PPD in `dir` with each `from` text replaced by `to`.
std::string PpdVariant(const TempDir& dir, const std::string& model,
                       const std::vector<std::pair<std::string, std::string>>& edits);

// The 1284 device ID a printer of `model` reports.
std::string DeviceId(const std::string& model);

// A PDF of `pages` pages (each with some text; `fill` lines per page) made by
// Ghostscript, in points.
std::string MakePdf(const TempDir& dir, const std::string& name, int pages, int widthPt = 595, int heightPt = 842,
                    int fill = 3);

// What CUPS hands the filter for a PDF job: the PDF run through the real
// cupsfilter chain up to application/vnd.cups-postscript.
std::string CupsChainPS(const TempDir& dir, const std::string& ppd, const std::string& pdf, const std::string& title,
                        const std::string& user, int copies, const std::vector<std::string>& options);

// The whole CUPS chain of `ppd` with this build's filters (pstoMarvek last):
// the printer stream; empty when the chain failed.
std::string FullChain(const TempDir& dir, const std::string& ppd, const std::string& pdf, const std::string& title,
                      const std::string& user, int copies, const std::vector<std::string>& options);

struct FilterJob {
    std::string program;                     // defaults to the built pstoMarvek
    std::vector<std::string> args;           // argv[0..]
    std::map<std::string, std::string> env;  // PPD, CONTENT_TYPE, ...
    std::string input;                       // standard input
    std::optional<std::string> deviceId;     // none: no side channel at all
    std::size_t termAfter = 0;               // SIGTERM once this much output was read
    // Once this much output was read, no more is read until the filter's
    // log holds `holdUntil` `holdCount` times (20 s at most): the filter,
    // blocked on its full pipe, waits for it.
    std::size_t holdAfter = 0;
    std::string holdUntil;
    int holdCount = 1;
    bool outputClosed = false;  // nobody reads the filter's output
    // Once this much output was read, none more is (the pipe stays open, as
    // with a printer that stopped reading) and SIGTERM is sent.
    std::size_t stallAfter = 0;
};

struct FilterRun {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out, err;
    int deviceIdRequests = 0;
    // With stallAfter: the filter ended while its output was not read, this
    // many milliseconds after the SIGTERM.
    bool endedWhileStalled = false;
    long stalledEndMs = -1;
};

FilterRun RunFilter(const FilterJob& job);

// Runs a program (looked up on PATH unless the name has a slash) with `env`
// added to this process's environment, CUPS's job variables removed, and
// standard input from /dev/null.
struct Captured {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // standard output, with standard error when asked
};
Captured RunCaptured(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     bool withErrors = false);

std::vector<std::string> Lines(const std::string& text);
// The PJL lines (starting with "@PJL") of the header: up to "@PJL ENTER LANGUAGE".
std::vector<std::string> HeaderLines(const std::string& job);
int CountOf(const std::string& text, const std::string& needle);

const char* FilterPath();
const char* SeriesFilterPath();

// A job of many pages, each the size of a few pipe buffers, with a PJL
// header as CUPS jobs have.
std::string BigJob(int pages);

}  // namespace pstest
