// The monochrome raster filter's job loop: CUPS raster pages in, the GDI job out.
// Everything but the process entry lives in libraries so that tests can call it.
#pragma once

#include "copies_duplex.h"
#include "cups_binding.h"
#include "device_check.h"
#include "page_geometry.h"
#include "raster_job.h"
#include "raster_options.h"

// A whole job with the given producer: the CUPS filter arguments, standard
// input or the file argument; returns the exit status.
int RunRasterJob(int argc, char* argv[], GdiPageProducer& producer, const RasterJobSettings& settings);

#ifndef GDI_COLOR_FILTER
// The monochrome filter's producer: grey pages screened to one or two bits.
class MonoScreenProducer : public GdiPageProducer {
public:
    PageResult SendPageImage(RasterJob& job, const PAGE_GEOMETRY& geometry) override;
    int SendBlankPageImage(RasterJob& job, unsigned int w, unsigned int h, int is2bit) override;

private:
    PageBuffer grayBuf_, monoBuf_;
};

// The whole monochrome program; returns the exit status.
int RasterToMarvekMain(int argc, char* argv[]);
#endif
