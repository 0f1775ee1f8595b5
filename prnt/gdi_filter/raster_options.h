// The option table of the raster filters: the one place where the colour and mono profiles differ.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstddef>

// Options that change the job, in the order of the option table.
enum FuncName {
    AUTODUPLEX = 0,
    AUTODUPLONGEDGE,
    MANUALDUPLEX,
    DENSITY,
    TONERMODE,
    LONGEDGEFEED,
    REVERSE,
    DPI1200,
    NEGATIVEPRINT,
    INPUTSLOT,
    IMAGEROTATION,
    COLLATE,
    FINEMODE,
#ifdef GDI_COLOR_FILTER
    PRINTMODE,
    MEDIATYPE,
    CONTRAST,
    SATURATIONS,
    LIGHTNESS,
    ZEROMARGIN,
    MAGENTA,
    BLACK,
    YELLOW,
    CYAN,
    PRINTBLACKBYKONLY,
#endif
    FUNC_NUM
};

typedef struct _PRINT_FUNC_INFO {
    const char* name;
    int value;
} PRINT_FUNC_INFO, *PPRINT_FUNC_INFO;

// The table every job starts from.
extern const PRINT_FUNC_INFO gPrintFuncTemplate[FUNC_NUM];

// Size of the option string that collects the PPD defaults on platform Z.
constexpr size_t kParametersSize = 8192;

// Options of the job and the page header into the option table.
void GetFunctionValue(PPRINT_FUNC_INFO pPrntFuncInfo, int num_option, cups_option_t* options,
                      cups_page_header2_t* header);
// Appends the PPD's defaults of the platform-Z options to `parameters`
// (kParametersSize bytes) unless the job's options name them.
void checkOptionKey(char* parameters, const char* argv5, ppd_file_t* ppd);
