/*
 * Fixtures for the tests, built around run(), which forks a child, gathers both of its output
 * streams and turns its end into one status number. The PDF makers and readers call it with
 * absolute program paths, since execve does no path search, and then judge the status or parse the
 * text that came back. Temporary directories and environment guards undo their work in their
 * destructors, so declaration order decides what is undone first. The PPD text is joined from
 * fixed pieces around the caller's blocks.
 */
#include "helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdftest {

temp_dir::temp_dir()
{
    // An empty TMPDIR counts as unset, so the directory then goes under /tmp.
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/pdftopdf-test.XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

temp_dir::~temp_dir()
{
    // The absolute program path lets rm start with an empty environment; -rf also takes
    // subdirectories created by a test.
    run({"/bin/rm", "-rf", path}, {});
}

std::vector<std::string> temp_dir::entries() const
{
    // Bare names in the order readdir gives them, so unsorted; a directory that cannot be opened
    // yields an empty list.
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

env_guard::env_guard(const char* n, const std::string& value) : name(n)
{
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag had keeps a variable set to "" apart from one that was not set.
    const char* v = getenv(n);
    had = v != nullptr;
    if (v)
        old = v;
    setenv(n, value.c_str(), 1);
}

env_guard::~env_guard()
{
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}

result run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& stdin_file,
           const std::string& stdout_file)
{
    int out[2], err[2];
    if (pipe(out) || pipe(err))
        throw std::runtime_error("pipe failed");
    // These arrays only borrow the strings of argv and env, which outlive the call to execve. Both
    // lists must end in a null pointer.
    std::vector<char*> av, ev;
    for (const auto& a : argv)
        av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (const auto& e : env)
        ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
        dup2(in, 0);
        // There is no O_CREAT, so a named stdout_file must already exist. result::out stays empty
        // in that case.
        dup2(stdout_file.empty() ? out[1] : open(stdout_file.c_str(), O_WRONLY), 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        execve(av[0], av.data(), ev.data());
        // Reached only when execve fails; the parent then sees status 127. _exit keeps the child
        // from flushing stdio buffers it copied from the parent.
        _exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file and the
    // loop would not finish.
    close(out[1]);
    close(err[1]);
    result r;
    // Both pipes are drained together. Reading one to its end first could hang when the child
    // blocks on the other, full pipe.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* dest[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; i++) {
            // A closed pipe with no data left may report POLLHUP alone; the read must still
            // happen, because its 0 is what ends the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the entry can stay in place and i keeps
                // matching dest.
                fds[i].fd = -1;
                open_fds--;
            } else {
                dest[i]->append(buf, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    // Waiting comes after the pipes are drained, since a child stuck on a full pipe would never
    // exit.
    waitpid(pid, &status, 0);
    // An exit code of 3 stays 3, while death by SIGKILL (9) gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void write_file(const std::string& path, const std::string& data, int mode)
{
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << data;
        if (!f)
            throw std::runtime_error("cannot write " + path);
    }
    // The stream's block has ended, so the file is closed by now. chmod sets the mode regardless
    // of the umask, also on a file that existed before.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as "", just like an empty one.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void make_pdf(const std::string& path, const std::vector<page_spec>& pages)
{
    std::string ps;
    // The size is set before drawing, because setpagedevice starts the page afresh. The square
    // spans 20 to 60 points both ways, so a page should be larger than that.
    for (const page_spec& p : pages)
        ps += "<</PageSize[" + std::to_string(p.width) + " " + std::to_string(p.height) +
              "]>>setpagedevice 20 20 moveto 40 0 rlineto 0 40 rlineto -40 0 rlineto closepath fill "
              "showpage ";
    result r = run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", path, "-c", ps},
                   {"PATH=/usr/bin:/bin"});
    if (r.status != 0)
        throw std::runtime_error("Ghostscript failed: " + r.err);
}

std::vector<std::pair<int, int>> page_sizes(const std::string& pdf)
{
    // With a page range pdfinfo prints one "Page N size:" line per page, which is the form matched
    // below; the high upper bound covers any test file.
    result r = run({"/usr/bin/pdfinfo", "-f", "1", "-l", "100000", pdf}, {"PATH=/usr/bin:/bin"});
    std::vector<std::pair<int, int>> sizes;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        int n;
        double w, h;
        if (sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3)
            sizes.emplace_back(static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
    }
    return sizes;
}

bool page_is_blank(const std::string& pdf, int page)
{
    std::string p = std::to_string(page);
    // Without an output name pdftoppm writes the image to standard output. At 20 dpi the 40-point
    // square of make_pdf is still about 11 pixels wide.
    result r = run({"/usr/bin/pdftoppm", "-f", p, "-l", p, "-r", "20", "-gray", pdf}, {"PATH=/usr/bin:/bin"});
    // Binary PGM: "P5\n<w> <h>\n255\n" then the pixels.
    size_t pos = 0;
    // Skips the four header fields and stops on the single whitespace byte after the last one.
    // Pixels start at pos + 1; skipping more whitespace could swallow pixel values.
    for (int fields = 0; fields < 4 && pos < r.out.size(); fields++) {
        while (pos < r.out.size() && isspace(static_cast<unsigned char>(r.out[pos])))
            pos++;
        while (pos < r.out.size() && !isspace(static_cast<unsigned char>(r.out[pos])))
            pos++;
    }
    if (r.status != 0 || r.out.compare(0, 2, "P5") != 0 || pos + 1 >= r.out.size())
        throw std::runtime_error("cannot render page " + p + " of " + pdf);
    // Gray runs from 0 (black) to 255 (white), so one pixel below 128 is enough to call the page
    // marked.
    for (size_t i = pos + 1; i < r.out.size(); i++)
        if (static_cast<unsigned char>(r.out[i]) < 128)
            return false;
    return true;
}

const char* const kDuplexOption = R"(*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 10 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
)";

const char* const kCollateOption = R"(*OpenUI *Collate/Collate: Boolean
*OrderDependency: 20 AnySetup *Collate
*DefaultCollate: False
*Collate True/On: ""
*Collate False/Off: ""
*CloseUI: *Collate
)";

// Each block is inserted as it stands between fixed lines, so a non-empty one must consist of
// whole lines and end in a newline, as the two option constants do.
std::string ppd_text(const std::string& options_block, const std::string& filter_lines)
{
    // The PPD delimiter is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    return R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "MARVEKT.PPD"
*Manufacturer: "Marvek"
*Product: "(Marvek Test)"
*ModelName: "Marvek Test"
*ShortNickName: "Marvek Test"
*NickName: "Marvek Test"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "20"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
)PPD" + filter_lines +
           R"PPD(*OpenUI *PageSize: PickOne
*OrderDependency: 5 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
)PPD" + options_block +
           R"PPD(*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*ImageableArea Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
*PaperDimension Letter: "612 792"
)PPD";
}

}  // namespace pdftest
