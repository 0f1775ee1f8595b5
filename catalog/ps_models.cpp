/*
 * Builds the printer tables from the one model list during compilation, so the program starts with
 * finished constant arrays and text that does not fit stops the build. Small helpers join strings
 * into fixed 64-byte cells, the make functions fill one table each, and ps_model_tables publishes
 * the results as pointers. Nicknames and device IDs keep the row order of the model list, while a
 * series table holds just its own models in that order. Paper data are plain constants.
 */
#include "ps_models.h"

#include <cctype>

namespace {

// The one model list; every table below is derived from it at compile time.
constexpr PS_MODEL kModels[PS_MODEL_COUNT] = {
    {"Marvek Elm P4020", PS_SERIES_ELM, false},          {"Marvek Elm P4025", PS_SERIES_ELM, false},
    {"Marvek Elm MP4030", PS_SERIES_ELM, false},         {"Marvek Elm MP4035", PS_SERIES_ELM, false},
    {"Marvek Fennel P5040", PS_SERIES_FENNEL, true},     {"Marvek Fennel MP5050", PS_SERIES_FENNEL, true},
    {"Marvek Hazel P3010", PS_SERIES_GENERAL, false},    {"Marvek Hazel P3015", PS_SERIES_GENERAL, false},
    {"Marvek Hazel MP3020", PS_SERIES_GENERAL, false},   {"Marvek Ivy P6060", PS_SERIES_GENERAL, true},
    {"Marvek Ivy MP6070", PS_SERIES_GENERAL, true},      {"Marvek Juniper P7030", PS_SERIES_GENERAL, false},
    {"Marvek Juniper MP7040", PS_SERIES_GENERAL, false}, {"Marvek Laurel P2500", PS_SERIES_GENERAL, false},
};

// Wraps the array so that a constexpr function can return it; zero filling supplies the terminator
// and clears the tail.
struct Text64 {
    char v[PS_NAME_LEN] = {};
};

constexpr Text64 join(const char* a, const char* b = "", const char* c = "")
{
    Text64 t;
    std::size_t n = 0;
    const char* parts[3] = {a, b, c};
    for (const char* s : parts)
        for (; *s; ++s) {
            // The last cell stays free for the null: 63 characters fit, a 64th throws. In constant
            // evaluation a throw is a compile error.
            if (n + 1 >= PS_NAME_LEN)
                throw "catalogue text longer than 63 characters";
            t.v[n++] = *s;
        }
    return t;
}

constexpr std::size_t length(const char* s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

template <std::size_t N> struct NameTable {
    char v[N][PS_NAME_LEN] = {};
};

constexpr void put(char (&dst)[PS_NAME_LEN], const Text64& t)
{
    for (std::size_t i = 0; i < PS_NAME_LEN; ++i)
        dst[i] = t.v[i];
}

constexpr NameTable<PS_MODEL_COUNT> makeNicknames()
{
    NameTable<PS_MODEL_COUNT> t;
    // The longest model, "Marvek Juniper MP7040", has 21 characters and the suffix 10, which is
    // exactly the permitted 31.
    for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i) {
        // A PPD ShortNickName may not exceed 31 characters.
        if (length(kModels[i].model) + length(" Series PS") > 31)
            throw "nickname too long for a PPD";
        put(t.v[i], join(kModels[i].model, " Series PS"));
    }
    return t;
}

template <std::size_t N> constexpr NameTable<N> makeFragments(PS_SERIES series)
{
    NameTable<N> t;
    std::size_t n = 0;
    for (const PS_MODEL& m : kModels)
        if (m.series == series) {
            // Checked before the write, so a surplus model cannot run past the table; the count
            // check after the loop keeps empty rows out.
            if (n >= N)
                throw "more models of the series than fragments";
            put(t.v[n++], join(m.model));
        }
    if (n != N)
        throw "fewer models of the series than fragments";
    return t;
}

struct DeviceIds {
    PS_DEVICE_ID v[PS_MODEL_COUNT] = {};
};

constexpr DeviceIds makeDeviceIds()
{
    DeviceIds t;
    for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i) {
        Text64 mfg = join("MFG:", PS_MANUFACTURER, ";");
        // The first model gives "MDL:Marvek Elm P4020 series;"; prefix and suffix take 12 of the
        // 63 usable characters.
        Text64 mdl = join("MDL:", kModels[i].model, " series;");
        Text64 cls = join("CLS:PRINTER;");
        for (std::size_t k = 0; k < PS_NAME_LEN; ++k) {
            t.v[i].mfg[k] = mfg.v[k];
            t.v[i].mdl[k] = mdl.v[k];
            t.v[i].cls[k] = cls.v[k];
        }
    }
    return t;
}

