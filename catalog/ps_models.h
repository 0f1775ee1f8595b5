// The PostScript printers of the product catalogue: the supported models, the
// series they belong to, the device-ID fields that identify them, and the
// paper the PPD files offer.  Everything the filter compares at run time is
// derived from the one model list in ps_models.cpp.
#pragma once

#include <cstddef>
#include <string>

enum PS_SERIES {
    PS_SERIES_GENERAL = 0,
    PS_SERIES_ELM = 1,
    PS_SERIES_FENNEL = 2,
};

struct PS_MODEL {
    const char* model;  // "Marvek <plant> <type>", also the 1284 MDL text without " series"
    PS_SERIES series;
    bool color;
};

inline constexpr std::size_t PS_MODEL_COUNT = 14;
inline constexpr std::size_t PS_ELM_COUNT = 4;
inline constexpr std::size_t PS_FENNEL_COUNT = 2;
inline constexpr std::size_t PS_NAME_LEN = 64;

extern const PS_MODEL (&ps_models)[PS_MODEL_COUNT];

// File name of the model's PPD: lower case, spaces as dashes, "-ps.ppd".
std::string PsModelPpdFileName(const PS_MODEL& model);

// One IEEE-1284 identification: "MFG:<maker>;", "MDL:<model> series;", "CLS:PRINTER;".
struct PS_DEVICE_ID {
    char mfg[PS_NAME_LEN];
    char mdl[PS_NAME_LEN];
    char cls[PS_NAME_LEN];
};

// A printer series the filter routes specially: nicknames ended by a null
// pointer and device-ID triples.
struct PS_SERIES_LIST {
    const char* const* names;
    const PS_DEVICE_ID* ids;
    std::size_t idCount;
};

// The tables the filter identifies printers with.  The filter reads them
// through a pointer so that a test build can name a printer in a series.
struct PS_MODEL_TABLES {
    const char (*support_printerinfo)[PS_NAME_LEN];  // PS_MODEL_COUNT nicknames "<model> Series PS"
    const char (*elm_printerinfo)[PS_NAME_LEN];      // PS_ELM_COUNT model fragments
    const char (*fennel_printerinfo)[PS_NAME_LEN];   // PS_FENNEL_COUNT model fragments
    const PS_DEVICE_ID* SupportDeviceID;             // PS_MODEL_COUNT triples
    PS_SERIES_LIST alder, birch, cedar, damson;
};

extern const PS_MODEL_TABLES ps_model_tables;

inline constexpr const char PS_MANUFACTURER[] = "Marvek";

// The Birch firmware checks this text on its "@PJL EP=" line (Base64 of 20 bytes).
extern const char ps_birch_ep_text[29];

// Paper offered by the PostScript PPD files.  `name` is the PageSize keyword
// the filter maps to its PJL paper name.
struct PS_PAPER {
    const char* name;
    const char* text;
    double widthMM;
    double heightMM;
};

extern const PS_PAPER ps_papers[];
extern const std::size_t ps_paper_count;

// Names of the sizes that have a borderless "<name>_MAX" twin.
extern const char* const ps_borderless_papers[];
extern const std::size_t ps_borderless_count;

// Custom page size limits of the PostScript models, in points.
struct PS_CUSTOM_LIMITS {
    int minWidth, maxWidth, minHeight, maxHeight;
};
extern const PS_CUSTOM_LIMITS ps_custom_limits;
