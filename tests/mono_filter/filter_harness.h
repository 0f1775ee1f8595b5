// Helpers of the mono filter's tests: CUPS raster files written with libcups,
// small PPD files, and a run of the built filter as a child process with an
// optional side channel answered from the test.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mono_test {

// One raster page: the header and cupsBytesPerLine x cupsHeight grey bytes
// (fewer lines make the file end inside the page).
struct RasterPage {
    cups_page_header2_t header{};
    std::vector<uint8_t> gray;
};

// A grey page header: 8-bit grey, `pageW` x `pageH` points at `dpi`, the
// raster `width` x `height` pixels.
cups_page_header2_t GrayHeader(unsigned pageW, unsigned pageH, unsigned width, unsigned height, unsigned dpi = 600);
// A grey page with a pattern that exercises the whole screen: a ramp across,
// bands down and a few hard edges. `seed` varies it from page to page.
RasterPage PatternPage(unsigned pageW, unsigned pageH, unsigned width, unsigned height, unsigned dpi, unsigned seed);

void WriteRaster(const std::string& path, const std::vector<RasterPage>& pages);

struct PpdSpec {
    std::string modelName = "Marvek Test Series";
    std::string shortNickName;  // empty: no *ShortNickName line
    std::string platform;       // "PlatForm" IPP-reason text, empty for none
    bool manualDuplex = false;  // "SupportManualDuplex" TRUE
    std::string mduplexText = "Turn the printed sheets over and put them back in the tray";
    float margins[4] = {0, 0, 0, 0};  // *HWMargins: left bottom right top
    std::string extra;                // further PPD lines
};
void WritePpd(const std::string& path, const PpdSpec& spec);

// What the side channel of the child answers.
enum class SideChannel {
    None,      // fd 4 closed in the child
    Answer,    // answers the device-ID request with `deviceId`
    NoAnswer,  // reads the request and hangs up
};

struct RunSpec {
    std::vector<std::string> args;  // argv[1..]; argv[0] is the program
    std::string input;              // file put on standard input ("" for /dev/null)
    // Or standard input fed through a pipe: all of `stdinData`, or with
    // `stdinHoldAt` only its first bytes, the pipe then held open until the
    // SIGTERM and closed right after it.
    std::vector<uint8_t> stdinData;
    size_t stdinHoldAt = 0;
    std::string ppd;     // PPD variable ("" leaves it unset)
    std::string tmpdir;  // TMPDIR of the child ("" leaves it unset)
    SideChannel sideChannel = SideChannel::None;
    std::string deviceId;
    int sigtermAfterStderrLines = 0;  // send SIGTERM after this many lines of messages (0: never)
    std::string sigtermAfterText;     // ...or once the messages contain this text
};

struct RunResult {
    int exitStatus = -1;       // -1 when killed by a signal
    std::vector<uint8_t> out;  // standard output: the device stream
    std::string err;           // standard error: the messages
    int deviceIdRequests = 0;
};

// Path of the built filter (from the build system).
const char* FilterPath();
RunResult RunFilter(const RunSpec& spec);

// Several runs at once (the manual-duplex jobs wait 10 s before they exit).
std::vector<RunResult> RunFilters(const std::vector<RunSpec>& specs);

// A private temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

}  // namespace mono_test

namespace mono_test {

// How the filter should have laid out and screened one raster page.
struct Layout {
    unsigned fwW = 0, fwH = 0;  // the paper's image size (after any 1200-dpi doubling)
    bool rotate180 = false;
    bool rotate90 = false;  // A5 fed long edge first
    bool negative = false;
    bool dpi1200 = false;
    int platform = 0;
    // The PPD's model name, which picks the screen on platform Z.
    std::string model = "Marvek Test Series";
};

// The bit-packed page the printer should receive for `page`, computed with
// the halftoning of the stream library from a grey page placed, cut and
// turned here.  Width and height after any turn go to `w` and `h`.
std::vector<uint8_t> ExpectedBitmap(const RasterPage& page, const Layout& layout, unsigned& w, unsigned& h);

}  // namespace mono_test

namespace mono_test {
std::vector<uint8_t> ReadFile(const std::string& path);
}

namespace mono_test {
// Names in a folder, without "." and "..".
std::vector<std::string> DirEntries(const std::string& path);
}  // namespace mono_test
