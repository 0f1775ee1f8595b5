// The generated PPD files: one per catalogue model, accepted by cupstestppd,
// offering what the filter reads.
#include <gtest/gtest.h>

#include <cups/ppd.h>
#include <filesystem>

#include "common.h"
#include "ps_models.h"
#include "ps_test_support.h"

namespace {

using namespace pstest;

// Runs cupstestppd with `root` as the root of the filter lookup.
std::pair<int, std::string> Cupstestppd(const std::string& root, const std::string& ppd)
{
    Captured r = RunCaptured({"cupstestppd", "-R", root, ppd}, {}, true);
    return {r.status, r.out};
}

// cupstestppd also checks that the programs named by cupsFilter and cupsPreFilter exist, so both
// are staged under a temporary root and neither has to be installed on the machine.
TEST(PostScriptPpd, EveryModelPassesCupstestppd)
{
    // A root holding the built filter where CUPS looks for it.
    TempDir root;
    // The right-hand side must stay relative: joining with a path that starts with a slash would
    // drop root.path and point at the real system directory.
    std::filesystem::path filterDir = std::filesystem::path(root.path) / "usr/lib/cups/filter";
    std::filesystem::create_directories(filterDir);
    std::filesystem::copy_file(FilterPath(), filterDir / "pstoMarvek");
    std::filesystem::copy_file(MARVEK_PDFTOPDF_PATH, filterDir / "marvek-pdftopdf");
    for (const PS_MODEL& m : ps_models) {
        auto [status, text] = Cupstestppd(root.path, PpdPath(m.model));
        EXPECT_EQ(status, 0) << m.model << "\n" << text;
        EXPECT_NE(text.find(": PASS"), std::string::npos) << text;
    }
}

TEST(PostScriptPpd, OffersWhatTheFilterReads)
{
    // The index is needed beside the model because support_printerinfo is a parallel table: entry
    // i belongs to ps_models[i].
    for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i) {
        const PS_MODEL& m = ps_models[i];
        ppd_file_t* ppd = ppdOpenFile(PpdPath(m.model).c_str());
        ASSERT_NE(ppd, nullptr) << m.model;
        ppd_attr_t* nick = ppdFindAttr(ppd, "ShortNickName", nullptr);
        ASSERT_NE(nick, nullptr);
        EXPECT_STREQ(nick->value, ps_model_tables.support_printerinfo[i]);

        ppd_attr_t* filter = ppdFindAttr(ppd, "cupsFilter", nullptr);
        ASSERT_NE(filter, nullptr);
        EXPECT_STREQ(filter->value, "application/vnd.cups-postscript 0 pstoMarvek");
        ppd_attr_t* prefilter = ppdFindAttr(ppd, "cupsPreFilter", nullptr);
        ASSERT_NE(prefilter, nullptr);
        EXPECT_STREQ(prefilter->value, "application/pdf 0 marvek-pdftopdf");

        // The header keys, in the order block mode edits them.
        std::string jcl = ppd->jcl_begin ? ppd->jcl_begin : "";
        // Each search starts where the previous key was found, so a key that stands too early is
        // missed. After a miss, at is npos and the remaining keys of this model fail too; the
        // first failure is the one to look at.
        std::size_t at = 0;
        for (const char* key : {"@PJL SET USERNAME", "@PJL SET TIMEPRINT", "@PJL SET QTY=\n", "@PJL SET BITSPERPIXEL",
                                "@PJL SET RENDERMODE"}) {
            std::size_t found = jcl.find(key, at);
            EXPECT_NE(found, std::string::npos) << m.model << " " << key;
            at = found;
        }
        // rfind limited to position 0 can match only at the start, which makes this a prefix test:
        // nothing may come before the escape sequence.
        EXPECT_EQ(jcl.rfind("\x1b%-12345X@", 0), 0u) << "CUPS adds the job name line behind these";
        EXPECT_STREQ(ppd->jcl_ps, "@PJL ENTER LANGUAGE = POSTSCRIPT \n");
        EXPECT_NE(ppd->jcl_end, nullptr);

        for (const char* option : {"PageSize", "Duplex", "Collate", "FeedEdge", "LockedPinPrint", "PinNum1", "PinNum2",
                                   "PinNum3", "PinNum4", "TimePrint", "PrintTimeH", "PrintTimeM", "BorderlessPrint"})
            EXPECT_NE(ppdFindOption(ppd, option), nullptr) << m.model << " " << option;
        for (const char* size : {"A4", "B4", "ISOB5", "11*17", "Com10Envelope", "EnvDL", "Yougata2", "Nagagata3", "8K",
                                 "Big32K", "16K", "Postcard", "DoublePostcardRotated", "A4_MAX", "Letter_MAX"})
            EXPECT_NE(ppdPageSize(ppd, size), nullptr) << m.model << " " << size;
        ppd_size_t lo, hi;
        // The result is 1 only if the PPD allows custom sizes; without that the limits compared
        // below would mean nothing, hence the ASSERT.
        ASSERT_EQ(ppdPageSizeLimits(ppd, &lo, &hi), 1);
        EXPECT_EQ(lo.width, ps_custom_limits.minWidth);
        EXPECT_EQ(hi.width, ps_custom_limits.maxWidth);
        EXPECT_EQ(lo.length, ps_custom_limits.minHeight);
        EXPECT_EQ(hi.length, ps_custom_limits.maxHeight);
        ppdClose(ppd);
    }
}

