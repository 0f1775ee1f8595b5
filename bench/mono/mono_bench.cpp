// Times the monochrome filter on pre-rendered CUPS raster documents against
// JBIG-KIT's encoder alone on the same pages, and reports its peak memory.
//
//   mono_bench FILTER RASTER...
//
// For each platform and document the filter runs as a process (best of
// MONO_BENCH_REPS runs, default 5, CPU time from wait4); its stream is
// decoded and every page's 1-bit bitmap is coded again by JBIG-KIT with the
// platform's parameters.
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
    double cpu = 0;    // seconds, user + system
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

FilterRun RunFilter(const char* filter, const std::string& ppd, const std::string& raster)
{
    FilterRun r;
    int outp[2];
    if (pipe(outp) < 0)
        return r;
    double start = Now(CLOCK_MONOTONIC);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(raster.c_str(), O_RDONLY);
        int null = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(outp[1], 1);
        dup2(null, 2);
        close(4);
        close(outp[0]);
        setenv("PPD", ppd.c_str(), 1);
        execl(filter, filter, "1", "bench", "bench", "1", "", static_cast<char*>(nullptr));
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

void CountBytes(unsigned char*, size_t len, void* total)
{
    *static_cast<size_t*>(total) += len;
}

// One image through JBIG-KIT as the filter drives it.
size_t Encode(unsigned char* bits, unsigned long w, unsigned long h, int dl, unsigned long l0,
              int mx, int order, int options)
{
    size_t total = 0;
    unsigned char* planes[1] = {bits};
    jbg_enc_state s;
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
size_t EncodePage(const gdi_decode::Page& page, std::vector<uint8_t>& bits, int platform)
{
    unsigned long w = static_cast<unsigned long>(page.width) * page.bpp;
    size_t stride = (w + 7) / 8;
    if (platform == 1)
        return Encode(bits.data(), w, page.height, 0, 768, 8, 0x00, 0x08);
    if (platform == 3)
        return Encode(bits.data(), w, page.height, 0, 256, 0, 0x03, 0x5C);
    size_t total = 0;
    for (unsigned long y = 0; y < page.height; y += 256) {
        unsigned long h = std::min<unsigned long>(256, page.height - y);
        total += Encode(bits.data() + y * stride, w, h, 255, h, 0, 0x03, 0x58);
    }
    return total;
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
    if (argc < 3) {
        fprintf(stderr, "usage: %s FILTER RASTER...\n", argv[0]);
        return 2;
    }
    const char* filter = argv[1];
    const char* repsEnv = getenv("MONO_BENCH_REPS");
    const int reps = repsEnv && atoi(repsEnv) > 0 ? atoi(repsEnv) : 5;
    struct {
        const char* name;
        int number;
    } platforms[] = {{"PLATFORM_C", 1}, {"PLATFORM_Z", 2}, {"PLATFORM_M", 3}};

    printf("%-10s %-22s %5s %12s %12s %7s %10s %10s\n", "platform", "document", "pages",
           "filter ms/p", "encoder ms/p", "ratio", "peak MB", "stream KB");
    int failures = 0;
    for (auto& p : platforms) {
        std::string ppd = WritePpd(p.name);
        for (int i = 2; i < argc; i++) {
            FilterRun best = RunFilter(filter, ppd, argv[i]);
            gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(best.out));
            if (best.status != 0 || !d.ok || d.pages.empty()) {
                printf("%-10s %-22s filter status %d, stream: %s\n", p.name, argv[i], best.status,
                       d.ok ? "no pages" : d.error.c_str());
                failures++;
                continue;
            }
            // The machine is shared: filter and encoder runs alternate, so a
            // busy spell slows both, and the best of each counts.
            double encoder = 1e30;
            for (int rep = 0; rep < reps; rep++) {
                if (rep > 0) {
                    FilterRun r = RunFilter(filter, ppd, argv[i]);
                    if (r.cpu < best.cpu)
                        best = std::move(r);
                }
                std::vector<std::vector<uint8_t>> bits;
                for (const gdi_decode::Page& page : d.pages)
                    bits.push_back(page.planes[gdi_decode::PLANE_K]);
                double t0 = Now(CLOCK_PROCESS_CPUTIME_ID);
                for (size_t k = 0; k < d.pages.size(); k++)
                    EncodePage(d.pages[k], bits[k], p.number);
                encoder = std::min(encoder, Now(CLOCK_PROCESS_CPUTIME_ID) - t0);
            }
            size_t pages = d.pages.size();
            const char* base = strrchr(argv[i], '/');
            printf("%-10s %-22s %5zu %12.1f %12.1f %7.2f %10.1f %10zu\n", p.name,
                   base ? base + 1 : argv[i], pages, best.cpu * 1000 / pages,
                   encoder * 1000 / pages, best.cpu / encoder, best.maxRssKb / 1024.0,
                   best.out.size() / 1024);
        }
    }
    printf("targets: ratio <= 0.60 on platforms Z and M, <= 1.10 on C (filter CPU per page / JBIG-KIT alone), "
           "peak <= 64 MB for A4\n");
    return failures ? 1 : 0;
}
