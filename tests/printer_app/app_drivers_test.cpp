// The app's drivers against the catalogue and the generated PPD files: the
// PPDs are what the filters read, so every IPP choice must name one of them.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app_drivers.h"

namespace {

// Holds a driver's PPD open for one scope. The destructor closes it even when a failed ASSERT
// returns early from the test. The pointer is null if the PPD cannot be opened, so each test
// asserts on it before reading. Do not copy one: both copies would close the same PPD.
struct Ppd {
    explicit Ppd(const AppDriver& d) : ppd(ppdOpenFile((std::string(MARVEK_PPD_OUTDIR) + "/" + d.ppdFile).c_str())) {}
    ~Ppd() { ppdClose(ppd); }
    ppd_file_t* ppd;
};

// Also pins object identity: both lookups must return the address of the element in the list that
// AppDrivers() gives, so a lookup that returned an equal copy would fail.
TEST(AppDrivers, OneDriverPerCatalogueModelWithThePpdsDeviceId)
{
    const auto& drivers = AppDrivers();
    // The catalogue is two tables, GDI and PostScript. A model added to either one without a
    // driver, or a driver without a model, breaks this sum.
    EXPECT_EQ(drivers.size(), gGdiModelCount + PS_MODEL_COUNT);
    std::set<std::string> names;
    for (const AppDriver& d : drivers) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(names.insert(d.name).second) << "driver name twice";
        EXPECT_EQ(FindAppDriver(d.name), &d);
        Ppd p(d);
        ASSERT_NE(p.ppd, nullptr) << d.ppdFile;
        ppd_attr_t* id = ppdFindAttr(p.ppd, "1284DeviceID", nullptr);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(d.deviceId, id->value);
        // A printer's own ID finds its driver.
        EXPECT_EQ(AutoAddDriver(d.deviceId), &d);
    }
}

