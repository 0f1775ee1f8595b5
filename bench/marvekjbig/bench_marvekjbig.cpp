// Speed of marvek_compress against JBIG-KIT's encoder on the 2-bit planes of
// real pages: a text page and a photo page are rendered by Ghostscript at
// 600 dpi, screened to 2 bits per pixel and coded as bi-level images twice as
// wide, with 256-line stripes (JBIG-KIT: order 3, LRLTWO|TPDON|TPBON, MX 0).
// Every marvek_compress result is decoded by JBIG-KIT and must give the plane
// back.  Prints the figures; exits 1 when a check fails.
//
// Usage: bench_marvekjbig [REPEATS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "marvekjbig/jbig.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Gray {
  uint32_t width = 0, height = 0;
  Bytes pixels;
};

struct Plane {
  uint32_t width_bits = 0, height = 0;
  Bytes data;
};

constexpr uint32_t kStripe = 256;

const char *kWords[] = {"printer", "driver",  "raster", "toner",   "the",      "of",
                        "a",       "page",    "band",   "stripe",  "coded",    "with",
                        "typical", "line",    "context", "decoder", "interval", "and",
                        "state",   "marker",  "colour", "plane",   "screen",   "dot"};

void write_text_page(const std::string &path) {
  std::ofstream ps(path);
  ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  ps << "/Times-Bold findfont 16 scalefont setfont 56 780 moveto (Band coding notes) show\n";
  ps << "/Times-Roman findfont 10 scalefont setfont\n";
  std::mt19937 rng(5);
  double y = 750;
  for (int line = 0; line < 60; ++line, y -= 12) {
    if (line % 15 == 14) continue;  // paragraph break
    std::string text;
    while (text.size() < 95) {
      text += kWords[rng() % (sizeof kWords / sizeof *kWords)];
      text += ' ';
    }
    ps << "56 " << y << " moveto (" << text << ") show\n";
  }
  ps << "showpage\n";
}

// A continuous-tone picture: sky gradient, hills, shaded balls and texture,
// with a little grain, interpolated by Ghostscript up to 600 dpi.
void write_photo_page(const std::string &path) {
  const int w = 620, h = 877;
  std::ofstream ps(path);
  ps << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  ps << "0 0 translate 595 842 scale\n";
  ps << "<< /ImageType 1 /Width " << w << " /Height " << h
     << " /BitsPerComponent 8 /Decode [0 1] /Interpolate true /ImageMatrix [" << w << " 0 0 " << -h
     << " 0 " << h << "] /DataSource currentfile /ASCIIHexDecode filter >>\n";
  ps << "/DeviceGray setcolorspace image\n";
  std::mt19937 rng(7);
  char hex[3];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      double v = 0.85 - 0.35 * fy;                                           // sky
      const double hill = 0.55 + 0.08 * std::sin(fx * 7.0) + 0.05 * std::sin(fx * 17.0 + 1.0);
      if (fy > hill) v = 0.35 + 0.15 * std::sin(fx * 40.0 + fy * 25.0) + 0.2 * (fy - hill);
      for (int b = 0; b < 4; ++b) {                                            // balls
        const double cx = 0.2 + 0.2 * b, cy = 0.3 + 0.1 * (b % 2), r = 0.07 + 0.02 * b;
        const double d = std::hypot(fx - cx, (fy - cy) * h / w);
        if (d < r) v = 0.15 + 0.7 * (1.0 - d / r) * (0.5 + 0.5 * std::cos(fx * 30.0));
      }
      v += (int(rng() % 17) - 8) / 255.0;
      const int g = std::clamp(int(v * 255.0), 0, 255);
      std::snprintf(hex, sizeof hex, "%02X", g);
      ps << hex;
    }
    ps << '\n';
  }
  ps << ">\nshowpage\n";
}

bool render(const std::string &ps, const std::string &pgm) {
  const std::string out = "-sOutputFile=" + pgm;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execlp("gs", "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r600",
           out.c_str(), ps.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Next number of a PNM header, skipping white space and comments.
bool pnm_number(FILE *f, unsigned *value) {
  int ch = std::fgetc(f);
  while (ch == '#' || std::isspace(ch)) {
    if (ch == '#')
      while (ch != '\n' && ch != EOF) ch = std::fgetc(f);
    ch = std::fgetc(f);
  }
  if (!std::isdigit(ch)) return false;
  *value = 0;
  while (std::isdigit(ch)) {
    *value = *value * 10 + unsigned(ch - '0');
    ch = std::fgetc(f);
  }
  return std::isspace(ch);  // exactly one white-space byte before the raster
}

bool read_pgm(const std::string &path, Gray *g) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned w = 0, h = 0, max = 0;
  const bool ok = std::fgetc(f) == 'P' && std::fgetc(f) == '5' && pnm_number(f, &w) &&
                  pnm_number(f, &h) && pnm_number(f, &max) && max == 255;
  if (ok) {
    g->width = w;
    g->height = h;
    g->pixels.resize(size_t(w) * h);
  }
  const bool read = ok && std::fread(g->pixels.data(), 1, g->pixels.size(), f) == g->pixels.size();
  std::fclose(f);
  return read;
}

// Ordered 2-bit screen (4x4 Bayer): black level 0..3 per pixel, four pixels a
// byte, leftmost in the top bits; the page width is cut to a multiple of 4.
Plane screen(const Gray &g) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Plane p;
  const uint32_t w = g.width / 4 * 4;
  p.width_bits = 2 * w;
  p.height = g.height;
  p.data.assign(size_t(w / 4) * g.height, 0);
  for (uint32_t y = 0; y < g.height; ++y) {
    const unsigned char *src = &g.pixels[size_t(y) * g.width];
    unsigned char *dst = &p.data[size_t(y) * (w / 4)];
    for (uint32_t x = 0; x < w; ++x) {
      const int dark = 255 - src[x];
      const int t = bayer[y % 4][x % 4] * 255 / 16;  // 0..239
      const int level = std::min(3, (dark * 3 + t) / 255);
      dst[x / 4] |= static_cast<unsigned char>(level << (6 - 2 * (x % 4)));
    }
  }
  return p;
}

