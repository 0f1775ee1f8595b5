// Feeds arbitrary bytes to the monochrome filter as its raster stream. The
// first byte picks the platform of the PPD and a few job options, so the
// copies, duplex and turning paths are reached too.
#include "raster_fuzz_job.h"

namespace {

const char* const kOptions[8] = {"",
                                 "Collate=true",
                                 "ManualDuplex=true",
                                 "ImageRotation=true",
                                 "Duplex=DuplexNoTumble",
                                 "FeedLongEdge=true DPI1200=true",
                                 "NegativePrint=true",
                                 "ManualDuplex=true Collate=true outputorder=true"};
std::string gPpd[3];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int i = 0; i < 3; i++)
        gPpd[i] = raster_fuzz::WritePpd(raster_fuzz::kPlatforms[i], "");
    raster_fuzz::UsePrivateTmp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MonoScreenProducer producer;
    raster_fuzz::RunJob(data, size, producer, gPpd, kOptions, "rastertoMarvek");
    return 0;
}
