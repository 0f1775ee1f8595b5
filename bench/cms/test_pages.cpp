/*
 * Builds the benches' input pages in memory. The photo page is computed pixel by pixel from
 * gradients, shaded ring discs and noise. The text page is written as PostScript into a temporary
 * directory, rendered by a gs child process and read back as a binary PPM, with the temporary
 * files removed on success and failure alike. The random generators start from fixed seeds, so the
 * drawn pixels and the chosen words repeat from run to run.
 */
#include "test_pages.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace benchpages {

RgbPage photoPage(int width, int height)
{
    RgbPage p;
    p.width = width;
    p.height = height;
    p.rgb.resize(static_cast<size_t>(width) * height * 3);
    // The shifts and XORs below would stay at zero for ever if they started there, so the seed
    // must not be 0.
    uint32_t noise = 0x9E3779B9u;
    struct Rings {
        // Centres are fractions of the page's width and height; radius and period are fractions of
        // the width.
        double cx, cy, r, period;
    };
    const Rings rings[] = {{0.3, 0.25, 0.22, 0.012}, {0.72, 0.55, 0.18, 0.02}, {0.4, 0.8, 0.15, 0.006}};
    for (int y = 0; y < height; ++y) {
        const double fy = static_cast<double>(y) / height;
        uint8_t* line = p.rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width;
            // Sky-to-ground gradients in three different directions.
            double c[3] = {0.55 + 0.4 * std::sin(fx * 2.5 + fy * 1.5), 0.25 + 0.7 * fy * (1 - 0.3 * fx),
                           0.9 - 0.6 * fx * fy};
            for (const Rings& r : rings) {
                // Scaling the vertical distance by height / width puts both axes in units of the
                // width, so the rings come out round.
                const double d = std::hypot(fx - r.cx, (fy - r.cy) * height / width);
                if (d < r.r) {
                    // Falls from 1 at the centre to 0 at the rim, so a disc fades into the
                    // background without a hard edge.
                    const double shade = 1 - d / r.r;
                    const double ring = 0.5 + 0.5 * std::cos(d / r.period);
                    c[0] = c[0] * (1 - shade) + shade * ring;
                    c[1] = c[1] * (1 - shade) + shade * (1 - ring) * 0.8;
                    c[2] = c[2] * (1 - shade) + shade * 0.3 * ring;
                }
            }
            for (int k = 0; k < 3; ++k) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The noise term runs from -6 to 6, so a full channel can reach 261 and needs the
                // clamp before it is cut to a byte.
                const int v = static_cast<int>(c[k] * 255) + static_cast<int>(noise % 13) - 6;
                line[3 * x + k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return p;
}

namespace {

const char* const kWords[] = {"printer",  "driver", "raster", "toner",  "the",     "of",     "a",      "page",
                              "band",     "stripe", "coded",  "with",   "typical", "line",   "colour", "decoder",
                              "interval", "and",    "state",  "marker", "plane",   "screen", "dot",    "paper"};

void writeTextPs(const std::string& path)
{
    std::ofstream ps(path);
    ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
    std::mt19937 rng(5);
    double y = 800;
    int para = 0;
    // PostScript counts y upwards in points, so the text runs from 800 down to the bottom margin
    // at 40.
    while (y > 40) {
        // Paragraphs 0, 4, 8 get the headings Section 1, 2, 3, alternately red and blue; setgray
        // then returns to black for the body.
        if (para % 4 == 0) {
            // A coloured heading.
            ps << (para % 8 == 0 ? "0.8 0.1 0.1" : "0.1 0.2 0.7") << " setrgbcolor\n";
            ps << "/Helvetica-Bold findfont 14 scalefont setfont 40 " << y << " moveto (Section " << para / 4 + 1
               << ": band coding notes) show\n0 setgray\n";
            y -= 20;
        }
        ps << "/Times-Roman findfont 9 scalefont setfont\n";
        // The margin is tested for each line as well, so a paragraph can end early at the foot of
        // the page.
        for (int line = 0; line < 8 && y > 40; ++line, y -= 11) {
            std::string text;
            while (text.size() < 120) {
                text += kWords[rng() % (sizeof kWords / sizeof *kWords)];
                text += ' ';
            }
            ps << "40 " << y << " moveto (" << text << ") show\n";
        }
        y -= 8;
        ++para;
    }
    ps << "showpage\n";
}

// Skips white space and # comments, then reads digits and exactly one character after them. After
// the last header number that character is the single separator, which leaves the file at the
// first pixel byte.
bool pnmNumber(FILE* f, unsigned* value)
{
    int ch = std::fgetc(f);
    while (ch == '#' || std::isspace(ch)) {
        if (ch == '#')
            while (ch != '\n' && ch != EOF)
                ch = std::fgetc(f);
        ch = std::fgetc(f);
    }
    if (!std::isdigit(ch))
        return false;
    *value = 0;
    while (std::isdigit(ch)) {
        *value = *value * 10 + unsigned(ch - '0');
        ch = std::fgetc(f);
    }
    return std::isspace(ch);
}

}  // namespace

bool textPage(RgbPage* page)
{
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char dir[] = "/tmp/bench_pages.XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return false;
    }
    const std::string ps = std::string(dir) + "/text.ps", ppm = std::string(dir) + "/text.ppm";
    writeTextPs(ps);
    const std::string out = "-sOutputFile=" + ppm;
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("gs", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r600", "-dTextAlphaBits=4",
               out.c_str(), ps.c_str(), static_cast<char*>(nullptr));
        // Reached only if gs could not be started. _exit leaves without flushing output buffers
        // inherited from the parent, which would print their contents twice.
        _exit(127);
    }
    int status = 0;
    // The test on pid comes first, so a failed fork never gets to waitpid.
    bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    FILE* f = ok ? std::fopen(ppm.c_str(), "rb") : nullptr;
    unsigned w = 0, h = 0, max = 0;
    ok = f && std::fgetc(f) == 'P' && std::fgetc(f) == '6' && pnmNumber(f, &w) && pnmNumber(f, &h) &&
         pnmNumber(f, &max) && max == 255;
    if (ok) {
        std::vector<uint8_t> raw(size_t(w) * h * 3);
        ok = std::fread(raw.data(), 1, raw.size(), f) == raw.size();
        // Rounds down to a multiple of 8, so 4958 becomes 4952. The row copies below drop the
        // surplus pixels at the right edge.
        page->width = static_cast<int>(w / 8 * 8);
        page->height = static_cast<int>(h);
        page->rgb.resize(static_cast<size_t>(page->width) * h * 3);
        for (unsigned y = 0; y < h; ++y)
            std::copy_n(raw.data() + size_t(y) * w * 3, size_t(page->width) * 3,
                        page->rgb.data() + size_t(y) * page->width * 3);
    }
    if (f)
        std::fclose(f);
    std::remove(ps.c_str());
    std::remove(ppm.c_str());
    // rmdir removes only an empty directory, so both files have to go first.
    rmdir(dir);
    if (!ok)
        std::fprintf(stderr, "could not render the text page with Ghostscript\n");
    return ok;
}

std::vector<uint8_t> greyOf(const RgbPage& page)
{
    std::vector<uint8_t> g(static_cast<size_t>(page.width) * page.height);
    for (size_t i = 0; i < g.size(); ++i) {
        const uint8_t* p = page.rgb.data() + 3 * i;
        // The weights add up to 256, so white stays exactly 255 after the shift; pure red gives
        // 76.
        g[i] = static_cast<uint8_t>((77 * p[0] + 151 * p[1] + 28 * p[2]) >> 8);
    }
    return g;
}

}  // namespace benchpages
