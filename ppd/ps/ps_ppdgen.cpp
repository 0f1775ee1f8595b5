// Writes the PPD file of every PostScript model of the catalogue.
//   marvek-ps-ppdgen OUTPUT_DIR
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ps_models.h"

namespace {

// Millimetres to whole PostScript points, rounded to nearest: 210 mm is 595.28 and gives 595, 297
// mm is 841.89 and gives 842.
int Points(double mm)
{
    return static_cast<int>(std::lround(mm / 25.4 * 72.0));
}

// Printable margin of the normal sizes, points.
constexpr int kMargin = 12;

// Writes one on/off option. Both choices carry empty code, so picking one adds no PostScript to
// the job; the option counts only for a program that reads it by name.
void Boolean(FILE* f, const char* keyword, const char* text, int order, bool def)
{
    fprintf(f, "*OpenUI *%s/%s: Boolean\n", keyword, text);
    fprintf(f, "*OrderDependency: %d AnySetup *%s\n", order, keyword);
    fprintf(f, "*Default%s: %s\n", keyword, def ? "True" : "False");
    fprintf(f, "*%s True/On: \"\"\n", keyword);
    fprintf(f, "*%s False/Off: \"\"\n", keyword);
    fprintf(f, "*CloseUI: *%s\n\n", keyword);
}

// A pick-one option whose choices are the numbers first..last.
void Numbers(FILE* f, const char* keyword, const char* text, int order, int first, int last, int def)
{
    fprintf(f, "*OpenUI *%s/%s: PickOne\n", keyword, text);
    fprintf(f, "*OrderDependency: %d AnySetup *%s\n", order, keyword);
    fprintf(f, "*Default%s: %d\n", keyword, def);
    // Both ends are included: 0 to 23 writes 24 choices. The number serves as keyword and as
    // visible text, and the code is empty as in Boolean.
    for (int i = first; i <= last; ++i)
        fprintf(f, "*%s %d/%d: \"\"\n", keyword, i, i);
    fprintf(f, "*CloseUI: *%s\n\n", keyword);
}

// One page size as the PPD lists it: its keyword, the text the user reads, and width and height in
// points. A borderless size gets no margin.
struct Size {
    std::string name, text;
    int w, h;
    bool borderless;
};

// Calls fn for the normal papers in catalogue order, then for the borderless variants in the order
// of their own list. A borderless entry is only a name, looked up among the normal papers; a name
// with no match there yields no size. Each Size is a temporary, so fn must not keep a reference to
// it.
template <typename Fn> void ForEachSize(Fn fn)
{
    for (std::size_t i = 0; i < ps_paper_count; ++i) {
        const PS_PAPER& p = ps_papers[i];
        fn(Size{p.name, p.text, Points(p.widthMM), Points(p.heightMM), false});
    }
    for (std::size_t i = 0; i < ps_borderless_count; ++i)
        for (std::size_t k = 0; k < ps_paper_count; ++k)
            if (!strcmp(ps_papers[k].name, ps_borderless_papers[i])) {
                // The variant keeps the dimensions of the normal paper. Only the "_MAX" keyword,
                // the text and the flag set it apart.
                const PS_PAPER& p = ps_papers[k];
                fn(Size{std::string(p.name) + "_MAX", std::string(p.text) + " (Borderless)", Points(p.widthMM),
                        Points(p.heightMM), true});
            }
}

// Writes one model's PPD from top to bottom. The index serves only to number PCFileName. False
// means that the file could not be opened or that closing it failed, and main then stops.
bool WritePPD(const char* dir, const PS_MODEL& m, int index)
{
    std::string path = std::string(dir) + "/" + PsModelPpdFileName(m);
    FILE* f = fopen(path.c_str(), "w");
    if (!f) {
        perror(path.c_str());
        return false;
    }
    fprintf(f, "*PPD-Adobe: \"4.3\"\n");
    fprintf(f, "*%% PPD file for the %s, generated from the product catalogue.\n", m.model);
    fprintf(f, "*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n");
    fprintf(f, "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n");
    // Counting from 1 with three digits gives MVKPS001.PPD for the first model, which keeps the
    // name in the 8.3 form as long as there are at most 999 models.
    fprintf(f, "*PCFileName: \"MVKPS%03d.PPD\"\n", index + 1);
    fprintf(f, "*Manufacturer: \"%s\"\n", PS_MANUFACTURER);
    fprintf(f, "*Product: \"(%s)\"\n", m.model);
    fprintf(f, "*ModelName: \"%s\"\n", m.model);
    fprintf(f, "*ShortNickName: \"%s Series PS\"\n", m.model);
    fprintf(f, "*NickName: \"%s Series PS\"\n", m.model);
    fprintf(f, "*1284DeviceID: \"MFG:%s;MDL:%s series;CMD:PJL,POSTSCRIPT;CLS:PRINTER;\"\n", PS_MANUFACTURER, m.model);
    fprintf(f, "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n");
    fprintf(f, "*ColorDevice: %s\n*DefaultColorSpace: %s\n", m.color ? "True" : "False", m.color ? "CMYK" : "Gray");
    fprintf(f, "*FileSystem: False\n*Throughput: \"30\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n");
    fprintf(f, "*cupsVersion: 2.4\n");
    // The printer (or the filter, for collated copies) makes the copies.
    fprintf(f, "*cupsManualCopies: False\n");
    fprintf(f, "*cupsPreFilter: \"application/pdf 0 marvek-pdftopdf\"\n");
    fprintf(f, "*cupsFilter: \"application/vnd.cups-postscript 0 pstoMarvek\"\n\n");

    // The job header the filter edits: its keys in the order it expects.
    fprintf(f,
            "*JCLBegin: \"<1B>%%-12345X@PJL JOB<0A>@PJL SET USERNAME = <22><22><0A>"
            "@PJL SET TIMEPRINT=OFF<0A>@PJL SET QTY=<0A>@PJL SET BITSPERPIXEL=1<0A>"
            "@PJL SET RENDERMODE=%s<0A>\"\n",
            m.color ? "COLOR" : "GRAYSCALE");
    // Code of JCLSetup options goes out between JCLBegin and this line. The grey RENDERMODE
    // setting below therefore still reaches the printer as PJL, before it switches to PostScript.
    fprintf(f, "*JCLToPSInterpreter: \"@PJL ENTER LANGUAGE = POSTSCRIPT <0A>\"\n");
    // Every line of the end carries Ctrl-D and the UEL, the marker by which
    // collated copies leave it out between copies.
    fprintf(f, "*JCLEnd: \"<04><1B>%%-12345X@PJL EOJ <0A><04><1B>%%-12345X\"\n\n");

    fprintf(f, "*DefaultResolution: 600dpi\n\n");

    // A mono model gets no ColorModel option, since its job header already asks for GRAYSCALE.
    if (m.color) {
        // The job header above asks for colour; the grey choice adds a later
        // RENDERMODE line, which the printer takes as the one that counts.
        // CUPS selects "Gray" for print-color-mode=monochrome.
        fprintf(f, "*JCLOpenUI *ColorModel/Color Mode: PickOne\n*OrderDependency: 10 JCLSetup *ColorModel\n");
        fprintf(f, "*DefaultColorModel: CMYK\n");
        fprintf(f, "*ColorModel CMYK/Color: \"\"\n");
        fprintf(f, "*ColorModel Gray/Grayscale: \"@PJL SET RENDERMODE=GRAYSCALE<0A>\"\n");
        fprintf(f, "*JCLCloseUI: *ColorModel\n\n");
    }

    fprintf(f,
            "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n");
    // PageSize, PageRegion, ImageableArea and PaperDimension all walk the same list, so each size
    // keyword appears in all four, as a PPD requires. A new size belongs in the catalogue, not in
    // one of these loops.
    ForEachSize([&](const Size& s) {
        fprintf(f, "*PageSize %s/%s: \"<</PageSize[%d %d]/ImagingBBox null>>setpagedevice\"\n", s.name.c_str(),
                s.text.c_str(), s.w, s.h);
    });
    fprintf(f, "*CloseUI: *PageSize\n\n");
    fprintf(
        f,
        "*OpenUI *PageRegion/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n");
    ForEachSize([&](const Size& s) {
        fprintf(f, "*PageRegion %s/%s: \"<</PageSize[%d %d]/ImagingBBox null>>setpagedevice\"\n", s.name.c_str(),
                s.text.c_str(), s.w, s.h);
    });
    fprintf(f, "*CloseUI: *PageRegion\n\n");
    fprintf(f, "*DefaultImageableArea: A4\n");
    ForEachSize([&](const Size& s) {
        // This m is the margin and hides the model m inside the lambda. The four numbers are the
        // left, bottom, right and top edges: A4 gives "12 12 583 830", its borderless variant "0 0
        // 595 842".
        int m = s.borderless ? 0 : kMargin;
        fprintf(f, "*ImageableArea %s/%s: \"%d %d %d %d\"\n", s.name.c_str(), s.text.c_str(), m, m, s.w - m, s.h - m);
    });
    fprintf(f, "*DefaultPaperDimension: A4\n");
    ForEachSize([&](const Size& s) {
        fprintf(f, "*PaperDimension %s/%s: \"%d %d\"\n", s.name.c_str(), s.text.c_str(), s.w, s.h);
    });
    const PS_CUSTOM_LIMITS& lim = ps_custom_limits;
    // The limits are printed as they stand, without Points, so the catalogue must hold them in
    // points already.
    fprintf(f, "\n*VariablePaperSize: True\n*MaxMediaWidth: \"%d\"\n*MaxMediaHeight: \"%d\"\n", lim.maxWidth,
            lim.maxHeight);
    fprintf(f, "*HWMargins: %d %d %d %d\n", kMargin, kMargin, kMargin, kMargin);
    // The five parameters arrive on the stack in the order numbered below: width, height, two
    // offsets, orientation. The three pops drop the last three. Then "5 -2 roll" lifts width and
    // height over the dictionary mark, the /PageSize name and the array mark, so that they land
    // inside the brackets.
    fprintf(f, "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"\n");
    fprintf(f, "*ParamCustomPageSize Width: 1 points %d %d\n", lim.minWidth, lim.maxWidth);
    fprintf(f, "*ParamCustomPageSize Height: 2 points %d %d\n", lim.minHeight, lim.maxHeight);
    // Offsets and orientation are declared because the PPD format expects all five parameters.
    // Their range of 0 to 0 leaves the user nothing to choose, which fits the code above
    // discarding them.
    fprintf(f, "*ParamCustomPageSize WidthOffset: 3 points 0 0\n");
    fprintf(f, "*ParamCustomPageSize HeightOffset: 4 points 0 0\n");
    fprintf(f, "*ParamCustomPageSize Orientation: 5 int 0 0\n\n");

    fprintf(f,
            "*OpenUI *Duplex/2-Sided Printing: PickOne\n*OrderDependency: 20 AnySetup *Duplex\n*DefaultDuplex: None\n");
    fprintf(f, "*Duplex None/Off: \"<</Duplex false>>setpagedevice\"\n");
    fprintf(f, "*Duplex DuplexNoTumble/Long Edge: \"<</Duplex true/Tumble false>>setpagedevice\"\n");
    fprintf(f, "*Duplex DuplexTumble/Short Edge: \"<</Duplex true/Tumble true>>setpagedevice\"\n");
    fprintf(f, "*CloseUI: *Duplex\n\n");

    fprintf(f, "*OpenUI *Collate/Collate: Boolean\n*OrderDependency: 30 AnySetup *Collate\n*DefaultCollate: False\n");
    fprintf(f, "*Collate True/On: \"<</Collate true>>setpagedevice\"\n");
    fprintf(f, "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n");
    fprintf(f, "*CloseUI: *Collate\n\n");

    fprintf(
        f,
        "*OpenUI *FeedEdge/Feed Edge: PickOne\n*OrderDependency: 40 AnySetup *FeedEdge\n*DefaultFeedEdge: ShortEdge\n");
    // Neither choice has code, so the feed edge, like the PIN and delay options below, changes
    // nothing in the PostScript by itself.
    fprintf(f, "*FeedEdge ShortEdge/Short Edge First: \"\"\n*FeedEdge LongEdge/Long Edge First: \"\"\n");
    fprintf(f, "*CloseUI: *FeedEdge\n\n");

    Boolean(f, "LockedPinPrint", "Locked Print (PIN)", 50, false);
    // Writes PinNum1 to PinNum4, one option per digit, at orders 52 to 55. That places them after
    // LockedPinPrint at 50 and before TimePrint at 60.
    for (int i = 1; i <= 4; ++i) {
        char keyword[16], text[32];
        snprintf(keyword, sizeof keyword, "PinNum%d", i);
        snprintf(text, sizeof text, "PIN Digit %d", i);
        Numbers(f, keyword, text, 51 + i, 0, 9, 0);
    }
    Boolean(f, "TimePrint", "Delayed Print", 60, false);
    Numbers(f, "PrintTimeH", "Delay Hours", 61, 0, 23, 0);
    Numbers(f, "PrintTimeM", "Delay Minutes", 62, 0, 59, 0);
    Boolean(f, "BorderlessPrint", "Borderless Printing", 70, false);

    fprintf(f, "*DefaultFont: Courier\n");
    fprintf(f, "*Font Courier: Standard \"(002.004S)\" Standard ROM\n");
    fprintf(f, "*Font Helvetica: Standard \"(001.006S)\" Standard ROM\n");
    fprintf(f, "*Font Times-Roman: Standard \"(001.007S)\" Standard ROM\n");
    fprintf(f, "*%% End of %s\n", PsModelPpdFileName(m).c_str());
    return fclose(f) == 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        fprintf(stderr, "Usage: %s OUTPUT_DIR\n", argv[0]);
        return 1;
    }
    // The first failure ends the run with status 1 and leaves the files already written. The
    // directory must exist, as fopen does not create it.
    for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i)
        if (!WritePPD(argv[1], ps_models[i], static_cast<int>(i)))
            return 1;
    return 0;
}
