// Reading qpdf's answers: version lines, page counts, page objects and the
// MediaBox inside a printed dictionary.
#include "pdf_attr.h"

#include <gtest/gtest.h>

TEST(QpdfOutput, VersionMustBeEightOrLater)
{
    // The major number must be compared as a number: as text, "10" would sort before "8". The rows
    // also allow any letter case, a banner before the version line and a missing final newline.
    struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"qpdf version 11.3.0\nRun qpdf --copyright to see copyright and license information.\n", true},
        {"qpdf version 8.0.0\n", true},
        {"qpdf version 7.1.1\n", false},
        {"QPDF Version 10.1\n", true},
        {"some banner\nqpdf version 9.1.0\n", true},
        // A line without a third word does not count; the next one does.
        {"qpdf version\nqpdf version 5.0\n", false},
        {"qpdf version\n", false},
        {"", false},
        {"qpdf: command not found\n", false},
        {"qpdf version 10.6.3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qpdf_version_ok(c.text), c.ok) << c.text;
}

TEST(QpdfOutput, PageCountIsTheFirstLine)
{
    // Only the first line is read, so the 7 after an error message is not picked up. Empty,
    // non-numeric and negative answers all give 0.
    EXPECT_EQ(parse_page_count("5\n"), 5);
    EXPECT_EQ(parse_page_count("123\nWARNING: something\n"), 123);
    EXPECT_EQ(parse_page_count(""), 0);
    EXPECT_EQ(parse_page_count("qpdf: file damaged\n7\n"), 0);
    EXPECT_EQ(parse_page_count("-4\n"), 0);
}

TEST(QpdfOutput, PageObjectByIndex)
{
    const std::string pages = "page 1: 4 0 R\n  content:\n    5 0 R\npage 2: 7 0 R\n  content:\n"
                              "    8 0 R\npage 10: 31 2 R\n";
    // The index counts from 0 and qpdf's pages from 1, so index 9 finds "page 10". The result is
    // object and generation joined by a comma: "31 2 R" becomes "31,2".
    EXPECT_EQ(page_object(pages, 0), "4,0");
    EXPECT_EQ(page_object(pages, 1), "7,0");
    EXPECT_EQ(page_object(pages, 9), "31,2");
    EXPECT_EQ(page_object(pages, 2), "");
    EXPECT_EQ(page_object("page 1: garbage\n", 0), "");
}

TEST(QpdfOutput, DictionaryEntriesAtTopLevelOnly)
{
    // The nested annotation and the string both hold a /MediaBox ahead of the real one, so a plain
    // text search would return the wrong box.
    const std::string page =
        "<< /Annots [ << /MediaBox [ 1 1 2 2 ] >> ] /Contents 11 0 R /Info (a /MediaBox [ 9 9 9 9 ] ) "
        "/Hex <2f4d65> /MediaBox [ 0 0 300.5 400 ] /Parent 3 0 R /Resources << /ProcSet [ /PDF ] "
        ">> /Type /Page >>";
    std::string v;
    ASSERT_TRUE(dict_entry(page, "/MediaBox", &v));
    EXPECT_EQ(v, "[ 0 0 300.5 400 ]");
    ASSERT_TRUE(dict_entry(page, "/Parent", &v));
    EXPECT_EQ(v, "3 0 R");
    ASSERT_TRUE(dict_entry(page, "/Type", &v));
    EXPECT_EQ(v, "/Page");
    EXPECT_FALSE(dict_entry(page, "/CropBox", &v));
    // An unclosed dictionary without the key must end in failure, as must an array in place of a
    // dictionary.
    EXPECT_FALSE(dict_entry("<< /Type /Pages /Kids [ 4 0 R", "/Count", &v));
    EXPECT_FALSE(dict_entry("[ 0 0 1 1 ]", "/MediaBox", &v));
    ASSERT_TRUE(dict_entry("<< /MediaBox 12 0 R >>", "/MediaBox", &v));
    EXPECT_EQ(v, "12 0 R");
    // Strings with brackets and escaped parentheses are skipped whole.
    ASSERT_TRUE(dict_entry("<< /T (x \\) ] >> (y)) /MediaBox [0 0 10 20] >>", "/MediaBox", &v));
    EXPECT_EQ(v, "[0 0 10 20]");
}

TEST(QpdfOutput, BoxesAndReferences)
{
    double b[4];
    ASSERT_TRUE(parse_box("[ 0 0 595.276 841.89 ]\n", b));
    EXPECT_DOUBLE_EQ(b[2], 595.276);
    EXPECT_DOUBLE_EQ(b[3], 841.89);
    ASSERT_TRUE(parse_box("[-10 20 290 420]", b));
    EXPECT_DOUBLE_EQ(b[0], -10);
    // A box has exactly four numbers, so three or five are refused.
    EXPECT_FALSE(parse_box("[ 0 0 595 ]", b));
    EXPECT_FALSE(parse_box("[ 0 0 595 842 1 ]", b));
    EXPECT_FALSE(parse_box("12 0 R", b));
    // C number parsing accepts "nan", so the box parser has to turn it down itself.
    EXPECT_FALSE(parse_box("[ 0 0 nan 5 ]", b));

    std::string o;
    ASSERT_TRUE(parse_ref(" 12 0 R", &o));
    EXPECT_EQ(o, "12,0");
    EXPECT_FALSE(parse_ref("[ 0 0 1 1 ]", &o));
    // The R must stand alone as a word, and both numbers before it are required.
    EXPECT_FALSE(parse_ref("12 0 Rx", &o));
    EXPECT_FALSE(parse_ref("12 R", &o));
}
