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

const PRINT_FUNC_INFO gPrintFuncTemplate[FUNC_NUM] = {
    {"Duplex", 0},       {"Sides", 0},         {"ManualDuplex", 0}, {"Density", 2},
    {"TonerMode", 0},    {"FeedLongEdge", 0},  {"outputorder", 0},  {"DPI1200", 0},
    {"NegativePrint", 0}, {"InputSlot", 0},    {"ImageRotation", 0}, {"Collate", 0},
    {"FineMode", 0},
};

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
    if (header->Duplex == CUPS_TRUE)
        pPrntFuncInfo[AUTODUPLEX].value = header->Tumble == CUPS_TRUE ? 2 : 1;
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
    fprintf(stderr, "DEBUG: Duplex = %d\n", h->Duplex);
    fprintf(stderr, "DEBUG: HWResolution = [ %d %d ]\n", h->HWResolution[0], h->HWResolution[1]);
    fprintf(stderr, "DEBUG: ImagingBoundingBox = [ %d %d %d %d ]\n", h->ImagingBoundingBox[0],
            h->ImagingBoundingBox[1], h->ImagingBoundingBox[2], h->ImagingBoundingBox[3]);
    fprintf(stderr, "DEBUG: Margins = [ %d %d ]\n", h->Margins[0], h->Margins[1]);
    fprintf(stderr, "DEBUG: ManualFeed = %d\n", h->ManualFeed);
    fprintf(stderr, "DEBUG: MediaPosition = %d\n", h->MediaPosition);
    fprintf(stderr, "DEBUG: NumCopies = %d\n", h->NumCopies);
    fprintf(stderr, "DEBUG: Orientation = %d\n", h->Orientation);
    fprintf(stderr, "DEBUG: PageSize = [ %d %d ]\n", h->PageSize[0], h->PageSize[1]);
    fprintf(stderr, "DEBUG: cupsWidth = %d\n", h->cupsWidth);
    fprintf(stderr, "DEBUG: cupsHeight = %d\n", h->cupsHeight);
    fprintf(stderr, "DEBUG: cupsMediaType = %d\n", h->cupsMediaType);
    fprintf(stderr, "DEBUG: cupsBitsPerColor = %d\n", h->cupsBitsPerColor);
    fprintf(stderr, "DEBUG: cupsBitsPerPixel = %d\n", h->cupsBitsPerPixel);
    fprintf(stderr, "DEBUG: cupsBytesPerLine = %d\n", h->cupsBytesPerLine);
    fprintf(stderr, "DEBUG: cupsColorOrder = %d\n", h->cupsColorOrder);
    fprintf(stderr, "DEBUG: cupsColorSpace = %d\n", h->cupsColorSpace);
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
        fprintf(stderr, "DEBUG: Failed to get 1284 information.\n");
        if (status == CUPS_SC_STATUS_IO_ERROR)
            fprintf(stderr, "ERROR: CUPS_SC_STATUS_IO_ERROR.\n");
        else if (status == CUPS_SC_STATUS_TIMEOUT)
            fprintf(stderr, "ERROR: CUPS_SC_STATUS_TIMEOUT.\n");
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
// Blank pages and spool files

void InsertBlankPage(cups_page_header2_t header, PGDI_START_PAGE_PARAM pStartPageParam,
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

    size_t bytes = is2bit ? static_cast<size_t>(w) * h / 4 : static_cast<size_t>(w) * h / 8;
    unsigned char* bitmap = static_cast<unsigned char*>(calloc(bytes ? bytes : 1, 1));
    if (bitmap) {
        GDI_SEND_PAGE_PARAM send;
        memset(&send, 0, sizeof send);
        send.compression = 0x20;
        send.whlImgW = is2bit ? w * 2 : w;
        send.whlImgH = h;
        if (platform == GDI_PLATFORM_C) {
            send.rasImgW = w;
            send.rasImgH = header.HWResolution[0] == 600 ? 768 : 384;
        }
        send.sendImgBuf = bitmap;
        if (!Prnt_SendPage(&send, platform))
            ReportFailure("InsertBlankPage() :: Send page Fail!\n");
        free(bitmap);
    } else {
        ReportFailure("InsertBlankPage() :: Send page Fail!\n");
    }

    GDI_END_PAGE_PARAM end;
    memset(&end, 0, sizeof end);
    end.page = g_page + 1;
    if (!Prnt_EndPage(&end, platform))
        ReportFailure("InsertBlankPage() :: End page Fail ! \n");
    fflush(stdout);
}

