// Page header checks, page geometry and the builders of the page parameter records.
#include "page_geometry.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cups_binding.h"
#include "prnt.h"

// Turns a CUPS page header and the print options into the sizes and parameter records of one page,
// and refuses headers it cannot print. ComputePageGeometry looks the paper up or calculates its
// size, and its PAGE_GEOMETRY feeds CheckPageLimits and FillStartPageParam. It can also rewrite
// the header's PageSize and the LONGEDGEFEED option, which FillStartPageParam reads again, so it
// has to run before that. The checks return 0 with a reason in a caller's buffer, and the Fill
// functions clear their record before setting it.
void log_page_header2(cups_page_header2_t* h)
{
    fprintf(stderr, "DEBUG: Duplex = %d\n", static_cast<int>(RawField(&h->Duplex)));
    fprintf(stderr, "DEBUG: HWResolution = [ %d %d ]\n", h->HWResolution[0], h->HWResolution[1]);
    fprintf(stderr, "DEBUG: ImagingBoundingBox = [ %d %d %d %d ]\n", h->ImagingBoundingBox[0], h->ImagingBoundingBox[1],
            h->ImagingBoundingBox[2], h->ImagingBoundingBox[3]);
    fprintf(stderr, "DEBUG: Margins = [ %d %d ]\n", h->Margins[0], h->Margins[1]);
    fprintf(stderr, "DEBUG: ManualFeed = %d\n", static_cast<int>(RawField(&h->ManualFeed)));
    fprintf(stderr, "DEBUG: MediaPosition = %d\n", h->MediaPosition);
    fprintf(stderr, "DEBUG: NumCopies = %d\n", h->NumCopies);
    fprintf(stderr, "DEBUG: Orientation = %d\n", static_cast<int>(RawField(&h->Orientation)));
    fprintf(stderr, "DEBUG: PageSize = [ %d %d ]\n", h->PageSize[0], h->PageSize[1]);
    fprintf(stderr, "DEBUG: cupsWidth = %d\n", h->cupsWidth);
    fprintf(stderr, "DEBUG: cupsHeight = %d\n", h->cupsHeight);
    fprintf(stderr, "DEBUG: cupsMediaType = %d\n", h->cupsMediaType);
    fprintf(stderr, "DEBUG: cupsBitsPerColor = %d\n", h->cupsBitsPerColor);
    fprintf(stderr, "DEBUG: cupsBitsPerPixel = %d\n", h->cupsBitsPerPixel);
    fprintf(stderr, "DEBUG: cupsBytesPerLine = %d\n", h->cupsBytesPerLine);
    fprintf(stderr, "DEBUG: cupsColorOrder = %d\n", static_cast<int>(RawField(&h->cupsColorOrder)));
    fprintf(stderr, "DEBUG: cupsColorSpace = %d\n", static_cast<int>(RawField(&h->cupsColorSpace)));
    fprintf(stderr, "DEBUG: cupsCompression = %d\n", h->cupsCompression);
}

// Both sides must be beyond 612 x 1008 points, so a page of 700 x 900 is left alone. The header
// changes only when the option's name is found in the table; in every other case the result is 0
// and the size stays.
int isCutThePaper(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray, int num_option,
                  cups_option_t* options)
{
    if (!paperSizeArray || header->PageSize[0] < 613 || header->PageSize[1] < 1009)
        return 0;
    const char* name = pfcupsGetOption("PageSize", num_option, options);
    if (!name)
        return 0;
    size_t len = strlen(name);
    // The table has no length: a row with cupsPaperW of -1 ends it.
    for (const PAPER_SIZE_INFO* row = paperSizeArray; row->cupsPaperW != -1; row++) {
        // The name in a row may fill its field without a terminating zero, so its length is taken
        // with a bound. Equal lengths and equal bytes make this an exact match in which case
        // counts.
        if (strnlen(row->strPageSize, sizeof row->strPageSize) == len && !memcmp(row->strPageSize, name, len)) {
            header->PageSize[0] = row->cupsPaperW;
            header->PageSize[1] = row->cupsPaperH;
            return 1;
        }
    }
    return 0;
}

