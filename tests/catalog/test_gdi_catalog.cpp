/*
 * Checks the fixed tables of the printer catalogue against each other and against pinned values.
 * The model table is the centre: its entries name a group, which selects platform and paper table,
 * and a row number that leads into the printer information list. The tests walk each table by its
 * count and look at the end row separately, so a change to a count, an order or a terminator shows
 * up here. Most checks are EXPECTs that report and carry on, while ASSERTs guard a pointer or
 * index used right after them.
 */
#include "gdi_catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Counts the models of a group that one filter offers. For the colour filter, models marked
// monoOnly are left out; for the mono filter the mark is ignored.
int CountGroup(GDI_MODEL_GROUP g, bool colorFilter)
{
    int n = 0;
    for (std::size_t i = 0; i < gGdiModelCount; ++i)
        if (gGdiModels[i].group == g && !(colorFilter && gGdiModels[i].monoOnly))
            ++n;
    return n;
}

bool IsField(std::string_view s, std::string_view key)
{
    // The size test asks for at least one character between key and semicolon: "MFG:;" has 5
    // characters and fails 5 > 5, while "MFG:X;" passes with 6.
    return s.size() > key.size() + 1 && s.substr(0, key.size()) == key && s.back() == ';';
}

}  // namespace

TEST(GdiModels, GroupSizesPerFilter)
{
    EXPECT_EQ(CountGroup(GDI_GROUP_WILLOW, false), 2);
    EXPECT_EQ(CountGroup(GDI_GROUP_WILLOW_MFP, false), 2);
    // This group is the one whose size depends on the filter: 19 models here against 15 below, so
    // four of its models are monoOnly.
    EXPECT_EQ(CountGroup(GDI_GROUP_TEAK_SPRUCE, false), 19);
    EXPECT_EQ(CountGroup(GDI_GROUP_UMBER_VETCH, false), 31);
    EXPECT_EQ(CountGroup(GDI_GROUP_WILLOW, true), 2);
    EXPECT_EQ(CountGroup(GDI_GROUP_WILLOW_MFP, true), 2);
    EXPECT_EQ(CountGroup(GDI_GROUP_TEAK_SPRUCE, true), 15);
    EXPECT_EQ(CountGroup(GDI_GROUP_UMBER_VETCH, true), 31);
}

TEST(GdiModels, NamesAreUniqueAndWellFormed)
{
    std::set<std::string> names;
    for (std::size_t i = 0; i < gGdiModelCount; ++i) {
        const GDI_MODEL_INFO& m = gGdiModels[i];
        std::string_view name = m.modelName;
        // insert() reports false for a name already in the set, which is how a duplicate is found.
        EXPECT_TRUE(names.insert(m.modelName).second) << name;
        EXPECT_EQ(name.substr(0, 7), "Marvek ") << name;
        // Prefix and suffix are seven characters long, spaces included. On a name shorter than
        // seven characters the subtraction would wrap and substr would throw, ending the test with
        // an exception.
        EXPECT_EQ(name.substr(name.size() - 7), " Series") << name;
        // The two flags exclude each other: a colour model marked monoOnly would be withheld from
        // the colour filter.
        EXPECT_FALSE(m.color && m.monoOnly) << name;
        for (const char* plant : {"Alder", "Birch", "Cedar", "Damson", "Elm", "Fennel"})
            EXPECT_EQ(name.find(plant), std::string_view::npos) << name;
    }
}

// Looks each named model up through both filters. A model may be monochrome and still belong to
// the colour filter, as Rowan does, whereas Sorrel and Laurel must come back as null there.
TEST(GdiModels, NamedModelsSitWhereTheSequenceExpectsThem)
{
    struct Case {
        const char* name;
        GDI_MODEL_GROUP group;
        bool color;
        bool inColorFilter;
    };
    const Case cases[] = {
        {kGdiModelRowan, GDI_GROUP_TEAK_SPRUCE, false, true},
        {kGdiModelSorrel, GDI_GROUP_TEAK_SPRUCE, false, false},
        {kGdiModelLaurel, GDI_GROUP_TEAK_SPRUCE, false, false},
        {kGdiModelTansy, GDI_GROUP_TEAK_SPRUCE, true, true},
    };
    for (const Case& c : cases) {
        const GDI_MODEL_INFO* m = FindGdiModel(c.name, false);
        // Fatal, because the lines below dereference the result.
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->group, c.group) << c.name;
        EXPECT_EQ(m->color, c.color) << c.name;
        EXPECT_EQ(FindGdiModel(c.name, true) != nullptr, c.inColorFilter) << c.name;
    }
    EXPECT_STREQ(kGdiModelRowan, "Marvek Rowan Series");
    EXPECT_EQ(FindGdiModel("marvek rowan series", false), nullptr);  // exact match only
    EXPECT_EQ(FindGdiModel(nullptr, false), nullptr);
}

