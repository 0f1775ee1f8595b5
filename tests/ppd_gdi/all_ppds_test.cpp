// Every PPD file the package ships, whatever its family: the printer a PPD is
// for must pass the device check of the filter the PPD names; the colour PPDs
// give the colour filter the rasters and options it reads; the colour
// PostScript PPDs offer a grey mode.
#include <gtest/gtest.h>

#include <cups/ppd.h>
#include <cups/raster.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gdi_catalog.h"
#include "gdi_ppd.h"
#include "pstoMarvek.h"
#include "rastertoMarvek.h"

namespace {

namespace fs = std::filesystem;

struct PpdCloser {
    void operator()(ppd_file_t* p) const { ppdClose(p); }
};
using Ppd = std::unique_ptr<ppd_file_t, PpdCloser>;

std::vector<fs::path> ShippedPpds()
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(MARVEK_PPD_OUTDIR))
        if (e.path().extension() == ".ppd")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The filter program a PPD sends its jobs to.
std::string LastFilter(ppd_file_t* ppd)
{
    ppd_attr_t* a = ppdFindAttr(ppd, "cupsFilter2", nullptr);
    if (!a)
        a = ppdFindAttr(ppd, "cupsFilter", nullptr);
    if (!a || !a->value)
        return "";
    std::string v = a->value;
    return v.substr(v.find_last_of(' ') + 1);
}

std::string Attr(ppd_file_t* ppd, const char* name)
{
    ppd_attr_t* a = ppdFindAttr(ppd, name, nullptr);
    return a && a->value ? a->value : "";
}

TEST(ShippedPpds, ThePrinterOfEveryPpdPassesItsFiltersDeviceCheck)
{
    std::map<std::string, int> perFilter;
    for (const fs::path& path : ShippedPpds()) {
        SCOPED_TRACE(path.filename().string());
        Ppd ppd(ppdOpenFile(path.c_str()));
        ASSERT_TRUE(ppd);
        const std::string filter = LastFilter(ppd.get());
        const std::string id = Attr(ppd.get(), "1284DeviceID");
        ASSERT_FALSE(id.empty());
        ++perFilter[filter];
        if (filter == "rastertoMarvek") {
            // The ID as the printer reports it, and the nickname the filter
            // falls back on when the backend cannot ask.
            EXPECT_EQ(IsSupportedDeviceID(id.c_str()), 1) << id;
            EXPECT_EQ(IsSupportedShortNickName(ppd->shortnickname), 1) << ppd->shortnickname;
            EXPECT_NE(FindGdiModel(ppd->modelname, false), nullptr);
        } else if (filter == "rastertoMarvekColor") {
            // That filter checks no device; it must know the model's platform.
            const GDI_MODEL_INFO* m = FindGdiModel(ppd->modelname, true);
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(m->color);
        } else if (filter == "pstoMarvek") {
            setenv("PPD", path.c_str(), 1);
            bool elm = false, fennel = false;
            EXPECT_TRUE(isSupportPrinter(id.c_str(), true, &elm, &fennel)) << id;
            unsetenv("PPD");
        } else {
            ADD_FAILURE() << "unknown filter " << filter;
        }
    }
    // Every catalogue model is shipped, each under its own filter.
    std::size_t mono = 0, color = 0;
    for (std::size_t i = 0; i < gGdiModelCount; ++i)
        (gGdiModels[i].color ? color : mono) += 1;
    EXPECT_EQ(perFilter["rastertoMarvek"], static_cast<int>(mono));
    EXPECT_EQ(perFilter["rastertoMarvekColor"], static_cast<int>(color));
    EXPECT_EQ(perFilter["pstoMarvek"], 14);
    EXPECT_EQ(kPrinterInfoRows, mono);
}

