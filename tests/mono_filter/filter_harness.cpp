/*
 * Writes raster and PPD inputs, runs the filter on them as child processes and computes the bitmap
 * a page should come out as. RunFilters starts the children first and then serves their pipes and
 * side channels from a single poll loop, so several jobs overlap without threads. Each child's
 * descriptors and progress sit in one record, where -1 marks a closed or absent descriptor. The
 * loop ends when the output, message and input pipes are closed, and the exit statuses are
 * collected after that. Running filters changes process-wide state: SIGPIPE becomes ignored, and
 * descriptor 4 is borrowed while a side-channel request is answered.
 */
#include "filter_harness.h"

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace mono_test {

cups_page_header2_t GrayHeader(unsigned pageW, unsigned pageH, unsigned width, unsigned height, unsigned dpi)
{
    cups_page_header2_t h;
    // Fields not set below stay zero, so duplex is off unless a test sets it afterwards.
    memset(&h, 0, sizeof h);
    snprintf(h.MediaClass, sizeof h.MediaClass, "PwgRaster");
    h.HWResolution[0] = h.HWResolution[1] = dpi;
    h.PageSize[0] = pageW;
    h.PageSize[1] = pageH;
    h.ImagingBoundingBox[2] = pageW;
    h.ImagingBoundingBox[3] = pageH;
    h.NumCopies = 1;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8;
    // One byte per pixel and no padding: PatternPage relies on this when it steps from row to row
    // by width.
    h.cupsBytesPerLine = width;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_SW;
    return h;
}

RasterPage PatternPage(unsigned pageW, unsigned pageH, unsigned width, unsigned height, unsigned dpi, unsigned seed)
{
    RasterPage p;
    p.header = GrayHeader(pageW, pageH, width, height, dpi);
    p.gray.resize(static_cast<size_t>(width) * height);
    // The generator state runs on from row to row, so noise rows differ, while the same seed gives
    // the same page again. The xorshift steps below would stay at zero if the state ever became
    // zero.
    uint32_t rnd = 2463534242u + seed * 7919u;
    for (unsigned y = 0; y < height; y++) {
        uint8_t* row = &p.gray[static_cast<size_t>(y) * width];
        unsigned band = (y / 97 + seed) % 4;
        for (unsigned x = 0; x < width; x++) {
            unsigned v;
            switch (band) {
            case 0:
                v = x * 255 / (width ? width : 1);
                break;  // ramp across
            case 1:
                v = ((x / 40 + y / 40 + seed) & 1) ? 255 : 0;
                break;  // checkers
            case 2:
                rnd ^= rnd << 13;
                rnd ^= rnd >> 17;
                rnd ^= rnd << 5;  // noise
                v = rnd & 0xFF;
                break;
            default:
                v = 255 - (y * 255 / (height ? height : 1));
                break;  // ramp down
            }
            row[x] = static_cast<uint8_t>(v);
        }
        // A black frame on the left and top edges shows turns and offsets.
        if (y < 16)
            memset(row, 0, width);
        // The frame is left off the right and bottom edges on purpose: with four equal edges a
        // half turn would be harder to tell from no turn.
        for (unsigned x = 0; x < 16 && x < width; x++)
            row[x] = 0;
    }
    return p;
}

void WriteRaster(const std::string& path, const std::vector<RasterPage>& pages)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    for (const RasterPage& p : pages) {
        // libcups takes a non-const header pointer, so it gets a copy and the caller's page stays
        // as it was.
        cups_page_header2_t h = p.header;
        if (!cupsRasterWriteHeader2(ras, &h))
            throw std::runtime_error("cupsRasterWriteHeader2 failed");
        // Writes just the bytes the page holds. A page with fewer lines than its header states has
        // to be the last one, since a reader would take a following header for pixels.
        if (!p.gray.empty() && !cupsRasterWritePixels(ras, const_cast<unsigned char*>(p.gray.data()),
                                                      static_cast<unsigned>(p.gray.size())))
            throw std::runtime_error("cupsRasterWritePixels failed");
    }
    // cupsRasterClose leaves the descriptor open, hence the separate close.
    cupsRasterClose(ras);
    close(fd);
}