TEST(PostScriptCatalogue, TablesFollowTheModelList)
{
    const PS_MODEL_TABLES& t = ps_model_tables;
    for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i) {
        EXPECT_EQ(std::string(t.support_printerinfo[i]), std::string(ps_models[i].model) + " Series PS");
        EXPECT_EQ(std::string(t.SupportDeviceID[i].mdl), "MDL:" + std::string(ps_models[i].model) + " series;");
        EXPECT_STREQ(t.SupportDeviceID[i].mfg, "MFG:Marvek;");
        EXPECT_STREQ(t.SupportDeviceID[i].cls, "CLS:PRINTER;");
    }
    // A fragment marks only its own model.
    for (std::size_t f = 0; f < PS_ELM_COUNT + PS_FENNEL_COUNT; ++f) {
        // f runs through the Elm fragments first and then the Fennel ones, so f equal to
        // PS_ELM_COUNT reads fennel_printerinfo[0].
        const char* fragment = f < PS_ELM_COUNT ? t.elm_printerinfo[f] : t.fennel_printerinfo[f - PS_ELM_COUNT];
        // No hit would mean a fragment that fits no model, two or more that it marks other models
        // as well. The comparison ignores case.
        int hits = 0;
        for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i)
            hits += strcasestr(t.support_printerinfo[i], fragment) != nullptr;
        EXPECT_EQ(hits, 1) << fragment;
    }
    for (const PS_SERIES_LIST* s : {&t.alder, &t.birch, &t.cedar, &t.damson}) {
        EXPECT_EQ(s->names[0], nullptr);
        EXPECT_EQ(s->idCount, 0u);
    }
}

}  // namespace

namespace {

// A collated job's copies are made by the filter: never more than the
// printer's limit, however large the argument.
TEST(PostScriptCopies, CollatedCopiesAreCappedAtThePrintersLimit)
{
    // The limit is cupsMaxCopies, or 999 when the PPD does not give it. A request equal to the
    // limit (20 of 20) passes silently, 50 becomes 20 with a message, and zero or a negative
    // number becomes 1 without one. The 20-digit argument fits no 64-bit integer and must still
    // end at the limit.
    struct Case {
        const char* ppdExtra;
        const char* arg;
        int copies;
        bool said;
    } cases[] = {
        {"", "12", 12, false},
        {"", "2147483647", 999, true},
        {"", "99999999999999999999", 999, true},
        {"", "0", 1, false},
        {"", "-5", 1, false},
        {"*cupsMaxCopies: 20\n", "50", 20, true},
        {"*cupsMaxCopies: 20\n", "20", 20, false},
    };
    TempDir dir;
    // The value is copied at once because the setenv calls below may invalidate the pointer getenv
    // returned.
    const char* saved = getenv("PPD");
    std::string savedPpd = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ppdExtra) + c.arg);
        std::string ppd = dir.path + "/copies.ppd";
        FILE* f = fopen(ppd.c_str(), "w");
        fprintf(f, "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*ModelName: \"Copies\"\n%s", c.ppdExtra);
        // Closing flushes the text to the file, which has to be complete before CappedCopies runs.
        fclose(f);
        setenv("PPD", ppd.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CappedCopies(c.arg), c.copies);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("INFO: ") != std::string::npos, c.said) << err;
    }
    // A variable that was unset is removed again, not left empty, so later tests see the
    // environment they started with.
    if (saved)
        setenv("PPD", savedPpd.c_str(), 1);
    else
        unsetenv("PPD");
}

}  // namespace