TEST(GdiModels, PlatformAndPaperTablePerGroup)
{
    const GDI_MODEL_INFO* rowan = FindGdiModel("Marvek Rowan Series", false);
    ASSERT_NE(rowan, nullptr);
    // These compare the address of the table, not its contents: the same model gets a different
    // table depending on which filter asks.
    EXPECT_EQ(GdiModelPaperTable(*rowan, false), gPaperSizeArray_Teak_Spruce);
    EXPECT_EQ(GdiModelPaperTable(*rowan, true), gPaperSizeArray_Teak_Spruce_Color);
    // Both Willow groups share a platform name, so the name alone does not identify the group.
    EXPECT_STREQ(GdiGroupPlatformName(GDI_GROUP_WILLOW), "PLATFORM_C");
    EXPECT_STREQ(GdiGroupPlatformName(GDI_GROUP_WILLOW_MFP), "PLATFORM_C");
    EXPECT_STREQ(GdiGroupPlatformName(GDI_GROUP_TEAK_SPRUCE), "PLATFORM_Z");
    EXPECT_STREQ(GdiGroupPlatformName(GDI_GROUP_UMBER_VETCH), "PLATFORM_M");
    EXPECT_EQ(GdiGroupPlatform(GDI_GROUP_UMBER_VETCH), 3);
}

TEST(PrinterInfoList, OneRowPerMonoModelOfCompleteFieldsThenNullRow)
{
    for (std::size_t i = 0; i < kPrinterInfoRows; ++i) {
        const PrinterInfo& r = printerInfoList[i];
        EXPECT_TRUE(IsField(r.mfg, "MFG:")) << r.mfg;
        EXPECT_TRUE(IsField(r.mdl, "MDL:")) << r.mdl;
        EXPECT_TRUE(IsField(r.cls, "CLS:")) << r.cls;
        EXPECT_TRUE(IsField(r.des, "DES:")) << r.des;
        EXPECT_NE(std::string_view(r.shortNickName), "NULL");
    }
    // The list holds one row beyond kPrinterInfoRows. Its fields are the text "NULL", not null
    // pointers, which is why the loop above refuses that text as the name of a real row.
    const PrinterInfo& end = printerInfoList[kPrinterInfoRows];
    for (const char* s : {end.shortNickName, end.mfg, end.mdl, end.cls, end.des})
        EXPECT_STREQ(s, "NULL");
}

TEST(PrinterInfoList, EveryRowBelongsToExactlyOneMonoModel)
{
    // Counts how many models point at each row. A count of 0 would be an orphan row and 2 a row
    // shared by two models.
    std::vector<int> owners(kPrinterInfoRows);
    for (std::size_t i = 0; i < gGdiModelCount; ++i) {
        const GDI_MODEL_INFO& m = gGdiModels[i];
        GDI_DEVICE_ID id = GdiModelDeviceId(m);
        // Checked before the row number is looked at, so that models without a row must have a
        // complete device ID too.
        EXPECT_TRUE(IsField(id.mfg, "MFG:") && IsField(id.mdl, "MDL:") && IsField(id.cls, "CLS:") &&
                    IsField(id.des, "DES:"))
            << m.modelName;
        if (m.printerInfoRow < 0)
            continue;
        // Fatal, since the number is used as an index into both owners and the list.
        ASSERT_LT(m.printerInfoRow, static_cast<int>(kPrinterInfoRows));
        ++owners[m.printerInfoRow];
        EXPECT_FALSE(m.color) << m.modelName;
        const PrinterInfo& r = printerInfoList[m.printerInfoRow];
        EXPECT_STREQ(r.shortNickName, m.modelName);
        EXPECT_STREQ(r.mdl, m.mdl);
        EXPECT_STREQ(r.des, m.des);
    }
    for (int n : owners)
        EXPECT_EQ(n, 1);
    // Every model the mono filter prints for has a row, colour models none.
    std::size_t mono = 0;
    for (std::size_t i = 0; i < gGdiModelCount; ++i) {
        // A negative row number and the colour flag must go together in both directions, so a mono
        // model without a row fails as well.
        EXPECT_EQ(gGdiModels[i].printerInfoRow < 0, gGdiModels[i].color) << gGdiModels[i].modelName;
        mono += gGdiModels[i].color ? 0 : 1;
    }
    EXPECT_EQ(kPrinterInfoRows, mono);
}