void WritePpd(const std::string& path, const PpdSpec& s)
{
    std::ofstream f(path);
    f << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"MARVTEST.PPD\"\n"
         "*Manufacturer: \"Marvek\"\n"
         "*Product: \"(Marvek Test)\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
      << "*ModelName: \"" << s.modelName << "\"\n"
      << "*NickName: \"" << s.modelName << "\"\n";
    if (!s.shortNickName.empty())
        f << "*ShortNickName: \"" << s.shortNickName << "\"\n";
    f << "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*LanguageLevel: \"3\"\n"
         "*cupsVersion: 2.4\n"
         "*cupsFilter2: \"application/vnd.cups-raster application/vnd.marvek-gdi 0 rastertoMarvek\"\n";
    f << "*HWMargins: " << s.margins[0] << " " << s.margins[1] << " " << s.margins[2] << " " << s.margins[3] << "\n";
    // The filter's private settings travel as cupsIPPReason lines, with the setting's name as the
    // keyword and its value as the option. An empty platform leaves the line out, which is not the
    // same as an empty value.
    if (!s.platform.empty())
        f << "*cupsIPPReason PlatForm/" << s.platform << ": \"\"\n";
    if (s.manualDuplex)
        f << "*cupsIPPReason SupportManualDuplex/TRUE: \"\"\n";
    f << "*cupsIPPReason MDuplex/" << s.mduplexText << ": \"\"\n";
    f << "*OpenUI *PageSize/Media Size: PickOne\n"
         "*DefaultPageSize: A4\n"
         "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
         "*PageSize A5/A5: \"<</PageSize[420 595]>>setpagedevice\"\n"
         "*PageSize A6/A6: \"<</PageSize[298 420]>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n"
         "*DefaultImageableArea: A4\n"
         "*ImageableArea A4/A4: \"0 0 595 842\"\n"
         "*ImageableArea A5/A5: \"0 0 420 595\"\n"
         "*ImageableArea A6/A6: \"0 0 298 420\"\n"
         "*DefaultPaperDimension: A4\n"
         "*PaperDimension A4/A4: \"595 842\"\n"
         "*PaperDimension A5/A5: \"420 595\"\n"
         "*PaperDimension A6/A6: \"298 420\"\n";
    // Copied as it stands, so the text must bring its own line ends.
    f << s.extra;
}

const char* FilterPath()
{
    return MARVEK_FILTER_PATH;
}

namespace {

// One running filter: what to run, what came back, and the parent's ends of its pipes. Pump polls
// the descriptors that are not -1.
struct Child {
    RunSpec spec;
    RunResult result;
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int sc = -1;
    int in = -1;
    size_t inPos = 0;
    // Keeps the signal from being sent twice, and also tells Pump to close a standard input that
    // is being held open.
    bool termSent = false;
    int errLines = 0;
};

// Close-on-exec keeps a child from inheriting the pipes of children started earlier. A stray write
// end in a sibling would hold back end of file until that sibling exits too.
void SetCloexecPipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe2");
}

