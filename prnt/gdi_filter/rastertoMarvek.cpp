// rastertoMarvek: 8-bit grey CUPS raster pages to the monochrome GDI job.
//
// One job per process.  Pages are read line by line into a grey page,
// turned if the options ask, screened to one (or two) bits per pixel and
// sent through the stream library, which compresses them.  Collated copies
// and the second pass of manual duplex are replayed from spool files.

#include "rastertoMarvek.h"

#include <cups/sidechannel.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "common.h"
#include "gdi_catalog.h"

// ---------------------------------------------------------------------------
// Option table

unsigned RawField(const void* field)
{
    unsigned v;
    memcpy(&v, field, sizeof v);
    return v;
}

#ifdef GDI_COLOR_FILTER
const PRINT_FUNC_INFO gPrintFuncTemplate[FUNC_NUM] = {
    {"Duplex", 0},        {"Sides", 0},        {"ManualDuplex", 0},  {"Density", 2},
    {"TonerMode", 2},     {"FeedLongEdge", 0}, {"outputorder", 0},   {"DPI1200", 0},
    {"NegativePrint", 0}, {"InputSlot", 0},    {"ImageRotation", 0}, {"Collate", 0},
    {"FineMode", 0},      {"PrintMode", 0},    {"MediaType", 0},     {"Contrast", 0},
    {"Saturations", 0},   {"Lightness", 0},    {"ZeroMargin", 0},    {"Magenta", 0},
    {"Black", 0},         {"Yellow", 0},       {"Cyan", 0},          {"PrintBlackByKOnly", 0},
};
static_assert(FUNC_NUM == 24);

// "true" 1, "false" 0, anything else 3.
static int TriStateValue(const char* v)
{
    if (!strcasecmp(v, "true"))
        return 1;
    if (!strcasecmp(v, "false"))
        return 0;
    return 3;
}

// "Level1" to "Level5" as 1 to 5; -1 for any other text.
static int LevelValue(const char* v)
{
    if (!strncasecmp(v, "Level", 5) && v[5] >= '1' && v[5] <= '5' && v[6] == '\0')
        return v[5] - '0';
    return -1;
}
#else
const PRINT_FUNC_INFO gPrintFuncTemplate[FUNC_NUM] = {
    {"Duplex", 0},       {"Sides", 0},         {"ManualDuplex", 0}, {"Density", 2},
    {"TonerMode", 0},    {"FeedLongEdge", 0},  {"outputorder", 0},  {"DPI1200", 0},
    {"NegativePrint", 0}, {"InputSlot", 0},    {"ImageRotation", 0}, {"Collate", 0},
    {"FineMode", 0},
};
#endif

static int DuplexValue(const char* v)
{
    if (!strcasecmp(v, "DuplexNoTumble") || !strcasecmp(v, "two-sided-long-edge"))
        return 1;
    if (!strcasecmp(v, "DuplexTumble") || !strcasecmp(v, "two-sided-short-edge"))
        return 2;
    return 0;
}

void GetFunctionValue(PPRINT_FUNC_INFO pPrntFuncInfo, int num_option, cups_option_t* options,
                      cups_page_header2_t* header)
{
    if (RawField(&header->Duplex) == CUPS_TRUE)
        pPrntFuncInfo[AUTODUPLEX].value = RawField(&header->Tumble) == CUPS_TRUE ? 2 : 1;
    else
        pPrntFuncInfo[AUTODUPLEX].value = 0;
    fprintf(stderr, "DEBUG: ##Duplex = %d\n", pPrntFuncInfo[AUTODUPLEX].value);

    for (int i = 0; i < FUNC_NUM; i++) {
        const char* v = pfcupsGetOption(pPrntFuncInfo[i].name, num_option, options);
        if (!v)
            continue;
        switch (i) {
        case AUTODUPLEX:
        case AUTODUPLONGEDGE:
            pPrntFuncInfo[i].value = DuplexValue(v);
            break;
        case DENSITY:
            pPrntFuncInfo[i].value = atoi(v);
            break;
#ifdef GDI_COLOR_FILTER
        case MANUALDUPLEX:
        case TONERMODE:
            pPrntFuncInfo[i].value = TriStateValue(v);
            break;
        case PRINTMODE:
            if (!strcasecmp(v, "Mode1"))
                pPrntFuncInfo[i].value = 0;
            else if (!strcasecmp(v, "Mode2"))
                pPrntFuncInfo[i].value = 1;
            else if (!strcasecmp(v, "Mode3"))
                pPrntFuncInfo[i].value = 2;
            break;
        case MEDIATYPE:
            break;
        case CONTRAST:
        case SATURATIONS:
        case LIGHTNESS:
        case MAGENTA:
        case BLACK:
        case YELLOW:
        case CYAN:
            if (LevelValue(v) > 0)
                pPrntFuncInfo[i].value = LevelValue(v);
            break;
#endif
        case INPUTSLOT:
            if (!strcasecmp(v, "ManualFeed"))
                pPrntFuncInfo[i].value = 1;
            else if (!strcasecmp(v, "AutoFeed"))
                pPrntFuncInfo[i].value = 2;
            else
                pPrntFuncInfo[i].value = 0;
            break;
        default:
            if (!strcasecmp(v, "true"))
                pPrntFuncInfo[i].value = 1;
            break;
        }
    }
}

static void AppendOption(char* parameters, const char* text)
{
    size_t used = strnlen(parameters, kParametersSize - 1);
    snprintf(parameters + used, kParametersSize - used, "%s", text);
}

static bool OptionNamed(const char* argv5, const char* name)
{
    char noName[64];
    snprintf(noName, sizeof noName, "no%s", name);
    return strstr(argv5, name) || strstr(argv5, noName);
}

