// Job options against the queue's PPD: where each lookup mode looks, and what
// counts as collated and as duplex.
#include "helpers.h"
#include "marvek_option.h"

#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// Gives each test its own directory with two PPDs that differ only in the Collate option. dir must
// stay the first member, because the two paths are initialised from it.
struct OptionTest : ::testing::Test {
    temp_dir dir;
    std::string ppd_with_both = dir / "both.ppd";
    std::string ppd_no_collate = dir / "nocollate.ppd";
    void SetUp() override
    {
        // One operand has to be a std::string, as two character pointers cannot be added.
        write_file(ppd_with_both, ppd_text(std::string(kDuplexOption) + kCollateOption));
        write_file(ppd_no_collate, ppd_text(kDuplexOption));
    }
};

// Releases the context at the end of the scope, also when a failed ASSERT leaves the test early.
// It owns the pointer, so a copy of a holder would release it twice.
struct ctx_holder {
    marvek_option_t* ctx;
    ~ctx_holder() { release_marvek_option(ctx); }
};

}  // namespace

TEST_F(OptionTest, LookupModes)
{
    // PageSize is in the PPD (marked A4, then the job's Letter); MediaType is
    // not, so only the job option can give it.
    ctx_holder h{init_marvek_option(ppd_with_both.c_str(), "PageSize=Letter MediaType=Thick")};
    ASSERT_NE(h.ctx, nullptr);
    char v[64];
    // Table index 0 is PageSize and 1 is MediaType. The job's Letter replaces the PPD's default A4
    // even when only the PPD is consulted.
    ASSERT_EQ(get_marvek_option_value(h.ctx, 0, v, 63, MARVEK_LOOKUP_PPD), 0);
    EXPECT_STREQ(v, "Letter");
    EXPECT_EQ(get_marvek_option_value(h.ctx, 1, v, 63, MARVEK_LOOKUP_PPD), -1);
    ASSERT_EQ(get_marvek_option_value(h.ctx, 1, v, 63, MARVEK_LOOKUP_BOTH), 0);
    EXPECT_STREQ(v, "Thick");
    ASSERT_EQ(get_marvek_option_value(h.ctx, 1, v, 63, MARVEK_LOOKUP_JOB), 0);
    EXPECT_STREQ(v, "Thick");
    // Mode 2 ignores the PPD's marked default.
    ctx_holder d{init_marvek_option(ppd_with_both.c_str(), "")};
    ASSERT_EQ(get_marvek_option_value(d.ctx, 0, v, 63, MARVEK_LOOKUP_BOTH), 0);
    EXPECT_STREQ(v, "A4");
    EXPECT_EQ(get_marvek_option_value(d.ctx, 0, v, 63, MARVEK_LOOKUP_JOB), -1);
    // Out of the table, or too long for the buffer: absent.
    EXPECT_EQ(get_marvek_option_value(h.ctx, 44, v, 63, MARVEK_LOOKUP_BOTH), -1);
    EXPECT_EQ(get_marvek_option_value(h.ctx, -1, v, 63, MARVEK_LOOKUP_BOTH), -1);
    // The size argument counts characters without the terminator: "Thick" has five, so 4 is
    // refused and 5 is enough. That is why the 64-byte buffer is passed as 63.
    EXPECT_EQ(get_marvek_option_value(h.ctx, 1, v, 4, MARVEK_LOOKUP_BOTH), -1);
    ASSERT_EQ(get_marvek_option_value(h.ctx, 1, v, 5, MARVEK_LOOKUP_BOTH), 0);
    EXPECT_STREQ(v, "Thick");
}

TEST_F(OptionTest, CollateAndDuplexDecisions)
{
    // The rows also fix that case is ignored in "collate=true" and that the sides attribute counts
    // as duplex without a Duplex option. With no options at all, the PPD defaults None and False
    // decide.
    struct {
        bool ppd_has_collate;
        const char* options;
        bool collate, duplex;
    } cases[] = {
        {true, "Collate=True Duplex=DuplexNoTumble", true, true},
        {true, "collate=true Duplex=DuplexTumble", true, true},
        {true, "Collate=False Duplex=DuplexNoTumble", false, true},
        {true, "Duplex=None", false, false},
        {true, "", false, false},
        {true, "sides=two-sided-long-edge Collate=True", true, true},
        // Without a Collate option in the PPD the job option alone does not count.
        {false, "Collate=True Duplex=DuplexNoTumble", false, true},
        {false, "collate=true", false, false},
    };
    for (const auto& c : cases) {
        const std::string& ppd = c.ppd_has_collate ? ppd_with_both : ppd_no_collate;
        ctx_holder h{init_marvek_option(ppd.c_str(), c.options)};
        // A failed ASSERT ends the whole test, while the EXPECTs below let the other rows run and
        // name the failing one by its options.
        ASSERT_NE(h.ctx, nullptr);
        EXPECT_EQ(is_collate(h.ctx), c.collate) << c.options;
        EXPECT_EQ(is_duplex(h.ctx), c.duplex) << c.options;
    }
}

