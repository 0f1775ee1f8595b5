// PIN-locked, delayed and borderless jobs: options, PPD defaults and lines.
#include <unistd.h>

#include "pin_print.h"
#include "ps_state_fixture.h"

namespace {

using pstest::PpdVariant;

// The expected JOBOWNER lines contain the name of the machine that runs the test, so it is looked
// up here and not written into the test. If the lookup writes nothing, the zeroed buffer gives an
// empty string.
std::string Host()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    return host;
}

// Adds a helper that builds PPD variants from keyword and value pairs, so that a test can name a
// default without knowing its current value.
class PinPrint : public FilterState {
protected:
    // The Hazel PPD with some default choices changed.
    std::string Defaults(const std::vector<std::pair<std::string, std::string>>& choices)
    {
        std::vector<std::pair<std::string, std::string>> edits;
        for (const auto& [keyword, value] : choices) {
            // The colon and space end the keyword, so a longer keyword that starts the same way
            // does not match.
            std::string from = "*Default" + keyword + ": ";
            std::string text = pstest::ReadFile(pstest::PpdPath("Marvek Hazel P3010"));
            std::size_t at = text.find(from);
            // Takes the line up to its end, so the old default is replaced whatever it is. The
            // keyword must exist in the PPD: if it is not found, substr throws std::out_of_range
            // and the test fails.
            std::string old = text.substr(at, text.find('\n', at) - at);
            edits.emplace_back(old, from + value);
        }
        return PpdVariant(dir, "Marvek Hazel P3010", edits);
    }
};

// Digits are ordered by their number, not by their place in the options, and each missing one
// comes from the PPD: PinNum1=9 with defaults 5 8 6 2 gives 9862. Turning the lock off in the
// options wins over the PPD default.
TEST_F(PinPrint, PinComesFromTheOptionsOrThePpdDefaults)
{
    std::string pinDefaults =
        Defaults({{"LockedPinPrint", "True"}, {"PinNum1", "5"}, {"PinNum2", "8"}, {"PinNum3", "6"}, {"PinNum4", "2"}});
    std::string badDefault = Defaults({{"LockedPinPrint", "True"}, {"PinNum3", "x"}});
    std::string plain = pstest::PpdPath("Marvek Hazel P3010");
    // "pin" and "valid" are separate answers. Both false means a locked job with a bad digit;
    // false with true means an ordinary job, where even PinNum1=x does no harm because the lock is
    // off.
    struct Case {
        const char* options;
        std::string ppd;
        bool pin;
        const char* digits;
        bool valid;
    } cases[] = {
        {"LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4", plain, true, "1234", true},
        {"PinNum4=4 PinNum3=3 LockedPinPrint=True PinNum2=2 PinNum1=1", plain, true, "1234", true},
        {"LockedPinPrint=True PinNum1=9", pinDefaults, true, "9862", true},
        {"LockedPinPrint", plain, true, "0000", true},
        {"noLockedPinPrint PinNum1=1", pinDefaults, false, "", true},
        {"LockedPinPrint=False PinNum1=1", pinDefaults, false, "", true},
        {"Duplex=None", pinDefaults, true, "5862", true},
        {"Duplex=None", plain, false, "", true},
        {"Duplex=None", dir.file("none.ppd"), false, "", true},
        // Not four digits: no PIN job, and the job is refused.
        {"LockedPinPrint=True PinNum1='7' PinNum2=2 PinNum3=3 PinNum4=4", plain, false, "", false},
        {"LockedPinPrint=True PinNum1=12 PinNum2=2 PinNum3=3 PinNum4=4", plain, false, "", false},
        {"LockedPinPrint=True PinNum1= PinNum2=2 PinNum3=3 PinNum4=4", plain, false, "", false},
        {"LockedPinPrint=True PinNum1=a PinNum2=2 PinNum3=3 PinNum4=4", plain, false, "", false},
        {"LockedPinPrint=True PinNum1", plain, false, "", false},
        {"Duplex=None", badDefault, false, "", false},
        {"LockedPinPrint=False PinNum1=x", plain, false, "", true},
    };
    for (const Case& c : cases) {
        UsePpd(c.ppd);
        // Starts empty, so the rows without a PIN also check that no partial digits are left
        // behind.
        char pin[256] = "";
        EXPECT_EQ(ispinPrint(c.options, pin, sizeof pin), c.pin) << c.options;
        EXPECT_STREQ(pin, c.digits) << c.options;
        EXPECT_EQ(isPinValid(c.options), c.valid) << c.options;
    }
}