void checkOptionKey(char* parameters, const char* argv5, ppd_file_t* ppd)
{
    if (!parameters || !argv5 || !ppd)
        return;

    if (!OptionNamed(argv5, "InputSlot")) {
        ppdMarkDefaults(ppd);
        ppd_choice_t* choice = ppdFindMarkedChoice(ppd, "InputSlot");
        if (choice && choice->option) {
            // The appended text is at most 40 characters.
            char text[128];
            snprintf(text, sizeof text, " %s=%s", choice->option->keyword, choice->choice);
            text[40] = '\0';
            AppendOption(parameters, text);
            fprintf(stderr, "DEBUG: %s\n", text);
        } else {
            fprintf(stderr, "No find InputSlot option\n");
        }
    }

    static const char* const kBoolOptions[] = {"FeedLongEdge", "TonerMode", "ImageRotation",
                                               "NegativePrint"};
    for (const char* name : kBoolOptions) {
        if (OptionNamed(argv5, name))
            continue;
        ppd_option_t* option = ppdFindOption(ppd, name);
        if (!option) {
            fprintf(stderr, "No find %s option\n", name);
            continue;
        }
        if (!strcasecmp(option->defchoice, "True")) {
            char text[32];
            snprintf(text, sizeof text, " %s", name);
            AppendOption(parameters, text);
        }
    }

    if (!OptionNamed(argv5, "Density")) {
        ppd_option_t* option = ppdFindOption(ppd, "Density");
        if (!option) {
            fprintf(stderr, "No find Density option\n");
        } else if (!strcmp(option->defchoice, "0")) {
            AppendOption(parameters, " Density=0");
        } else if (!strcmp(option->defchoice, "2")) {
            AppendOption(parameters, " Density=2");
        } else if (!strcmp(option->defchoice, "4")) {
            AppendOption(parameters, " Density=4");
        }
    }
}

