// marvek-sample-job FILE: writes a one-page platform-C job holding a test chart.
#include <cstdio>

#include "sample_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: marvek-sample-job FILE\n");
        return 2;
    }
    // A5 at 600 dpi, the printable area of platform C's table.
    gdi_sample::Bitmap chart = gdi_sample::test_chart(3328, 4736, 1);
    std::vector<uint8_t> job = gdi_sample::mono_job(1, {chart});
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(job.data(), 1, job.size(), f) != job.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