// A device of another maker, or one of ours without a PPD, is still refused.
TEST(ShippedPpds, TheMonoDeviceCheckStillRefusesOtherPrinters)
{
    EXPECT_EQ(IsSupportedDeviceID("MFG:Other;MDL:Rowan Series;CLS:PRINTER;DES:Marvek Rowan Series;"), 0);
    EXPECT_EQ(IsSupportedDeviceID("MFG:Marvek;MDL:Tansy Series;CLS:PRINTER;DES:Marvek Tansy Series;"), 0);
    EXPECT_EQ(IsSupportedShortNickName("Marvek Tansy Series"), 0);
}

TEST(PaperLabels, SayTheSizeAndKeepTheKeyword)
{
    struct Case {
        const char* keyword;
        int w, h;
        const char* label;
    };
    const Case cases[] = {
        {"A4", 595, 842, "A4 (210 x 297 mm)"},
        {"Letter", 612, 792, "US Letter (8.5 x 11 in)"},
        {"Com10Envelope", 297, 684, "Envelope #10 (4.1 x 9.5 in)"},
        {"IOSB5", 499, 709, "B5 (ISO) (176 x 250 mm)"},
        {"Big16K", 553, 765, "Big 16K (195 x 270 mm)"},
        {"Unlisted", 340, 666, "Unlisted (120 x 235 mm)"},
    };
    for (const Case& c : cases) {
        PAPER_SIZE_INFO p{c.w, c.h, 0, 0, 0, 0, 0, ""};
        std::snprintf(p.strPageSize, sizeof p.strPageSize, "%s", c.keyword);
        EXPECT_EQ(GdiPaperLabel(p), c.label);
    }
    Ppd ppd(ppdOpenFile((fs::path(MARVEK_PPD_OUTDIR) / "Marvek-Rowan-Series.ppd").c_str()));
    ASSERT_TRUE(ppd);
    ppd_choice_t* a4 = ppdFindChoice(ppdFindOption(ppd.get(), "PageSize"), "A4");
    ASSERT_NE(a4, nullptr);
    EXPECT_STREQ(a4->text, "A4 (210 x 297 mm)");
}

std::vector<const GDI_MODEL_INFO*> ColorModels()
{
    std::vector<const GDI_MODEL_INFO*> models;
    for (std::size_t i = 0; i < gGdiModelCount; ++i)
        if (GdiModelHasColorPpd(gGdiModels[i]))
            models.push_back(&gGdiModels[i]);
    return models;
}

Ppd OpenColor(const GDI_MODEL_INFO& m)
{
    const fs::path path = fs::path(MARVEK_PPD_OUTDIR) / GdiColorPpdFileName(m);
    Ppd ppd(ppdOpenFile(path.c_str()));
    EXPECT_TRUE(ppd) << path;
    return ppd;
}

// The raster header CUPS would give the filter for these job options.
cups_page_header2_t HeaderFor(ppd_file_t* ppd, const char* options)
{
    ppdMarkDefaults(ppd);
    cups_option_t* opts = nullptr;
    int n = cupsParseOptions(options, 0, &opts);
    cupsMarkOptions(ppd, n, opts);
    cups_page_header2_t h;
    std::memset(&h, 0, sizeof h);
    EXPECT_EQ(cupsRasterInterpretPPD(&h, ppd, n, opts, nullptr), 0) << cupsRasterErrorString();
    cupsFreeOptions(n, opts);
    return h;
}