TEST_F(OptionTest, DuplexFromJobOptionWhenThePpdHasNone)
{
    std::string plain = dir / "plain.ppd";
    // An empty options block leaves out Duplex, so the job option alone decides.
    write_file(plain, ppd_text(""));
    // Case does not matter, and a value that merely begins with a duplex name counts too.
    for (const char* value : {"true", "ON", "DuplexTumble", "duplexnotumble-extra"}) {
        // The joined string lives only until the end of this statement, so is_duplex has to work
        // without it.
        ctx_holder h{init_marvek_option(plain.c_str(), (std::string("Duplex=") + value).c_str())};
        EXPECT_TRUE(is_duplex(h.ctx)) << value;
    }
    for (const char* value : {"None", "false", "Simplex"}) {
        ctx_holder h{init_marvek_option(plain.c_str(), (std::string("Duplex=") + value).c_str())};
        EXPECT_FALSE(is_duplex(h.ctx)) << value;
    }
}

TEST_F(OptionTest, SettingsRecord)
{
    // One record is reused for all three contexts; each call must return 0 before its fields are
    // read.
    marvek_option_setting_t s;
    ctx_holder a{init_marvek_option(ppd_with_both.c_str(), "Duplex=DuplexTumble Collate=True")};
    ASSERT_EQ(get_marvek_option_setting(a.ctx, &s), 0);
    // The job names no page size, so this is the PPD's default.
    EXPECT_STREQ(s.pagesize, "A4");
    EXPECT_EQ(s.duplex, MARVEK_DUPLEX_SHORT_EDGE);
    EXPECT_EQ(s.collate, MARVEK_COLLATED);
    ctx_holder b{init_marvek_option(ppd_no_collate.c_str(), "Duplex=DuplexNoTumble Collate=True")};
    ASSERT_EQ(get_marvek_option_setting(b.ctx, &s), 0);
    EXPECT_EQ(s.duplex, MARVEK_DUPLEX_LONG_EDGE);
    // A PPD without the option has a value of its own, distinct from "not collated", even though
    // the job asks for Collate=True.
    EXPECT_EQ(s.collate, MARVEK_NO_COLLATE_OPTION);
    ctx_holder c{init_marvek_option(ppd_with_both.c_str(), "")};
    ASSERT_EQ(get_marvek_option_setting(c.ctx, &s), 0);
    EXPECT_EQ(s.duplex, MARVEK_DUPLEX_NONE);
    EXPECT_EQ(s.collate, MARVEK_NOT_COLLATED);
    // A null context is reported as 1, not as the -1 of the value lookup.
    EXPECT_EQ(get_marvek_option_setting(nullptr, &s), 1);
}

TEST_F(OptionTest, PpdFromTheJobOptionsWhenTheEnvironmentHasNone)
{
    ctx_holder a{init_marvek_option(nullptr, ("ppd-file-path=" + ppd_with_both).c_str())};
    ASSERT_NE(a.ctx, nullptr);
    // The path given first does not exist, so the one in the job options is used.
    ctx_holder b{init_marvek_option((dir / "missing.ppd").c_str(), ("ppd-file-path=" + ppd_no_collate).c_str())};
    ASSERT_NE(b.ctx, nullptr);
    // Only ppd_no_collate lacks this option, which shows which file was loaded.
    EXPECT_EQ(ppdFindOption(b.ctx->ppd, "Collate"), nullptr);
    // With no usable PPD from either source there is no context, hence nothing to hold or release.
    EXPECT_EQ(init_marvek_option(nullptr, "Duplex=DuplexTumble"), nullptr);
    EXPECT_EQ(init_marvek_option((dir / "missing.ppd").c_str(), "ppd-file-path=/nonexistent.ppd"), nullptr);
}
