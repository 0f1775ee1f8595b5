// A test build of pstoMarvek whose series lists name one printer, the
// "Marvek Hazel P3010": MARVEK_TEST_SERIES (alder, birch, cedar or damson)
// says which list.  The delivered filter keeps those lists empty.
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "pstoMarvek.h"

namespace {

const char* const kNames[] = {"Marvek Hazel P3010 Series PS", nullptr};
const PS_DEVICE_ID kIds[] = {{"MFG:Marvek;", "MDL:Marvek Hazel P3010 series;", "CLS:PRINTER;"}};

PS_MODEL_TABLES tables = ps_model_tables;

}  // namespace

int main(int argc, char* argv[])
{
    const char* series = getenv("MARVEK_TEST_SERIES");
    PS_SERIES_LIST listed = {kNames, kIds, 1};
    if (series && !strcmp(series, "alder"))
        tables.alder = listed;
    else if (series && !strcmp(series, "birch"))
        tables.birch = listed;
    else if (series && !strcmp(series, "cedar"))
        tables.cedar = listed;
    else if (series && !strcmp(series, "damson"))
        tables.damson = listed;
    g_psTables = &tables;
    return pstoMarvek_main(argc, argv);
}