TEST(ColorPpds, RgbOrGreyRastersAt600Dpi)
{
    ASSERT_EQ(ColorModels().size(), 5u);
    for (const auto* m : ColorModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = OpenColor(*m);
        ASSERT_TRUE(ppd);
        EXPECT_STREQ(ppd->modelname, m->modelName);
        EXPECT_TRUE(ppd->color_device);
        EXPECT_EQ(LastFilter(ppd.get()), "rastertoMarvekColor");
        EXPECT_EQ(Attr(ppd.get(), "cupsFilter2"),
                  "application/vnd.cups-raster application/vnd.marvek-gdi 0 rastertoMarvekColor");
        EXPECT_EQ(Attr(ppd.get(), "cupsPreFilter"), "application/pdf 0 marvek-pdftopdf");

        cups_page_header2_t rgb = HeaderFor(ppd.get(), "");
        EXPECT_EQ(rgb.cupsColorSpace, CUPS_CSPACE_RGB);
        EXPECT_EQ(rgb.cupsBitsPerColor, 8u);
        EXPECT_EQ(rgb.cupsColorOrder, CUPS_ORDER_CHUNKED);
        EXPECT_EQ(rgb.HWResolution[0], 600u);
        EXPECT_EQ(rgb.HWResolution[1], 600u);
        cups_page_header2_t grey = HeaderFor(ppd.get(), "ColorModel=Gray");
        EXPECT_EQ(grey.cupsColorSpace, CUPS_CSPACE_SW);  // 0 is black, as the filter's white fill assumes
        EXPECT_EQ(grey.cupsBitsPerColor, 8u);
        EXPECT_EQ(grey.HWResolution[0], 600u);
    }
}

TEST(ColorPpds, DriverAttributesAndPaperOfTheColourFilter)
{
    for (const auto* m : ColorModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = OpenColor(*m);
        ASSERT_TRUE(ppd);
        char buf[1024];
        ASSERT_NE(ppdLocalizeIPPReason(ppd.get(), "PlatForm", nullptr, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, GdiGroupPlatformName(m->group));
        ASSERT_NE(ppdLocalizeIPPReason(ppd.get(), "SupportManualDuplex", nullptr, buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, m->manualDuplex ? "TRUE" : "FALSE");

        // The colour filter's table; it keeps the left fwPaperW pixels of a
        // line and the first fwPaperH lines.
        for (const PAPER_SIZE_INFO* p = GdiModelPaperTable(*m, true); p->cupsPaperW != -1; ++p) {
            SCOPED_TRACE(p->strPageSize);
            ppd_size_t* size = ppdPageSize(ppd.get(), p->strPageSize);
            ASSERT_NE(size, nullptr);
            if (size->width != p->cupsPaperW || size->length != p->cupsPaperH)
                continue;  // a repeated name: the filter finds the first row
            EXPECT_FLOAT_EQ(size->left, 0);
            EXPECT_NEAR(size->right, std::min(p->fwPaperW * 72.0 / 600.0, double(p->cupsPaperW)), 0.001);
            EXPECT_FLOAT_EQ(size->top, size->length);
        }
    }
}

TEST(ColorPpds, OfferTheOptionsTheColourFilterReads)
{
    struct Expect {
        const char* keyword;
        std::vector<std::string> choices;
        const char* def;
    };
    const std::vector<std::string> boolean = {"True", "False"};
    const std::vector<std::string> levels = {"Default", "Level1", "Level2", "Level3", "Level4", "Level5"};
    const Expect expected[] = {
        {"ColorModel", {"RGB", "Gray"}, "RGB"},
        {"Duplex", {"None", "DuplexNoTumble", "DuplexTumble"}, "None"},
        {"InputSlot", {"Auto", "ManualFeed", "AutoFeed"}, "Auto"},
        {"Density", {"0", "1", "2", "3", "4"}, "2"},
        {"TonerMode", boolean, "False"},
        {"PrintBlackByKOnly", boolean, "False"},
        {"Contrast", levels, "Default"},
        {"Saturations", levels, "Default"},
        {"Lightness", levels, "Default"},
        {"Cyan", levels, "Default"},
        {"Magenta", levels, "Default"},
        {"Yellow", levels, "Default"},
        {"Black", levels, "Default"},
        {"ImageRotation", boolean, "False"},
        {"FeedLongEdge", boolean, "False"},
        {"Collate", boolean, "False"},
    };
    for (const auto* m : ColorModels()) {
        SCOPED_TRACE(m->modelName);
        Ppd ppd = OpenColor(*m);
        ASSERT_TRUE(ppd);
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.keyword);
            ppd_option_t* o = ppdFindOption(ppd.get(), e.keyword);
            ASSERT_NE(o, nullptr);
            EXPECT_STREQ(o->keyword, e.keyword);
            std::vector<std::string> got;
            for (int i = 0; i < o->num_choices; ++i)
                got.emplace_back(o->choices[i].choice);
            EXPECT_EQ(got, e.choices);
            EXPECT_STREQ(o->defchoice, e.def);
        }
        EXPECT_EQ(ppdFindOption(ppd.get(), "ManualDuplex") != nullptr, m->manualDuplex);
        EXPECT_EQ(ppdFindOption(ppd.get(), "outputorder") != nullptr, m->manualDuplex);
        EXPECT_EQ(ppdFindOption(ppd.get(), "FineMode") != nullptr, GdiGroupPlatform(m->group) == 2);
        // On platform M it would also switch on 2-bit mode, not yet known to
        // print right on the colour models.
        ppd_option_t* fine = ppdFindOption(ppd.get(), "DPI1200");
        EXPECT_EQ(fine != nullptr, GdiGroupPlatform(m->group) != 3);
        if (fine) {
            EXPECT_STREQ(fine->defchoice, "False");
        }
        // The levels' default is named for what it does; Level3 is an
        // adjustment of its own.
        ppd_option_t* contrast = ppdFindOption(ppd.get(), "Contrast");
        ASSERT_NE(contrast, nullptr);
        EXPECT_STREQ(ppdFindChoice(contrast, "Default")->text, "Printer default");
        EXPECT_STREQ(ppdFindChoice(contrast, "Level3")->text, "No adjustment");
        // Read by no step of the colour filter's output.
        for (const char* idle : {"NegativePrint", "PrintMode", "ZeroMargin", "MediaType"})
            EXPECT_EQ(ppdFindOption(ppd.get(), idle), nullptr) << idle;
    }
}

