// Writes the raster fuzzers' seeds: small grey pages of a few kinds (with
// RASTER_SEEDS_COLOUR, RGB and grey pages in turn), each behind the byte that
// picks the PPD's platform and the job's options.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The CUPS raster writer needs a file descriptor, so the pages go through a temporary file that is
// read back whole and then removed.
std::vector<unsigned char> Raster(unsigned w, unsigned h, unsigned pages, bool duplex, unsigned copies)
{
    char path[] = "/tmp/marvek-raster-seed-XXXXXX";
    int fd = mkstemp(path);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    for (unsigned p = 0; p < pages; p++) {
        cups_page_header2_t hd;
        memset(&hd, 0, sizeof hd);
        hd.HWResolution[0] = hd.HWResolution[1] = 600;
        // Page sizes are in points: 20 points at 600 dpi are about 166.7 pixels, so the seeds'
        // widths and heights of 100 to 170 fall on both sides of the nominal page.
        hd.PageSize[0] = hd.PageSize[1] = 20;
        hd.cupsPageSize[0] = hd.cupsPageSize[1] = 20;
        hd.cupsWidth = w;
        hd.cupsHeight = h;
#ifdef RASTER_SEEDS_COLOUR
        const unsigned colours = p % 2 == 0 ? 3 : 1;
#else
        const unsigned colours = 1;
#endif
        hd.cupsBitsPerColor = 8;
        hd.cupsBitsPerPixel = 8 * colours;
        hd.cupsBytesPerLine = w * colours;
        hd.cupsColorSpace = colours == 3 ? CUPS_CSPACE_RGB : CUPS_CSPACE_SW;
        hd.cupsNumColors = colours;
        hd.NumCopies = copies;
        hd.Duplex = duplex ? CUPS_TRUE : CUPS_FALSE;
        cupsRasterWriteHeader2(r, &hd);
        std::vector<unsigned char> line(hd.cupsBytesPerLine);
        for (unsigned y = 0; y < h; y++) {
            // x counts bytes, not pixels, so on an RGB page the three channels of a pixel differ
            // by steps of 9. The p * 60 term sets the pages apart, and the mask wraps the sum at
            // 256.
            for (unsigned x = 0; x < line.size(); x++)
                line[x] = static_cast<unsigned char>((x * 9 + y * 5 + p * 60) & 0xFF);
            cupsRasterWritePixels(r, line.data(), hd.cupsBytesPerLine);
        }
    }
    cupsRasterClose(r);
    std::vector<unsigned char> data;
    unsigned char buf[4096];
    // cupsRasterClose leaves the descriptor open, with its offset at the end of what was written,
    // so it must be rewound before reading.
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        data.insert(data.end(), buf, buf + n);
    close(fd);
    unlink(path);
    return data;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    struct Seed {
        // RunJob takes the platform as pick % 3 over the whole byte and the options as (pick >> 2)
        // % 8, so the option bits shift the platform too: 1 | 4 is 5, which gives platform 2 and
        // options 1. The five seeds reach platforms 0, 2, 1, 2 and 1.
        unsigned char pick;
        unsigned w, h, pages;
        bool duplex;
        unsigned copies;
    } seeds[] = {
        {0, 160, 160, 1, false, 1},     {1 | 4, 166, 100, 2, false, 3},  {2 | 8, 150, 170, 3, false, 1},
        {1 | 16, 160, 160, 3, true, 1}, {0 | 28, 170, 166, 2, false, 2},
    };
    int k = 0;
    for (const Seed& s : seeds) {
        std::vector<unsigned char> data = Raster(s.w, s.h, s.pages, s.duplex, s.copies);
        data.insert(data.begin(), s.pick);
        std::string name = std::string(argv[1]) + "/seed-" + std::to_string(k++);
        FILE* f = fopen(name.c_str(), "wb");
        if (!f)
            return 1;
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    return 0;
}
