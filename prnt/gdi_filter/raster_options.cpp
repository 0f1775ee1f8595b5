// The option table of the raster filters: the one place where the colour and mono profiles differ.
#include "raster_options.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cups_binding.h"

#ifdef GDI_COLOR_FILTER
// Row order must follow FuncName, since GetFunctionValue looks up the row with index i and
// PrintPage reads rows by enumerator. The number beside each name is the value that stands when
// the job does not give the option, so Density is 2 until something sets it.
const PRINT_FUNC_INFO gPrintFuncTemplate[FUNC_NUM] = {
    {"Duplex", 0},        {"Sides", 0},       {"ManualDuplex", 0}, {"Density", 2},           {"TonerMode", 2},
    {"FeedLongEdge", 0},  {"outputorder", 0}, {"DPI1200", 0},      {"NegativePrint", 0},     {"InputSlot", 0},
    {"ImageRotation", 0}, {"Collate", 0},     {"FineMode", 0},     {"PrintMode", 0},         {"MediaType", 0},
    {"Contrast", 0},      {"Saturations", 0}, {"Lightness", 0},    {"ZeroMargin", 0},        {"Magenta", 0},
    {"Black", 0},         {"Yellow", 0},      {"Cyan", 0},         {"PrintBlackByKOnly", 0},
};
// An initialiser list that is too short would still compile and leave rows with a null name, which
// the option lookup would then be handed. Pinning the count makes a new enumerator fail the build
// until the table is looked at.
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
    {"Duplex", 0},        {"Sides", 0},       {"ManualDuplex", 0}, {"Density", 2},       {"TonerMode", 0},
    {"FeedLongEdge", 0},  {"outputorder", 0}, {"DPI1200", 0},      {"NegativePrint", 0}, {"InputSlot", 0},
    {"ImageRotation", 0}, {"Collate", 0},     {"FineMode", 0},
};
#endif

// Takes the PPD words and the IPP words for the same two bindings: long edge 1, short edge 2.
// Other text, "None" included, counts as one-sided.
static int DuplexValue(const char* v)
{
    if (!strcasecmp(v, "DuplexNoTumble") || !strcasecmp(v, "two-sided-long-edge"))
        return 1;
    if (!strcasecmp(v, "DuplexTumble") || !strcasecmp(v, "two-sided-short-edge"))
        return 2;
    return 0;
}

// The page header is read first and the job's options after it, so a Duplex option overrides the
// header. Rows without an option keep what the caller's table holds, which on later pages is the
// value left by the page before; AUTODUPLEX is the exception, rewritten from the header each time.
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
            // Text without a leading number becomes 0.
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
            // LevelValue gives -1 for unknown text, and the row then keeps its value.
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
            // "false" leaves the row as it was, which is 0 from the template.
            if (!strcasecmp(v, "true"))
                pPrntFuncInfo[i].value = 1;
            break;
        }
    }
}

static void AppendOption(char* parameters, const char* text)
{
    // At most kParametersSize - 1 counts as used, so snprintf has room for at least the
    // terminator; text that does not fit is cut.
    size_t used = strnlen(parameters, kParametersSize - 1);
    snprintf(parameters + used, kParametersSize - used, "%s", text);
}

static bool OptionNamed(const char* argv5, const char* name)
{
    char noName[64];
    snprintf(noName, sizeof noName, "no%s", name);
    return strstr(argv5, name) || strstr(argv5, noName);
}

// Searches argv5 but appends to `parameters`, which ParseJobOptions has filled with a copy of it.
// Each appended piece starts with a blank, so the later cupsParseOptions sees it as an option of
// its own.
void checkOptionKey(char* parameters, const char* argv5, ppd_file_t* ppd)
{
    if (!parameters || !argv5 || !ppd)
        return;

    if (!OptionNamed(argv5, "InputSlot")) {
        // ppdFindMarkedChoice finds marked choices only, so the defaults must be marked first.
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

    static const char* const kBoolOptions[] = {"FeedLongEdge", "TonerMode", "ImageRotation", "NegativePrint"};
    for (const char* name : kBoolOptions) {
        if (OptionNamed(argv5, name))
            continue;
        ppd_option_t* option = ppdFindOption(ppd, name);
        if (!option) {
            fprintf(stderr, "No find %s option\n", name);
            continue;
        }
        // A bare name is enough: cupsParseOptions reads it as "true", which GetFunctionValue turns
        // into 1. Other defaults add nothing, and the template value stands.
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
