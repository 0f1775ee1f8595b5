// rastertoMarvekColor: 8-bit RGB or grey CUPS raster pages to the colour GDI
// job. The job shell is the monochrome filter's; this producer hands each
// page's lines to the colour page pipeline band by band.
#pragma once

#include "VireoLib.h"
#include "common.h"
#include "hazel_bands.h"
#include "hazel_page.h"
#include "rastertoMarvek.h"

// The colour settings of a page from the option table.
void GetCMSSettings(CMS_SETTINGS* settings, const PRINT_FUNC_INFO* prntFuncInfo, int colorType, int hostData);

// Writes count bytes to path (created owner-only, or truncated); nothing when
// the file cannot be opened.
void WriteImage(const char* path, const void* data, size_t count);
// The same in steps: a descriptor of the file opened so (-1 when it cannot
// be), and bytes written to it.
int OpenDebugFile(const char* path);
void WriteDebugBytes(int fd, const void* data, size_t count);

// Debug outputs, off unless MARVEK_DEBUG_DIR names a directory of this user
// that nobody else may write (created 0700 when missing). Fills `path` with
// dir/name and returns 1 when debugging is on and the directory is sound.
int GetDebugPath(const char* name, char* path, size_t size);
// The black debug setting (MARVEK_DEBUG_BLACK=1): RGB pages print greys with
// all four toners.
int BlackDebugOn();

class ColorPageProducer : public GdiPageProducer {
public:
    bool ChecksDevice() const override { return false; }
    void JobOpened(RasterJob& job) override;
    bool AcceptsPage(const cups_page_header2_t& header) override;
    void AdjustStartPage(RasterJob& job, GDI_START_PAGE_PARAM& startPage) override;
    PageResult SendPageImage(RasterJob& job, const PAGE_GEOMETRY& geometry) override;
    int SendBlankPageImage(RasterJob& job, unsigned int w, unsigned int h, int is2bit) override;

    // Set once any page of the job was RGB.
    int jobHasColor = 0;
    // The quarter turn of long-edge pages; tests make it fail.
    int (*rotate90)(unsigned char*, unsigned int, unsigned int, unsigned int) = Rotate90;

private:
    PageBuffer pageBuf_;  // a page that must be turned
    HazelBandBuffers bands_;
};

// The whole colour program; returns the exit status.
int RasterToMarvekColorMain(int argc, char* argv[]);