constexpr NameTable<PS_MODEL_COUNT> kNicknames = makeNicknames();
constexpr NameTable<PS_ELM_COUNT> kElm = makeFragments<PS_ELM_COUNT>(PS_SERIES_ELM);
constexpr NameTable<PS_FENNEL_COUNT> kFennel = makeFragments<PS_FENNEL_COUNT>(PS_SERIES_FENNEL);
constexpr DeviceIds kDeviceIds = makeDeviceIds();

// The special series are empty in this product line.
const char* const kNoNames[] = {nullptr};

}  // namespace

const PS_MODEL (&ps_models)[PS_MODEL_COUNT] = kModels;

// Initialisers follow the member order of PS_MODEL_TABLES; swapping the Elm and Fennel rows would
// still compile. An empty series has an idCount of 0, so its null ids must not be read.
const PS_MODEL_TABLES ps_model_tables = {
    kNicknames.v,
    kElm.v,
    kFennel.v,
    kDeviceIds.v,
    {kNoNames, nullptr, 0},
    {kNoNames, nullptr, 0},
    {kNoNames, nullptr, 0},
    {kNoNames, nullptr, 0},
};

const char ps_birch_ep_text[29] = "TWFydmVrIEJpcmNoIEVQIDAwMDE=";
static_assert(sizeof(ps_birch_ep_text) == 28 + 1);

// Size alone does not identify a row: Younaga3 and Nagagata3 are both 120 x 235 mm, Yougata2 and
// EnvC6 both 114 x 162. B5 is the JIS size, ISOB5 the smaller ISO one.
const PS_PAPER ps_papers[] = {
    {"A4", "A4", 210, 297},
    {"Letter", "Letter", 215.9, 279.4},
    {"Legal", "Legal", 215.9, 355.6},
    {"Executive", "Executive", 184.2, 266.7},
    {"A5", "A5", 148, 210},
    {"A6", "A6", 105, 148},
    {"B5", "JIS B5", 182, 257},
    {"B4", "JIS B4", 257, 364},
    {"ISOB5", "ISO B5", 176, 250},
    {"ISOB6", "ISO B6", 125, 176},
    {"11*17", "11x17", 279.4, 431.8},
    {"Com10Envelope", "Envelope #10", 104.8, 241.3},
    {"EnvMonarch", "Envelope Monarch", 98.4, 190.5},
    {"EnvC6", "Envelope C6", 114, 162},
    {"EnvC5", "Envelope C5", 162, 229},
    {"EnvDL", "Envelope DL", 110, 220},
    {"Yougata2", "Envelope You 2", 114, 162},
    {"Younaga3", "Envelope Younaga 3", 120, 235},
    {"Yougata4", "Envelope You 4", 105, 235},
    {"Nagagata3", "Envelope Chou 3", 120, 235},
    {"8K", "8K", 270, 390},
    {"16K", "16K", 195, 270},
    {"Big16K", "Big 16K", 184, 260},
    {"32K", "32K", 135, 195},
    {"Big32K", "Big 32K", 130, 184},
    {"Postcard", "Postcard", 100, 148},
    {"DoublePostcardRotated", "Double Postcard (rotated)", 148, 200},
};
const std::size_t ps_paper_count = sizeof(ps_papers) / sizeof(ps_papers[0]);

const char* const ps_borderless_papers[] = {"A4", "Letter", "A5", "Postcard"};
const std::size_t ps_borderless_count = sizeof(ps_borderless_papers) / sizeof(ps_borderless_papers[0]);

// Widths run from 3 to 8.5 inches and heights from 5 to 14, at 72 points to the inch.
const PS_CUSTOM_LIMITS ps_custom_limits = {216, 612, 360, 1008};

// "Marvek Elm P4020" becomes "marvek-elm-p4020-ps.ppd".
std::string PsModelPpdFileName(const PS_MODEL& model)
{
    std::string name;
    // The cast matters because tolower is undefined for negative char values other than EOF.
    for (const char* p = model.model; *p; ++p)
        name += *p == ' ' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return name + "-ps.ppd";
}