void Start(Child& c)
{
    int outp[2], errp[2], scp[2] = {-1, -1};
    SetCloexecPipe(outp);
    SetCloexecPipe(errp);
    if (c.spec.sideChannel != SideChannel::None && socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, scp) < 0)
        throw std::runtime_error("socketpair");
    int in = -1, inp[2] = {-1, -1};
    if (!c.spec.stdinData.empty()) {
        SetCloexecPipe(inp);
        in = inp[0];
        // A full pipe must not block the test: the child may itself be waiting for its output to
        // be drained by the same loop.
        fcntl(inp[1], F_SETFL, O_NONBLOCK);
    } else {
        in = open(c.spec.input.empty() ? "/dev/null" : c.spec.input.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (in < 0)
        throw std::runtime_error("cannot open " + c.spec.input);

    std::vector<std::string> env;
    for (char** e = environ; *e; e++) {
        // The test's own PPD and TMPDIR are dropped, so a spec that leaves them empty really runs
        // without them.
        if (strncmp(*e, "PPD=", 4) && strncmp(*e, "TMPDIR=", 7))
            env.emplace_back(*e);
    }
    if (!c.spec.ppd.empty())
        env.push_back("PPD=" + c.spec.ppd);
    if (!c.spec.tmpdir.empty())
        env.push_back("TMPDIR=" + c.spec.tmpdir);
    // These pointers refer into the strings of env, so env must not change from here on. It is
    // built before the fork, leaving the child little more to do than move descriptors and exec.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = c.spec.args;
    args.insert(args.begin(), FilterPath());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    c.pid = fork();
    if (c.pid < 0)
        throw std::runtime_error("fork");
    if (c.pid == 0) {
        // The copies made by dup2 lack the close-on-exec flag and survive the exec, while the
        // originals vanish. Descriptor 4 has to come last: if just 0 to 2 were open, the first
        // pipe got 3 and 4, so outp[1] may itself be 4 and must be copied before 4 is replaced or
        // closed.
        dup2(in, 0);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        if (scp[1] >= 0)
            dup2(scp[1], 4);
        else
            close(4);
        // An ignored signal stays ignored across exec, and RunFilters ignores SIGPIPE, so the
        // default is restored for the filter.
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        // Reached when the exec fails, which then shows up as exit status 127. _exit skips the
        // exit handlers and stdio buffers inherited from the test.
        _exit(127);
    }
    // The parent must give up the child's ends; while it held a write end, out and err would not
    // reach end of file.
    close(in);
    close(outp[1]);
    close(errp[1]);
    if (scp[1] >= 0)
        close(scp[1]);
    c.in = inp[1];
    c.out = outp[0];
    c.err = errp[0];
    c.sc = scp[0];
}

// Answers one side-channel request on `sock`, through libcups' own calls,
// which use descriptor 4.
void AnswerSideChannel(Child& c)
{
    // Descriptor 4 may be in use here, for instance as another child's pipe, so it is parked at 10
    // or above and put back afterwards. The result is -1 if 4 was not open, and then 4 is simply
    // closed again.
    int saved = fcntl(4, F_DUPFD_CLOEXEC, 10);
    dup2(c.sc, 4);
    cups_sc_command_t cmd;
    cups_sc_status_t status;
    char data[2048];
    int len = sizeof data;
    bool ok = cupsSideChannelRead(&cmd, &status, data, &len, 5.0) == 0;
    if (ok && cmd == CUPS_SC_CMD_GET_DEVICE_ID) {
        c.result.deviceIdRequests++;
        if (c.spec.sideChannel == SideChannel::Answer)
            cupsSideChannelWrite(cmd, CUPS_SC_STATUS_OK, c.spec.deviceId.data(),
                                 static_cast<int>(c.spec.deviceId.size()), 5.0);
    } else if (ok) {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 5.0);
    }
    if (saved >= 0) {
        dup2(saved, 4);
        close(saved);
    } else {
        close(4);
    }
    // The copy on 4 is already gone, so closing this last descriptor makes the child see a
    // hang-up.
    if (!ok || c.spec.sideChannel == SideChannel::NoAnswer) {
        close(c.sc);
        c.sc = -1;
    }
}

// Does one read for one poll event. At end of file or on an error it closes the descriptor and
// sets the caller's variable to -1, which takes it out of the next poll. The sink must be a
// std::string when text is true and a byte vector otherwise.
bool ReadInto(int& fd, void* sink, bool text)
{
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0) {
        close(fd);
        fd = -1;
        return false;
    }
    if (text)
        static_cast<std::string*>(sink)->append(buf, n);
    else
        static_cast<std::vector<uint8_t>*>(sink)->insert(static_cast<std::vector<uint8_t>*>(sink)->end(), buf, buf + n);
    return true;
}

