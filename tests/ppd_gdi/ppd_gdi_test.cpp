#include <gtest/gtest.h>

#include <cups/ppd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gdi_catalog.h"
#include "gdi_ppd.h"

namespace {

namespace fs = std::filesystem;

struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};
using Ppd = std::unique_ptr<ppd_file_t, PpdCloser>;

std::vector<const GDI_MODEL_INFO*> MonoModels()
{
    std::vector<const GDI_MODEL_INFO*> models;
    for (std::size_t i = 0; i < gGdiModelCount; ++i)
        if (!gGdiModels[i].color)
            models.push_back(&gGdiModels[i]);
    return models;
}

fs::path PpdPath(const GDI_MODEL_INFO& model)
{
    return fs::path(MARVEK_PPD_OUTDIR) / GdiMonoPpdFileName(model);
}

Ppd Open(const GDI_MODEL_INFO& model)
{
    Ppd ppd(ppdOpenFile(PpdPath(model).c_str()));
    EXPECT_TRUE(ppd) << PpdPath(model) << ": " << ppdErrorString(ppdLastError(nullptr));
    return ppd;
}

// The reason text as the filter reads it: no scheme, a 1024-byte buffer;
// null when the PPD has no such reason.
const char* Reason(ppd_file_t* ppd, const char* name, char (&buf)[1024])
{
    return ppdLocalizeIPPReason(ppd, name, nullptr, buf, sizeof buf);
}

TEST(MonoPpds, EveryMonoModelHasOneAndNoColourModelHas)
{
    const auto models = MonoModels();
    EXPECT_FALSE(models.empty());
    std::set<std::string> names;
    for (const auto* m : models) {
        EXPECT_TRUE(fs::exists(PpdPath(*m))) << PpdPath(*m);
        EXPECT_TRUE(names.insert(GdiMonoPpdFileName(*m)).second) << "shared file name " << GdiMonoPpdFileName(*m);
    }
    for (std::size_t i = 0; i < gGdiModelCount; ++i)
        if (gGdiModels[i].color) {
            EXPECT_FALSE(GdiModelHasMonoPpd(gGdiModels[i])) << gGdiModels[i].modelName;
            EXPECT_TRUE(GdiModelHasColorPpd(gGdiModels[i])) << gGdiModels[i].modelName;
        }
}

// What the filter looks at to know the printer: the model name picks the
// platform and paper table, the short nickname and the 1284 ID the device check.
TEST(MonoPpds, IdentifyTheModel)
{
    for (const auto* m : MonoModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = Open(*m);
        ASSERT_TRUE(ppd);
        EXPECT_STREQ(ppd->modelname, m->modelName);
        EXPECT_STREQ(ppd->manufacturer, "Marvek");
        EXPECT_EQ(FindGdiModel(ppd->modelname, false), m);

        const GDI_DEVICE_ID id = GdiModelDeviceId(*m);
        EXPECT_STREQ(ppd->shortnickname, id.shortNickName);
        ppd_attr_t* dev = ppdFindAttr(ppd.get(), "1284DeviceID", nullptr);
        ASSERT_TRUE(dev);
        for (const char* field : {id.mfg, id.mdl, id.cls, id.des})
            EXPECT_NE(std::strstr(dev->value, field), nullptr) << field;
        if (m->printerInfoRow >= 0) {
            EXPECT_STRCASEEQ(ppd->shortnickname, printerInfoList[m->printerInfoRow].shortNickName);
        }

        ppd_attr_t* filter = ppdFindAttr(ppd.get(), "cupsFilter2", nullptr);
        ASSERT_TRUE(filter);
        EXPECT_STREQ(filter->value, "application/vnd.cups-raster application/vnd.marvek-gdi 0 rastertoMarvek");
        ppd_attr_t* prefilter = ppdFindAttr(ppd.get(), "cupsPreFilter", nullptr);
        ASSERT_TRUE(prefilter);
        EXPECT_STREQ(prefilter->value, "application/pdf 0 marvek-pdftopdf");
    }
}

TEST(MonoPpds, DriverAttributesReadBackAsWritten)
{
    for (const auto* m : MonoModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = Open(*m);
        ASSERT_TRUE(ppd);
        char buf[1024];
        ASSERT_NE(Reason(ppd.get(), "PlatForm", buf), nullptr);
        EXPECT_STREQ(buf, GdiGroupPlatformName(m->group));
        ASSERT_NE(Reason(ppd.get(), "SupportManualDuplex", buf), nullptr);
        EXPECT_STREQ(buf, m->manualDuplex ? "TRUE" : "FALSE");
        if (m->manualDuplex) {
            ASSERT_NE(Reason(ppd.get(), "MDuplex", buf), nullptr);
            EXPECT_STREQ(buf, kManualDuplexPrompt);
        } else {
            EXPECT_EQ(Reason(ppd.get(), "MDuplex", buf), nullptr);
        }
    }
}

