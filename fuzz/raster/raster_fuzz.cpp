// Feeds arbitrary bytes to the monochrome filter as its raster stream. The
// first byte picks the platform of the PPD and a few job options, so the
// copies, duplex and turning paths are reached too.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rastertoMarvek.h"

namespace {

const char* const kPlatforms[] = {"PLATFORM_C", "PLATFORM_Z", "PLATFORM_M"};
const char* const kOptions[] = {"", "Collate=true", "ManualDuplex=true", "ImageRotation=true",
                                "Duplex=DuplexNoTumble", "FeedLongEdge=true DPI1200=true",
                                "NegativePrint=true", "ManualDuplex=true Collate=true outputorder=true"};
std::string gPpd[3];

std::string WritePpd(const char* platform)
{
    char path[] = "/tmp/marvek-fuzz-ppd-XXXXXX";
    int fd = mkstemp(path);
    std::string text = std::string(
                           "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"FUZZ.PPD\"\n"
                           "*Manufacturer: \"Marvek\"\n*Product: \"(Fuzz)\"\n*ModelName: \"Marvek Fuzz\"\n"
                           "*NickName: \"Marvek Fuzz\"\n*cupsMaxCopies: 3\n*cupsIPPReason PlatForm/") +
                       platform +
                       ": \"\"\n*cupsIPPReason SupportManualDuplex/TRUE: \"\"\n"
                       "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A6\n"
                       "*PageSize A6/A6: \"<</PageSize[298 420]>>setpagedevice\"\n*CloseUI: *PageSize\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        abort();
    close(fd);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int i = 0; i < 3; i++)
        gPpd[i] = WritePpd(kPlatforms[i]);
    static char tmp[] = "/tmp/marvek-fuzz-spool-XXXXXX";
    if (mkdtemp(tmp))
        setenv("TMPDIR", tmp, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    int in = memfd_create("raster", 0);
    if (write(in, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        abort();
    int out = open("/dev/null", O_WRONLY);

    std::string input = "/proc/self/fd/" + std::to_string(in);
    std::string options = kOptions[(pick >> 2) % 8];
    char* argv[] = {const_cast<char*>("rastertoMarvek"), const_cast<char*>("1"), const_cast<char*>("fuzz"),
                    const_cast<char*>("t"), const_cast<char*>("1"), options.data(), input.data(), nullptr};
    setenv("PPD", gPpd[pick % 3].c_str(), 1);

    static MonoScreenProducer producer;
    RasterJobSettings settings;
    settings.outputFd = out;
    settings.manualDuplexPauseSeconds = 0;
    settings.keepAliveSeconds = 0;
    RunRasterJob(7, argv, producer, settings);
    close(out);
    close(in);
    return 0;
}