char collateTmpFile[255];
char manualOddTmpFile[255];
char manualEvenTmpFile[255];

int OpenSpoolFiles(int collate, int copies, int manualDuplex)
{
    gCollateFile = 0;
    if (collate == 1 && copies > 1) {
        int fd = pfcupsTempFd(collateTmpFile, sizeof collateTmpFile);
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
        int fd = pfcupsTempFd(manualOddTmpFile, sizeof manualOddTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: %s file open fail\n", manualOddTmpFile);
            return 0;
        }
        gManualDuplexOddFile = fd;
        fd = pfcupsTempFd(manualEvenTmpFile, sizeof manualEvenTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: %s file open fail\n", manualEvenTmpFile);
            return 0;
        }
        gManualDuplexEvenFile = fd;
    }
    return 1;
}

// Sends one chunk to the device, again and again until it goes through or
// the job is cancelled.
static void SendChunkRetrying(unsigned char* data, int count)
{
    while (!SendDataToFile(data, count, 0) && !Canceled) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void ReplaySpool(int fd, int repeat, size_t chunk)
{
    if (fd <= 0)
        return;
    unsigned char* buf = static_cast<unsigned char*>(malloc(chunk));
    if (!buf)
        return;
    for (int i = 0; i < repeat && !Canceled; i++) {
        if (lseek(fd, 0, SEEK_SET) < 0)
            break;
        for (;;) {
            if (Canceled)
                break;
            ssize_t n = read(fd, buf, chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            SendChunkRetrying(buf, static_cast<int>(n));
        }
        fflush(stdout);
    }
    free(buf);
}

void ReplayEvenPages(int fd, int lastPage)
{
    if (fd <= 0)
        return;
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
            if (n <= 0)
                break;
            SendChunkRetrying(buf, static_cast<int>(n));
            offset += n;
            left -= n;
        }
    }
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

namespace {

// A page buffer kept from page to page: the pages of a job are mostly of one
// size, and fresh memory costs a page fault per 4 KB touched.  Large buffers
// are asked for in huge pages, which takes most of those faults away.
struct PageBuffer {
    void* data = nullptr;
    size_t size = 0;

    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer() { Release(); }

    void Release()
    {
        if (data)
            munmap(data, size);
        data = nullptr;
        size = 0;
    }

    unsigned char* Get(size_t n)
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
};

// State of the one job this process prints.
// The raster stream's file read ahead in large blocks. The lines are still
// taken one at a time, but a system call per line cost as much as screening
// the line.
struct RasterInput {
    static constexpr size_t kBlock = 128 * 1024;
    int fd = 0;
    PageBuffer block;
    size_t have = 0;  // bytes in the block
    size_t used = 0;  // of them already handed out

    // Read callback of the raster stream; like libcups' own, it retries a read
    // that a signal interrupted.
    static ssize_t Read(void* ctx, unsigned char* dst, size_t bytes)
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
};

struct Job {
    int inputFd = 0;
    RasterInput input;
    cups_raster_t* ras = nullptr;
    ppd_file_t* ppd = nullptr;
    const char* jobId = "";
    const char* title = "";
    const char* optionArg = "";
    PRINT_FUNC_INFO funcs[FUNC_NUM];
    int platform = GDI_PLATFORM_UNKNOWN;
    const PAPER_SIZE_INFO* paperSizeArray = nullptr;
    int iSupportManDuplex = 0;
    int mDuplexType = 0;
    int b2Bit = 0;
    int nCopies = 1;
    bool timerArmed = false;
    cups_page_header2_t header;
    GDI_START_DOC_PARAM startDoc;
    GDI_START_PAGE_PARAM startPage;
    GDI_SEND_PAGE_PARAM sendPage;
    GDI_END_PAGE_PARAM endPage;
    GDI_END_DOC_PARAM endDoc;
    PageBuffer lineBuf, grayBuf, monoBuf;
};

char DuplexMsg[1024];
char PlatformMsg[1024];
char SupportManualDuplex[1024];
char parameters[kParametersSize];

void ArmKeepAlive(Job& job)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SendDummyCommand;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval tv;
    tv.it_interval.tv_sec = 10;
    tv.it_interval.tv_usec = 0;
    tv.it_value = tv.it_interval;
    setitimer(ITIMER_REAL, &tv, nullptr);
    job.timerArmed = true;
}

void DisarmKeepAlive(Job& job)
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
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

void CloseInputs(Job& job)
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

int NoPages(Job& job)
{
    CloseInputs(job);
    RemoveSpoolFiles();
    FreeCUPSDLLs();
    fprintf(stderr, "ERROR: No pages found!\n");
    return 1;
}

// Blank page, copies and manual-duplex passes, then the document end.
int JobEnd(Job& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    if (f[AUTODUPLEX].value != 0 && g_page % 2 == 1)
        InsertBlankPage(job.header, &job.startPage, job.platform);

    g_ismiddlepage = 1;
    if (!Canceled) {
        if (f[COLLATE].value == 1 && job.nCopies > 1 && f[MANUALDUPLEX].value != 1)
            ReplaySpool(gCollateFile, job.nCopies - 1, 32768);
        CloseSpoolFile(&gCollateFile, collateTmpFile);

        if (f[MANUALDUPLEX].value == 1) {
            fprintf(stderr, "INFO:%s\n", DuplexMsg);
            int copies = f[COLLATE].value == 1 ? job.nCopies : 1;
            gSendDataToDevice = 1;
            ReplaySpool(gManualDuplexOddFile, copies - 1, 4096);
            CloseSpoolFile(&gManualDuplexOddFile, manualOddTmpFile);
            if (!SendManualDuplexCmd(job.platform))
                ReportFailure("");
            bool odd = g_page % 2 == 1;
            for (int i = 0; i < copies && !Canceled; i++) {
                if (odd && f[REVERSE].value == 0)
                    InsertBlankPage(job.header, &job.startPage, job.platform);
                g_ismiddlepage = 1;
                ReplayEvenPages(gManualDuplexEvenFile, g_page);
                if (odd && f[REVERSE].value == 1)
                    InsertBlankPage(job.header, &job.startPage, job.platform);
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
    g_ismiddlepage = 1;
    job.endDoc.page = g_page;
    job.endDoc.bMachDup = f[AUTODUPLEX].value != 0 ? 1 : 0;
    if (!Prnt_EndDoc(&job.endDoc, job.platform))
        ReportFailure("main() :: End doc Fail ! \n");
    fflush(stdout);

    CloseInputs(job);
    FreeCUPSDLLs();
    if (f[MANUALDUPLEX].value == 1)
        SleepSeconds(10);
    g_ismiddlepage = 0;
    if (g_page > 0) {
        fprintf(stderr, "INFO: Ready to print.\n");
        return 0;
    }
    fprintf(stderr, "ERROR: No pages found!\n");
    return 1;
}

// Platform and paper table of the page: model lists, then the PPD's text.
void ChoosePlatform(Job& job)
{
    job.paperSizeArray = GetPaperSizeArray(gPPDFile, &job.platform);
    if (job.platform == GDI_PLATFORM_UNKNOWN) {
        PlatformMsg[0] = '\0';
        if (pfppdLocalizeIPPReason(job.ppd, "PlatForm", nullptr, PlatformMsg, sizeof PlatformMsg))
            job.paperSizeArray = GetPaperSizeArrayByPlatformText(PlatformMsg, &job.platform);
    }
}

enum PageResult { PAGE_DONE, PAGE_END_JOB, PAGE_ABORT };

// Reads the raster lines of a page, row after row, into grey rows of the
// paper's width: lines that fit go straight into their row, wider ones are
// centred through `line`, lines below the image are dropped.  A failed line
// ends the page (also when it failed because of a cancellation); every row no
// line reached stays white.
struct PageReader {
    Job& job;
    unsigned char* line;
    unsigned int w, h;
    unsigned int y = 0;            // next raster line
    bool stopped = false;          // no further line will be read
    bool cancelledInside = false;  // stopped by a cancellation

    // Fills the next n rows of the page into `dst`.
    void Rows(unsigned char* dst, unsigned int n)
    {
        const cups_page_header2_t& hd = job.header;
        const unsigned int bpl = hd.cupsBytesPerLine;
        unsigned int done = 0;
        while (done < n && !stopped) {
            if (y >= hd.cupsHeight || Canceled) {
                cancelledInside = Canceled && y < hd.cupsHeight;
                stopped = true;
                break;
            }
            Progress();
            unsigned char* row = dst + static_cast<size_t>(done) * w;
            bool direct = bpl <= w;
            if (pfcupsRasterReadPixels(job.ras, direct ? row : line, bpl) == 0) {
                cancelledInside = Canceled;
                stopped = true;
                break;
            }
            y++;
            if (!direct)
                memcpy(row, line + (bpl - w) / 2, w);
            else if (bpl < w)
                memset(row + bpl, 0xFF, w - bpl);
            done++;
        }
        memset(dst + static_cast<size_t>(done) * w, 0xFF, static_cast<size_t>(n - done) * w);
    }

    // Reads and drops the lines below the image.
    void Rest()
    {
        const cups_page_header2_t& hd = job.header;
        while (!stopped && y < hd.cupsHeight) {
            if (Canceled) {
                cancelledInside = true;
                break;
            }
            Progress();
            if (pfcupsRasterReadPixels(job.ras, line, hd.cupsBytesPerLine) == 0) {
                cancelledInside = Canceled;
                break;
            }
            y++;
        }
        stopped = true;
    }

    void Progress() const
    {
        if (y % 128 == 0)
            fprintf(stderr, "INFO: Printing page %d, %d%% complete...\n", g_page,
                    static_cast<int>(static_cast<unsigned long long>(y) * 100 /
                                     job.header.cupsHeight));
    }
};

// Pages that are not turned are read and screened in strips of this many
// rows, a multiple of every screen's height, so the screens line up exactly
// as on a whole page while the grey page is never held at once.
constexpr unsigned int kStripRows = 768;

PageResult PrintPage(Job& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    cups_page_header2_t* hd = &job.header;

    g_page++;
    fprintf(stderr, "PAGE: %d %d\n", g_page, hd->NumCopies);

    ChoosePlatform(job);

    SupportManualDuplex[0] = '\0';
    if (pfppdLocalizeIPPReason(job.ppd, "SupportManualDuplex", nullptr, SupportManualDuplex,
                               sizeof SupportManualDuplex))
        job.iSupportManDuplex =
            (job.iSupportManDuplex == 1 || !strcasecmp(SupportManualDuplex, "TRUE")) ? 1 : 0;
    fprintf(stderr, "-------SupportManualDuplex is %d\n", job.iSupportManDuplex);

    int num_options = 0;
    cups_option_t* options = nullptr;
    if (job.platform == GDI_PLATFORM_Z) {
        snprintf(parameters, sizeof parameters, "%s", job.optionArg);
        checkOptionKey(parameters, job.optionArg, job.ppd);
        num_options = pfcupsParseOptions(parameters, 0, &options);
    } else {
        num_options = pfcupsParseOptions(job.optionArg, 0, &options);
    }
    GetFunctionValue(f, num_options, options, hd);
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
        DuplexMsg[0] = '\0';
        pfppdLocalizeIPPReason(job.ppd, "MDuplex", nullptr, DuplexMsg, sizeof DuplexMsg);
    }
    if (f[DPI1200].value == 1 && job.platform == GDI_PLATFORM_M)
        job.b2Bit = 1;

    PAGE_GEOMETRY geo;
    ComputePageGeometry(hd, job.paperSizeArray, job.platform, f, num_options, options,
                        job.ppd->custom_margins, &geo);
    cupsFreeOptions(num_options, options);

    char why[160];
    if (!CheckPageLimits(hd, &geo, job.b2Bit, why, sizeof why)) {
        fprintf(stderr, "ERROR: Page %d cannot be printed: %s.\n", g_page, why);
        g_page--;
        return PAGE_END_JOB;
    }

    if (g_page == 1) {
        job.nCopies = hd->NumCopies;
        if (job.platform == GDI_PLATFORM_C || job.platform == GDI_PLATFORM_Z)
            ArmKeepAlive(job);
        FillStartDocParam(&job.startDoc, job.jobId, job.title, f, job.platform,
                          job.iSupportManDuplex);
        g_ismiddlepage = 1;
        if (!Prnt_StartDoc(&job.startDoc, job.platform))
            ReportFailure("main() :: Start doc Fail ! \n");
        fflush(stdout);
        g_ismiddlepage = 0;
        if (!OpenSpoolFiles(f[COLLATE].value, job.nCopies, f[MANUALDUPLEX].value))
            return PAGE_ABORT;
    }

    if (f[MANUALDUPLEX].value == 1)
        gSendDataToDevice = g_page % 2 == 1 ? 1 : 0;

    FillStartPageParam(&job.startPage, hd, &geo, f, job.platform, g_page, job.b2Bit);
    g_ismiddlepage = 1;
    if (!Prnt_StartPage(&job.startPage, job.platform))
        ReportFailure("main() :: Start page Fail ! \n");
    fflush(stdout);
    g_ismiddlepage = 0;

    unsigned int w = geo.fwImgWPixel;
    unsigned int h = geo.fwImgHPixel;
    int rotate = IsRotate180(g_page, f, job.startPage.feedEdge, job.platform, job.mDuplexType);
    bool turned = rotate || job.startPage.feedEdge == 0x40;
    size_t grayRows = turned ? h : std::min(h, kStripRows);
    size_t monoBytes = (static_cast<size_t>(job.b2Bit == 1 ? 2 * w : w) * h) / 8;
    unsigned char* line = job.lineBuf.Get(hd->cupsBytesPerLine);
    unsigned char* gray = job.grayBuf.Get(grayRows * w);
    unsigned char* mono = job.monoBuf.Get(monoBytes);
    if (!line || !gray || !mono) {
        ReportFailure(
            "main() :: Malloc pGrayImgLineBuf or pMonoImgLineBuf or pMonoImgBuf Fail ! \n");
        return PAGE_END_JOB;
    }
    memset(mono, 0, monoBytes);

    PageReader reader{job, line, w, h};
    const size_t monoRowBytes = (static_cast<size_t>(job.b2Bit == 1 ? 2 * w : w)) / 8;
    if (!turned) {
        for (unsigned int row = 0; row < h; row += kStripRows) {
            unsigned int n = std::min(kStripRows, h - row);
            reader.Rows(gray, n);
            if (reader.cancelledInside && job.platform == GDI_PLATFORM_M)
                break;
            HalftoneDither(gray, w, n, mono + row * monoRowBytes, hd->cupsBytesPerLine,
                           f[NEGATIVEPRINT].value, f[DPI1200].value, job.platform);
        }
        reader.Rest();
    } else {
        reader.Rows(gray, h);
        reader.Rest();
    }
    if (reader.cancelledInside && job.platform == GDI_PLATFORM_M)
        return PAGE_ABORT;

    fprintf(stderr, "DEBUG: ##page is %d, rotate180 is %d\n", g_page, rotate);
    if (turned) {
        if (rotate && !Rotate180(reinterpret_cast<char*>(gray), w, h))
            ReportFailure("main() :: Rotate 180 Fail. \n");
        unsigned int realWidth = hd->cupsBytesPerLine;
        if (job.startPage.feedEdge == 0x40) {
            Rotate90(gray, w, h);
            SwapUINT(&w, &h);
            realWidth = hd->cupsHeight;
        }
        HalftoneDither(gray, w, h, mono, realWidth, f[NEGATIVEPRINT].value, f[DPI1200].value,
                       job.platform);
    }

    FillSendPageParam(&job.sendPage, hd, w, h, job.b2Bit, job.platform, mono);
    g_ismiddlepage = 1;
    if (!Prnt_SendPage(&job.sendPage, job.platform))
        ReportFailure("main() :: Send page Fail!\n");
    fflush(stdout);

    FillEndPageParam(&job.endPage, hd, f, g_page);
    if (!Prnt_EndPage(&job.endPage, job.platform))
        ReportFailure("main() :: End page Fail ! \n");
    fflush(stdout);
    g_ismiddlepage = 0;
    return Canceled ? PAGE_END_JOB : PAGE_DONE;
}

} // namespace

int RasterToMarvekMain(int argc, char* argv[])
{
    static Job job;
    DuplexMsg[0] = PlatformMsg[0] = SupportManualDuplex[0] = '\0';
    memset(parameters, 0, sizeof parameters);
    collateTmpFile[0] = manualOddTmpFile[0] = manualEvenTmpFile[0] = '\0';
    InitCUPSIMAGEDLL();
    InitCUPSDLL();
    memcpy(job.funcs, gPrintFuncTemplate, sizeof job.funcs);
    g_ismiddlepage = 1;
    setbuf(stderr, nullptr);

    if (argc < 6 || argc > 7) {
        fprintf(stderr, "ERROR: job-id user title copies options [file]\n");
        FreeCUPSDLLs();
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
            FreeCUPSDLLs();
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
        CloseInputs(job);
        FreeCUPSDLLs();
        return 1;
    }
    job.ppd = pfppdOpenFile(ppdName);
    if (!job.ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        fprintf(stderr, "ERROR: Unable to open PPD file \"%s\" - %s (line %d).\n", ppdName,
                ppdErrorString(status), line);
        CloseInputs(job);
        FreeCUPSDLLs();
        return 1;
    }
    snprintf(gPPDFile, sizeof gPPDFile, "%s", job.ppd->modelname ? job.ppd->modelname : "");

    if (!CheckSupportedDevice(job.ppd))
        return NoPages(job);

    g_page = 0;
    while (pfcupsRasterReadHeader2(job.ras, &job.header)) {
        fprintf(stderr, "DEBUG: cupsRasterReadHeader2 return OK.\n");
        log_page_header2(&job.header);
        if (Canceled)
            return g_page > 0 ? JobEnd(job) : NoPages(job);

        switch (PrintPage(job)) {
        case PAGE_DONE:
            continue;
        case PAGE_END_JOB:
            return g_page > 0 ? JobEnd(job) : NoPages(job);
        case PAGE_ABORT:
            // Spool failure or cancellation inside a platform-M page: nothing more is sent.
            DisarmKeepAlive(job);
            CloseInputs(job);
            RemoveSpoolFiles();
            FreeCUPSDLLs();
            return Canceled ? 0 : 1;
        }
    }
    fprintf(stderr, "DEBUG: cupsRasterReadHeader2 return failure/end-of-file.\n");
    return g_page > 0 ? JobEnd(job) : NoPages(job);
}