// Every size of the model's paper table under its table name, with the
// table's dimensions; the imageable area is the part of the sheet the filter
// sends: the table's image width centred across the sheet and its image
// height from the top edge down.
TEST(MonoPpds, PageSizesAreThoseOfThePaperTable)
{
    for (const auto* m : MonoModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = Open(*m);
        ASSERT_TRUE(ppd);
        std::set<std::string> names;
        for (const PAPER_SIZE_INFO* p = GdiModelPaperTable(*m, false); p->cupsPaperW != -1; ++p) {
            if (!names.insert(p->strPageSize).second)
                continue;  // a repeated name is never found by the filter
            SCOPED_TRACE(p->strPageSize);
            ppd_size_t* size = ppdPageSize(ppd.get(), p->strPageSize);
            ASSERT_NE(size, nullptr);
            EXPECT_STREQ(size->name, p->strPageSize);
            EXPECT_EQ(size->width, p->cupsPaperW);
            EXPECT_EQ(size->length, p->cupsPaperH);
            EXPECT_NEAR((size->right - size->left) * 600.0 / 72.0, p->fwPaperW, 0.01);
            EXPECT_NEAR((size->top - size->bottom) * 600.0 / 72.0, p->fwPaperH, 0.01);
            EXPECT_NEAR(size->left, size->width - size->right, 0.001);
            EXPECT_FLOAT_EQ(size->top, size->length);
        }
        int named = 0;
        for (int i = 0; i < ppd->num_sizes; ++i)
            named += std::strcmp(ppd->sizes[i].name, "Custom") != 0;
        EXPECT_EQ(named, static_cast<int>(names.size()));
        ppdMarkDefaults(ppd.get());
        ppd_size_t* def = ppdPageSize(ppd.get(), nullptr);
        ASSERT_NE(def, nullptr);
        EXPECT_STREQ(def->name, "A4");
    }
}

// A custom page goes through the filter's own sizing: the page less the PPD's
// custom margins, at 600 dpi, the width rounded up to 32 pixels and the height
// to 8 lines. A custom sheet of A4 size must come out as the A4 row's image.
TEST(MonoPpds, CustomSizesUseMarginsThatReproduceA4)
{
    for (const auto* m : MonoModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = Open(*m);
        ASSERT_TRUE(ppd);
        EXPECT_TRUE(ppd->variable_sizes);
        const float* cm = ppd->custom_margins;  // left, bottom, right, top
        const double w = (595 - cm[0] - cm[2]) / 72.0 * 600.0;
        const double h = (842 - cm[1] - cm[3]) / 72.0 * 600.0;
        const long fwW = (static_cast<long>(w) + 31) / 32 * 32;
        const long fwH = (static_cast<long>(h) + 7) / 8 * 8;
        const PAPER_SIZE_INFO* a4 = GdiModelPaperTable(*m, false);
        while (std::strcmp(a4->strPageSize, "A4") != 0)
            ++a4;
        EXPECT_GE(fwW, a4->fwPaperW);
        EXPECT_LT(fwW - a4->fwPaperW, 32);
        EXPECT_GE(fwH, a4->fwPaperH);
        EXPECT_LT(fwH - a4->fwPaperH, 8);

        // The custom range spans the table's sizes.
        ppd_size_t minimum, maximum;
        ASSERT_TRUE(ppdPageSizeLimits(ppd.get(), &minimum, &maximum));
        for (const PAPER_SIZE_INFO* p = GdiModelPaperTable(*m, false); p->cupsPaperW != -1; ++p) {
            EXPECT_LE(minimum.width, p->cupsPaperW);
            EXPECT_GE(maximum.width, p->cupsPaperW);
            EXPECT_LE(minimum.length, p->cupsPaperH);
            EXPECT_GE(maximum.length, p->cupsPaperH);
        }
        EXPECT_NE(ppdPageSize(ppd.get(), "Custom.300x400"), nullptr);
    }
}

