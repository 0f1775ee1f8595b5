// Catalogue data of the host-based printers. Model and device-ID strings are
// spelled out by the macros below from the plant name alone, so a model's
// name, short nickname and 1284 fields cannot drift apart.
#include "gdi_catalog.h"

#include <array>
#include <cstring>

// Holds the constant paper and model tables and answers lookups on them. At compile time the
// hand-written kModelRows become kModels, where each monochrome model gets its row number, and
// kPrinterInfo is then filled from kModels by that number. At run time a caller finds a model by
// name, and the model's group leads to its platform and paper table. Nothing here changes after
// the build, so the returned pointers stay valid for the life of the program and must not be
// freed.
#define MARVEK_1284(plant) "MFG:Marvek;", "MDL:" #plant " Series;", "CLS:PRINTER;", "DES:Marvek " #plant " Series;"

namespace {
constexpr uint16_t m94 = 94;    // colour-table margins
constexpr uint16_t m240 = 240;  // envelope margins of the multifunction models
// The vertical margin that goes with m240 in the six envelope and postcard rows of the WillowMFP
// table.
constexpr uint16_t m120 = 120;
}  // namespace

// PaperTableRows stops on the -1 in the first field alone. A table without this row would be read
// past its end.
#define PAPER_END                                                                                                      \
    {                                                                                                                  \
        -1, -1, 0, 0, 0, 0, 0, ""                                                                                      \
    }

// cupsPaperW, cupsPaperH, fwPaperW, fwPaperH, fwPaperNum, marginX, marginY, name
const PAPER_SIZE_INFO gPaperSizeArray_Willow[] = {
    {420, 595, 3328, 4736, 6, 0, 0, "A5"},          {612, 792, 4928, 6364, 0, 0, 0, "Letter"},
    {595, 842, 4800, 6780, 1, 0, 0, "A4"},          {298, 420, 2304, 3260, 24, 0, 0, "A6"},
    {516, 729, 4128, 5835, 3, 0, 0, "B5"},          {499, 709, 3968, 5670, 25, 0, 0, "IOSB5"},
    {354, 499, 2784, 3922, 31, 0, 0, "B6"},         {522, 756, 4192, 6064, 10, 0, 0, "Executive"},
    {396, 612, 3136, 4864, 12, 0, 0, "Statement"},  {612, 936, 4928, 7560, 26, 0, 0, "Folio"},
    {612, 972, 4928, 7866, 27, 0, 0, "Oficio"},     {283, 420, 2176, 3260, 8, 0, 0, "Postcard"},
    {279, 540, 2144, 4264, 11, 0, 0, "EnvMonarch"}, {312, 624, 2432, 4961, 14, 0, 0, "EnvDL"},
    {459, 649, 3648, 5174, 15, 0, 0, "EnvC5"},      {297, 684, 2304, 5464, 16, 0, 0, "Com10Envelope"},
    {323, 459, 2528, 3591, 28, 0, 0, "EnvC6"},      {340, 652, 2656, 5197, 29, 0, 0, "ZL"},
    {354, 499, 2784, 3922, 30, 0, 0, "B6"},  // never found: row 6 comes first
    {612, 1008, 4928, 8164, 2, 0, 0, "Legal"},      {383, 553, 3008, 4371, 23, 0, 0, "Big32K"},
    {553, 765, 4448, 6142, 21, 0, 0, "Big16K"},     {369, 524, 2912, 4134, 22, 0, 0, "32K"},
    {524, 737, 4192, 5906, 20, 0, 0, "16K"},        PAPER_END,
};

