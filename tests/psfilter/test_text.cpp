// Text helpers: tail cut, percent-decoding, queue lookup, PJL value safety,
// the page-end search.
#include "ps_state_fixture.h"
#include "pstoMarvek.h"
#include "url.h"

namespace {

TEST(Getsubtext, KeepsTheLastCharactersOfTheLocaleText)
{
    // Characters can be told from bytes only in a multibyte locale. The setting is process-wide,
    // so the test goes back to C at its end.
    setlocale(LC_ALL, "C.UTF-8");
    struct Case {
        const char* text;
        // Counts characters: the last 4 of "Grüße aus Köln" take 5 bytes, the last 3 of the
        // Japanese title 9.
        int n;
        const char* tail;
    } cases[] = {
        {"abcdefgh", 3, "fgh"},
        {"abc", 20, "abc"},
        {"Grüße aus Köln", 4, "Köln"},  // characters, not bytes
        {"日本語のタイトル", 3, "イトル"},
        {"abcdef", 1, "abcdef"},                          // one character is too short: the bytes are kept
        {"bad \xff\xfe bytes", 3, "bad \xff\xfe bytes"},  // not text of the locale: the bytes
    };
    for (const Case& c : cases) {
        char out[512];
        Getsubtext(out, sizeof out, c.n, c.text);
        EXPECT_STREQ(out, c.tail) << c.text;
    }
    // 100 letters and one invalid byte make 101 bytes; the fall-back keeps those from index 53 on,
    // 47 letters and the bad byte, although 5 characters were asked for.
    std::string longBytes(100, 'x');
    longBytes += "\xff";
    char out[512];
    Getsubtext(out, sizeof out, 5, longBytes.c_str());
    EXPECT_EQ(std::string(out), longBytes.substr(longBytes.size() - 48)) << "byte fall-back keeps 48 bytes";
    setlocale(LC_ALL, "C");
}

TEST(Urldecode, ReplacesPercentEscapes)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"ipp://localhost/printers/My%20Printer", "ipp://localhost/printers/My Printer"},
        {"%41%4a%4A", "AJJ"},
        {"plain", "plain"},
        {"end%4", "end%4"},
    };
    for (const Case& c : cases) {
        // urldecode works in place, so each literal is copied into a writable buffer first.
        char buf[1024];
        snprintf(buf, sizeof buf, "%s", c.in);
        urldecode(buf);
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_EQ(hex2dec('g'), -1);
}

TEST(UnwrapDeviceUri, TakesTheUriTheErrorHandlerWraps)
{
    // A wrapper is beh: in either letter case, one or two slashes, three numbers and a URI. Nested
    // wrappers come off as well, and percent escapes in the inner URI stay undecoded.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"beh://1/3/5/socket://10.0.0.9:9100", "socket://10.0.0.9:9100"},
        {"beh:/0/10/60/ipp://printer.local/ipp/print", "ipp://printer.local/ipp/print"},
        {"BEH:/1/3/5/usb://Marvek/Elm%20P4020?serial=SN001", "usb://Marvek/Elm%20P4020?serial=SN001"},
        {"beh:/1/3/5/beh:/0/1/2/socket://10.0.0.9", "socket://10.0.0.9"},
        {"socket://10.0.0.9", "socket://10.0.0.9"},
        {"usb://Behringer/X?serial=1", "usb://Behringer/X?serial=1"},
        // Not a whole wrapper: left as it is.
        {"beh:/1/3/5/", "beh:/1/3/5/"},
        {"beh:/1/3", "beh:/1/3"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnwrapDeviceUri(c.in), c.out) << c.in;
    EXPECT_EQ(UnwrapDeviceUri(nullptr), "");
}