// Both spellings of the keys count, MFG or MANUFACTURER and MDL or MODEL, and letter case does
// not. The maker has to be present and right, and the model has to match whole: "Rowan" alone does
// not select "Rowan Series".
TEST(AppDrivers, AutoAddReadsMakerAndModelWhateverTheirOrderAndCase)
{
    struct Case {
        const char* id;
        const char* driver;  // null: none
    } cases[] = {
        {"MFG:Marvek;CMD:GDI;MDL:Rowan Series;CLS:PRINTER;", "marvek_rowan"},
        {"MANUFACTURER:MARVEK;MODEL:rowan series;", "marvek_rowan"},
        {"MFG:Marvek;MDL:Tansy Series;CLS:PRINTER;DES:x;", "marvek_tansy"},
        {"MFG:Marvek;MDL:Marvek Elm P4020 series;CMD:PJL,POSTSCRIPT;", "marvek_elm_p4020_ps"},
        {" MFG:Marvek; MDL:Fennel MP5050;", nullptr},  // the PS models say "Marvek ... series"
        {"MFG:Other;MDL:Rowan Series;", nullptr},
        {"MFG:Marvek;MDL:Rowan;", nullptr},
        {"MDL:Rowan Series;", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const AppDriver* d = AutoAddDriver(c.id);
        if (c.driver) {
            ASSERT_NE(d, nullptr) << c.id;
            EXPECT_EQ(d->name, c.driver) << c.id;
        } else {
            EXPECT_EQ(d, nullptr) << c.id;
        }
    }
}

// Checks the media list in two directions: each entry must be a size that libcups knows by its PWG
// name, and each ordinary page size of the PPD must lead back to a paper of the driver.
TEST(AppDrivers, MediaAreValidPwgSizesCoveringEveryPpdPageSize)
{
    for (const AppDriver& d : AppDrivers()) {
        SCOPED_TRACE(d.name);
        const auto media = DriverMedia(d);
        EXPECT_LE(media.size(), 256u);  // PAPPL's limit
        std::set<std::string> names;
        for (const AppMedia& m : media) {
            EXPECT_TRUE(names.insert(m.pwg).second) << m.pwg;
            const pwg_media_t* pwg = pwgMediaForPWG(m.pwg.c_str());
            ASSERT_NE(pwg, nullptr) << m.pwg;
            // PWG dimensions are in hundredths of a millimetre, so the driver's own figure may be
            // off by at most 1 mm.
            EXPECT_NEAR(pwg->width, m.width, 100) << m.pwg;
            EXPECT_NEAR(pwg->length, m.length, 100) << m.pwg;
        }
        Ppd p(d);
        ASSERT_NE(p.ppd, nullptr);
        for (int i = 0; i < p.ppd->num_sizes; ++i) {
            const ppd_size_t& s = p.ppd->sizes[i];
            // A borderless twin has no size of its own; custom sizes are not listed.
            if (std::string(s.name).ends_with("_MAX") || std::string(s.name) == "Custom")
                continue;
            // PPD sizes are in points, 72 to the inch, and the lookup takes hundredths of a
            // millimetre, 2540 to the inch; adding 0.5 rounds to the nearest. A page of 595 by 842
            // points becomes 20990 by 29704, slightly off the nominal 21000 by 29700 of A4, so the
            // lookup has to tolerate such differences.
            const int w = static_cast<int>(s.width * 2540 / 72 + 0.5), l = static_cast<int>(s.length * 2540 / 72 + 0.5);
            EXPECT_EQ(DriverPaperForSize(d, w, l).empty(), false) << s.name;
        }
    }
}

// Names that the PPD lacks would reach the filters as options without meaning, so trays, vendor
// choices and the finished option strings are all looked up in the PPD itself.
TEST(AppDrivers, EveryTrayVendorChoiceAndQualityNamesAChoiceOfThePpd)
{
    for (const AppDriver& d : AppDrivers()) {
        SCOPED_TRACE(d.name);
        Ppd p(d);
        ASSERT_NE(p.ppd, nullptr);
        std::set<std::string> sources;
        for (const AppSource& s : DriverSources(d)) {
            EXPECT_TRUE(sources.insert(s.ipp).second) << "two trays called " << s.ipp;
            // A tray may have no PPD choice, shown by null; then only its IPP name is checked.
            if (s.ppd) {
                EXPECT_NE(ppdFindChoice(ppdFindOption(p.ppd, "InputSlot"), s.ppd), nullptr) << s.ppd;
            }
        }
        // The set drops repeats, so this asks for three distinct tray names. PostScript drivers
        // are not held to a number.
        if (d.gdi) {
            EXPECT_EQ(sources.size(), 3u);
        }
        for (const VendorOption& v : DriverVendorOptions(d)) {
            ppd_option_t* o = ppdFindOption(p.ppd, v.ppd);
            ASSERT_NE(o, nullptr) << v.ppd;
            bool defaultListed = false;
            for (const VendorChoice& c : v.choices) {
                EXPECT_NE(ppdFindChoice(o, c.ppd), nullptr) << v.ppd << "=" << c.ppd;
                // Compares the text, not the pointers. A default outside its own list of choices
                // would offer the user a preset value that cannot be selected.
                defaultListed |= std::string(c.ipp) == v.defaultIpp;
            }
            EXPECT_TRUE(defaultListed) << v.ipp;
        }
        // The option string of every quality and colour mode names real choices.
        for (AppQuality q : {AppQuality::Draft, AppQuality::Normal, AppQuality::High})
            for (bool mono : {false, true}) {
                AppJob job;
                job.quality = q;
                job.monochrome = mono;
                cups_option_t* opts = nullptr;
                // Splits the option string back into name and value pairs, so that each can be
                // looked up. Three qualities in two colour modes give six strings for each driver.
                const int n = cupsParseOptions(FilterOptions(d, job).c_str(), 0, &opts);
                for (int i = 0; i < n; ++i)
                    EXPECT_NE(ppdFindChoice(ppdFindOption(p.ppd, opts[i].name), opts[i].value), nullptr)
                        << opts[i].name << "=" << opts[i].value;
                cupsFreeOptions(n, opts);
            }
    }
}

// Whole strings are compared, so the order of the options is fixed too. An empty paper name gives
// no PageSize, and monochrome gives ColorModel=Gray on marvek_tansy but nothing on marvek_rowan.
// The contrast and black steps count from Level3: plus-1 is Level4 and minus-2 is Level1.
TEST(AppDrivers, JobSettingsBecomeTheFilterOptionsOfTheQueue)
{
    struct Case {
        const char* driver;
        AppJob job;
        const char* options;
    } cases[] = {
        {"marvek_rowan", {}, "Duplex=None InputSlot=Auto"},
        {"marvek_rowan",
         {2, "two-sided-long-edge", true, AppQuality::Draft, "A5", "tray-1", {}},
         "PageSize=A5 Duplex=DuplexNoTumble InputSlot=AutoFeed TonerMode=True"},
        {"marvek_rowan",
         {1, "two-sided-short-edge", false, AppQuality::High, "A4", "manual", {{"marvek-density", "dark"}}},
         "PageSize=A4 Duplex=DuplexTumble InputSlot=ManualFeed FineMode=True Density=4"},
        // A vendor choice at its default leaves the quality's setting alone;
        // another choice wins over it.
        {"marvek_rowan",
         {1, "one-sided", false, AppQuality::Draft, "", "auto", {{"marvek-toner-save", "off"}}},
         "Duplex=None InputSlot=Auto TonerMode=True"},
        {"marvek_aster",
         {1, "one-sided", false, AppQuality::High, "", "auto", {{"marvek-toner-save", "on"}}},
         "Duplex=None InputSlot=Auto DPI1200=True TonerMode=True"},
        {"marvek_tansy",
         {1,
          "one-sided",
          true,
          AppQuality::High,
          "Letter",
          "auto",
          {{"marvek-contrast", "plus-1"}, {"marvek-black", "minus-2"}}},
         "PageSize=Letter Duplex=None ColorModel=Gray InputSlot=Auto DPI1200=True FineMode=True Contrast=Level4 "
         "Black=Level1"},
        {"marvek_begonia", {}, "Duplex=None ColorModel=RGB InputSlot=Auto"},
        {"marvek_fennel_p5040_ps",
         {1, "one-sided", true, AppQuality::Normal, "A4", "auto", {}},
         "PageSize=A4 Duplex=None ColorModel=Gray"},
        {"marvek_elm_p4020_ps",
         {1, "two-sided-long-edge", true, AppQuality::High, "A4", "auto", {}},
         "PageSize=A4 Duplex=DuplexNoTumble"},
    };
    for (const Case& c : cases) {
        const AppDriver* d = FindAppDriver(c.driver);
        ASSERT_NE(d, nullptr) << c.driver;
        EXPECT_EQ(FilterOptions(*d, c.job), c.options) << c.driver;
    }
}

TEST(AppDrivers, PpdQualityPresetsSetTheAppsQualityChoices)
{
    // Phones printing through a CUPS queue get the same three qualities.
    for (const char* name : {"marvek_rowan", "marvek_tansy", "marvek_acacia"}) {
        const AppDriver* d = FindAppDriver(name);
        ASSERT_NE(d, nullptr);
        Ppd p(*d);
        ASSERT_NE(p.ppd, nullptr);
        struct Q {
            AppQuality q;
            const char* preset;
            const char* apple;
        };
        for (const Q& q : {Q{AppQuality::Draft, "Draft", "low"}, Q{AppQuality::Normal, "Normal", "mid"},
                           Q{AppQuality::High, "High", "high"}}) {
            // The PPD repeats this keyword once for each preset, so the spec, such as "Draft",
            // picks the right one.
            ppd_attr_t* a = ppdFindAttr(p.ppd, "APPrinterPreset", q.preset);
            ASSERT_NE(a, nullptr) << name << " " << q.preset;
            const std::string text = a->value;
            EXPECT_NE(text.find(std::string("com.apple.print.preset.quality ") + q.apple), std::string::npos);
            AppJob job;
            job.quality = q.q;
            cups_option_t* opts = nullptr;
            const int n = cupsParseOptions(FilterOptions(*d, job).c_str(), 0, &opts);
            for (int i = 0; i < n; ++i) {
                const std::string o = opts[i].name;
                // FilterOptions writes these two for a default job as well; they do not depend on
                // the quality, so the preset need not name them.
                if (o == "Duplex" || o == "InputSlot")
                    continue;
                // A preset spells its settings as "*Option Choice": TonerMode=True is searched for
                // as "*TonerMode True". The check runs one way only, so a preset may set more than
                // the app does.
                EXPECT_NE(text.find("*" + o + " " + opts[i].value), std::string::npos) << name << " " << o;
            }
            cupsFreeOptions(n, opts);
        }
    }
}

}  // namespace