// Each size keeps the paper code it has in the Willow table (A4 is 1, Legal is 2), but the image
// sizes are this table's own. Widths here are multiples of 8 and not always of 32: A4 is 4776 =
// 597 x 8, so a line at one bit per pixel still fills whole bytes.
const PAPER_SIZE_INFO gPaperSizeArray_WillowMFP[] = {
    {420, 595, 3312, 4720, 6, 0, 0, "A5"},
    {612, 792, 4912, 6364, 0, 0, 0, "Letter"},
    {595, 842, 4776, 6782, 1, 0, 0, "A4"},
    {298, 420, 2296, 3260, 24, 0, 0, "A6"},
    {516, 729, 4112, 5835, 3, 0, 0, "B5"},
    {499, 709, 3968, 5669, 25, 0, 0, "IOSB5"},
    {354, 499, 2760, 3921, 31, 0, 0, "B6"},
    {522, 756, 4168, 6064, 10, 0, 0, "Executive"},
    {396, 612, 3112, 4864, 12, 0, 0, "Statement"},
    {612, 936, 4912, 7564, 26, 0, 0, "Folio"},
    {612, 972, 4920, 7866, 27, 0, 0, "Oficio"},
    {283, 420, 1896, 3024, 8, m240, m120, "Postcard"},
    {279, 540, 1856, 4028, 11, m240, m120, "EnvMonarch"},
    {312, 624, 2128, 4724, 14, m240, m120, "EnvDL"},
    {459, 649, 3360, 4937, 15, m240, m120, "EnvC5"},
    {297, 684, 2008, 5228, 16, m240, m120, "Com10Envelope"},
    {323, 459, 2224, 3354, 28, m240, m120, "EnvC6"},
    {340, 652, 2648, 5197, 29, 0, 0, "ZL"},
    {612, 1008, 4912, 8164, 2, 0, 0, "Legal"},
    {383, 553, 3000, 4370, 23, 0, 0, "Big32K"},
    {553, 765, 4424, 6142, 21, 0, 0, "Big16K"},
    {369, 524, 2888, 4134, 22, 0, 0, "32K"},
    {524, 737, 4184, 5906, 20, 0, 0, "16K"},
    PAPER_END,
};

// Paper codes do not carry over from the Willow tables: code 2 is Letter here but Legal there.
// Every width is a multiple of 32, for example A4 at 4736 = 148 x 32; keep that when adding a row.
const PAPER_SIZE_INFO gPaperSizeArray_Teak_Spruce[] = {
    {420, 595, 3264, 4736, 11, 0, 0, "A5"},
    {595, 842, 4736, 6780, 1, 0, 0, "A4"},
    {612, 792, 4864, 6364, 2, 0, 0, "Letter"},
    {612, 1008, 4864, 8164, 4, 0, 0, "Legal"},
    {516, 729, 4064, 5835, 5, 0, 0, "B5"},
    {279, 540, 2112, 4264, 6, 0, 0, "EnvMonarch"},
    {312, 624, 2368, 4961, 7, 0, 0, "EnvDL"},
    {459, 649, 3616, 5174, 8, 0, 0, "EnvC5"},
    {297, 684, 2240, 5464, 9, 0, 0, "Com10Envelope"},
    {283, 420, 2144, 3260, 12, 0, 0, "Postcard"},
    {524, 737, 4160, 5906, 14, 0, 0, "16K"},
    {553, 765, 4384, 6142, 15, 0, 0, "Big16K"},
    {369, 524, 2848, 4134, 16, 0, 0, "32K"},
    {383, 553, 2976, 4371, 17, 0, 0, "Big32K"},
    {298, 420, 2272, 3260, 19, 0, 0, "A6"},
    {499, 709, 3936, 5670, 20, 0, 0, "IOSB5"},
    {522, 756, 4128, 6064, 21, 0, 0, "Executive"},
    {612, 936, 4864, 7560, 22, 0, 0, "Folio"},
    {612, 972, 4864, 7866, 23, 0, 0, "Oficio"},
    {396, 612, 3072, 4864, 24, 0, 0, "Statement"},
    {323, 459, 2464, 3591, 25, 0, 0, "EnvC6"},
    {340, 652, 2624, 5197, 26, 0, 0, "ZL"},
    {354, 499, 2720, 3922, 28, 0, 0, "B6"},
    PAPER_END,
};

