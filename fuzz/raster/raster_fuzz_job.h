// What the raster fuzzers share: a PPD per platform, a private spool
// directory, and one whole job of a producer on the fuzzer's bytes, whose
// first byte picks the platform and the job's options.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "rastertoMarvek.h"

namespace raster_fuzz {

inline const char* const kPlatforms[3] = {"PLATFORM_C", "PLATFORM_Z", "PLATFORM_M"};

// A PPD for the platform with `extra` lines before its page sizes.
inline std::string WritePpd(const char* platform, const char* extra)
{
    char path[] = "/tmp/marvek-fuzz-ppd-XXXXXX";
    int fd = mkstemp(path);
    std::string text =
        std::string("*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"FUZZ.PPD\"\n"
                    "*Manufacturer: \"Marvek\"\n*Product: \"(Fuzz)\"\n*ModelName: \"Marvek Fuzz\"\n"
                    "*NickName: \"Marvek Fuzz\"\n*cupsMaxCopies: 3\n*cupsIPPReason PlatForm/") +
        platform + ": \"\"\n*cupsIPPReason SupportManualDuplex/TRUE: \"\"\n" + extra +
        "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A6\n"
        "*PageSize A6/A6: \"<</PageSize[298 420]>>setpagedevice\"\n*CloseUI: *PageSize\n";
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        abort();
    close(fd);
    return path;
}

// TMPDIR for the filter's spool files, made once.
inline void UsePrivateTmp()
{
    static char tmp[] = "/tmp/marvek-fuzz-spool-XXXXXX";
    if (mkdtemp(tmp))
        setenv("TMPDIR", tmp, 1);
}

// One job: data[0] picks the PPD (of ppds[3]) and the options (of
// options[8]); the rest is the raster stream.
inline void RunJob(const uint8_t* data, size_t size, GdiPageProducer& producer, const std::string (&ppds)[3],
                   const char* const (&options)[8], const char* filterName)
{
    if (size < 1)
        return;
    const uint8_t pick = data[0];
    int in = memfd_create("raster", 0);
    if (in < 0 || write(in, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
        abort();
    int out = open("/dev/null", O_WRONLY);

    std::string input = "/proc/self/fd/" + std::to_string(in);
    std::string opts = options[(pick >> 2) % 8];
    std::string name = filterName;
    char* argv[] = {name.data(),
                    const_cast<char*>("1"),
                    const_cast<char*>("fuzz"),
                    const_cast<char*>("t"),
                    const_cast<char*>("1"),
                    opts.data(),
                    input.data(),
                    nullptr};
    setenv("PPD", ppds[pick % 3].c_str(), 1);

    RasterJobSettings settings;
    settings.outputFd = out;
    settings.manualDuplexPauseSeconds = 0;
    settings.keepAliveSeconds = 0;
    RunRasterJob(7, argv, producer, settings);
    close(out);
    close(in);
}

}  // namespace raster_fuzz
