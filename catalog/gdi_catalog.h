// Product catalogue of the host-based (GDI) printers: model names, platforms,
// paper tables and IEEE 1284 device IDs. The raster filters and the PPD
// generators both read these tables; nothing else keeps a copy.
#pragma once

#include <cstddef>
#include <cstdint>

// One paper size as a firmware knows it. A table ends with a row whose
// cupsPaperW is -1.
struct PAPER_SIZE_INFO {
    int32_t cupsPaperW;  // page size in points, as CUPS reports it
    int32_t cupsPaperH;
    int32_t fwPaperW;         // printable image size at 600 dpi (pixels)
    int32_t fwPaperH;         // (lines)
    int32_t fwPaperNum;       // the printer's paper code
    uint16_t fwPaperMarginX;  // margins sent in the page description
    uint16_t fwPaperMarginY;
    char strPageSize[15];  // PPD page-size name
};

// Row order matters: lookups take the first match.
extern const PAPER_SIZE_INFO gPaperSizeArray_Willow[];             // platform C printers
extern const PAPER_SIZE_INFO gPaperSizeArray_WillowMFP[];          // platform C multifunction models
extern const PAPER_SIZE_INFO gPaperSizeArray_Teak_Spruce[];        // platform Z
extern const PAPER_SIZE_INFO gPaperSizeArray_Teak_Spruce_Color[];  // platform Z, colour filter
extern const PAPER_SIZE_INFO gPaperSizeArray_Umber_Vetch[];        // platform M

// Number of rows before the end row.
std::size_t PaperTableRows(const PAPER_SIZE_INFO* table);

// The paper tables by name, for generators that walk all of them.
struct PAPER_TABLE_ENTRY {
    const char* name;  // e.g. "gPaperSizeArray_Willow"
    const PAPER_SIZE_INFO* table;
};
extern const PAPER_TABLE_ENTRY gPaperTables[];
extern const std::size_t gPaperTableCount;

// One row of the mono filter's supported-device list: a PPD short nickname and
// four complete IEEE 1284 device-ID fields ("MFG:...;", "MDL:...;", ...).
struct PrinterInfo {
    char shortNickName[64];
    char mfg[64];
    char mdl[64];
    char cls[64];
    char des[64];
};
// One row for every model that has a monochrome PPD, in gGdiModels order, so
// the filter accepts every printer a PPD is shipped for. kPrinterInfoRows
// rows, then an end row whose five strings are "NULL".
extern const std::size_t kPrinterInfoRows;
extern const PrinterInfo* const printerInfoList;

// The four model groups, in the order the filters search them.
enum GDI_MODEL_GROUP : int {
    GDI_GROUP_WILLOW = 1,       // platform C, gPaperSizeArray_Willow
    GDI_GROUP_WILLOW_MFP = 2,   // platform C, gPaperSizeArray_WillowMFP
    GDI_GROUP_TEAK_SPRUCE = 3,  // platform Z, gPaperSizeArray_Teak_Spruce
    GDI_GROUP_UMBER_VETCH = 4,  // platform M, gPaperSizeArray_Umber_Vetch
};

// Everything a filter or PPD generator needs to know about one model.
struct GDI_MODEL_INFO {
    const char* modelName;  // the PPD ModelName, e.g. "Marvek Rowan Series"
    GDI_MODEL_GROUP group;
    bool color;          // a colour printer (driven by the colour filter)
    bool monoOnly;       // listed by the mono filter only
    bool manualDuplex;   // the PPD's "SupportManualDuplex" is TRUE
    int printerInfoRow;  // row of printerInfoList; -1 for colour models
    // The model's IEEE 1284 fields, each complete with key and semicolon.
    const char* mfg;
    const char* mdl;
    const char* cls;
    const char* des;
};
extern const GDI_MODEL_INFO* const gGdiModels;
extern const std::size_t gGdiModelCount;

// Platform number of a group (1 C, 2 Z, 3 M) and its PPD "PlatForm" text.
int GdiGroupPlatform(GDI_MODEL_GROUP group);
const char* GdiGroupPlatformName(GDI_MODEL_GROUP group);

// The paper table a filter uses for a model: the colour filter has its own
// table for platform Z.
const PAPER_SIZE_INFO* GdiModelPaperTable(const GDI_MODEL_INFO& model, bool colorFilter);
// The same by group, for a printer known only by its PPD's platform text.
const PAPER_SIZE_INFO* GdiGroupPaperTable(GDI_MODEL_GROUP group, bool colorFilter);

// A model's PPD ModelName from its plant name.
#define MARVEK_MODEL(plant) "Marvek " #plant " Series"
// Models the stream code and the screens treat apart; each is a row above.
inline constexpr char kGdiModelRowan[] = MARVEK_MODEL(Rowan);
inline constexpr char kGdiModelSorrel[] = MARVEK_MODEL(Sorrel);
inline constexpr char kGdiModelLaurel[] = MARVEK_MODEL(Laurel);
inline constexpr char kGdiModelTansy[] = MARVEK_MODEL(Tansy);

// The model of that exact (case-sensitive) name as the mono or colour filter
// lists it; null when that filter does not list it.
const GDI_MODEL_INFO* FindGdiModel(const char* modelName, bool colorFilter);

// The model's IEEE 1284 fields, each complete with key and semicolon.
struct GDI_DEVICE_ID {
    const char* mfg;
    const char* mdl;
    const char* cls;
    const char* des;
    const char* shortNickName;
};
GDI_DEVICE_ID GdiModelDeviceId(const GDI_MODEL_INFO& model);