// Serves the children until their streams are closed, then reaps them. Both lists are rebuilt in
// each round and run in parallel: who[i] names the child and the stream behind fds[i], where 0 is
// output, 1 messages, 2 side channel and 3 input.
void Pump(std::vector<Child>& kids)
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Child*, int>> who;
        for (Child& c : kids) {
            if (c.out >= 0) {
                fds.push_back({c.out, POLLIN, 0});
                who.push_back({&c, 0});
            }
            if (c.err >= 0) {
                fds.push_back({c.err, POLLIN, 0});
                who.push_back({&c, 1});
            }
            if (c.sc >= 0) {
                fds.push_back({c.sc, POLLIN, 0});
                who.push_back({&c, 2});
            }
            if (c.in >= 0) {
                size_t end = c.spec.stdinHoldAt ? c.spec.stdinHoldAt : c.spec.stdinData.size();
                // With a hold at 1000 of 5000 bytes, the pipe is neither polled nor closed once
                // 1000 are written, so the filter blocks in its read until the signal is sent.
                // Without a hold it is closed after the last byte.
                if (c.termSent || (c.inPos >= end && !c.spec.stdinHoldAt)) {
                    close(c.in);
                    c.in = -1;
                } else if (c.inPos < end) {
                    fds.push_back({c.in, POLLOUT, 0});
                    who.push_back({&c, 3});
                }
            }
        }
        bool streamsOpen = false;
        // A side channel alone does not keep the loop going; one still open at the end is closed
        // below.
        for (auto& w : who)
            streamsOpen |= w.second != 2;
        if (!streamsOpen)
            break;
        // The 60 s start anew with each round, so they limit silence, not the length of a job.
        if (poll(fds.data(), fds.size(), 60000) <= 0)
            throw std::runtime_error("filter gave no sign of life for 60 s");
        for (size_t i = 0; i < fds.size(); i++) {
            if (!fds[i].revents)
                continue;
            Child& c = *who[i].first;
            switch (who[i].second) {
            case 0:
                ReadInto(c.out, &c.result.out, false);
                break;
            case 1:
                ReadInto(c.err, &c.result.err, true);
                break;
            case 3: {
                size_t end = c.spec.stdinHoldAt ? c.spec.stdinHoldAt : c.spec.stdinData.size();
                if (c.inPos < end) {
                    ssize_t n = write(c.in, c.spec.stdinData.data() + c.inPos, end - c.inPos);
                    // A partial write just moves the position on, and a full pipe is tried again
                    // next round. Other errors, such as EPIPE from a filter that stopped reading,
                    // end the feeding without failing the run.
                    if (n > 0)
                        c.inPos += n;
                    else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                        close(c.in);
                        c.in = -1;
                    }
                }
                break;
            }
            case 2:
                // A request that arrived together with a hang-up is still answered first.
                if (fds[i].revents & POLLIN)
                    AnswerSideChannel(c);
                else {
                    close(c.sc);
                    c.sc = -1;
                }
                break;
            }
            // Looks through the whole message text so far, because a line or the awaited text can
            // be split between two reads. The pid check matters: kill with -1 would signal every
            // process the user may signal.
            if (!c.termSent && c.pid > 0) {
                int lines = 0;
                for (char ch : c.result.err)
                    lines += ch == '\n';
                bool byLines = c.spec.sigtermAfterStderrLines > 0 && lines >= c.spec.sigtermAfterStderrLines;
                bool byText =
                    !c.spec.sigtermAfterText.empty() && c.result.err.find(c.spec.sigtermAfterText) != std::string::npos;
                if (byLines || byText) {
                    kill(c.pid, SIGTERM);
                    c.termSent = true;
                }
            }
        }
    }
    for (Child& c : kids) {
        if (c.sc >= 0)
            close(c.sc);
        int status = 0;
        // The child is reaped after the loop, so its pid cannot have been reused when the loop
        // sent SIGTERM.
        waitpid(c.pid, &status, 0);
        c.result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

}  // namespace