TEST(FindQueueDeviceUri, MatchesTheLastPathPartWithoutInstances)
{
    cups_dest_t* dests = nullptr;
    int num = 0;
    // cupsAddDest may move the array, so the entry is looked up again after each addition and no
    // pointer to it is kept.
    auto add = [&](const char* name, const char* instance, const char* supported, const char* device) {
        num = cupsAddDest(name, instance, num, &dests);
        cups_dest_t* d = cupsGetDest(name, instance, num, dests);
        d->num_options = cupsAddOption("printer-uri-supported", supported, d->num_options, &d->options);
        if (device)
            d->num_options = cupsAddOption("device-uri", device, d->num_options, &d->options);
    };
    add("Office", nullptr, "ipp://localhost/printers/Office", "usb://Marvek/Elm?serial=1");
    add("Office", "draft", "ipp://localhost/printers/Office", "usb://Marvek/Elm?serial=2");
    add("Hall Printer", nullptr, "ipp://localhost/printers/Hall%20Printer", "socket://10.0.0.9");
    add("NoDevice", nullptr, "ipp://localhost/printers/NoDevice", nullptr);

    struct Case {
        const char *queue, *uri;
    } cases[] = {
        {"office", "usb://Marvek/Elm?serial=1"},  // case-insensitive, instance skipped
        {"Hall Printer", "socket://10.0.0.9"},    // percent-decoded
        {"NoDevice", ""},
        {"Unknown", "untouched"},
    };
    for (const Case& c : cases) {
        // The preset text tells two results apart: a queue without a device-uri empties the
        // buffer, an unknown queue leaves it alone.
        char uri[512] = "untouched";
        FindQueueDeviceUri(num, dests, c.queue, uri, sizeof uri);
        EXPECT_STREQ(uri, c.uri) << c.queue;
    }
    cupsFreeDests(num, dests);
}

TEST(PJLSafeText, NoValueCanEndTheLineOrTheQuotes)
{
    // A quote would close the quoted value, a line break would end the PJL line and ESC could
    // start the sequence that leaves PJL. The quote becomes an apostrophe and each control
    // character one space, so the length stays the same.
    char text[] = "a\"b\rc\nd\x1b%-12345X@PJL\x7f";
    PJLSafeText(text);
    EXPECT_STREQ(text, "a'b c d %-12345X@PJL ");
}

TEST(MaskPinOptions, HidesEveryPinDigit)
{
    // Option names match in any letter case, and each digit gets its own star: 22 becomes two.
    char out[256];
    MaskPinOptions("LockedPinPrint=True PinNum1=1 pinnum2=22 PinNum3=3 PinNum4=4 Duplex=None", out, sizeof out);
    EXPECT_STREQ(out, "LockedPinPrint=True PinNum1=* pinnum2=** PinNum3=* PinNum4=* Duplex=None");
}

class FindPageEnd : public FilterState {};

TEST_F(FindPageEnd, CutsAtTheFirstPageMarkerOutsideTheSetup)
{
    const std::string trailer(PS_PAGEEND_TRAILER, PS_PAGEEND_TRAILER_LEN);
    struct Case {
        // Cancelled, the first block writes the showpage line and the trailer; the marker and
        // "more" are dropped. A block holding the end of the setup is not cut, though a second
        // page marker follows.
        std::string block;
        bool found;
        std::string written;  // when cancelled
    } cases[] = {
        {"showpage\n%%Page: 2 2\nmore", true, "showpage\n" + trailer},
        {"%%Page: 3 3\n", true, trailer},
        {"%%EndSetup\n%%Page: 1 1\nstuff\n%%Page: 2 2\n", false, ""},
        {"%%endsetup\n%%page: 1 1\n", false, ""},
        {"no marker here\n", false, ""},
    };
    for (const Case& c : cases) {
        for (int canceled : {0, 1}) {
            // The seek flushes what the last round left in the stream and returns to the start.
            // Emptying the file first would let that old text be written into it afterwards.
            ASSERT_EQ(fseek(psWriteSettings.out, 0, SEEK_SET), 0);
            ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
            char buf[PS_BLOCK_SIZE + 1] = {};
            memcpy(buf, c.block.data(), c.block.size());
            // Neither expected value, so a call that leaves stop alone is noticed.
            int stop = -1;
            EXPECT_EQ(find_pageend(buf, PS_BLOCK_SIZE, &stop, canceled), c.found) << c.block;
            if (c.found && canceled) {
                EXPECT_EQ(stop, 69);
                EXPECT_EQ(Output(), c.written);
                EXPECT_EQ(std::string(buf), trailer);
            } else {
                EXPECT_EQ(stop, 0);
                EXPECT_EQ(Output(), "");
            }
        }
    }
}

}  // namespace