void log_page_header2(cups_page_header2_t* h)
{
    fprintf(stderr, "DEBUG: Duplex = %d\n", static_cast<int>(RawField(&h->Duplex)));
    fprintf(stderr, "DEBUG: HWResolution = [ %d %d ]\n", h->HWResolution[0], h->HWResolution[1]);
    fprintf(stderr, "DEBUG: ImagingBoundingBox = [ %d %d %d %d ]\n", h->ImagingBoundingBox[0],
            h->ImagingBoundingBox[1], h->ImagingBoundingBox[2], h->ImagingBoundingBox[3]);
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

int isCutThePaper(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray, int num_option,
                  cups_option_t* options)
{
    if (!paperSizeArray || header->PageSize[0] < 613 || header->PageSize[1] < 1009)
        return 0;
    const char* name = pfcupsGetOption("PageSize", num_option, options);
    if (!name)
        return 0;
    size_t len = strlen(name);
    for (const PAPER_SIZE_INFO* row = paperSizeArray; row->cupsPaperW != -1; row++) {
        if (strnlen(row->strPageSize, sizeof row->strPageSize) == len &&
            !memcmp(row->strPageSize, name, len)) {
            header->PageSize[0] = row->cupsPaperW;
            header->PageSize[1] = row->cupsPaperH;
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Binding the CUPS libraries

volatile sig_atomic_t Canceled = 0;

void CancelJob(int sig)
{
    Canceled = 1;
}

cups_raster_t* (*pfcupsRasterOpen)(int, cups_mode_t) = nullptr;
cups_raster_t* (*pfcupsRasterOpenIO)(cups_raster_iocb_t, void*, cups_mode_t) = nullptr;
unsigned (*pfcupsRasterReadHeader2)(cups_raster_t*, cups_page_header2_t*) = nullptr;
unsigned (*pfcupsRasterReadPixels)(cups_raster_t*, unsigned char*, unsigned) = nullptr;
void (*pfcupsRasterClose)(cups_raster_t*) = nullptr;
ppd_file_t* (*pfppdOpenFile)(const char*) = nullptr;
void (*pfppdClose)(ppd_file_t*) = nullptr;
const char* (*pfppdLocalizeIPPReason)(ppd_file_t*, const char*, const char*, char*,
                                      size_t) = nullptr;
const char* (*pfcupsGetOption)(const char*, int, cups_option_t*) = nullptr;
int (*pfcupsParseOptions)(const char*, int, cups_option_t**) = nullptr;
cups_sc_status_t (*pfcupsSideChannelDoRequest)(cups_sc_command_t, char*, int*, double) = nullptr;
int (*pfcupsTempFd)(char*, int) = nullptr;

static void* m_hCUPSImage = nullptr;
static void* m_hCUPS = nullptr;

template <typename F>
static void BindSymbol(void* handle, const char* name, F& fn, F linked)
{
    void* sym = dlsym(handle, name);
    fn = sym ? reinterpret_cast<F>(sym) : linked;
}

int InitCUPSIMAGEDLL()
{
    if (m_hCUPSImage) {
        dlclose(m_hCUPSImage);
        m_hCUPSImage = nullptr;
    }
    m_hCUPSImage = dlopen("/usr/lib/libcupsimage.so", RTLD_LAZY);
    if (m_hCUPSImage) {
        BindSymbol(m_hCUPSImage, "cupsRasterReadPixels", pfcupsRasterReadPixels,
                   &cupsRasterReadPixels);
        BindSymbol(m_hCUPSImage, "cupsRasterClose", pfcupsRasterClose, &cupsRasterClose);
        BindSymbol(m_hCUPSImage, "cupsRasterReadHeader2", pfcupsRasterReadHeader2,
                   &cupsRasterReadHeader2);
        BindSymbol(m_hCUPSImage, "cupsRasterOpen", pfcupsRasterOpen, &cupsRasterOpen);
        BindSymbol(m_hCUPSImage, "cupsRasterOpenIO", pfcupsRasterOpenIO, &cupsRasterOpenIO);
        return 1;
    }
    pfcupsRasterReadPixels = &cupsRasterReadPixels;
    BindSymbol(RTLD_DEFAULT, "cupsRasterClose", pfcupsRasterClose, &cupsRasterClose);
    pfcupsRasterReadHeader2 = &cupsRasterReadHeader2;
    pfcupsRasterOpen = &cupsRasterOpen;
    pfcupsRasterOpenIO = &cupsRasterOpenIO;
    return 0;
}

int InitCUPSDLL()
{
    if (m_hCUPS) {
        dlclose(m_hCUPS);
        m_hCUPS = nullptr;
    }
    m_hCUPS = dlopen("/usr/lib/libcups.so", RTLD_LAZY);
    if (m_hCUPS) {
        BindSymbol(m_hCUPS, "ppdClose", pfppdClose, &ppdClose);
        BindSymbol(m_hCUPS, "ppdOpenFile", pfppdOpenFile, &ppdOpenFile);
        BindSymbol(m_hCUPS, "ppdLocalizeIPPReason", pfppdLocalizeIPPReason, &ppdLocalizeIPPReason);
        BindSymbol(m_hCUPS, "cupsGetOption", pfcupsGetOption, &cupsGetOption);
        BindSymbol(m_hCUPS, "cupsParseOptions", pfcupsParseOptions, &cupsParseOptions);
        BindSymbol(m_hCUPS, "cupsSideChannelDoRequest", pfcupsSideChannelDoRequest,
                   &cupsSideChannelDoRequest);
        BindSymbol(m_hCUPS, "cupsTempFd", pfcupsTempFd, &cupsTempFd);
        return 1;
    }
    pfppdClose = &ppdClose;
    pfppdOpenFile = &ppdOpenFile;
    pfppdLocalizeIPPReason = &ppdLocalizeIPPReason;
    pfcupsGetOption = &cupsGetOption;
    pfcupsParseOptions = &cupsParseOptions;
    pfcupsSideChannelDoRequest = &cupsSideChannelDoRequest;
    pfcupsTempFd = &cupsTempFd;
    return 0;
}

void FreeCUPSDLLs()
{
    if (m_hCUPSImage)
        dlclose(m_hCUPSImage);
    if (m_hCUPS)
        dlclose(m_hCUPS);
    m_hCUPSImage = m_hCUPS = nullptr;
}

// ---------------------------------------------------------------------------
// Supported devices

int IsSupportedDeviceID(const char* deviceId)
{
    for (const PrinterInfo* row = printerInfoList; strcmp(row->mfg, "NULL") != 0; row++) {
        if (strstr(deviceId, row->mfg) && strstr(deviceId, row->mdl) &&
            strstr(deviceId, row->cls) && strstr(deviceId, row->des))
            return 1;
    }
    return 0;
}

int IsSupportedShortNickName(const char* shortNickName)
{
    for (const PrinterInfo* row = printerInfoList; strcmp(row->mfg, "NULL") != 0; row++) {
        if (!strcasecmp(shortNickName, row->shortNickName))
            return 1;
    }
    return 0;
}

int CheckSupportedDevice(ppd_file_t* ppd)
{
    if (!ppd || !ppd->shortnickname || !ppd->shortnickname[0])
        return 1;

    // One byte more than asked for, so the answer can be terminated.
    char deviceId[513] = {0};
    int len = 512;
    cups_sc_status_t status =
        cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, deviceId, &len, 10800.0);
    int supported;
    if (status == CUPS_SC_STATUS_OK && len > 0) {
        deviceId[std::min(len, 512)] = '\0';
        supported = IsSupportedDeviceID(deviceId);
    } else {
        // Network backends cannot answer; the job goes on by the PPD's name,
        // so this is no error for the user.
        fprintf(stderr, "DEBUG: Failed to get 1284 information.\n");
        if (status == CUPS_SC_STATUS_IO_ERROR)
            fprintf(stderr, "DEBUG: CUPS_SC_STATUS_IO_ERROR.\n");
        else if (status == CUPS_SC_STATUS_TIMEOUT)
            fprintf(stderr, "DEBUG: CUPS_SC_STATUS_TIMEOUT.\n");
        supported = IsSupportedShortNickName(ppd->shortnickname);
    }
    fprintf(stderr, supported ? "DEBUG: Sup dev.\n" : "DEBUG: Not sup dev.\n");
    return supported;
}

const PAPER_SIZE_INFO* GetPaperSizeArrayByPlatformText(const char* text, int* pPlatform)
{
    if (!strcasecmp(text, "PLATFORM_M")) {
        *pPlatform = GDI_PLATFORM_M;
        return gPaperSizeArray_Umber_Vetch;
    }
    if (!strcasecmp(text, "PLATFORM_C")) {
        *pPlatform = GDI_PLATFORM_C;
        return gPaperSizeArray_Willow;
    }
    if (!strcasecmp(text, "PLATFORM_Z")) {
        *pPlatform = GDI_PLATFORM_Z;
        return gPaperSizeArray_Teak_Spruce;
    }
    *pPlatform = GDI_PLATFORM_UNKNOWN;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Page geometry and the parameter records

static unsigned int RoundUp(unsigned int v, unsigned int m)
{
    return (v + m - 1) / m * m;
}

// Points to 600-dpi pixels, truncated; what does not fit counts as nothing.
static unsigned int PointsToPixels(double points)
{
    double px = points / 72.0 * 600.0;
    if (!(px > 0.0))
        return 0;
    if (px > 1e6)
        return 1000000;
    return static_cast<unsigned int>(px);
}

void ComputePageGeometry(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray,
                         int platform, PPRINT_FUNC_INFO funcs, int num_option,
                         cups_option_t* options, const float customMargins[4],
                         PAGE_GEOMETRY* g)
{
    int row = -1;
    if (paperSizeArray) {
        if (header->PageSize[0] > 612 && header->PageSize[1] > 1008)
            isCutThePaper(header, paperSizeArray, num_option, options);
        row = GetPaperArrayIndex(header->PageSize, paperSizeArray, &funcs[LONGEDGEFEED].value);
    }
    if (row >= 0) {
        g->fwImgWPixel = paperSizeArray[row].fwPaperW;
        g->fwImgHPixel = paperSizeArray[row].fwPaperH;
        g->paperSize = paperSizeArray[row].fwPaperNum;
        g->marginX = paperSizeArray[row].fwPaperMarginX;
        g->marginY = paperSizeArray[row].fwPaperMarginY;
    } else {
        g->fwImgWPixel = RoundUp(
            PointsToPixels(header->PageSize[0] - (double)customMargins[0] - customMargins[2]), 32);
        g->fwImgHPixel = RoundUp(
            PointsToPixels(header->PageSize[1] - (double)customMargins[1] - customMargins[3]), 8);
        g->marginX = g->marginY = 0;
        g->paperSize = platform == GDI_PLATFORM_C ? 255 : 0;
    }

    g->resolutionX = g->resolutionY = 600;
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
    if (platform == GDI_PLATFORM_C || platform == GDI_PLATFORM_Z) {
        g->resolutionX /= 10;
        g->resolutionY /= 10;
    }
}

int CheckPageLimits(const cups_page_header2_t* header, const PAGE_GEOMETRY* g, int b2Bit,
                    char* why, size_t whySize)
{
    if (header->cupsBytesPerLine == 0 || header->cupsBytesPerLine > kMaxRasterLineBytes) {
        snprintf(why, whySize, "raster line of %u bytes (at most %u)", header->cupsBytesPerLine,
                 kMaxRasterLineBytes);
        return 0;
    }
    if (g->fwImgWPixel == 0 || g->fwImgHPixel == 0 || g->fwImgWPixel > kMaxImageWidth ||
        g->fwImgHPixel > kMaxImageHeight) {
        snprintf(why, whySize, "image of %u x %u pixels (at most %u x %u)", g->fwImgWPixel,
                 g->fwImgHPixel, kMaxImageWidth, kMaxImageHeight);
        return 0;
    }
    return 1;
}

void FillStartDocParam(PGDI_START_DOC_PARAM p, const char* jobId, const char* title,
                       const PRINT_FUNC_INFO* funcs, int platform, int iSupportManDuplex)
{
    memset(p, 0, sizeof *p);
    p->jobID = atoi(jobId);
    memcpy(p->jobName, title, strnlen(title, sizeof p->jobName));
    p->FineMode = funcs[FINEMODE].value == 1 ? 1 : 0;
    p->densityLevel = funcs[TONERMODE].value == 1 ? 0 : funcs[DENSITY].value;

    bool simplex = funcs[AUTODUPLEX].value == 0 && funcs[MANUALDUPLEX].value != 1;
    if (platform == GDI_PLATFORM_Z) {
        p->saveMode = 0x10;
        bool manual = iSupportManDuplex == 1 && funcs[MANUALDUPLEX].value == 1;
        p->DuplexMode = (manual || simplex) ? 0 : 0x20;
    } else {
        p->DuplexMode = simplex ? 0 : 0x20;
        p->saveMode = platform == GDI_PLATFORM_M ? 0 : 0x10;
    }
}

static bool IsA5Code(int paperSize, int platform)
{
    return platform == GDI_PLATFORM_C ? paperSize == 6 : paperSize == 11;
}

void FillStartPageParam(PGDI_START_PAGE_PARAM p, const cups_page_header2_t* h,
                        const PAGE_GEOMETRY* g, const PRINT_FUNC_INFO* funcs, int platform,
                        int page, int b2Bit)
{
    memset(p, 0, sizeof *p);
    p->paperSize = g->paperSize;
    p->mediaType = h->cupsMediaType;
    p->resolutionX = g->resolutionX;
    p->resolutionY = g->resolutionY;
    unsigned mt = h->cupsMediaType;
    p->tray = (mt == 0 || mt == 5 || (mt == 1 && platform == GDI_PLATFORM_M))
                  ? funcs[INPUTSLOT].value
                  : 1;
    p->colorMode = 0;
    p->marginUnit = 0;
    p->feedEdge = (funcs[LONGEDGEFEED].value == 1 && IsA5Code(g->paperSize, platform)) ? 0x40 : 0;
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
    if (p->feedEdge == 0x40) {
        if (platform == GDI_PLATFORM_Z)
            p->paperSize = 0x12;
        else if (platform == GDI_PLATFORM_M)
            p->paperSize = 0x3D;
        std::swap(p->userPhyPgW, p->userPhyPgH);
        std::swap(p->userPrntAreaW, p->userPrntAreaH);
    }
}

void FillSendPageParam(PGDI_SEND_PAGE_PARAM p, const cups_page_header2_t* h,
                       unsigned int fwImgWPixel, unsigned int fwImgHPixel, int b2Bit, int platform,
                       unsigned char* bitmap)
{
    memset(p, 0, sizeof *p);
    p->colorPlane = 0;
    p->colorDepth = 0;
    p->dataPacking = 0;
    p->compression = 0x20;
    p->whlImgW = b2Bit == 1 ? fwImgWPixel * 2 : fwImgWPixel;
    p->whlImgH = fwImgHPixel;
    if (platform == GDI_PLATFORM_C) {
        p->rasImgW = fwImgWPixel;
        p->rasImgH = h->HWResolution[0] == 600 ? 768 : 384;
    }
    p->sendImgBuf = bitmap;
}

void FillEndPageParam(PGDI_END_PAGE_PARAM p, const cups_page_header2_t* h,
                      const PRINT_FUNC_INFO* funcs, int page)
{
    memset(p, 0, sizeof *p);
    p->page = page;
    p->bMachDup = funcs[AUTODUPLEX].value != 0 ? 1 : 0;
    p->resolutionE = h->HWResolution[0];
    float inches = static_cast<float>(h->PageSize[0]) / 72.0f;
    p->paperWidthE = static_cast<int>(static_cast<double>(inches) * 25.4);
    p->densityE = funcs[DENSITY].value;
}

int IsRotate180(int page, const PRINT_FUNC_INFO* funcs, int feedEdge, int platform,
                int mDuplexType)
{
    int r = funcs[IMAGEROTATION].value == 1;
    switch (funcs[AUTODUPLEX].value) {
    case 1:
        return r ? (page % 2 == 1) : (page % 2 == 0);
    case 2:
        return r;
    case 0:
        if (funcs[MANUALDUPLEX].value == 1 && page % 2 == 0) {
            bool invert = (platform == GDI_PLATFORM_Z && mDuplexType == 0)
                              ? feedEdge == 0
                              : feedEdge == 0x40;
            if (invert)
                r = !r;
        }
        return r;
    default:
        return r;
    }
}

// ---------------------------------------------------------------------------
// Failure reports

void ReportFailure(const char* msg)
{
    AddPrntLastError(msg);
    // Reported on the message channel: the device stream must carry only the job.
    const char* line = prntLastError;
    while (*line) {
        const char* end = strchr(line, '\n');
        int len = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        fprintf(stderr, "ERROR: %.*s\n", len, line);
        line += len + (end ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------
// Page header checks

namespace {

bool IsGreySpace(unsigned cs)
{
    return cs == CUPS_CSPACE_W || cs == CUPS_CSPACE_K || cs == CUPS_CSPACE_SW;
}

} // namespace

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
                 "colour space %u with %u bits per colour, %u per pixel and colour order %u is not supported",
                 cs, h->cupsBitsPerColor, h->cupsBitsPerPixel, order);
        return 0;
    }
    if (h->cupsWidth == 0 || h->cupsHeight == 0 ||
        static_cast<uint64_t>(h->cupsWidth) * (bpp / 8) > h->cupsBytesPerLine) {
        snprintf(why, whySize, "a raster of %u x %u pixels with %u bytes per line", h->cupsWidth,
                 h->cupsHeight, h->cupsBytesPerLine);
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
        if (n < 2 || y <= 0)
            y = x;
        lo = lo ? std::min({lo, x, y}) : std::min(x, y);
        hi = std::max({hi, x, y});
    }
    if (lo > 0) {
        // The 1200-dpi options of the printers raise the raster's resolution.
        dpiRange[0] = std::min(lo, 600);
        dpiRange[1] = std::max(hi, 1200);
    }
}

int GetMaxCopies(ppd_file_t* ppd)
{
    ppd_attr_t* attr = ppd ? ppdFindAttr(ppd, "cupsMaxCopies", nullptr) : nullptr;
    int n = attr && attr->value ? atoi(attr->value) : 0;
    return n > 0 && n <= 9999 ? n : 999;
}

// ---------------------------------------------------------------------------
// Blank pages and spool files

GDI_SEND_PAGE_PARAM BlankSendPageParam(const RasterJob& job, unsigned int w, unsigned int h, int is2bit)
{
    GDI_SEND_PAGE_PARAM send;
    memset(&send, 0, sizeof send);
    send.compression = 0x20;
    send.whlImgW = is2bit ? w * 2 : w;
    send.whlImgH = h;
    if (job.platform == GDI_PLATFORM_C) {
        send.rasImgW = w;
        send.rasImgH = job.header.HWResolution[0] == 600 ? 768 : 384;
    }
    return send;
}

void InsertBlankPage(RasterJob& job, cups_page_header2_t header, PGDI_START_PAGE_PARAM pStartPageParam,
                     int platform)
{
    unsigned int w = pStartPageParam->userPrntAreaW;
    unsigned int h = pStartPageParam->userPrntAreaH;
    int is2bit = pStartPageParam->iIs2bit == 1;

    g_ismiddlepage = 1;
    pStartPageParam->pageNum = g_page + 1;
    if (!Prnt_StartPage(pStartPageParam, platform))
        ReportFailure("InsertBlankPage() :: Start page Fail ! \n");

    if (pStartPageParam->feedEdge == 0x40)
        std::swap(w, h);

    if (!job.producer->SendBlankPageImage(job, w, h, is2bit))
        ReportFailure("InsertBlankPage() :: Send page Fail!\n");

    GDI_END_PAGE_PARAM end;
    memset(&end, 0, sizeof end);
    end.page = g_page + 1;
    if (!Prnt_EndPage(&end, platform))
        ReportFailure("InsertBlankPage() :: End page Fail ! \n");
    fflush(stdout);
}


// The spools are read only through their descriptors: their names go at
// once, so no copy of the document outlives the process however it ends.
static int OpenSpool(char* name, size_t size)
{
    int fd = pfcupsTempFd(name, static_cast<int>(size));
    if (fd >= 0) {
        unlink(name);
        name[0] = '\0';
    }
    return fd;
}

int OpenSpoolFiles(int collate, int copies, int manualDuplex)
{
    gCollateFile = 0;
    if (collate == 1 && copies > 1) {
        int fd = OpenSpool(collateTmpFile, sizeof collateTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: Unable to create a spool file for collated copies - %s\n",
                    strerror(errno));
            return 0;
        }
        gCollateFile = fd;
    }

    gManualDuplexOddFile = gManualDuplexEvenFile = 0;
    if (manualDuplex == 1) {
        gSendDataToDevice = 0;
        int fd = OpenSpool(manualOddTmpFile, sizeof manualOddTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: %s file open fail\n", manualOddTmpFile);
            return 0;
        }
        gManualDuplexOddFile = fd;
        fd = OpenSpool(manualEvenTmpFile, sizeof manualEvenTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: %s file open fail\n", manualEvenTmpFile);
            return 0;
        }
        gManualDuplexEvenFile = fd;
    }
    return 1;
}

static void SpoolReadFailed()
{
    fprintf(stderr, "ERROR: Unable to read back the spooled pages - %s\n", strerror(errno));
}

int ReplaySpool(int fd, int repeat, size_t chunk)
{
    if (fd <= 0)
        return 1;
    unsigned char* buf = static_cast<unsigned char*>(malloc(chunk));
    if (!buf)
        return 0;
    int ok = 1;
    for (int i = 0; i < repeat && ok && !Canceled; i++) {
        if (lseek(fd, 0, SEEK_SET) < 0) {
            SpoolReadFailed();
            ok = 0;
            break;
        }
        while (!Canceled) {
            ssize_t n = read(fd, buf, chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                SpoolReadFailed();
                ok = 0;
                break;
            }
            if (n == 0)
                break;
            if (!SendDataToFile(buf, static_cast<int>(n), 0)) {
                ok = 0;
                break;
            }
        }
        fflush(stdout);
    }
    free(buf);
    return ok;
}

int ReplayEvenPages(int fd, int lastPage)
{
    if (fd <= 0)
        return 1;
    unsigned char buf[4096];
    for (long k = lastPage / 2; k >= 0 && !Canceled; k--) {
        off_t offset = 0;
        for (long i = 0; i < k; i++)
            offset += GetCacheSize(i);
        off_t left = GetCacheSize(k);
        while (left > 0 && !Canceled) {
            ssize_t n = pread(fd, buf, std::min<off_t>(left, sizeof buf), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A spool shorter than what was recorded in it is a read error too.
                if (n == 0)
                    errno = EIO;
                SpoolReadFailed();
                return 0;
            }
            if (!SendDataToFile(buf, static_cast<int>(n), 0))
                return 0;
            offset += n;
            left -= n;
        }
    }
    return 1;
}

void CloseSpoolFile(int* fd, char* name)
{
    if (*fd > 0)
        close(*fd);
    *fd = 0;
    if (name[0]) {
        unlink(name);
        name[0] = '\0';
    }
}

void RemoveSpoolFiles()
{
    CloseSpoolFile(&gCollateFile, collateTmpFile);
    CloseSpoolFile(&gManualDuplexOddFile, manualOddTmpFile);
    CloseSpoolFile(&gManualDuplexEvenFile, manualEvenTmpFile);
}

// ---------------------------------------------------------------------------
// The job

void PageBuffer::Release()
{
    if (data)
        munmap(data, size);
    data = nullptr;
    size = 0;
}

unsigned char* PageBuffer::Get(size_t n)
{
    if (n == 0)
        n = 1;
    if (n > size) {
        Release();
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        madvise(p, n, MADV_HUGEPAGE);
        data = p;
        size = n;
    }
    return static_cast<unsigned char*>(data);
}

// Like libcups' own read callback, it retries a read that a signal interrupted.
ssize_t RasterInput::Read(void* ctx, unsigned char* dst, size_t bytes)
{
    auto* in = static_cast<RasterInput*>(ctx);
    if (in->used == in->have) {
        unsigned char* buf = in->block.Get(kBlock);
        if (!buf)
            return -1;
        ssize_t n;
        while ((n = read(in->fd, buf, kBlock)) < 0)
            if (errno != EINTR && errno != EAGAIN)
                return -1;
        in->have = static_cast<size_t>(n);
        in->used = 0;
        if (n == 0)
            return 0;
    }
    const size_t n = std::min(bytes, in->have - in->used);
    memcpy(dst, static_cast<unsigned char*>(in->block.data) + in->used, n);
    in->used += n;
    return static_cast<ssize_t>(n);
}

RasterJob gRasterJob;
char (&collateTmpFile)[255] = gRasterJob.collateTmpFile;
char (&manualOddTmpFile)[255] = gRasterJob.manualOddTmpFile;
char (&manualEvenTmpFile)[255] = gRasterJob.manualEvenTmpFile;

void ResetRasterJob(GdiPageProducer& producer, const RasterJobSettings& settings)
{
    gRasterJob = RasterJob{};
    gRasterJob.producer = &producer;
    gRasterJob.settings = settings;
    ResetGdiStream();
    gGdiStream.outFd = settings.outputFd;
    gImageCoverage = gImageChecksum = 0;
}

namespace {

// Sends one record between the g_ismiddlepage bracket the keep-alive waits for.
template <typename Send>
void SendRecord(Send send, const char* failMsg)
{
    g_ismiddlepage = 1;
    if (!send())
        ReportFailure(failMsg);
    fflush(stdout);
    g_ismiddlepage = 0;
}

// Whatever a job holds is given back once, on every way out of RunRasterJob.
struct JobCleanup {
    RasterJob& job;
    ~JobCleanup();
};

void ArmKeepAlive(RasterJob& job)
{
    if (job.settings.keepAliveSeconds <= 0)
        return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SendDummyCommand;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval tv;
    tv.it_interval.tv_sec = job.settings.keepAliveSeconds;
    tv.it_interval.tv_usec = 0;
    tv.it_value = tv.it_interval;
    setitimer(ITIMER_REAL, &tv, nullptr);
    job.timerArmed = true;
}

void DisarmKeepAlive(RasterJob& job)
{
    if (!job.timerArmed)
        return;
    struct itimerval tv;
    memset(&tv, 0, sizeof tv);
    setitimer(ITIMER_REAL, &tv, nullptr);
    job.timerArmed = false;
}

void SleepSeconds(int seconds)
{
    struct timespec left = {seconds, 0};
    while (seconds > 0 && nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

void CloseInputs(RasterJob& job)
{
    if (job.ppd)
        pfppdClose(job.ppd);
    job.ppd = nullptr;
    if (job.ras)
        pfcupsRasterClose(job.ras);
    job.ras = nullptr;
    if (job.inputFd > 0)
        close(job.inputFd);
    job.inputFd = 0;
}

int NoPages()
{
    fprintf(stderr, "ERROR: No pages found!\n");
    return 1;
}

JobCleanup::~JobCleanup()
{
    DisarmKeepAlive(job);
    CloseInputs(job);
    RemoveSpoolFiles();
    if (job.options)
        cupsFreeOptions(job.numOptions, job.options);
    job.options = nullptr;
    job.numOptions = 0;
    FreeCUPSDLLs();
}

// The device stopped taking the job: say so once.
bool DeviceFailed()
{
    return gGdiStream.deviceFailed;
}

void ReportDeviceFailure()
{
    fprintf(stderr, "ERROR: Unable to send the job to the printer - %s\n",
            strerror(gGdiStream.deviceErrno ? gGdiStream.deviceErrno : EIO));
}

// Blank page, copies and manual-duplex passes, then the document end.
int JobEnd(RasterJob& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    bool replayOk = true;
    if (!DeviceFailed() && f[AUTODUPLEX].value != 0 && g_page % 2 == 1)
        InsertBlankPage(job, job.header, &job.startPage, job.platform);

    g_ismiddlepage = 1;
    if (!Canceled && !DeviceFailed()) {
        if (f[COLLATE].value == 1 && job.nCopies > 1 && f[MANUALDUPLEX].value != 1)
            replayOk = ReplaySpool(gCollateFile, job.nCopies - 1, 32768) && replayOk;
        CloseSpoolFile(&gCollateFile, collateTmpFile);

        if (f[MANUALDUPLEX].value == 1 && replayOk) {
            fprintf(stderr, "INFO:%s\n", job.duplexMsg);
            int copies = f[COLLATE].value == 1 ? job.nCopies : 1;
            gSendDataToDevice = 1;
            replayOk = ReplaySpool(gManualDuplexOddFile, copies - 1, 4096) && replayOk;
            CloseSpoolFile(&gManualDuplexOddFile, manualOddTmpFile);
            if (replayOk && !SendManualDuplexCmd(job.platform))
                ReportFailure("");
            bool odd = g_page % 2 == 1;
            for (int i = 0; i < copies && replayOk && !Canceled && !DeviceFailed(); i++) {
                if (odd && f[REVERSE].value == 0)
                    InsertBlankPage(job, job.header, &job.startPage, job.platform);
                g_ismiddlepage = 1;
                replayOk = ReplayEvenPages(gManualDuplexEvenFile, g_page) && replayOk;
                if (replayOk && odd && f[REVERSE].value == 1)
                    InsertBlankPage(job, job.header, &job.startPage, job.platform);
                g_ismiddlepage = 1;
                fflush(stdout);
            }
            CloseSpoolFile(&gManualDuplexEvenFile, manualEvenTmpFile);
        }
    }
    // A cancelled job keeps nothing behind, and its document end goes to the device.
    RemoveSpoolFiles();
    gSendDataToDevice = 1;

    DisarmKeepAlive(job);
    job.endDoc.page = g_page;
    job.endDoc.bMachDup = f[AUTODUPLEX].value != 0 ? 1 : 0;
    SendRecord([&] { return DeviceFailed() || Prnt_EndDoc(&job.endDoc, job.platform); },
               "main() :: End doc Fail ! \n");
    if (DeviceFailed()) {
        ReportDeviceFailure();
        return 1;
    }
    if (f[MANUALDUPLEX].value == 1)
        SleepSeconds(job.settings.manualDuplexPauseSeconds);
    if (!replayOk || job.failed)
        return 1;
    if (g_page > 0) {
        fprintf(stderr, "INFO: Ready to print.\n");
        return 0;
    }
    fprintf(stderr, "ERROR: No pages found!\n");
    return 1;
}

// Platform and paper table of the page: model lists, then the PPD's text.
void ChoosePlatform(RasterJob& job)
{
    job.paperSizeArray = GetPaperSizeArray(gPPDFile, &job.platform);
    if (job.platform == GDI_PLATFORM_UNKNOWN) {
        job.platformMsg[0] = '\0';
        if (pfppdLocalizeIPPReason(job.ppd, "PlatForm", nullptr, job.platformMsg, sizeof job.platformMsg))
            job.paperSizeArray = GetPaperSizeArrayByPlatformText(job.platformMsg, &job.platform);
    }
}

// The options argument, on platform Z with the PPD's defaults it does not
// name; the same for every page of the job.
void ParseJobOptions(RasterJob& job)
{
    const char* text = job.optionArg;
    if (job.platform == GDI_PLATFORM_Z) {
        snprintf(job.parameters, sizeof job.parameters, "%s", job.optionArg);
        checkOptionKey(job.parameters, job.optionArg, job.ppd);
        text = job.parameters;
    }
    job.numOptions = pfcupsParseOptions(text, 0, &job.options);
    job.optionsParsed = true;
}

PageResult PrintPage(RasterJob& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    cups_page_header2_t* hd = &job.header;

    char why[200];
    if (!CheckPageHeader(hd, job.dpiRange, why, sizeof why)) {
        fprintf(stderr, "ERROR: Page %d cannot be printed: %s.\n", g_page + 1, why);
        job.failed = true;
        return PAGE_END_JOB;
    }
    if (hd->NumCopies > static_cast<unsigned>(job.maxCopies)) {
        fprintf(stderr, "INFO: %u copies asked for, %d printed: the most this printer takes.\n",
                hd->NumCopies, job.maxCopies);
        hd->NumCopies = job.maxCopies;
    }

    g_page++;
    fprintf(stderr, "PAGE: %d %d\n", g_page, hd->NumCopies);

    ChoosePlatform(job);

    job.supportManualDuplex[0] = '\0';
    if (pfppdLocalizeIPPReason(job.ppd, "SupportManualDuplex", nullptr, job.supportManualDuplex,
                               sizeof job.supportManualDuplex))
        job.iSupportManDuplex =
            (job.iSupportManDuplex == 1 || !strcasecmp(job.supportManualDuplex, "TRUE")) ? 1 : 0;
    fprintf(stderr, "-------SupportManualDuplex is %d\n", job.iSupportManDuplex);

    if (!job.optionsParsed)
        ParseJobOptions(job);
    GetFunctionValue(f, job.numOptions, job.options, hd);
    fprintf(stderr, "DEBUG: ##platform = %d, ##autoduplex = %d\n", job.platform,
            f[AUTODUPLEX].value);

    if (job.platform == GDI_PLATFORM_Z && job.iSupportManDuplex == 1 && f[AUTODUPLEX].value) {
        if (f[AUTODUPLEX].value == 2)
            job.mDuplexType = 1;
        f[MANUALDUPLEX].value = 1;
        f[AUTODUPLEX].value = 0;
        fprintf(stderr, "DEBUG: ##ManualDuplex = %d, type is %d\n", 1, job.mDuplexType);
    }
    if (f[MANUALDUPLEX].value == 1) {
        job.duplexMsg[0] = '\0';
        pfppdLocalizeIPPReason(job.ppd, "MDuplex", nullptr, job.duplexMsg, sizeof job.duplexMsg);
    }
    if (f[DPI1200].value == 1 && job.platform == GDI_PLATFORM_M)
        job.b2Bit = 1;

    PAGE_GEOMETRY geo;
    ComputePageGeometry(hd, job.paperSizeArray, job.platform, f, job.numOptions, job.options,
                        job.ppd->custom_margins, &geo);

    if (!CheckPageLimits(hd, &geo, job.b2Bit, why, sizeof why)) {
        fprintf(stderr, "ERROR: Page %d cannot be printed: %s.\n", g_page, why);
        job.failed = true;
        g_page--;
        return PAGE_END_JOB;
    }

    if (g_page == 1) {
        job.nCopies = hd->NumCopies;
        if (job.platform == GDI_PLATFORM_C || job.platform == GDI_PLATFORM_Z)
            ArmKeepAlive(job);
        FillStartDocParam(&job.startDoc, job.jobId, job.title, f, job.platform,
                          job.iSupportManDuplex);
        SendRecord([&] { return Prnt_StartDoc(&job.startDoc, job.platform); },
                   "main() :: Start doc Fail ! \n");
        if (!OpenSpoolFiles(f[COLLATE].value, job.nCopies, f[MANUALDUPLEX].value))
            return PAGE_ABORT;
    }

    if (f[MANUALDUPLEX].value == 1)
        gSendDataToDevice = g_page % 2 == 1 ? 1 : 0;

    FillStartPageParam(&job.startPage, hd, &geo, f, job.platform, g_page, job.b2Bit);
    job.producer->AdjustStartPage(job, job.startPage);
    SendRecord([&] { return Prnt_StartPage(&job.startPage, job.platform); },
               "main() :: Start page Fail ! \n");

    PageResult result = job.producer->SendPageImage(job, geo);
    if (result == PAGE_ABORT)
        return PAGE_ABORT;
    if (result == PAGE_END_JOB_UNFINISHED)
        return PAGE_END_JOB;

    FillEndPageParam(&job.endPage, hd, f, g_page);
    SendRecord([&] { return Prnt_EndPage(&job.endPage, job.platform); }, "main() :: End page Fail ! \n");
    if (DeviceFailed())
        return PAGE_END_JOB;
    return Canceled ? PAGE_END_JOB : result;
}

} // namespace

RasterJobSettings RasterJobSettingsFromEnvironment()
{
    RasterJobSettings settings;
    const char* pause = getenv("MARVEK_MANUAL_DUPLEX_PAUSE");
    if (pause && *pause) {
        char* end = nullptr;
        long v = strtol(pause, &end, 10);
        if (*end == '\0' && v >= 0 && v <= 60)
            settings.manualDuplexPauseSeconds = static_cast<int>(v);
    }
    return settings;
}

int RunRasterJob(int argc, char* argv[], GdiPageProducer& producer, const RasterJobSettings& settings)
{
    ResetRasterJob(producer, settings);
    RasterJob& job = gRasterJob;
    InitCUPSIMAGEDLL();
    InitCUPSDLL();
    JobCleanup cleanup{job};
    memcpy(job.funcs, gPrintFuncTemplate, sizeof job.funcs);
    g_ismiddlepage = 1;
    setbuf(stderr, nullptr);
    // A printer that hangs up is a failed write, handled like any other, so
    // the job still cleans up after itself.
    signal(SIGPIPE, SIG_IGN);

    if (argc < 6 || argc > 7) {
        fprintf(stderr, "ERROR: job-id user title copies options [file]\n");
        return 1;
    }
    job.jobId = argv[1];
    job.title = argv[3];
    job.optionArg = argv[5];

    if (argc == 7) {
        job.inputFd = open(argv[6], O_RDONLY);
        if (job.inputFd < 0) {
            fprintf(stderr, "ERROR: Unable to open raster file - %s\n", strerror(errno));
            job.inputFd = 0;
            SleepSeconds(1);
            return 1;
        }
    }

    job.input.fd = job.inputFd;
    job.ras = job.input.block.Get(RasterInput::kBlock)
                  ? pfcupsRasterOpenIO(RasterInput::Read, &job.input, CUPS_RASTER_READ)
                  : pfcupsRasterOpen(job.inputFd, CUPS_RASTER_READ);
    Canceled = 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = CancelJob;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    const char* ppdName = getenv("PPD");
    if (!ppdName || !*ppdName) {
        fprintf(stderr, "ERROR: No PPD file: the environment variable PPD is not set.\n");
        return 1;
    }
    job.ppd = pfppdOpenFile(ppdName);
    if (!job.ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        fprintf(stderr, "ERROR: Unable to open PPD file \"%s\" - %s (line %d).\n", ppdName,
                ppdErrorString(status), line);
        return 1;
    }
    snprintf(gPPDFile, sizeof gPPDFile, "%s", job.ppd->modelname ? job.ppd->modelname : "");
    producer.JobOpened(job);
    job.maxCopies = GetMaxCopies(job.ppd);
    GetPpdResolutionRange(job.ppd, job.dpiRange);

    if (producer.ChecksDevice() && !CheckSupportedDevice(job.ppd))
        return NoPages();

    g_page = 0;
    while (pfcupsRasterReadHeader2(job.ras, &job.header)) {
        fprintf(stderr, "DEBUG: cupsRasterReadHeader2 return OK.\n");
        log_page_header2(&job.header);
        if (Canceled || !producer.AcceptsPage(job.header))
            return g_page > 0 ? JobEnd(job) : NoPages();

        switch (PrintPage(job)) {
        case PAGE_DONE:
            continue;
        case PAGE_END_JOB:
        case PAGE_END_JOB_UNFINISHED:
            return g_page > 0 ? JobEnd(job) : NoPages();
        case PAGE_ABORT:
            // Spool failure or cancellation inside a platform-M page: nothing more is sent.
            if (DeviceFailed()) {
                ReportDeviceFailure();
                return 1;
            }
            return Canceled ? 0 : 1;
        }
    }
    fprintf(stderr, "DEBUG: cupsRasterReadHeader2 return failure/end-of-file.\n");
    return g_page > 0 ? JobEnd(job) : NoPages();
}