// Sizes shared with the monochrome table keep their paper codes, but the images are larger and
// each row carries the 94 margins: A4 grows from 4736 x 6780 to 4800 x 6848. Codes 29 to 33 have
// no row in the monochrome table.
const PAPER_SIZE_INFO gPaperSizeArray_Teak_Spruce_Color[] = {
    {420, 595, 3328, 4800, 11, m94, m94, "A5"},
    {595, 842, 4800, 6848, 1, m94, m94, "A4"},
    {612, 792, 4928, 6432, 2, m94, m94, "Letter"},
    {612, 1008, 4928, 8224, 4, m94, m94, "Legal"},
    {516, 729, 4128, 5888, 5, m94, m94, "B5"},
    {279, 540, 2144, 4320, 6, m94, m94, "EnvMonarch"},
    {312, 624, 2432, 5024, 7, m94, m94, "EnvDL"},
    {459, 649, 3648, 5248, 8, m94, m94, "EnvC5"},
    {297, 684, 2304, 5536, 9, m94, m94, "Com10Envelope"},
    {283, 420, 2176, 3328, 12, m94, m94, "Postcard"},
    {524, 737, 4192, 5952, 14, m94, m94, "16K"},
    {553, 765, 4448, 6208, 15, m94, m94, "Big16K"},
    {369, 524, 2912, 4192, 16, m94, m94, "32K"},
    {383, 553, 3008, 4448, 17, m94, m94, "Big32K"},
    {298, 420, 2304, 3328, 19, m94, m94, "A6"},
    {499, 709, 3968, 6112, 20, m94, m94, "IOSB5"},
    {522, 756, 4192, 6112, 21, m94, m94, "Executive"},
    {612, 936, 4928, 7616, 22, m94, m94, "Folio"},
    {612, 964, 4928, 7936, 23, m94, m94, "Oficio"},
    {396, 612, 3136, 4928, 24, m94, m94, "Statement"},
    {323, 459, 2528, 3648, 25, m94, m94, "EnvC6"},
    {340, 652, 2656, 5248, 26, m94, m94, "ZL"},
    {354, 499, 2784, 3968, 28, m94, m94, "B6"},
    {419, 566, 3328, 4528, 29, m94, m94, "Postcard"},
    {331, 467, 2592, 3703, 30, m94, m94, "Y2"},
    {348, 666, 2720, 5362, 31, m94, m94, "N3"},
    {340, 666, 2656, 5362, 32, m94, m94, "Y3"},
    {297, 666, 2304, 5362, 33, m94, m94, "Y4"},
    PAPER_END,
};

// Widths equal those of the Teak_Spruce table, and each height is that table's height rounded up
// to a multiple of 32: A4 goes from 6780 to 6784 = 212 x 32, Legal from 8164 to 8192. The codes
// are a separate set, and some, such as 263 for 16K, do not fit in one byte.
const PAPER_SIZE_INFO gPaperSizeArray_Umber_Vetch[] = {
    {420, 595, 3264, 4736, 11, 0, 0, "A5"},
    {595, 842, 4736, 6784, 9, 0, 0, "A4"},
    {612, 792, 4864, 6368, 1, 0, 0, "Letter"},
    {612, 1008, 4864, 8192, 5, 0, 0, "Legal"},
    {516, 729, 4064, 5856, 13, 0, 0, "B5"},
    {279, 540, 2112, 4288, 37, 0, 0, "EnvMonarch"},
    {312, 624, 2368, 4992, 27, 0, 0, "EnvDL"},
    {459, 649, 3616, 5184, 28, 0, 0, "EnvC5"},
    {297, 684, 2240, 5472, 20, 0, 0, "Com10Envelope"},
    {283, 420, 2144, 3264, 43, 0, 0, "Postcard"},
    {524, 737, 4160, 5920, 263, 0, 0, "16K"},
    {553, 765, 4384, 6144, 264, 0, 0, "Big16K"},
    {369, 524, 2848, 4160, 266, 0, 0, "32K"},
    {383, 553, 2976, 4384, 260, 0, 0, "Big32K"},
    {298, 420, 2272, 3264, 70, 0, 0, "A6"},
    {499, 709, 3936, 5696, 34, 0, 0, "IOSB5"},
    {522, 756, 4128, 6080, 7, 0, 0, "Executive"},
    {612, 936, 4864, 7584, 14, 0, 0, "Folio"},
    {612, 972, 4864, 7872, 269, 0, 0, "Oficio"},
    {396, 612, 3072, 4864, 6, 0, 0, "Statement"},
    {323, 459, 2464, 3616, 31, 0, 0, "EnvC6"},
    {340, 652, 2624, 5216, 270, 0, 0, "ZL"},
    {354, 499, 2720, 3936, 271, 0, 0, "B6"},
    PAPER_END,
};

