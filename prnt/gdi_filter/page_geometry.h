// Page header checks, page geometry and the builders of the page parameter records.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstddef>

#include "gdi_catalog.h"
#include "gdi_cmd.h"
#include "raster_options.h"

// Hard limits checked before any page buffer is allocated.  The largest
// page the printers take is Legal at 1200 dpi (9856 x 16328); a raster line
// wider than the paper is cut, so it only has to fit the line buffer.
constexpr unsigned kMaxImageWidth = 10240;
constexpr unsigned kMaxImageHeight = 17408;
constexpr unsigned kMaxRasterLineBytes = 65536;

void log_page_header2(cups_page_header2_t* header);

// Replaces an oversized page size by the named paper of the "PageSize" option.
int isCutThePaper(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray, int num_option,
                  cups_option_t* options);

// Table and platform from the PPD's "PlatForm" text; null and 0 for other texts.
const PAPER_SIZE_INFO* GetPaperSizeArrayByPlatformText(const char* text, int* pPlatform);

// Image size, paper code and resolution of one page.
typedef struct _PAGE_GEOMETRY {
    unsigned int fwImgWPixel;
    unsigned int fwImgHPixel;
    int paperSize;
    unsigned short marginX;
    unsigned short marginY;
    int resolutionX;
    int resolutionY;
} PAGE_GEOMETRY;

// May change the header's PageSize (oversized pages) and the long-edge-feed
// option (a 421 x 595 page).  `customMargins` are the PPD's left, bottom,
// right and top custom margins in points.
void ComputePageGeometry(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray, int platform,
                         PPRINT_FUNC_INFO pPrntFuncInfo, int num_option, cups_option_t* options,
                         const float customMargins[4], PAGE_GEOMETRY* geometry);
// 1 when the page's buffers stay within the hard limits; otherwise 0 with a
// reason in `why`.
int CheckPageLimits(const cups_page_header2_t* header, const PAGE_GEOMETRY* geometry, int b2Bit, char* why,
                    size_t whySize);

void FillStartDocParam(PGDI_START_DOC_PARAM param, const char* jobId, const char* title, const PRINT_FUNC_INFO* funcs,
                       int platform, int iSupportManDuplex);
void FillStartPageParam(PGDI_START_PAGE_PARAM param, const cups_page_header2_t* header, const PAGE_GEOMETRY* geometry,
                        const PRINT_FUNC_INFO* funcs, int platform, int page, int b2Bit);
void FillSendPageParam(PGDI_SEND_PAGE_PARAM param, const cups_page_header2_t* header, unsigned int fwImgWPixel,
                       unsigned int fwImgHPixel, int b2Bit, int platform, unsigned char* bitmap);
void FillEndPageParam(PGDI_END_PAGE_PARAM param, const cups_page_header2_t* header, const PRINT_FUNC_INFO* funcs,
                      int page);

// Whether page `page` is turned by 180 degrees.
int IsRotate180(int page, const PRINT_FUNC_INFO* funcs, int feedEdge, int platform, int mDuplexType);

// 1 when a page header describes a page the filter can print: 8 bits per
// colour, the colour spaces it takes (grey; RGB too for the colour filter),
// a line length that fits the width, and a resolution in `dpiRange`.
// Otherwise 0 with the reason in `why`.
int CheckPageHeader(const cups_page_header2_t* header, const int dpiRange[2], char* why, size_t whySize);
// Lowest and highest resolution the PPD offers.
void GetPpdResolutionRange(ppd_file_t* ppd, int dpiRange[2]);

// Copies the filter makes at most, and the count of a header capped to it.
int GetMaxCopies(ppd_file_t* ppd);
