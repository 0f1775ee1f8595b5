// Times the monochrome filter on pre-rendered CUPS raster documents against
// JBIG-KIT's encoder alone on the same pages, and reports its peak memory.
//
//   mono_bench FILTER RASTER...
//
// For each platform and document the filter runs as a process; its stream is
// decoded and every page's 1-bit bitmap is written to a file, which this
// program, started again as a process of its own (--jbigkit PLATFORM FILE),
// reads and codes with JBIG-KIT and the platform's parameters, the stream
// going to a pipe as the filter's does.  Both sides are whole processes, as a
// user pays them: start, loading, reading, coding, writing; CPU time (user +
// system) from wait4.  The rounds alternate filter and encoder
// (MONO_BENCH_REPS rounds, default 7) and the medians count.  The in-process
// column is JBIG-KIT's coding alone, without process or reading.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "gdi_decode.h"

namespace {

struct FilterRun {
    double cpu = 0;  // seconds, user + system
    double wall = 0;
    long maxRssKb = 0;
    std::vector<uint8_t> out;
    int status = -1;
};

double Seconds(const timeval& t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

double Now(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// argv[0] runs with `input` as its standard input and PPD set; its output is
// collected through a pipe.
FilterRun RunProcess(const std::vector<std::string>& argv, const std::string& ppd, const std::string& input)
{
    FilterRun r;
    int outp[2];
    if (pipe(outp) < 0)
        return r;
    double start = Now(CLOCK_MONOTONIC);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(outp[1], 1);
        dup2(null, 2);
        close(4);
        close(outp[0]);
        setenv("PPD", ppd.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(outp[1]);
    char buf[1 << 16];
    ssize_t n;
    while ((n = read(outp[0], buf, sizeof buf)) > 0)
        r.out.insert(r.out.end(), buf, buf + n);
    close(outp[0]);
    int status = 0;
    rusage ru;
    wait4(pid, &status, 0, &ru);
    r.wall = Now(CLOCK_MONOTONIC) - start;
    r.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
    r.maxRssKb = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

FilterRun RunFilter(const char* filter, const std::string& ppd, const std::string& raster)
{
    return RunProcess({filter, "1", "bench", "bench", "1", ""}, ppd, raster);
}

void CountBytes(unsigned char*, size_t len, void* total)
{
    *static_cast<size_t*>(total) += len;
}

// The encoder process's output: whole blocks to standard output.
struct Sink {
    std::vector<uint8_t> buf;
    size_t total = 0;
};
void ToSink(unsigned char* data, size_t len, void* ctx)
{
    auto* s = static_cast<Sink*>(ctx);
    s->total += len;
    s->buf.insert(s->buf.end(), data, data + len);
    if (s->buf.size() >= (1 << 16)) {
        if (write(1, s->buf.data(), s->buf.size()) < 0)
            _exit(1);
        s->buf.clear();
    }
}

// One image through JBIG-KIT as the filter drives it.
size_t Encode(unsigned char* bits, unsigned long w, unsigned long h, int dl, unsigned long l0, int mx, int order,
              int options, Sink* sink = nullptr)
{
    size_t total = 0;
    unsigned char* planes[1] = {bits};
    jbg_enc_state s;
    if (sink)
        jbg_enc_init(&s, w, h, 1, planes, ToSink, sink);
    else
        jbg_enc_init(&s, w, h, 1, planes, CountBytes, &total);
    jbg_enc_layers(&s, 0);
    jbg_enc_lrange(&s, static_cast<unsigned char>(dl), -1);
    jbg_enc_options(&s, order, options, l0, mx, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return total;
}

// The platform's parameters: one image on C and M, 256-line bands on Z.
// `bits` is a copy of the page's bitmap, made before the clock starts.
size_t EncodePage(unsigned long w, unsigned long height, std::vector<uint8_t>& bits, int platform, Sink* sink = nullptr)
{
    size_t stride = (w + 7) / 8;
    if (platform == 1)
        return Encode(bits.data(), w, height, 0, 768, 8, 0x00, 0x08, sink);
    if (platform == 3)
        return Encode(bits.data(), w, height, 0, 256, 0, 0x03, 0x5C, sink);
    size_t total = 0;
    for (unsigned long y = 0; y < height; y += 256) {
        unsigned long h = std::min<unsigned long>(256, height - y);
        total += Encode(bits.data() + y * stride, w, h, 255, h, 0, 0x03, 0x58, sink);
    }
    return total;
}

// The pages file: per page its width in dots and its height, 32 bits each,
// most significant byte first, then the 1-bit lines.
void PutBE32(std::string& out, uint32_t v)
{
    for (int b = 3; b >= 0; --b)
        out.push_back(static_cast<char>(v >> (8 * b)));
}

bool WritePages(const std::string& path, const std::vector<gdi_decode::Page>& pages)
{
    std::string out;
    for (const gdi_decode::Page& page : pages) {
        PutBE32(out, static_cast<uint32_t>(page.width * page.bpp));
        PutBE32(out, static_cast<uint32_t>(page.height));
        const std::vector<uint8_t>& k = page.planes[gdi_decode::PLANE_K];
        out.append(reinterpret_cast<const char*>(k.data()), k.size());
    }
    std::ofstream f(path, std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    return bool(f);
}

// The anchor process: JBIG-KIT alone on the pages of a pages file.
int EncoderProcess(int platform, const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return 1;
    Sink sink;
    unsigned char head[8];
    while (fread(head, 1, 8, f) == 8) {
        auto be32 = [](const unsigned char* b) {
            return static_cast<unsigned long>(b[0]) << 24 | static_cast<unsigned long>(b[1]) << 16 |
                   static_cast<unsigned long>(b[2]) << 8 | b[3];
        };
        const unsigned long w = be32(head), h = be32(head + 4);
        std::vector<uint8_t> bits((w + 7) / 8 * h);
        if (fread(bits.data(), 1, bits.size(), f) != bits.size())
            return 1;
        EncodePage(w, h, bits, platform, &sink);
    }
    fclose(f);
    if (!sink.buf.empty() && write(1, sink.buf.data(), sink.buf.size()) < 0)
        return 1;
    return sink.total ? 0 : 1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string WritePpd(const char* platform)
{
    std::string path = std::string("/tmp/mono_bench_") + platform + ".ppd";
    std::ofstream f(path);
    f << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"BENCH.PPD\"\n"
         "*Manufacturer: \"Marvek\"\n*Product: \"(Bench)\"\n*ModelName: \"Marvek Bench Series\"\n"
         "*NickName: \"Marvek Bench Series\"\n*PSVersion: \"(3010.000) 0\"\n"
         "*cupsIPPReason PlatForm/"
      << platform << ": \"\"\n";
    return path;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && strcmp(argv[1], "--jbigkit") == 0)
        return EncoderProcess(atoi(argv[2]), argv[3]);
    if (argc < 3) {
        fprintf(stderr, "usage: %s FILTER RASTER...\n", argv[0]);
        return 2;
    }
    const char* filter = argv[1];
    const char* repsEnv = getenv("MONO_BENCH_REPS");
    const int reps = repsEnv && atoi(repsEnv) > 0 ? atoi(repsEnv) : 7;
    char self[4096];
    const ssize_t selfLen = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLen <= 0)
        return 2;
    self[selfLen] = 0;
    struct {
        const char* name;
        int number;
    } platforms[] = {{"PLATFORM_C", 1}, {"PLATFORM_Z", 2}, {"PLATFORM_M", 3}};

    printf("whole processes, CPU ms per page (medians of %d alternating rounds)\n", reps);
    printf("%-10s %-18s %5s %10s %10s %7s %11s %8s %9s\n", "platform", "document", "pages", "filter", "JBIG-KIT",
           "ratio", "in-process", "peak MB", "stream KB");
    int failures = 0;
    for (auto& p : platforms) {
        std::string ppd = WritePpd(p.name);
        for (int i = 2; i < argc; i++) {
            FilterRun first = RunFilter(filter, ppd, argv[i]);
            gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(first.out));
            if (first.status != 0 || !d.ok || d.pages.empty()) {
                printf("%-10s %-18s filter status %d, stream: %s\n", p.name, argv[i], first.status,
                       d.ok ? "no pages" : d.error.c_str());
                failures++;
                continue;
            }
            const std::string pagesFile = std::string("/tmp/mono_bench_pages_") + p.name + ".bin";
            if (!WritePages(pagesFile, d.pages)) {
                failures++;
                continue;
            }
            const std::vector<std::string> encoderArgs = {self, "--jbigkit", std::to_string(p.number), pagesFile};
            // The machine is shared: filter and encoder runs alternate, so a
            // busy spell slows both.
            std::vector<double> filterCpu, encoderCpu;
            long peakKb = 0;
            double inProcess = 1e30;
            for (int rep = 0; rep < reps; rep++) {
                FilterRun r = RunFilter(filter, ppd, argv[i]);
                FilterRun e = RunProcess(encoderArgs, ppd, "/dev/null");
                if (r.status != 0 || e.status != 0) {
                    failures++;
                    break;
                }
                filterCpu.push_back(r.cpu);
                encoderCpu.push_back(e.cpu);
                peakKb = std::max(peakKb, r.maxRssKb);
                std::vector<std::vector<uint8_t>> bits;
                for (const gdi_decode::Page& page : d.pages)
                    bits.push_back(page.planes[gdi_decode::PLANE_K]);
                double t0 = Now(CLOCK_PROCESS_CPUTIME_ID);
                for (size_t k = 0; k < d.pages.size(); k++)
                    EncodePage(static_cast<unsigned long>(d.pages[k].width) * d.pages[k].bpp, d.pages[k].height,
                               bits[k], p.number);
                inProcess = std::min(inProcess, Now(CLOCK_PROCESS_CPUTIME_ID) - t0);
            }
            std::remove(pagesFile.c_str());
            if (filterCpu.size() != size_t(reps))
                continue;
            const double f = Median(filterCpu), e = Median(encoderCpu);
            size_t pages = d.pages.size();
            const char* base = strrchr(argv[i], '/');
            printf("%-10s %-18s %5zu %10.1f %10.1f %7.2f %11.1f %8.1f %9zu\n", p.name, base ? base + 1 : argv[i], pages,
                   f * 1000 / pages, e * 1000 / pages, f / e, inProcess * 1000 / pages, peakKb / 1024.0,
                   first.out.size() / 1024);
        }
    }
    printf("target: ratio <= 0.60 on every platform (filter process CPU / JBIG-KIT process CPU), "
           "peak <= 64 MB for A4\n");
    return failures ? 1 : 0;
}