// A new paper table needs a row here as well, or code that walks the tables by name will not see
// it. The count below follows from the array.
const PAPER_TABLE_ENTRY gPaperTables[] = {
    {"gPaperSizeArray_Willow", gPaperSizeArray_Willow},
    {"gPaperSizeArray_WillowMFP", gPaperSizeArray_WillowMFP},
    {"gPaperSizeArray_Teak_Spruce", gPaperSizeArray_Teak_Spruce},
    {"gPaperSizeArray_Teak_Spruce_Color", gPaperSizeArray_Teak_Spruce_Color},
    {"gPaperSizeArray_Umber_Vetch", gPaperSizeArray_Umber_Vetch},
};
const std::size_t gPaperTableCount = sizeof gPaperTables / sizeof gPaperTables[0];

// Counts up to the end row, which is not included: the Willow table gives 24. A null table gives
// 0, so the result of GdiGroupPaperTable can be passed in unchecked.
std::size_t PaperTableRows(const PAPER_SIZE_INFO* table)
{
    std::size_t n = 0;
    while (table && table[n].cupsPaperW != -1)
        ++n;
    return n;
}

namespace {
// Short names for the rows below. The colour models of a group share its value with the monochrome
// ones; the color flag tells them apart.
constexpr GDI_MODEL_GROUP C = GDI_GROUP_WILLOW;
constexpr GDI_MODEL_GROUP CMFP = GDI_GROUP_WILLOW_MFP;
constexpr GDI_MODEL_GROUP Z = GDI_GROUP_TEAK_SPRUCE;
constexpr GDI_MODEL_GROUP M = GDI_GROUP_UMBER_VETCH;
// These three pairs are plain bool, so the compiler cannot notice arguments given in the wrong
// order. MODEL takes them as color, only, mdup.
constexpr bool COLOR = true, MONO = false;
constexpr bool MONO_ONLY = true, BOTH = false;
constexpr bool MDUP = true, NO_MDUP = false;
}  // namespace

// The row of printerInfoList is filled in below.
#define MODEL(plant, group, color, only, mdup)                                                                         \
    {                                                                                                                  \
        MARVEK_MODEL(plant), group, color, only, mdup, -1, MARVEK_1284(plant)                                          \
    }