// The comparison ignores case. Neither pointer may be null: text is compared directly, and
// *pPlatform is written on every path.
const PAPER_SIZE_INFO* GetPaperSizeArrayByPlatformText(const char* text, int* pPlatform)
{
    // The first group of each platform; the paper table is the one this
    // filter uses for that group, as for a listed model.
    for (GDI_MODEL_GROUP group : {GDI_GROUP_UMBER_VETCH, GDI_GROUP_WILLOW, GDI_GROUP_TEAK_SPRUCE}) {
        if (!strcasecmp(text, GdiGroupPlatformName(group))) {
            *pPlatform = GdiGroupPlatform(group);
            return GdiGroupPaperTable(group, kGdiColorProfile);
        }
    }
    *pPlatform = GDI_PLATFORM_UNKNOWN;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Page geometry and the parameter records

static unsigned int RoundUp(unsigned int v, unsigned int m)
{
    // A multiple of m stays as it is and anything else goes up: 4958 with m = 32 gives 4989 / 32 =
    // 155, times 32 = 4960. m must not be 0.
    return (v + m - 1) / m * m;
}

// Points to 600-dpi pixels, truncated; what does not fit counts as nothing.
static unsigned int PointsToPixels(double points)
{
    // 595 points give 4958.33 and so 4958 pixels. The negated test below also catches a NaN, which
    // a plain px <= 0 would let through to the cast.
    double px = points / 72.0 * 600.0;
    if (!(px > 0.0))
        return 0;
    // The cap keeps the cast in range and still lies far above the limits of CheckPageLimits, so
    // such a page is refused there.
    if (px > 1e6)
        return 1000000;
    return static_cast<unsigned int>(px);
}

// A listed paper takes its values from the table. Any other size is calculated from the points
// less the custom margins: 595 x 842 without margins becomes 4960 x 7016 pixels.
void ComputePageGeometry(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray, int platform,
                         PPRINT_FUNC_INFO funcs, int num_option, cups_option_t* options, const float customMargins[4],
                         PAGE_GEOMETRY* g)
{
    int row = -1;
    if (paperSizeArray) {
        // The result can be ignored because the header is edited in place; the lookup below then
        // sees the named paper's size, or the old one if no name matched.
        if (header->PageSize[0] > 612 && header->PageSize[1] > 1008)
            isCutThePaper(header, paperSizeArray, num_option, options);
        // For a 421 x 595 page this sets LONGEDGEFEED to 1 in the caller's options and returns row
        // 0, so the first row of a table has to suit that size.
        row = GetPaperArrayIndex(header->PageSize, paperSizeArray, &funcs[LONGEDGEFEED].value);
    }
    if (row >= 0) {
        g->fwImgWPixel = paperSizeArray[row].fwPaperW;
        g->fwImgHPixel = paperSizeArray[row].fwPaperH;
        g->paperSize = paperSizeArray[row].fwPaperNum;
        g->marginX = paperSizeArray[row].fwPaperMarginX;
        g->marginY = paperSizeArray[row].fwPaperMarginY;
    } else {
        // Margins wider than the page give a negative number, which PointsToPixels turns into 0
        // and CheckPageLimits then refuses.
        g->fwImgWPixel = RoundUp(PointsToPixels(header->PageSize[0] - (double)customMargins[0] - customMargins[2]), 32);
        g->fwImgHPixel = RoundUp(PointsToPixels(header->PageSize[1] - (double)customMargins[1] - customMargins[3]), 8);
        g->marginX = g->marginY = 0;
        // On platform M a code of 0 makes Prnt_StartPage send the custom width and height as well.
        g->paperSize = platform == GDI_PLATFORM_C ? 255 : 0;
    }

    g->resolutionX = g->resolutionY = 600;
    // Each axis doubles on its own, and on platform C alone: at 1200 x 600 dpi a width of 4960
    // becomes 9920 and the height stays. The other platforms keep 600 whatever the header says.
    if (platform == GDI_PLATFORM_C) {
        if (header->HWResolution[0] == 1200) {
            g->resolutionX = 1200;
            g->fwImgWPixel *= 2;
        }
        if (header->HWResolution[1] == 1200) {
            g->resolutionY = 1200;
            g->fwImgHPixel *= 2;
        }
    }
    // The records of these two platforms carry tenths, 60 or 120, while platform M gets the full
    // 600.
    if (platform == GDI_PLATFORM_C || platform == GDI_PLATFORM_Z) {
        g->resolutionX /= 10;
        g->resolutionY /= 10;
    }
}

// Works on the geometry after any doubling for 1200 dpi. The limits themselves are allowed, and
// `why` is written only on failure.
int CheckPageLimits(const cups_page_header2_t* header, const PAGE_GEOMETRY* g, int b2Bit, char* why, size_t whySize)
{
    if (header->cupsBytesPerLine == 0 || header->cupsBytesPerLine > kMaxRasterLineBytes) {
        snprintf(why, whySize, "raster line of %u bytes (at most %u)", header->cupsBytesPerLine, kMaxRasterLineBytes);
        return 0;
    }
    if (g->fwImgWPixel == 0 || g->fwImgHPixel == 0 || g->fwImgWPixel > kMaxImageWidth ||
        g->fwImgHPixel > kMaxImageHeight) {
        snprintf(why, whySize, "image of %u x %u pixels (at most %u x %u)", g->fwImgWPixel, g->fwImgHPixel,
                 kMaxImageWidth, kMaxImageHeight);
        return 0;
    }
    return 1;
}

void FillStartDocParam(PGDI_START_DOC_PARAM p, const char* jobId, const char* title, const PRINT_FUNC_INFO* funcs,
                       int platform, int iSupportManDuplex)
{
    memset(p, 0, sizeof *p);
    p->jobID = atoi(jobId);
    // A title as long as the field or longer fills it without a terminating zero, so readers must
    // stop at the field's size. A shorter one ends in the zeros of the memset.
    memcpy(p->jobName, title, strnlen(title, sizeof p->jobName));
    p->FineMode = funcs[FINEMODE].value == 1 ? 1 : 0;
    p->densityLevel = funcs[TONERMODE].value == 1 ? 0 : funcs[DENSITY].value;

    bool simplex = funcs[AUTODUPLEX].value == 0 && funcs[MANUALDUPLEX].value != 1;
    if (platform == GDI_PLATFORM_Z) {
        p->saveMode = 0x10;
        // On platform Z a manual duplex job counts as single-sided only if the printer supports
        // it; if not, it gets 0x20. The other platforms get 0x20 for manual duplex in either case.
        bool manual = iSupportManDuplex == 1 && funcs[MANUALDUPLEX].value == 1;
        p->DuplexMode = (manual || simplex) ? 0 : 0x20;
    } else {
        p->DuplexMode = simplex ? 0 : 0x20;
        p->saveMode = platform == GDI_PLATFORM_M ? 0 : 0x10;
    }
}

// Expects the paper code from the table, before FillStartPageParam replaces it by a long-edge
// code.
static bool IsA5Code(int paperSize, int platform)
{
    return platform == GDI_PLATFORM_C ? paperSize == 6 : paperSize == 11;
}

void FillStartPageParam(PGDI_START_PAGE_PARAM p, const cups_page_header2_t* h, const PAGE_GEOMETRY* g,
                        const PRINT_FUNC_INFO* funcs, int platform, int page, int b2Bit)
{
    memset(p, 0, sizeof *p);
    p->paperSize = g->paperSize;
    p->mediaType = h->cupsMediaType;
    p->resolutionX = g->resolutionX;
    p->resolutionY = g->resolutionY;
    unsigned mt = h->cupsMediaType;
    // The chosen input slot counts only for media types 0 and 5, and for type 1 on platform M.
    // Other media are sent to tray 1.
    p->tray = (mt == 0 || mt == 5 || (mt == 1 && platform == GDI_PLATFORM_M)) ? funcs[INPUTSLOT].value : 1;
    p->colorMode = 0;
    p->marginUnit = 0;
    // The option alone is not enough: with any other paper code it has no effect on the record.
    p->feedEdge = (funcs[LONGEDGEFEED].value == 1 && IsA5Code(g->paperSize, platform)) ? 0x40 : 0;
    // With collation on, the record asks for a single copy and NumCopies is not passed on.
    p->copies = funcs[COLLATE].value == 1 ? 1 : h->NumCopies;
    p->marginX = g->marginX;
    p->marginY = g->marginY;
    p->pageNum = page;
    p->userPhyPgW = static_cast<unsigned int>(h->PageSize[0] / 72.0 * h->HWResolution[0]);
    p->userPhyPgH = static_cast<unsigned int>(h->PageSize[1] / 72.0 * h->HWResolution[1]);
    p->userPrntAreaW = g->fwImgWPixel;
    p->userPrntAreaH = g->fwImgHPixel;
    p->iIs2bit = b2Bit;
    p->densityLevel = funcs[TONERMODE].value == 1 ? 0 : funcs[DENSITY].value;
    // Fed by the long edge, the page lies on its side, so both pairs of sides swap once all four
    // are set: 421 x 595 points at 600 dpi go from 3508 x 4958 to 4958 x 3508. Platform C keeps
    // its paper code.
    if (p->feedEdge == 0x40) {
        if (platform == GDI_PLATFORM_Z)
            p->paperSize = 0x12;
        else if (platform == GDI_PLATFORM_M)
            p->paperSize = 0x3D;
        std::swap(p->userPhyPgW, p->userPhyPgH);
        std::swap(p->userPrntAreaW, p->userPrntAreaH);
    }
}

void FillSendPageParam(PGDI_SEND_PAGE_PARAM p, const cups_page_header2_t* h, unsigned int fwImgWPixel,
                       unsigned int fwImgHPixel, int b2Bit, int platform, unsigned char* bitmap)
{
    memset(p, 0, sizeof *p);
    p->colorPlane = 0;
    p->colorDepth = 0;
    p->dataPacking = 0;
    p->compression = 0x20;
    // At two bits per pixel the image is described as twice as many one-bit columns, 9920 for 4960
    // pixels.
    p->whlImgW = b2Bit == 1 ? fwImgWPixel * 2 : fwImgWPixel;
    p->whlImgH = fwImgHPixel;
    if (platform == GDI_PLATFORM_C) {
        p->rasImgW = fwImgWPixel;
        // GetPageJbigParam uses this height as the stripe length. Other platforms leave both
        // raster sizes at 0.
        p->rasImgH = h->HWResolution[0] == 600 ? 768 : 384;
    }
    // Only the pointer is kept, so the bitmap has to live until Prnt_SendPage has coded it.
    p->sendImgBuf = bitmap;
}

void FillEndPageParam(PGDI_END_PAGE_PARAM p, const cups_page_header2_t* h, const PRINT_FUNC_INFO* funcs, int page)
{
    memset(p, 0, sizeof *p);
    p->page = page;
    // Both automatic duplex modes become 1, the value Prnt_EndPage tests for.
    p->bMachDup = funcs[AUTODUPLEX].value != 0 ? 1 : 0;
    p->resolutionE = h->HWResolution[0];
    float inches = static_cast<float>(h->PageSize[0]) / 72.0f;
    // Whole millimetres, cut off: 595 points are 209.9 mm and give 209.
    p->paperWidthE = static_cast<int>(static_cast<double>(inches) * 25.4);
    p->densityE = funcs[DENSITY].value;
}

int IsRotate180(int page, const PRINT_FUNC_INFO* funcs, int feedEdge, int platform, int mDuplexType)
{
    int r = funcs[IMAGEROTATION].value == 1;
    switch (funcs[AUTODUPLEX].value) {
    case 1:
        // Mode 1 turns every second page: the even ones, or the odd ones when image rotation is
        // on. Mode 2 treats all pages alike.
        return r ? (page % 2 == 1) : (page % 2 == 0);
    case 2:
        return r;
    case 0:
        if (funcs[MANUALDUPLEX].value == 1 && page % 2 == 0) {
            // Only even pages of a manual duplex job get here. Platform Z with mDuplexType 0 flips
            // pages of normal feed; every other case flips those fed by the long edge.
            bool invert = (platform == GDI_PLATFORM_Z && mDuplexType == 0) ? feedEdge == 0 : feedEdge == 0x40;
            if (invert)
                r = !r;
        }
        return r;
    default:
        return r;
    }
}

namespace {

// Spaces where 0 is black. In K, 0 is no ink: read as grey it would print
// as its own negative, so it is refused with the spaces nobody prints.
bool IsGreySpace(unsigned cs)
{
    return cs == CUPS_CSPACE_W || cs == CUPS_CSPACE_SW;
}

}  // namespace

int CheckPageHeader(const cups_page_header2_t* h, const int dpiRange[2], char* why, size_t whySize)
{
    const unsigned cs = RawField(&h->cupsColorSpace);
    const unsigned order = RawField(&h->cupsColorOrder);
#ifdef GDI_COLOR_FILTER
    const bool rgb = cs == CUPS_CSPACE_RGB || cs == CUPS_CSPACE_SRGB;
    const bool spaceOk = rgb || IsGreySpace(cs);
    const unsigned bpp = rgb ? 24 : 8;
#else
    const bool spaceOk = IsGreySpace(cs);
    const unsigned bpp = 8;
#endif
    if (!spaceOk || h->cupsBitsPerColor != 8 || h->cupsBitsPerPixel != bpp || order != CUPS_ORDER_CHUNKED) {
        snprintf(why, whySize,
                 "colour space %u with %u bits per colour, %u per pixel and colour order %u is not supported", cs,
                 h->cupsBitsPerColor, h->cupsBitsPerPixel, order);
        return 0;
    }
    // The product is taken in 64 bits: 1431655766 pixels of 3 bytes would wrap to 2 in 32 bits and
    // pass as a short line.
    if (h->cupsWidth == 0 || h->cupsHeight == 0 ||
        static_cast<uint64_t>(h->cupsWidth) * (bpp / 8) > h->cupsBytesPerLine) {
        snprintf(why, whySize, "a raster of %u x %u pixels with %u bytes per line", h->cupsWidth, h->cupsHeight,
                 h->cupsBytesPerLine);
        return 0;
    }
    for (int i = 0; i < 2; i++) {
        if (h->HWResolution[i] < static_cast<unsigned>(dpiRange[0]) ||
            h->HWResolution[i] > static_cast<unsigned>(dpiRange[1])) {
            snprintf(why, whySize, "a resolution of %u x %u dpi (%d to %d supported)", h->HWResolution[0],
                     h->HWResolution[1], dpiRange[0], dpiRange[1]);
            return 0;
        }
    }
    // Sizes in points well beyond any paper keep the page arithmetic in range.
    if (h->PageSize[0] == 0 || h->PageSize[1] == 0 || h->PageSize[0] > 14400 || h->PageSize[1] > 14400) {
        snprintf(why, whySize, "a page of %u x %u points", h->PageSize[0], h->PageSize[1]);
        return 0;
    }
    return 1;
}

void GetPpdResolutionRange(ppd_file_t* ppd, int dpiRange[2])
{
    // Without a resolution choice the printers' own two.
    dpiRange[0] = 600;
    dpiRange[1] = 1200;
    ppd_option_t* option = ppd ? ppdFindOption(ppd, "Resolution") : nullptr;
    if (!option || option->num_choices <= 0)
        return;
    int lo = 0, hi = 0;
    for (int i = 0; i < option->num_choices; i++) {
        int x = 0, y = 0;
        int n = sscanf(option->choices[i].choice, "%dx%d", &x, &y);
        if (n < 1 || x <= 0)
            continue;
        // A choice such as "600dpi" yields one number, which then counts for both axes.
        // "600x1200dpi" yields two, and text without a leading number was skipped above.
        if (n < 2 || y <= 0)
            y = x;
        // A lo of 0 means that no choice has been read yet, so it must not take part in the
        // minimum.
        lo = lo ? std::min({lo, x, y}) : std::min(x, y);
        hi = std::max({hi, x, y});
    }
    // The range can only grow beyond 600 to 1200: choices of 300 and 600 dpi give 300 to 1200. If
    // nothing could be read, the defaults stay.
    if (lo > 0) {
        // The 1200-dpi options of the printers raise the raster's resolution.
        dpiRange[0] = std::min(lo, 600);
        dpiRange[1] = std::max(hi, 1200);
    }
}

int GetMaxCopies(ppd_file_t* ppd)
{
    // A missing, unreadable, zero or negative value gives 999, and so does one above 9999, which
    // is not cut down to 9999.
    ppd_attr_t* attr = ppd ? ppdFindAttr(ppd, "cupsMaxCopies", nullptr) : nullptr;
    int n = attr && attr->value ? atoi(attr->value) : 0;
    return n > 0 && n <= 9999 ? n : 999;
}
