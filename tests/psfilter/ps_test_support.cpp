/*
 * Runs the PostScript filter as a separate process, the way CUPS would, and prepares its input and
 * takes its output apart. Test PDFs come from Ghostscript, and cupsfilter turns them into the
 * PostScript that the filter reads; PPDs are used as generated or as edited copies. RunFilter then
 * starts the program with a controlled environment, serves its pipes in one poll loop and can
 * answer its side channel from a thread. It changes state of the whole process, namely descriptor
 * 4 and the handling of SIGPIPE, so runs must not overlap.
 */
#include "ps_test_support.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pstest {

// A file that cannot be opened gives an empty string, not an error, so callers cannot tell it from
// an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir()
{
    // The tests point TMPDIR at their own folders; new ones go where it first pointed.
    static const std::filesystem::path base = std::filesystem::temp_directory_path();
    // mkdtemp overwrites the six X characters in place, so it needs a writable string; afterwards
    // the same string holds the real folder name.
    std::string tmpl = (base / "psfilter-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw for file system errors, which would end the
    // program if it happened in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

const char* FilterPath()
{
    return PSTOMARVEK_PATH;
}
const char* SeriesFilterPath()
{
    return PSTOMARVEK_SERIES_PATH;
}

// Turns a model name into its PPD's file name: "Marvek Hazel P3010" becomes
// marvek-hazel-p3010-ps.ppd.
std::string PpdPath(const std::string& model)
{
    std::string name;
    // tolower is undefined for negative values, which a plain char can have; hence the cast.
    for (char c : model)
        name += c == ' ' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return std::string(PS_PPD_DIR) + "/" + name + "-ps.ppd";
}

// Writes a copy of a model's PPD with the edits applied in order. Each edit replaces only the
// first match, and a later one sees the text left by those before it.
std::string PpdVariant(const TempDir& dir, const std::string& model,
                       const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string text = ReadFile(PpdPath(model));
    for (const auto& [from, to] : edits) {
        std::size_t at = text.find(from);
        // An edit that matches nothing is an error; otherwise the test would run on an unchanged
        // PPD and could pass for the wrong reason.
        if (at == std::string::npos)
            throw std::runtime_error("PPD has no " + from);
        text.replace(at, from.size(), to);
    }
    // The counter lasts for the whole process, so a second variant in the same folder does not
    // overwrite the first.
    static int serial = 0;
    std::string path = dir.file("variant" + std::to_string(++serial) + ".ppd");
    WriteFile(path, text);
    return path;
}

// The model is given with its maker: "Marvek Elm P4020" yields "MDL:Marvek Elm P4020 series".
std::string DeviceId(const std::string& model)
{
    return "MFG:Marvek;MDL:" + model + " series;CMD:PJL,POSTSCRIPT;CLS:PRINTER;";
}

namespace {

// Runs a program with its standard output to `outPath`; returns the exit status.
int RunTo(const std::vector<std::string>& args, const std::string& outPath)
{
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(devnull, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if the program could not be started. _exit leaves the stdio buffers copied
        // from the parent unflushed, so no output appears twice; 127 is the shell's code for a
        // command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Runs a program with empty standard input and collects its output, with standard error mixed in
// if asked. The given variables are added to the inherited environment, unlike in RunFilter, which
// builds its own list.
Captured RunCaptured(const std::vector<std::string>& args, const std::vector<std::string>& env, bool withErrors)
{
    Captured r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(withErrors ? fds[1] : devnull, 2);
        // Cleared before the caller's variables are set, so that a value inherited from the
        // surroundings cannot leak in but one passed in env still counts.
        for (const char* name : {"CONTENT_TYPE", "FINAL_CONTENT_TYPE", "DEVICE_URI"})
            unsetenv(name);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // While this process held the write end, the read loop would never see the end of the output.
    close(fds[1]);
    char buf[65536];
    ssize_t n;
    // The output is drained before waitpid: a child with more to say than the pipe holds would
    // block on writing and never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Each page gets `fill` lines of text, 11 points apart, starting 30 points below the top. On a
// page 842 points high they stand at 812, 801 and so on. With fill 0 the inner loop runs from 0 to
// -1, that is not at all, and the pages stay blank.
std::string MakePdf(const TempDir& dir, const std::string& name, int pages, int widthPt, int heightPt, int fill)
{
    std::string ps = dir.file(name + ".ps");
    std::ostringstream src;
    src << "%!PS\n<< /PageSize [" << widthPt << " " << heightPt << "] >> setpagedevice\n"
        << "/Helvetica findfont 10 scalefont setfont\n"
        << "1 1 " << pages << " { /n exch def\n"
        << "  0 1 " << fill - 1 << " { /k exch def 20 " << heightPt - 30 << " k 11 mul sub moveto\n"
        << "    (Page ) show n 4 string cvs show ( line ) show k 4 string cvs show } for\n"
        << "  showpage } for\n";
    WriteFile(ps, src.str());
    std::string pdf = dir.file(name + ".pdf");
    // Ghostscript writes the PDF itself through -o, so its standard output can be thrown away.
    if (RunTo({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, ps}, "/dev/null") != 0)
        throw std::runtime_error("Ghostscript failed");
    return pdf;
}

// cupsfilter writes its result to standard output, which RunTo sends to the file whose path is
// returned. The requested type makes it stop at PostScript instead of going on to printer data.
std::string CupsChainPS(const TempDir& dir, const std::string& ppd, const std::string& pdf, const std::string& title,
                        const std::string& user, int copies, const std::vector<std::string>& options)
{
    std::vector<std::string> args = {
        "cupsfilter",          "-p", ppd, "-m", "application/vnd.cups-postscript", "-t", title, "-U", user, "-n",
        std::to_string(copies)};
    for (const std::string& o : options) {
        args.push_back("-o");
        args.push_back(o);
    }
    args.push_back(pdf);
    static int serial = 0;
    std::string out = dir.file("chain" + std::to_string(++serial) + ".ps");
    if (RunTo(args, out) != 0)
        throw std::runtime_error("cupsfilter failed");
    return out;
}

// Gives the finished job data, not a path. A failing chain returns an empty string instead of
// throwing, so a test can check for the failure.
std::string FullChain(const TempDir& dir, const std::string& ppd, const std::string& pdf, const std::string& title,
                      const std::string& user, int copies, const std::vector<std::string>& options)
{
    static int serial = 0;
    std::string out = dir.file("full" + std::to_string(++serial) + ".prn");
    std::vector<std::string> args = {"bash", MARVEK_CUPSFILTER_CHAIN, "-B", MARVEK_BUILD_DIR, "-p", ppd, "-t", title,
                                     "-U", user, "-n", std::to_string(copies), "-L", dir.file("full.log"),
                                     // cupsfilter gives its filters no TMPDIR: keep their files in the test's folder.
                                     "-E", "TMPDIR=" + dir.path};
    for (const std::string& o : options) {
        args.push_back("-o");
        args.push_back(o);
    }
    // The script takes the input and the output file as its last two arguments, in this order.
    args.push_back(pdf);
    args.push_back(out);
    if (RunTo(args, "/dev/null") != 0)
        return "";
    return ReadFile(out);
}

namespace {

// Answers the filter's side-channel requests on this process's fd 4.
struct SideChannel {
    // Keeps a copy of whatever descriptor 4 was before, or -1 if it was closed, so that the
    // destructor can put it back.
    int saved = -1;
    // The other end of the socket pair; RunFilter places it on descriptor 4 of the filter.
    int peer = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::thread thread;

    explicit SideChannel(const std::string& deviceId)
    {
        int sv[2];
        // Close-on-exec keeps both ends out of the programs the tests start; the filter gets its
        // end through an explicit dup2.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw std::runtime_error("socketpair failed");
        // Either end may have landed on fd 4 itself: move both out of the way first.
        int ours = fcntl(sv[0], F_DUPFD_CLOEXEC, 10);
        peer = fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
        close(sv[0]);
        close(sv[1]);
        // Must come after the two closes above. If one of the new sockets had landed on descriptor
        // 4, it would otherwise be saved as if it had been there before.
        saved = fcntl(4, F_GETFD) != -1 ? fcntl(4, F_DUPFD_CLOEXEC, 10) : -1;
        dup2(ours, 4);
        // dup2 does not carry the close-on-exec flag over to the copy, so it is set again.
        fcntl(4, F_SETFD, FD_CLOEXEC);
        close(ours);
        // Started last, because libcups reads the side channel from descriptor 4, which must be in
        // place by now. The ID is captured by value since the thread outlives the constructor's
        // argument.
        thread = std::thread([this, deviceId] {
            while (!stop) {
                cups_sc_command_t cmd;
                cups_sc_status_t status;
                char buf[2048];
                int len = sizeof buf;
                // The short timeout lets the loop notice `stop` soon. The pause after a failure
                // keeps it from spinning when the read fails at once, as it does when the other
                // end is closed.
                if (cupsSideChannelRead(&cmd, &status, buf, &len, 0.05) != 0) {
                    usleep(2000);
                    continue;
                }
                if (cmd == CUPS_SC_CMD_GET_DEVICE_ID) {
                    // Counted before the answer goes out, so a filter that has received its reply
                    // is already included.
                    ++requests;
                    if (deviceId.empty())
                        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
                    else
                        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_OK, deviceId.data(), static_cast<int>(deviceId.size()),
                                             1.0);
                } else {
                    cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
                }
            }
        });
    }
    ~SideChannel()
    {
        // The thread reads from descriptor 4, so it has to be finished before that descriptor is
        // closed or given back.
        stop = true;
        thread.join();
        close(peer);
        if (saved >= 0) {
            dup2(saved, 4);
            close(saved);
        } else {
            close(4);
        }
    }
};

}  // namespace

// Starts the filter with the job's arguments, environment and input, and gathers its output,
// messages and exit status. The job can also have it stopped after a number of output bytes, have
// reading paused until a message appears, or have reading stop for good. job.args includes
// argv[0], which CUPS uses for the queue name.
FilterRun RunFilter(const FilterJob& job)
{
    // A filter that refuses the job exits without reading its input: the
    // write to it fails, it must not end the test program.
    static const bool pipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipeIgnored;
    std::vector<std::string> envText;
    // These are never inherited, so the filter sees them only if the job sets them. CUPS_SERVER
    // alone gets a replacement value below.
    static const char* const controlled[] = {"PPD", "CONTENT_TYPE", "FINAL_CONTENT_TYPE", "DEVICE_URI", "CUPS_SERVER"};
    for (char** e = environ; *e; ++e) {
        bool skip = false;
        for (const char* name : controlled)
            if (!strncmp(*e, name, strlen(name)) && (*e)[strlen(name)] == '=')
                skip = true;
        // A variable the job sets is left out here too; with two entries of one name, it would
        // depend on the program which of them it reads.
        if (!skip && !job.env.count(std::string(*e).substr(0, std::string(*e).find('='))))
            envText.push_back(*e);
    }
    // No CUPS server is asked for destinations during the tests.
    if (!job.env.count("CUPS_SERVER"))
        envText.push_back("CUPS_SERVER=/nonexistent/psfilter-test.sock");
    for (const auto& [k, v] : job.env)
        envText.push_back(k + "=" + v);

    // No ID at all means no channel, and the filter starts with descriptor 4 closed. An empty ID
    // is different: the channel exists and answers "not implemented".
    std::optional<SideChannel> channel;
    if (job.deviceId)
        channel.emplace(*job.deviceId);

    // The pipe ends close on exec, while the copies made by dup2 stay open. The filter would
    // otherwise hold the write end of its own input and never see its end.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::string program = job.program.empty() ? FilterPath() : job.program;
    // Both arrays are built before the fork. The side channel's thread may be running, and a child
    // forked from a process with threads may safely call only a few functions before exec, which
    // excludes allocating memory.
    std::vector<char*> argv, envp;
    for (const std::string& a : job.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (channel)
            dup2(channel->peer, 4);
        else
            close(4);
        // An ignored signal stays ignored through exec, so without this the filter would inherit
        // the setting made above for the test program.
        signal(SIGPIPE, SIG_DFL);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The child's ends must be closed here, or the output pipes would never report their end after
    // the filter exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    FilterRun run;
    std::size_t written = 0;
    bool termSent = false;
    bool held = false;
    int inFd = in[1];
    // Without input the pipe is closed at once, so the filter reads an immediate end of file.
    if (job.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = out[0], errFd = err[0];
    bool holding = false;
    auto holdEnds = std::chrono::steady_clock::now();
    if (job.outputClosed) {
        close(outFd);
        outFd = -1;
    }
    bool stalled = false;
    auto stalledAt = std::chrono::steady_clock::now();
    while (outFd >= 0 || errFd >= 0) {
        if (stalled && errFd < 0) {
            // Standard error closed: the filter has ended.
            run.endedWhileStalled = true;
            run.stalledEndMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stalledAt)
                    .count());
            break;
        }
        // Reading resumes when the awaited message has appeared often enough, when standard error
        // has closed, or when the 20-second limit has passed.
        if (holding && (errFd < 0 || CountOf(run.err, job.holdUntil) >= job.holdCount ||
                        std::chrono::steady_clock::now() > holdEnds))
            holding = false;
        // Only descriptors of interest take a slot, so their positions vary from round to round;
        // an index of -1 means not polled this time.
        pollfd fds[3];
        int n = 0;
        int idxIn = -1, idxOut = -1, idxErr = -1;
        if (inFd >= 0)
            fds[idxIn = n++] = {inFd, POLLOUT, 0};
        if (outFd >= 0 && !holding && !stalled)
            fds[idxOut = n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[idxErr = n++] = {errFd, POLLIN, 0};
        // During a hold the loop wakes every 50 ms to check whether it may go on. Otherwise 20
        // seconds without any event end the run.
        if (poll(fds, n, holding ? 50 : 20000) <= 0) {
            if (holding)
                continue;
            break;
        }
        // Any event counts, not just room to write: if the filter has closed its input, the write
        // fails and the pipe is given up.
        if (idxIn >= 0 && fds[idxIn].revents) {
            ssize_t w = write(inFd, job.input.data() + written, job.input.size() - written);
            if (w > 0)
                written += static_cast<std::size_t>(w);
            if (w <= 0 || written == job.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
        char buf[4096];
        if (idxOut >= 0 && fds[idxOut].revents) {
            // Read slowly around the cancellation point so the filter is still writing.
            std::size_t want = sizeof buf;
            // Trims the read so that the output stops exactly at the limit. With termAfter 5000
            // and full reads, the first takes 4096 bytes and the second 904, and then the signal
            // is sent.
            if (job.termAfter && !termSent && run.out.size() + want > job.termAfter)
                want = job.termAfter - run.out.size();
            if (job.holdAfter && !held && run.out.size() + want > job.holdAfter)
                want = job.holdAfter - run.out.size();
            if (job.stallAfter && run.out.size() + want > job.stallAfter)
                want = job.stallAfter - run.out.size();
            // A request for zero bytes would return 0 and be taken for the end of the output, so
            // at least one byte is asked for.
            ssize_t r = read(outFd, buf, want ? want : 1);
            if (r > 0)
                run.out.append(buf, static_cast<std::size_t>(r));
            else {
                close(outFd);
                outFd = -1;
            }
            if (job.termAfter && !termSent && run.out.size() >= job.termAfter) {
                kill(pid, SIGTERM);
                termSent = true;
            }
            // From here the output is no longer read, but its pipe stays open. A filter blocked on
            // a full pipe has to end through the signal alone, and the time this takes is
            // measured.
            if (job.stallAfter && !stalled && run.out.size() >= job.stallAfter) {
                stalled = true;
                stalledAt = std::chrono::steady_clock::now();
                kill(pid, SIGTERM);
            }
            if (job.holdAfter && !held && run.out.size() >= job.holdAfter) {
                held = holding = true;
                holdEnds = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            }
        }
        // Standard error is read during a hold or a stall as well, since it carries the awaited
        // message and its closing shows that the filter has ended.
        if (idxErr >= 0 && fds[idxErr].revents) {
            ssize_t r = read(errFd, buf, sizeof buf);
            if (r > 0)
                run.err.append(buf, static_cast<std::size_t>(r));
            else {
                close(errFd);
                errFd = -1;
            }
        }
    }
    // What is still open is closed before waiting: after a timeout, a filter blocked on its output
    // then gets a write error or SIGPIPE instead of blocking on.
    if (inFd >= 0)
        close(inFd);
    if (outFd >= 0)
        close(outFd);
    if (errFd >= 0)
        close(errFd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (channel)
        run.deviceIdRequests = channel->requests;
    return run;
}

// Splits at newlines and keeps empty lines. A final newline adds no line of its own: "a\nb" and
// "a\nb\n" both give two lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Collects the PJL lines up to and including ENTER LANGUAGE, so PJL after the document is left
// out.
std::vector<std::string> HeaderLines(const std::string& job)
{
    std::vector<std::string> header;
    for (std::string line : Lines(job)) {
        // The first PJL command may share its line with the escape sequence that precedes it, so
        // the line is cut to start at "@". If it has none, it becomes empty and is skipped.
        if (!line.empty() && line[0] == '\x1b')
            line = line.substr(line.find('@') == std::string::npos ? line.size() : line.find('@'));
        if (line.rfind("@PJL", 0) == 0)
            header.push_back(line);
        if (line.rfind("@PJL ENTER LANGUAGE", 0) == 0)
            break;
    }
    return header;
}

// Counts matches that do not overlap. The needle must not be empty, as its length is what moves
// the search forward.
int CountOf(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// Builds a job whose size grows with the page count. The 60 filler lines of 57 bytes make 3420
// bytes a page, so 20 pages exceed a pipe of 64 KiB. They are PostScript comments and draw
// nothing.
std::string BigJob(int pages)
{
    std::string doc = "\x1b%-12345X@PJL JOB NAME = \"t\"\n@PJL ENTER LANGUAGE = POSTSCRIPT \n"
                      "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n";
    for (int p = 1; p <= pages; ++p) {
        doc += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        for (int k = 0; k < 60; ++k)
            doc += "% filler line of page text, long enough to fill the pipe\n";
        doc += "showpage\n";
    }
    return doc + "%%EOF\n";
}

}  // namespace pstest