void append(unsigned char *data, size_t len, void *ctx) {
  Bytes *out = static_cast<Bytes *>(ctx);
  out->insert(out->end(), data, data + len);
}

Bytes code_marvek(const Plane &p) {
  Bytes out;
  out.reserve(p.data.size());
  if (marvek_compress(static_cast<int32_t>(p.width_bits), p.height, kStripe, p.data.data(), &out,
                      append) != 1)
    out.clear();
  return out;
}

Bytes code_jbigkit(Plane &p) {
  Bytes out;
  out.reserve(p.data.size());
  unsigned char *planes[1] = {p.data.data()};
  jbg_enc_state s;
  jbg_enc_init(&s, p.width_bits, p.height, 1, planes, append, &out);
  jbg_enc_options(&s, JBG_ILEAVE | JBG_SMID, JBG_LRLTWO | JBG_TPDON | JBG_TPBON, kStripe, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

template <typename F>
double best_seconds(int repeats, F &&f) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

Bytes bih(const Plane &p) {
  Bytes b = {0, 0, 1, 0};
  for (uint32_t v : {p.width_bits, p.height, kStripe})
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
  b.insert(b.end(), {0, 0, 0x03, 0x58});
  return b;
}

bool decodes_to(const Bytes &bie, const Plane &p) {
  jbg_dec_state d;
  jbg_dec_init(&d);
  Bytes in = bie;
  size_t used = 0;
  const int rc = jbg_dec_in(&d, in.data(), in.size(), &used);
  const bool ok = rc == JBG_EOK && used == in.size() && jbg_dec_getwidth(&d) == p.width_bits &&
                  jbg_dec_getheight(&d) == p.height && jbg_dec_getsize(&d) == p.data.size() &&
                  std::memcmp(jbg_dec_getimage(&d, 0), p.data.data(), p.data.size()) == 0;
  jbg_dec_free(&d);
  return ok;
}

// Returns the speed ratio, or a negative number when a check failed.
double run(const char *name, Plane &plane, int repeats, double target) {
  Bytes ours, theirs;
  const double t_ours = best_seconds(repeats, [&] { ours = code_marvek(plane); });
  const double t_theirs = best_seconds(repeats, [&] { theirs = code_jbigkit(plane); });

  Bytes bie = bih(plane);
  bie.insert(bie.end(), ours.begin(), ours.end());
  const bool decoded = !ours.empty() && decodes_to(bie, plane);
  const bool same = theirs.size() >= 20 && Bytes(theirs.begin() + 20, theirs.end()) == ours;

  const double mb = plane.data.size() / 1e6;
  const double ratio = t_theirs / t_ours;
  std::printf("%-6s %5u x %5u bits, %6.2f MB raw, %8zu bytes coded (%.1f%%)\n", name,
              plane.width_bits, plane.height, mb, ours.size(), 100.0 * ours.size() / plane.data.size());
  std::printf("       marvek_compress %8.2f ms  %7.1f MB/s\n", t_ours * 1e3, mb / t_ours);
  std::printf("       JBIG-KIT        %8.2f ms  %7.1f MB/s\n", t_theirs * 1e3, mb / t_theirs);
  std::printf("       speed ratio %.2f x (target %.1f x: %s); JBIG-KIT decodes it: %s; "
              "stripe data %s JBIG-KIT's\n",
              ratio, target, ratio >= target ? "met" : "MISSED", decoded ? "yes" : "NO",
              same ? "identical to" : "DIFFERENT from");
  return decoded ? ratio : -1.0;
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char tmpl[] = "/tmp/bench_marvekjbig.XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  struct Page {
    const char *name;
    void (*write)(const std::string &);
    double target;
  } pages[] = {{"text", write_text_page, 2.0}, {"photo", write_photo_page, 1.2}};

  int failed = 0;
  std::printf("2-bit planes of A4 pages at 600 dpi, %u-line stripes, best of %d runs\n", kStripe,
              repeats);
  for (const Page &pg : pages) {
    const std::string ps = dir + "/" + pg.name + ".ps", pgm = dir + "/" + pg.name + ".pgm";
    pg.write(ps);
    Gray gray;
    if (!render(ps, pgm) || !read_pgm(pgm, &gray)) {
      std::fprintf(stderr, "%s: could not render %s with Ghostscript\n", argv[0], ps.c_str());
      failed = 1;
      break;
    }
    Plane plane = screen(gray);
    if (run(pg.name, plane, repeats, pg.target) < 0) failed = 1;
    std::remove(ps.c_str());
    std::remove(pgm.c_str());
  }
  rmdir(dir.c_str());
  return failed;
}
