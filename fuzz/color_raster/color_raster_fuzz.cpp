// Feeds arbitrary bytes to the colour filter as its raster stream, through
// the real colour library and band coder. The first byte picks the platform
// of the PPD and a few job options (turning, feeding, 2-bit mode, settings).
#include "get_trc.h"
#include "hazel_page.h"
#include "raster_fuzz_job.h"
#include "rastertoMarvekColor.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kOptions[8] = {"",
                                 "ImageRotation=true",
                                 "FeedLongEdge=true",
                                 "DPI1200=true",
                                 "Duplex=DuplexNoTumble Collate=true",
                                 "ManualDuplex=true",
                                 "Contrast=1 Saturations=5 Lightness=2 Cyan=4 PrintBlackByKOnly=true",
                                 "FeedLongEdge=true ImageRotation=true DPI1200=true"};
std::string gPpd[3];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int i = 0; i < 3; i++)
        gPpd[i] = raster_fuzz::WritePpd(raster_fuzz::kPlatforms[i], "*ColorDevice: True\n");
    raster_fuzz::UsePrivateTmp();
    gHazelSettings.vireoLibPath = VIREOLIB_PATH;
    // The filter loads and unloads the library per band; held open here it
    // stays mapped, with the coverage counters the fuzzer keeps reading.
    if (!dlopen(VIREOLIB_PATH, RTLD_NOW))
        abort();
    // No printer to ask for its curves.
    static TRC_USB_OPS noUsb = kLibusbTrcOps;
    noUsb.init = [](libusb_context**) { return -1; };
    gHazelSettings.trcUsb = &noUsb;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ColorPageProducer producer;
    raster_fuzz::RunJob(data, size, producer, gPpd, kOptions, "rastertoMarvekColor");
    return 0;
}