// The options the filter reads, with the choice names it understands; job
// options marked through libcups land on those choices.
TEST(MonoPpds, OffersTheOptionsTheFilterReads)
{
    struct Expect {
        const char* keyword;
        std::vector<std::string> choices;
        const char* def;
    };
    const std::vector<std::string> boolean = {"True", "False"};
    const Expect expected[] = {
        {"Duplex", {"None", "DuplexNoTumble", "DuplexTumble"}, "None"},
        {"InputSlot", {"Auto", "ManualFeed", "AutoFeed"}, "Auto"},
        {"Density", {"0", "2", "4"}, "2"},
        {"TonerMode", boolean, "False"},
        {"FeedLongEdge", boolean, "False"},
        {"NegativePrint", boolean, "False"},
        {"ImageRotation", boolean, "False"},
        {"Collate", boolean, "False"},
        {"Resolution", {"600dpi"}, "600dpi"},
    };
    for (const auto* m : MonoModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = Open(*m);
        ASSERT_TRUE(ppd);
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.keyword);
            ppd_option_t* o = ppdFindOption(ppd.get(), e.keyword);
            ASSERT_NE(o, nullptr);
            EXPECT_STREQ(o->keyword, e.keyword);  // the filter looks the name up as written
            std::vector<std::string> got;
            for (int i = 0; i < o->num_choices; ++i)
                got.emplace_back(o->choices[i].choice);
            EXPECT_EQ(got, e.choices);
            EXPECT_STREQ(o->defchoice, e.def);
        }
        // Offered only where they change the output.
        ppd_option_t* manual = ppdFindOption(ppd.get(), "ManualDuplex");
        EXPECT_EQ(manual != nullptr, m->manualDuplex);
        ppd_option_t* reverse = ppdFindOption(ppd.get(), "outputorder");
        EXPECT_EQ(reverse != nullptr, m->manualDuplex);
        if (reverse) {
            EXPECT_STREQ(reverse->keyword, "outputorder");
            EXPECT_STREQ(reverse->defchoice, "Normal");
            EXPECT_NE(ppdFindChoice(reverse, "True"), nullptr);
        }
        ppd_option_t* fine = ppdFindOption(ppd.get(), "DPI1200");
        const bool laurel = std::strcmp(m->modelName, "Marvek Laurel Series") == 0;
        EXPECT_EQ(fine != nullptr, GdiGroupPlatform(m->group) != 2 || laurel);
        EXPECT_EQ(ppdFindOption(ppd.get(), "FineMode") != nullptr, GdiGroupPlatform(m->group) == 2);

        // A job asking for long-edge duplex and the manual feeder.
        ppdMarkDefaults(ppd.get());
        cups_option_t* options = nullptr;
        int n = cupsParseOptions("Duplex=DuplexNoTumble InputSlot=ManualFeed TonerMode=True", 0, &options);
        cupsMarkOptions(ppd.get(), n, options);
        cupsFreeOptions(n, options);
        EXPECT_TRUE(ppdIsMarked(ppd.get(), "Duplex", "DuplexNoTumble"));
        EXPECT_TRUE(ppdIsMarked(ppd.get(), "InputSlot", "ManualFeed"));
        EXPECT_TRUE(ppdIsMarked(ppd.get(), "TonerMode", "True"));
    }
}

// Runs cupstestppd on one file; returns its exit status and output.
int RunCupstestppd(const fs::path& ppd, bool ignoreFilters, const fs::path& serverbin, std::string* output)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        if (!serverbin.empty())
            setenv("CUPS_SERVERBIN", serverbin.c_str(), 1);
        if (ignoreFilters)
            execl(MARVEK_CUPSTESTPPD, "cupstestppd", "-I", "filters", ppd.c_str(), static_cast<char*>(nullptr));
        else
            execl(MARVEK_CUPSTESTPPD, "cupstestppd", ppd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        output->append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MonoPpds, PassCupstestppd)
{
    fs::path serverbin;
    bool ignoreFilters = true;
#ifdef MARVEK_RASTERTOMARVEK
    // CUPS's filter directory as cupstestppd sees it, holding the built filter.
    serverbin = MARVEK_TEST_SERVERBIN;
    fs::create_directories(serverbin / "filter");
    fs::remove(serverbin / "filter" / "rastertoMarvek");
    fs::create_symlink(MARVEK_RASTERTOMARVEK, serverbin / "filter" / "rastertoMarvek");
    fs::remove(serverbin / "filter" / "marvek-pdftopdf");
    fs::create_symlink(MARVEK_PDFTOPDF_FILTER, serverbin / "filter" / "marvek-pdftopdf");
    ignoreFilters = false;
#else
    std::printf("rastertoMarvek is not part of this build: cupstestppd runs with -I filters, "
                "so the check that the named filter exists is left out.\n");
#endif
    for (const auto* m : MonoModels()) {
        std::string out;
        const int rc = RunCupstestppd(PpdPath(*m), ignoreFilters, serverbin, &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find(": PASS"), std::string::npos) << out;
    }

    // The colour PPDs; their filter is checked for once this build makes it.
    bool ignoreColorFilter = true;
#ifdef MARVEK_RASTERTOMARVEKCOLOR
    fs::remove(serverbin / "filter" / "rastertoMarvekColor");
    fs::create_symlink(MARVEK_RASTERTOMARVEKCOLOR, serverbin / "filter" / "rastertoMarvekColor");
    ignoreColorFilter = ignoreFilters;
#endif
    int colour = 0;
    for (std::size_t i = 0; i < gGdiModelCount; ++i) {
        if (!GdiModelHasColorPpd(gGdiModels[i]))
            continue;
        ++colour;
        std::string out;
        const fs::path path = fs::path(MARVEK_PPD_OUTDIR) / GdiColorPpdFileName(gGdiModels[i]);
        EXPECT_EQ(RunCupstestppd(path, ignoreColorFilter, serverbin, &out), 0) << out;
        EXPECT_NE(out.find(": PASS"), std::string::npos) << out;
    }
    EXPECT_GT(colour, 0);
}

}  // namespace