std::vector<RunResult> RunFilters(const std::vector<RunSpec>& specs)
{
    // Writing to a filter that has already exited must fail with EPIPE instead of killing the
    // test. The setting stays in force after the return.
    signal(SIGPIPE, SIG_IGN);
    std::vector<Child> kids(specs.size());
    for (size_t i = 0; i < specs.size(); i++) {
        kids[i].spec = specs[i];
        Start(kids[i]);
    }
    Pump(kids);
    std::vector<RunResult> results;
    // Results come in the order of the specs, whichever filter finished first.
    for (Child& c : kids)
        results.push_back(std::move(c.result));
    return results;
}

RunResult RunFilter(const RunSpec& spec)
{
    return RunFilters({spec}).front();
}

TempDir::TempDir()
{
    // mkdtemp writes the final name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/mono-filter-test.XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

// Tries unlink first and descends where that fails, as it does for a folder. A symbolic link is
// thus removed itself and its target is left alone. Failures are ignored.
static void RemoveTree(const std::string& path)
{
    for (const std::string& e : DirEntries(path)) {
        std::string p = path + "/" + e;
        if (unlink(p.c_str()) != 0)
            RemoveTree(p);
    }
    rmdir(path.c_str());
}

TempDir::~TempDir()
{
    RemoveTree(path_);
}

std::vector<std::string> TempDir::entries() const
{
    return DirEntries(path_);
}

// The order is whatever readdir gives, and a folder that cannot be opened yields an empty list.
// The names are gathered before returning, so RemoveTree can delete entries without disturbing an
// open listing.
std::vector<std::string> DirEntries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace mono_test

#include "common.h"
#include "prnt.h"

namespace mono_test {

std::vector<uint8_t> ExpectedBitmap(const RasterPage& page, const Layout& l, unsigned& w, unsigned& h)
{
    const unsigned bpl = page.header.cupsBytesPerLine;
    // Counted from the data, not the header, so a page cut short is simply white below its last
    // line.
    const unsigned lines = static_cast<unsigned>(page.gray.size() / bpl);
    w = l.fwW;
    h = l.fwH;
    std::vector<uint8_t> gray(static_cast<size_t>(w) * h, 0xFF);
    for (unsigned y = 0; y < h && y < lines; y++) {
        const uint8_t* src = &page.gray[static_cast<size_t>(y) * bpl];
        uint8_t* dst = &gray[static_cast<size_t>(y) * w];
        // A raster wider than the paper loses the same amount on both sides: 900 bytes on 864 skip
        // 18 at the left. A narrower one starts at the left edge, so 833 leave 31 white columns at
        // the right.
        if (bpl > w)
            memcpy(dst, src + (bpl - w) / 2, w);
        else
            memcpy(dst, src, bpl);
    }
    // With one byte per pixel, reversing the whole buffer is a half turn. It follows the placing,
    // so the white margin moves to the left and top.
    if (l.rotate180)
        std::reverse(gray.begin(), gray.end());
    unsigned realWidth = bpl;
    if (l.rotate90) {
        // Clockwise: the top-left corner goes to the top right.
        std::vector<uint8_t> turned(gray.size());
        for (unsigned y = 0; y < h; y++)
            for (unsigned x = 0; x < w; x++)
                turned[static_cast<size_t>(x) * h + (h - 1 - y)] = gray[static_cast<size_t>(y) * w + x];
        gray.swap(turned);
        std::swap(w, h);
        // After the quarter turn the raster's height lies across the page.
        realWidth = page.header.cupsHeight;
    }
    // The dithering takes no model argument; the name goes into this global before the call, so
    // two threads must not run this function at once.
    snprintf(gPPDFile, sizeof gPPDFile, "%s", l.model.c_str());
    const bool twoBit = l.dpi1200 && l.platform == 3;
    // Two bits per pixel double the size: 864 x 840 needs 90720 bytes at one bit and 181440 at
    // two. Rows fill whole bytes only if the width is a multiple of 8.
    std::vector<uint8_t> bits(static_cast<size_t>(twoBit ? 2 * w : w) * h / 8, 0);
    HalftoneDither(gray.data(), w, h, bits.data(), realWidth, l.negative, l.dpi1200, l.platform);
    return bits;
}

}  // namespace mono_test

namespace mono_test {
// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
}  // namespace mono_test