namespace {
// Order within a group is the order the filters search it.
constexpr GDI_MODEL_INFO kModelRows[] = {
    MODEL(Aster, C, MONO, BOTH, MDUP),        MODEL(Basil, C, MONO, BOTH, MDUP),

    MODEL(Clover, CMFP, MONO, BOTH, MDUP),    MODEL(Dahlia, CMFP, MONO, BOTH, MDUP),

    MODEL(Rowan, Z, MONO, BOTH, MDUP),        MODEL(Sorrel, Z, MONO, MONO_ONLY, MDUP),
    MODEL(Laurel, Z, MONO, MONO_ONLY, MDUP),  MODEL(Juniper, Z, MONO, BOTH, MDUP),
    MODEL(Larch, Z, MONO, BOTH, MDUP),        MODEL(Maple, Z, MONO, BOTH, MDUP),
    MODEL(Nettle, Z, MONO, MONO_ONLY, MDUP),  MODEL(Privet, Z, MONO, MONO_ONLY, MDUP),
    MODEL(Myrtle, Z, MONO, BOTH, MDUP),       MODEL(Oleander, Z, MONO, BOTH, MDUP),
    MODEL(Poplar, Z, MONO, BOTH, MDUP),       MODEL(Rosemary, Z, MONO, BOTH, MDUP),
    MODEL(Sage, Z, MONO, BOTH, MDUP),         MODEL(Thyme, Z, MONO, BOTH, MDUP),
    MODEL(Yarrow, Z, MONO, BOTH, MDUP),       MODEL(Violet, Z, MONO, BOTH, MDUP),
    MODEL(Tansy, Z, COLOR, BOTH, MDUP),       MODEL(Wisteria, Z, COLOR, BOTH, MDUP),
    MODEL(Zinnia, Z, COLOR, BOTH, MDUP),

    MODEL(Acacia, M, MONO, BOTH, NO_MDUP),    MODEL(Agave, M, MONO, BOTH, NO_MDUP),
    MODEL(Anise, M, MONO, BOTH, NO_MDUP),     MODEL(Aspen, M, MONO, BOTH, NO_MDUP),
    MODEL(Azalea, M, MONO, BOTH, NO_MDUP),    MODEL(Bamboo, M, MONO, BOTH, NO_MDUP),
    MODEL(Begonia, M, COLOR, BOTH, NO_MDUP),  MODEL(Borage, M, MONO, BOTH, NO_MDUP),
    MODEL(Camellia, M, COLOR, BOTH, NO_MDUP), MODEL(Catalpa, M, MONO, BOTH, NO_MDUP),
    MODEL(Chicory, M, MONO, BOTH, NO_MDUP),   MODEL(Clematis, M, MONO, BOTH, NO_MDUP),
    MODEL(Cosmos, M, MONO, BOTH, NO_MDUP),    MODEL(Cypress, M, MONO, BOTH, NO_MDUP),
    MODEL(Foxglove, M, MONO, BOTH, NO_MDUP),  MODEL(Gorse, M, MONO, BOTH, NO_MDUP),
    MODEL(Hawthorn, M, MONO, BOTH, NO_MDUP),  MODEL(Heather, M, MONO, BOTH, NO_MDUP),
    MODEL(Holly, M, MONO, BOTH, NO_MDUP),     MODEL(Hyssop, M, MONO, BOTH, NO_MDUP),
    MODEL(Iris, M, MONO, BOTH, NO_MDUP),      MODEL(Jasmine, M, MONO, BOTH, NO_MDUP),
    MODEL(Kale, M, MONO, BOTH, NO_MDUP),      MODEL(Lilac, M, MONO, BOTH, NO_MDUP),
    MODEL(Linden, M, MONO, BOTH, NO_MDUP),    MODEL(Lotus, M, MONO, BOTH, NO_MDUP),
    MODEL(Lupin, M, MONO, BOTH, NO_MDUP),     MODEL(Magnolia, M, MONO, BOTH, NO_MDUP),
    MODEL(Mallow, M, MONO, BOTH, NO_MDUP),    MODEL(Marigold, M, MONO, BOTH, NO_MDUP),
    MODEL(Mimosa, M, MONO, BOTH, NO_MDUP),
};
// Counts monochrome and colour models together, 54 in all, and sizes kModels.
constexpr std::size_t kModelCount = sizeof kModelRows / sizeof kModelRows[0];

// Every model the mono filter prints for (every model with a mono PPD) gets a
// row of the supported-device list, made from the model's own fields, so the
// list cannot miss a shipped model or disagree with its PPD.
constexpr std::array<GDI_MODEL_INFO, kModelCount> kModels = [] {
    // The braces matter: a constexpr function before C++20 may not leave a local variable
    // uninitialized.
    std::array<GDI_MODEL_INFO, kModelCount> models{};
    int row = 0;
    for (std::size_t i = 0; i < kModelCount; ++i) {
        models[i] = kModelRows[i];
        // Replaces the -1 that MODEL put in every row. The counter moves on for monochrome models
        // only, so the row numbers have no gaps: Violet gets 19, Tansy, Wisteria and Zinnia get
        // -1, and Acacia gets 20.
        models[i].printerInfoRow = models[i].color ? -1 : row++;
    }
    return models;
}();

// Must count by the same color test that hands out the row numbers above, since it sizes the array
// those numbers index. With 5 colour models among 54 it is 49, so the rows run from 0 to 48.
constexpr std::size_t kMonoModelCount = [] {
    std::size_t n = 0;
    for (const GDI_MODEL_INFO& m : kModelRows)
        n += m.color ? 0 : 1;
    return n;
}();

// Copies a string with its terminator into a fixed array whose size N is deduced from the
// argument, so callers cannot pass a wrong length.
template <std::size_t N> constexpr void CopyField(char (&to)[N], const char* from)
{
    std::size_t i = 0;
    for (; from[i]; ++i) {
        // Keeps one place for the terminator: with N = 64, 63 characters fit and a 64th is
        // refused.
        if (i + 1 >= N)
            throw "device-ID field too long";  // stops the build
        to[i] = from[i];
    }
    to[i] = '\0';
}

// The extra element is the end row. It sits at index kMonoModelCount, one past the highest
// printerInfoRow, so no model can overwrite it.
constexpr std::array<PrinterInfo, kMonoModelCount + 1> kPrinterInfo = [] {
    std::array<PrinterInfo, kMonoModelCount + 1> rows{};
    for (const GDI_MODEL_INFO& m : kModels) {
        // Colour models have no row here; without this test their -1 would turn into a huge index
        // in the cast below.
        if (m.printerInfoRow < 0)
            continue;
        PrinterInfo& r = rows[static_cast<std::size_t>(m.printerInfoRow)];
        // The full model name doubles as the short nickname, so a lookup by either uses the same
        // text.
        CopyField(r.shortNickName, m.modelName);
        CopyField(r.mfg, m.mfg);
        CopyField(r.mdl, m.mdl);
        CopyField(r.cls, m.cls);
        CopyField(r.des, m.des);
    }
    PrinterInfo& end = rows[kMonoModelCount];
    // Pointers to whole arrays, not to char, keep the length 64 in the type, which CopyField needs
    // to deduce N.
    for (char(*field)[64] : {&end.shortNickName, &end.mfg, &end.mdl, &end.cls, &end.des})
        CopyField(*field, "NULL");
    return rows;
}();
}  // namespace