TEST(PaperTables, ShapeOfEveryTable)
{
    struct Case {
        const PAPER_SIZE_INFO* table;
        std::size_t rows;
    };
    const Case cases[] = {
        {gPaperSizeArray_Willow, 24},      {gPaperSizeArray_WillowMFP, 23},
        {gPaperSizeArray_Teak_Spruce, 23}, {gPaperSizeArray_Teak_Spruce_Color, 28},
        {gPaperSizeArray_Umber_Vetch, 23},
    };
    ASSERT_EQ(gPaperTableCount, 5u);
    for (const Case& c : cases) {
        // The row count leaves out the terminator, which is therefore found at index rows with a
        // width of -1.
        EXPECT_EQ(PaperTableRows(c.table), c.rows);
        EXPECT_STREQ(c.table[0].strPageSize, "A5");
        EXPECT_EQ(c.table[c.rows].cupsPaperW, -1);
        for (std::size_t i = 0; i < c.rows; ++i) {
            const PAPER_SIZE_INFO& r = c.table[i];
            EXPECT_GT(r.cupsPaperW, 0);
            // Sizes are stored in portrait, the shorter side first.
            EXPECT_LT(r.cupsPaperW, r.cupsPaperH) << r.strPageSize;
            // The image fits the page at 600 dpi; the colour firmware's IOSB5
            // height is its own (taller) value.
            EXPECT_LE(r.fwPaperW, r.cupsPaperW * 600 / 72 + 1) << r.strPageSize;
            if (!(c.table == gPaperSizeArray_Teak_Spruce_Color && r.fwPaperNum == 20)) {
                EXPECT_LE(r.fwPaperH, r.cupsPaperH * 600 / 72 + 1) << r.strPageSize;
            }
        }
    }
}

// Pins rows by index, so inserting or moving a row fails here even if its values are right. Willow
// lists B6 twice with equal dimensions but codes 31 and 30, hence a paper name does not identify a
// row within a table.
TEST(PaperTables, SpotRows)
{
    struct Case {
        const PAPER_SIZE_INFO* table;
        int row;
        int w, h, code, mx, my;
        const char* name;
    };
    const Case cases[] = {
        {gPaperSizeArray_Willow, 6, 2784, 3922, 31, 0, 0, "B6"},
        {gPaperSizeArray_Willow, 18, 2784, 3922, 30, 0, 0, "B6"},
        {gPaperSizeArray_Willow, 19, 4928, 8164, 2, 0, 0, "Legal"},
        {gPaperSizeArray_WillowMFP, 11, 1896, 3024, 8, 240, 120, "Postcard"},
        {gPaperSizeArray_WillowMFP, 18, 4912, 8164, 2, 0, 0, "Legal"},
        {gPaperSizeArray_Teak_Spruce, 1, 4736, 6780, 1, 0, 0, "A4"},
        {gPaperSizeArray_Teak_Spruce_Color, 18, 4928, 7936, 23, 94, 94, "Oficio"},
        {gPaperSizeArray_Teak_Spruce_Color, 27, 2304, 5362, 33, 94, 94, "Y4"},
        {gPaperSizeArray_Umber_Vetch, 22, 2720, 3936, 271, 0, 0, "B6"},
    };
    for (const Case& c : cases) {
        const PAPER_SIZE_INFO& r = c.table[c.row];
        EXPECT_STREQ(r.strPageSize, c.name);
        EXPECT_EQ(r.fwPaperW, c.w) << c.name;
        EXPECT_EQ(r.fwPaperH, c.h) << c.name;
        EXPECT_EQ(r.fwPaperNum, c.code) << c.name;
        EXPECT_EQ(r.fwPaperMarginX, c.mx) << c.name;
        EXPECT_EQ(r.fwPaperMarginY, c.my) << c.name;
    }
}

// A paper name means the same points in every table, except the two sizes
// the colour filter's table redefines.
TEST(PaperTables, SameNameSamePoints)
{
    // Willow serves as the reference. Names it lacks are not compared, and a name that occurs more
    // than once is checked for each pairing of rows.
    for (std::size_t t = 0; t < gPaperTableCount; ++t)
        for (const PAPER_SIZE_INFO* r = gPaperTables[t].table; r->cupsPaperW != -1; ++r)
            for (const PAPER_SIZE_INFO* o = gPaperSizeArray_Willow; o->cupsPaperW != -1; ++o) {
                if (std::string_view(o->strPageSize) != r->strPageSize)
                    continue;
                // The exempt rows are recognised by their height in points, and just in the colour
                // table; changing either height would bring the row back under the comparison.
                bool redefined = gPaperTables[t].table == gPaperSizeArray_Teak_Spruce_Color &&
                                 (r->cupsPaperH == 964 || r->cupsPaperH == 566);
                if (!redefined) {
                    EXPECT_EQ(r->cupsPaperW, o->cupsPaperW) << gPaperTables[t].name << " " << r->strPageSize;
                    EXPECT_EQ(r->cupsPaperH, o->cupsPaperH) << gPaperTables[t].name << " " << r->strPageSize;
                }
            }
}
