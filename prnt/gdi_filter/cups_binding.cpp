// The CUPS functions the raster filters call, bound at run time by path or pointed at the linked ones.
#include "cups_binding.h"

#include <dlfcn.h>

#include <cstring>

// Fills a table of CUPS function pointers, taking each from a library opened at run time or else
// from the copy linked into the program. InitCUPSIMAGEDLL covers the raster calls and InitCUPSDLL
// the PPD, option, side-channel and temporary-file calls; both must run before their pointers are
// used, for instance before the spool files are opened. FreeCUPSDLLs belongs after the last call
// through them. RawField stands apart and copies a field's bytes into an unsigned, so the field
// must be at least that wide.
unsigned RawField(const void* field)
{
    unsigned v;
    memcpy(&v, field, sizeof v);
    return v;
}

// These stay null until the matching Init function has run.
cups_raster_t* (*pfcupsRasterOpen)(int, cups_mode_t) = nullptr;
cups_raster_t* (*pfcupsRasterOpenIO)(cups_raster_iocb_t, void*, cups_mode_t) = nullptr;
unsigned (*pfcupsRasterReadHeader2)(cups_raster_t*, cups_page_header2_t*) = nullptr;
unsigned (*pfcupsRasterReadPixels)(cups_raster_t*, unsigned char*, unsigned) = nullptr;
void (*pfcupsRasterClose)(cups_raster_t*) = nullptr;
ppd_file_t* (*pfppdOpenFile)(const char*) = nullptr;
void (*pfppdClose)(ppd_file_t*) = nullptr;
const char* (*pfppdLocalizeIPPReason)(ppd_file_t*, const char*, const char*, char*, size_t) = nullptr;
const char* (*pfcupsGetOption)(const char*, int, cups_option_t*) = nullptr;
int (*pfcupsParseOptions)(const char*, int, cups_option_t**) = nullptr;
cups_sc_status_t (*pfcupsSideChannelDoRequest)(cups_sc_command_t, char*, int*, double) = nullptr;
int (*pfcupsTempFd)(char*, int) = nullptr;

// Null means the library is not open; the Init functions and FreeCUPSDLLs rely on that to avoid
// closing a handle twice.
static void* m_hCUPSImage = nullptr;
static void* m_hCUPS = nullptr;

// Falls back symbol by symbol, so a library that lacks one function still supplies the others. F
// is deduced from both the pointer and the linked function, so a mismatch in signature does not
// compile.
template <typename F> static void BindSymbol(void* handle, const char* name, F& fn, F linked)
{
    void* sym = dlsym(handle, name);
    fn = sym ? reinterpret_cast<F>(sym) : linked;
}

// Returns 1 when the library was opened and 0 when the linked functions are used; the pointers are
// usable either way, so 0 is no reason to stop.
int InitCUPSIMAGEDLL()
{
    // A repeated call drops the earlier handle first. The old pointers may then dangle, but both
    // branches below assign all five again.
    if (m_hCUPSImage) {
        dlclose(m_hCUPSImage);
        m_hCUPSImage = nullptr;
    }
    m_hCUPSImage = dlopen("/usr/lib/libcupsimage.so", RTLD_LAZY);
    if (m_hCUPSImage) {
        BindSymbol(m_hCUPSImage, "cupsRasterReadPixels", pfcupsRasterReadPixels, &cupsRasterReadPixels);
        BindSymbol(m_hCUPSImage, "cupsRasterClose", pfcupsRasterClose, &cupsRasterClose);
        BindSymbol(m_hCUPSImage, "cupsRasterReadHeader2", pfcupsRasterReadHeader2, &cupsRasterReadHeader2);
        BindSymbol(m_hCUPSImage, "cupsRasterOpen", pfcupsRasterOpen, &cupsRasterOpen);
        BindSymbol(m_hCUPSImage, "cupsRasterOpenIO", pfcupsRasterOpenIO, &cupsRasterOpenIO);
        return 1;
    }
    pfcupsRasterReadPixels = &cupsRasterReadPixels;
    // RTLD_DEFAULT searches the libraries already loaded into the process instead of a particular
    // handle.
    BindSymbol(RTLD_DEFAULT, "cupsRasterClose", pfcupsRasterClose, &cupsRasterClose);
    pfcupsRasterReadHeader2 = &cupsRasterReadHeader2;
    pfcupsRasterOpen = &cupsRasterOpen;
    pfcupsRasterOpenIO = &cupsRasterOpenIO;
    return 0;
}

// Same scheme and return values as InitCUPSIMAGEDLL, for the seven functions of the main library.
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
        BindSymbol(m_hCUPS, "cupsSideChannelDoRequest", pfcupsSideChannelDoRequest, &cupsSideChannelDoRequest);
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
    // The function pointers are not reset here, so nothing may call through them afterwards until
    // the Init functions have run again.
    if (m_hCUPSImage)
        dlclose(m_hCUPSImage);
    if (m_hCUPS)
        dlclose(m_hCUPS);
    m_hCUPSImage = m_hCUPS = nullptr;
}