// Points at kModels and not at kModelRows, whose printerInfoRow is still -1 everywhere.
const GDI_MODEL_INFO* const gGdiModels = kModels.data();
const std::size_t gGdiModelCount = kModelCount;
const PrinterInfo* const printerInfoList = kPrinterInfo.data();
// Leaves out the end row, so printerInfoList[kPrinterInfoRows] is still readable and holds the
// "NULL" strings.
const std::size_t kPrinterInfoRows = kMonoModelCount;

// Both Willow groups share platform 1, so the number alone cannot bring back the group or its
// paper table. A value outside the enum gives 0. There is no default label, which lets compilers
// that check enum switches warn when a new group is not handled.
int GdiGroupPlatform(GDI_MODEL_GROUP group)
{
    switch (group) {
    case GDI_GROUP_WILLOW:
    case GDI_GROUP_WILLOW_MFP:
        return 1;
    case GDI_GROUP_TEAK_SPRUCE:
        return 2;
    case GDI_GROUP_UMBER_VETCH:
        return 3;
    }
    return 0;
}

// Goes through the platform number, so the text and the number cannot disagree. An unknown group
// gives an empty string, not null.
const char* GdiGroupPlatformName(GDI_MODEL_GROUP group)
{
    switch (GdiGroupPlatform(group)) {
    case 1:
        return "PLATFORM_C";
    case 2:
        return "PLATFORM_Z";
    case 3:
        return "PLATFORM_M";
    }
    return "";
}

const PAPER_SIZE_INFO* GdiModelPaperTable(const GDI_MODEL_INFO& model, bool colorFilter)
{
    return GdiGroupPaperTable(model.group, colorFilter);
}

// The colorFilter flag changes the answer for Teak_Spruce alone. A colour model of Umber_Vetch,
// such as Begonia, gets the same table from either filter. The result is null for a value outside
// the enum, so check it before reading rows.
const PAPER_SIZE_INFO* GdiGroupPaperTable(GDI_MODEL_GROUP group, bool colorFilter)
{
    switch (group) {
    case GDI_GROUP_WILLOW:
        return gPaperSizeArray_Willow;
    case GDI_GROUP_WILLOW_MFP:
        return gPaperSizeArray_WillowMFP;
    case GDI_GROUP_TEAK_SPRUCE:
        return colorFilter ? gPaperSizeArray_Teak_Spruce_Color : gPaperSizeArray_Teak_Spruce;
    case GDI_GROUP_UMBER_VETCH:
        return gPaperSizeArray_Umber_Vetch;
    }
    return nullptr;
}

// Scans the models in table order and compares whole names. The mono filter sees every row, colour
// models included; the colour filter skips just those marked monoOnly. So "Marvek Sorrel Series"
// is found with colorFilter false and gives null with true, while "Marvek Rowan Series" is found
// both ways. A null name gives null.
const GDI_MODEL_INFO* FindGdiModel(const char* modelName, bool colorFilter)
{
    if (!modelName)
        return nullptr;
    for (std::size_t i = 0; i < gGdiModelCount; ++i) {
        const GDI_MODEL_INFO& m = gGdiModels[i];
        if (colorFilter && m.monoOnly)
            continue;
        if (std::strcmp(m.modelName, modelName) == 0)
            return &m;
    }
    return nullptr;
}

// The values must stay in the member order of GDI_DEVICE_ID: all five are const char*, so a swap
// would compile unnoticed. Only pointers are copied; for catalogue models they refer to string
// literals and outlive the result.
GDI_DEVICE_ID GdiModelDeviceId(const GDI_MODEL_INFO& model)
{
    return {model.mfg, model.mdl, model.cls, model.des, model.modelName};
}