// The password line differs by series: the usual form is JOBPASSWORD with quotes, damson uses JOB
// PASSWORD with quotes, and cedar SET JOB PASSWORD without them.
TEST_F(PinPrint, PinLinesPerSeriesAndWriter)
{
    const std::string owner = "@PJL SET JOBOWNER=\"wq" + Host() + "\"\n";
    const char* options = "LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4";
    {
        // The title has 26 letters and only the last 20 are kept, so the job name starts at "g".
        Args args(options, "", "1", "abcdefghijklmnopqrstuvwxyz");
        SendPinPrintPJL(args, false);
        EXPECT_EQ(Output(), owner + "@PJL SET PINJOBNAME=\"ghijklmnopqrstuvwxyz\"\n@PJL SET JOBPASSWORD=\"1234\"\n");
    }
    {
        isDamson = true;
        // The output collects what each call sends, so it has to be emptied before the next exact
        // comparison.
        ClearOutput();
        Args args(options);
        SendPinPrintPJL(args, false);
        EXPECT_EQ(Output(), owner + "@PJL SET PINJOBNAME=\"alice\"\n@PJL JOB PASSWORD=\"1234\"\n");
        isDamson = false;
    }
    {
        // The old text shows that GetPinPrintPJL replaces the buffer and does not append to it.
        // For a job without a PIN it must leave an empty string.
        char out[1024] = "old text";
        isCedar = true;
        Args args(options);
        GetPinPrintPJL(args, out, sizeof out, true);
        EXPECT_EQ(std::string(out), owner + "@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOB PASSWORD=1234\n");
        isCedar = false;
        GetPinPrintPJL(args, out, sizeof out, true);
        EXPECT_EQ(std::string(out), owner + "@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOBPASSWORD=\"1234\"\n");
        Args plain("Duplex=None");
        GetPinPrintPJL(plain, out, sizeof out, true);
        EXPECT_STREQ(out, "");
    }
    // A PIN that is not four digits makes no PIN lines (the job is refused).
    ClearOutput();
    // Here the first digit is a double quote, which would end the quoted password early. The owner
    // and job name lines must be left out too, not just the password.
    Args hostile("LockedPinPrint=True PinNum1=\" PinNum2=2 PinNum3=3 PinNum4=4");
    SendPinPrintPJL(hostile, false);
    EXPECT_EQ(Output(), "");
}

// Hours and minutes are filled in separately from the PPD: PrintTimeH=1 with the default minute 15
// gives 60 + 15 = 75, and the defaults 3 and 15 alone give 195.
TEST_F(PinPrint, DelayIsGivenInMinutes)
{
    std::string delayDefaults = Defaults({{"TimePrint", "True"}, {"PrintTimeH", "3"}, {"PrintTimeM", "15"}});
    std::string plain = pstest::PpdPath("Marvek Hazel P3010");
    struct Case {
        const char* options;
        std::string ppd;
        const char* line;
    } cases[] = {
        {"TimePrint=True PrintTimeH=2 PrintTimeM=30", plain, "@PJL SET PRINTDELAY=150\n"},
        {"TimePrint=True PrintTimeH=1", delayDefaults, "@PJL SET PRINTDELAY=75\n"},
        {"TimePrint=True PrintTimeM=5", plain, "@PJL SET PRINTDELAY=5\n"},
        {"TimePrint=True PrintTimeH PrintTimeM=5", plain, ""},  // an hour without a value
        {"noTimePrint PrintTimeH=2", delayDefaults, ""},
        {"TimePrint=False PrintTimeH=2", delayDefaults, ""},
        {"Duplex=None", delayDefaults, "@PJL SET PRINTDELAY=195\n"},
        {"Duplex=None", plain, ""},
    };
    for (const Case& c : cases) {
        UsePpd(c.ppd);
        // Both steps are needed. Truncating removes the output of the row before but leaves the
        // file position, so without the rewind the next line would be written after a gap of zero
        // bytes.
        ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
        rewind(psWriteSettings.out);
        Args args(c.options);
        SendDelayPrintPJL(args);
        EXPECT_EQ(Output(), c.line) << c.options;
    }
    // With no separator, "7" is used for both parts: 7 * 60 + 7 = 427.
    char time[] = "7", out[32];
    EXPECT_EQ(GetMinutes(time, out, sizeof out), 1);
    EXPECT_STREQ(out, "427") << "a single part is both hours and minutes";
}

// A size ending in _MAX is sent as SR plus its base name, and a custom size loses its dimensions.
// An explicit size without _MAX, such as A4, gives no line even if the PPD default is borderless.
TEST_F(PinPrint, BorderlessPaperLine)
{
    // Both defaults are needed: BorderlessPrint turns the line on when the options name no size,
    // and PageSize supplies the name, giving SRLetter.
    std::string borderlessDefault = Defaults({{"BorderlessPrint", "True"}, {"PageSize", "Letter"}});
    std::string plain = pstest::PpdPath("Marvek Hazel P3010");
    struct Case {
        const char* options;
        std::string ppd;
        const char* line;
    } cases[] = {
        {"PageSize=A4_MAX", plain, "@PJL SET PAPER=SRA4\n"},
        {"PageSize=Custom.100x200_MAX", plain, "@PJL SET PAPER=SRCustom\n"},
        {"PageSize=A4", borderlessDefault, ""},
        {"Duplex=None", borderlessDefault, "@PJL SET PAPER=SRLetter\n"},
        {"Duplex=None", plain, ""},
    };
    for (const Case& c : cases) {
        UsePpd(c.ppd);
        // Empties the output for each row, since some rows expect no line at all.
        ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
        rewind(psWriteSettings.out);
        Args args(c.options);
        SendBorderlessPrintPJL(args);
        EXPECT_EQ(Output(), c.line) << c.options;
    }
}

}  // namespace