// The JCL a PostScript job starts with, for the given options.
std::string JclFor(ppd_file_t* ppd, const char* options)
{
    ppdMarkDefaults(ppd);
    cups_option_t* opts = nullptr;
    int n = cupsParseOptions(options, 0, &opts);
    cupsMarkOptions(ppd, n, opts);
    cupsFreeOptions(n, opts);
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    ppdEmitJCL(ppd, f, 7, "alice", "title");
    std::fclose(f);
    std::string s(buf, size);
    std::free(buf);
    return s;
}

TEST(PostScriptPpds, ColourModelsPrintGreyWhenAsked)
{
    int colourModels = 0;
    for (const fs::path& path : ShippedPpds()) {
        Ppd ppd(ppdOpenFile(path.c_str()));
        ASSERT_TRUE(ppd);
        if (LastFilter(ppd.get()) != "pstoMarvek")
            continue;
        SCOPED_TRACE(path.filename().string());
        ppd_option_t* o = ppdFindOption(ppd.get(), "ColorModel");
        EXPECT_EQ(o != nullptr, static_cast<bool>(ppd->color_device));
        const std::string plain = JclFor(ppd.get(), "");
        if (!o) {
            EXPECT_NE(plain.find("@PJL SET RENDERMODE=GRAYSCALE\n"), std::string::npos);
            continue;
        }
        ++colourModels;
        // The last RENDERMODE line is the one the printer keeps; it must come
        // before the switch to PostScript.
        auto last = [](const std::string& jcl) {
            const size_t at = jcl.rfind("@PJL SET RENDERMODE=");
            const size_t ps = jcl.find("@PJL ENTER LANGUAGE");
            EXPECT_LT(at, ps);
            return jcl.substr(at, jcl.find('\n', at) - at);
        };
        EXPECT_EQ(last(plain), "@PJL SET RENDERMODE=COLOR");
        EXPECT_EQ(last(JclFor(ppd.get(), "ColorModel=CMYK")), "@PJL SET RENDERMODE=COLOR");
        EXPECT_EQ(last(JclFor(ppd.get(), "ColorModel=Gray")), "@PJL SET RENDERMODE=GRAYSCALE");
    }
    EXPECT_GT(colourModels, 0);
}

}  // namespace
