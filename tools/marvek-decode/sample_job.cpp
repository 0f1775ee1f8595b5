// marvek-sample-job FILE: writes a one-page platform-C job holding a test
// chart. With the stream library in the build the job comes from its
// sequence functions, as the mono filter sends it; otherwise from the small
// writer of the decoder's tests.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sample_writer.h"
#ifdef MARVEK_SAMPLE_WITH_STREAM
#include "prnt.h"
#endif

namespace {

// A5 at 600 dpi, the printable area of platform C's paper table.
constexpr uint32_t kWidth = 3328, kHeight = 4736;

#ifdef MARVEK_SAMPLE_WITH_STREAM
bool write_with_stream_library(gdi_sample::Bitmap& chart)
{
    GDI_START_DOC_PARAM doc{};
    doc.jobID = 1;
    doc.saveMode = 0x10;
    doc.densityLevel = 2;
    GDI_START_PAGE_PARAM page{};
    page.paperSize = 6;  // A5
    page.resolutionX = page.resolutionY = 60;
    page.copies = 1;
    page.pageNum = 1;
    page.userPhyPgW = 3496;
    page.userPhyPgH = 4958;
    page.userPrntAreaW = uint16_t(kWidth);
    page.userPrntAreaH = uint16_t(kHeight);
    page.densityLevel = 2;
    GDI_SEND_PAGE_PARAM send{};
    send.compression = 0x20;
    send.whlImgW = send.rasImgW = uint16_t(kWidth);
    send.whlImgH = uint16_t(kHeight);
    send.rasImgH = 768;
    send.sendImgBuf = chart.bits.data();
    GDI_END_PAGE_PARAM end{};
    end.page = 1;
    end.resolutionE = 600;
    end.paperWidthE = 148;
    end.densityE = 2;
    GDI_END_DOC_PARAM end_doc{1, 0};
    g_page = 1;
    return Prnt_StartDoc(&doc, GDI_PLATFORM_C) && Prnt_StartPage(&page, GDI_PLATFORM_C) &&
           Prnt_SendPage(&send, GDI_PLATFORM_C) && Prnt_EndPage(&end, GDI_PLATFORM_C) &&
           Prnt_EndDoc(&end_doc, GDI_PLATFORM_C);
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: marvek-sample-job FILE\n");
        return 2;
    }
    gdi_sample::Bitmap chart = gdi_sample::test_chart(kWidth, kHeight, 1);
#ifdef MARVEK_SAMPLE_WITH_STREAM
    // The library writes the job to standard output.
    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
        std::perror(argv[1]);
        return 1;
    }
    close(fd);
    if (!write_with_stream_library(chart)) {
        std::fprintf(stderr, "marvek-sample-job: %s", prntLastError);
        return 1;
    }
    return std::fflush(stdout) == 0 && close(STDOUT_FILENO) == 0 ? 0 : 1;
#else
    std::vector<uint8_t> job = gdi_sample::mono_job(1, {chart});
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(job.data(), 1, job.size(), f) != job.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
#endif
}
