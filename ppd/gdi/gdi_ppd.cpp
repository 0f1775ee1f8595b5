#include "gdi_ppd.h"

#include "gdi_quality.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

static_assert(sizeof kManualDuplexPrompt - 1 <= 80, "PPD texts hold at most 80 bytes");
static_assert(std::string_view(kManualDuplexPrompt).find(':') == std::string_view::npos,
              "a colon would end the PPD text early");

namespace {

// Points, given in thousandths, written without needless digits.
std::string Points(long thousandths)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld.%03ld", thousandths / 1000, thousandths % 1000);
    std::string s = buf;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// Where the filter's image of a paper lies on the sheet, in thousandths of a
// point: the filter keeps the middle fwPaperW pixels of each raster line and
// the first fwPaperH lines, so the image is centred across the sheet and runs
// down from its top edge; whatever lies below it is not printed.
struct Area {
    long llx, lly, urx, ury;
};

Area ImageArea(const PAPER_SIZE_INFO& p)
{
    const long pageW = p.cupsPaperW * 1000L, pageH = p.cupsPaperH * 1000L;
    const long imgW = p.fwPaperW * 120L, imgH = p.fwPaperH * 120L;  // 72/600 pt per pixel
    const long side = std::max(0L, (pageW - imgW) / 2);
    return {side, std::max(0L, pageH - imgH), pageW - side, pageH};
}

// The colour filter keeps the first fwPaperW pixels of each line instead, so
// its image starts at the sheet's left edge.
Area ColorImageArea(const PAPER_SIZE_INFO& p)
{
    const long pageW = p.cupsPaperW * 1000L, pageH = p.cupsPaperH * 1000L;
    const long imgW = p.fwPaperW * 120L, imgH = p.fwPaperH * 120L;
    return {0, std::max(0L, pageH - imgH), std::min(pageW, imgW), pageH};
}

std::string Plant(const GDI_MODEL_INFO& model)
{
    std::string_view name = model.modelName;
    if (name.starts_with("Marvek "))
        name.remove_prefix(7);
    if (name.ends_with(" Series"))
        name.remove_suffix(7);
    return std::string(name);
}

class PpdWriter {
public:
    void Line(const std::string& s) { text_ += s + "\n"; }
    void Quoted(const char* keyword, const std::string& value)
    {
        Line(std::string("*") + keyword + ": \"" + value + "\"");
    }

    void BeginOption(const char* keyword, const char* label, const char* type, int order, const char* def)
    {
        Line(std::string("*OpenUI *") + keyword + "/" + label + ": " + type);
        Line("*OrderDependency: " + std::to_string(order) + " AnySetup *" + keyword);
        Line(std::string("*Default") + keyword + ": " + def);
    }
    void Choice(const char* keyword, const std::string& choice, const std::string& label, const std::string& code)
    {
        Line(std::string("*") + keyword + " " + choice + "/" + label + ": \"" + code + "\"");
    }
    void EndOption(const char* keyword) { Line(std::string("*CloseUI: *") + keyword); }

    // An option the filter reads from the job; the choice code is empty
    // because the raster does not change.
    void Boolean(const char* keyword, const char* label, int order)
    {
        BeginOption(keyword, label, "Boolean", order, "False");
        Choice(keyword, "True", "On", "");
        Choice(keyword, "False", "Off", "");
        EndOption(keyword);
    }

    std::string text_;
};

}  // namespace

namespace {

struct PaperName {
    const char* keyword;
    const char* name;
    bool inches;  // a North American size, measured in inches
};

constexpr PaperName kPaperNames[] = {
    {"A4", "A4", false},
    {"A5", "A5", false},
    {"A6", "A6", false},
    {"B5", "B5 (JIS)", false},
    {"B6", "B6 (JIS)", false},
    {"IOSB5", "B5 (ISO)", false},
    {"Letter", "US Letter", true},
    {"Legal", "US Legal", true},
    {"Executive", "Executive", true},
    {"Statement", "Statement", true},
    {"Folio", "Folio", true},
    {"Oficio", "Oficio", true},
    {"Postcard", "Postcard", false},
    {"EnvMonarch", "Envelope Monarch", true},
    {"Com10Envelope", "Envelope #10", true},
    {"EnvDL", "Envelope DL", false},
    {"EnvC5", "Envelope C5", false},
    {"EnvC6", "Envelope C6", false},
    {"ZL", "Envelope ZL", false},
    {"Y2", "Envelope Y2", false},
    {"Y3", "Envelope Y3", false},
    {"Y4", "Envelope Y4", false},
    {"N3", "Envelope N3", false},
    {"16K", "16K", false},
    {"Big16K", "Big 16K", false},
    {"32K", "32K", false},
    {"Big32K", "Big 32K", false},
};

// A length in points as millimetres, or as inches to a tenth with needless
// digits dropped ("8.5", "11").
std::string Measure(int points, bool inches)
{
    char buf[32];
    if (!inches) {
        std::snprintf(buf, sizeof buf, "%ld", std::lround(points * 25.4 / 72.0));
        return buf;
    }
    const long tenths = std::lround(points * 10.0 / 72.0);
    if (tenths % 10 == 0)
        std::snprintf(buf, sizeof buf, "%ld", tenths / 10);
    else
        std::snprintf(buf, sizeof buf, "%ld.%ld", tenths / 10, tenths % 10);
    return buf;
}

}  // namespace

std::string GdiPaperLabel(const PAPER_SIZE_INFO& paper)
{
    const char* name = paper.strPageSize;
    bool inches = false;
    for (const PaperName& n : kPaperNames)
        if (std::strcmp(n.keyword, paper.strPageSize) == 0) {
            name = n.name;
            inches = n.inches;
        }
    return std::string(name) + " (" + Measure(paper.cupsPaperW, inches) + " x " + Measure(paper.cupsPaperH, inches) +
           (inches ? " in)" : " mm)");
}

bool GdiModelHasMonoPpd(const GDI_MODEL_INFO& model)
{
    return !model.color;
}

bool GdiModelHasColorPpd(const GDI_MODEL_INFO& model)
{
    return model.color;
}

std::string GdiMonoPpdFileName(const GDI_MODEL_INFO& model)
{
    std::string name = model.modelName;
    std::replace(name.begin(), name.end(), ' ', '-');
    return name + ".ppd";
}

std::string GdiColorPpdFileName(const GDI_MODEL_INFO& model)
{
    return GdiMonoPpdFileName(model);
}

bool GdiMonoHasFineScreen(const GDI_MODEL_INFO& model)
{
    return GdiGroupPlatform(model.group) != 2 || std::strcmp(model.modelName, "Marvek Laurel Series") == 0;
}

namespace {

std::string GdiPpd(const GDI_MODEL_INFO& model, bool color)
{
    const PAPER_SIZE_INFO* table = GdiModelPaperTable(model, color);
    const GDI_DEVICE_ID id = GdiModelDeviceId(model);
    const std::string plant = Plant(model);
    const int platform = GdiGroupPlatform(model.group);
    std::string pcName = color ? "MC" : "MV";
    for (char c : plant.substr(0, 6))
        pcName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string fileName = color ? GdiColorPpdFileName(model) : GdiMonoPpdFileName(model);
    auto area = [color](const PAPER_SIZE_INFO& p) { return color ? ColorImageArea(p) : ImageArea(p); };

    // A size name occurs once in a PPD; a table row repeating an earlier name
    // is never found by the filter either.
    std::vector<const PAPER_SIZE_INFO*> sizes;
    for (const PAPER_SIZE_INFO* p = table; p && p->cupsPaperW != -1; ++p) {
        bool seen = std::any_of(sizes.begin(), sizes.end(), [&](const PAPER_SIZE_INFO* q) {
            return std::strcmp(q->strPageSize, p->strPageSize) == 0;
        });
        if (!seen)
            sizes.push_back(p);
    }
    const PAPER_SIZE_INFO* a4 = sizes.empty() ? nullptr : sizes.front();
    for (const PAPER_SIZE_INFO* p : sizes)
        if (std::strcmp(p->strPageSize, "A4") == 0)
            a4 = p;

    PpdWriter w;
    w.Line("*PPD-Adobe: \"4.3\"");
    w.Line("*% Generated from the product catalogue by gen_ppd_gdi; do not edit.");
    w.Quoted("FormatVersion", "4.3");
    w.Quoted("FileVersion", "1.0.0");
    w.Line("*LanguageVersion: English");
    w.Line("*LanguageEncoding: ISOLatin1");
    w.Quoted("PCFileName", pcName + ".PPD");
    w.Quoted("Manufacturer", "Marvek");
    w.Quoted("Product", std::string("(") + model.modelName + ")");
    w.Quoted("ModelName", model.modelName);
    w.Quoted("ShortNickName", id.shortNickName);
    w.Quoted("NickName", std::string(model.modelName) + ", 1.0");
    w.Quoted("1284DeviceID", std::string(id.mfg) + id.mdl + id.cls + id.des);
    w.Quoted("PSVersion", "(3010.000) 0");
    w.Quoted("LanguageLevel", "3");
    w.Line(color ? "*ColorDevice: True" : "*ColorDevice: False");
    w.Line(color ? "*DefaultColorSpace: RGB" : "*DefaultColorSpace: Gray");
    w.Line("*FileSystem: False");
    w.Quoted("Throughput", "1");
    w.Line("*LandscapeOrientation: Plus90");
    w.Line("*TTRasterizer: Type42");
    w.Line("*cupsVersion: 2.4");
    w.Line("*cupsModelNumber: " + std::to_string(platform));
    // The printer repeats plain copies itself; collated copies come from the filter.
    w.Line("*cupsManualCopies: False");
    w.Quoted("cupsFilter2", std::string("application/vnd.cups-raster application/vnd.marvek-gdi 0 ") +
                                (color ? "rastertoMarvekColor" : "rastertoMarvek"));
    w.Quoted("cupsPreFilter", "application/pdf 0 marvek-pdftopdf");

    // Driver attributes the filter reads with ppdLocalizeIPPReason: the text
    // after the slash is what it gets back.
    w.Line(std::string("*cupsIPPReason PlatForm/") + GdiGroupPlatformName(model.group) + ": \"\"");
    w.Line(std::string("*cupsIPPReason SupportManualDuplex/") + (model.manualDuplex ? "TRUE" : "FALSE") + ": \"\"");
    if (model.manualDuplex)
        w.Line(std::string("*cupsIPPReason MDuplex/") + kManualDuplexPrompt + ": \"\"");

    // Custom sizes: the filter takes these margins off the page, so a custom
    // sheet of A4 size gets the image of the A4 row.
    if (a4) {
        const Area m = area(*a4);
        w.Line("*HWMargins: " + Points(m.llx) + " " + Points(m.lly) + " " + Points(a4->cupsPaperW * 1000L - m.urx) +
               " " + Points(a4->cupsPaperH * 1000L - m.ury));
    }
    int minW = 1 << 30, maxW = 0, minH = 1 << 30, maxH = 0;
    for (const PAPER_SIZE_INFO* p : sizes) {
        minW = std::min(minW, p->cupsPaperW);
        maxW = std::max(maxW, p->cupsPaperW);
        minH = std::min(minH, p->cupsPaperH);
        maxH = std::max(maxH, p->cupsPaperH);
    }
    w.Line("*VariablePaperSize: True");
    w.Quoted("MaxMediaWidth", std::to_string(maxW));
    w.Quoted("MaxMediaHeight", std::to_string(maxH));
    w.Line("*NonUIOrderDependency: 100 AnySetup *CustomPageSize True");
    w.Line("*CustomPageSize True: \"pop pop pop <</PageSize [5 -2 roll] /ImagingBBox null>>setpagedevice\"");
    w.Line("*ParamCustomPageSize Width: 1 points " + std::to_string(minW) + " " + std::to_string(maxW));
    w.Line("*ParamCustomPageSize Height: 2 points " + std::to_string(minH) + " " + std::to_string(maxH));
    w.Line("*ParamCustomPageSize WidthOffset: 3 points 0 0");
    w.Line("*ParamCustomPageSize HeightOffset: 4 points 0 0");
    w.Line("*ParamCustomPageSize Orientation: 5 int 0 0");

    const char* defSize = a4 ? a4->strPageSize : "A4";
    for (const char* kw : {"PageSize", "PageRegion"}) {
        w.BeginOption(kw, "Media Size", "PickOne", 10, defSize);
        for (const PAPER_SIZE_INFO* p : sizes)
            w.Choice(kw, p->strPageSize, GdiPaperLabel(*p),
                     "<</PageSize[" + std::to_string(p->cupsPaperW) + " " + std::to_string(p->cupsPaperH) +
                         "]/ImagingBBox null>>setpagedevice");
        w.EndOption(kw);
    }
    w.Line(std::string("*DefaultImageableArea: ") + defSize);
    for (const PAPER_SIZE_INFO* p : sizes) {
        const Area a = area(*p);
        w.Quoted((std::string("ImageableArea ") + p->strPageSize + "/" + GdiPaperLabel(*p)).c_str(),
                 Points(a.llx) + " " + Points(a.lly) + " " + Points(a.urx) + " " + Points(a.ury));
    }
    w.Line(std::string("*DefaultPaperDimension: ") + defSize);
    for (const PAPER_SIZE_INFO* p : sizes)
        w.Quoted((std::string("PaperDimension ") + p->strPageSize + "/" + GdiPaperLabel(*p)).c_str(),
                 std::to_string(p->cupsPaperW) + " " + std::to_string(p->cupsPaperH));

    if (color) {
        // 8-bit RGB, or 8-bit grey with 0 black (sGray): the filter sends a
        // grey page through the library's one-plane grey path. Grey lines are
        // cut like RGB ones (left part kept), so both share the image areas.
        w.BeginOption("ColorModel", "Color Mode", "PickOne", 10, "RGB");
        w.Choice("ColorModel", "RGB", "Color",
                 "<</cupsColorSpace 1/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice");
        w.Choice("ColorModel", "Gray", "Grayscale",
                 "<</cupsColorSpace 18/cupsColorOrder 0/cupsBitsPerColor 8>>setpagedevice");
        w.EndOption("ColorModel");
        w.BeginOption("Resolution", "Resolution", "PickOne", 10, "600dpi");
        w.Choice("Resolution", "600dpi", "600 DPI", "<</HWResolution[600 600]>>setpagedevice");
        w.EndOption("Resolution");
    } else {
        // 8-bit grey raster, 0 black.
        w.BeginOption("Resolution", "Resolution", "PickOne", 10, "600dpi");
        w.Choice("Resolution", "600dpi", "600 DPI",
                 "<</HWResolution[600 600]/cupsBitsPerColor 8/cupsColorOrder 0/cupsColorSpace 0>>setpagedevice");
        w.EndOption("Resolution");
    }

    w.BeginOption("Duplex", "2-Sided Printing", "PickOne", 10, "None");
    w.Choice("Duplex", "None", "Off", "<</Duplex false>>setpagedevice");
    w.Choice("Duplex", "DuplexNoTumble", "Long-Edge (Portrait)", "<</Duplex true/Tumble false>>setpagedevice");
    w.Choice("Duplex", "DuplexTumble", "Short-Edge (Landscape)", "<</Duplex true/Tumble true>>setpagedevice");
    w.EndOption("Duplex");
    if (model.manualDuplex) {
        w.Boolean("ManualDuplex", "Manual 2-Sided Printing", 20);
        // The filter only reads "outputorder=true": with an odd page count
        // the blank back then comes after the last back instead of first.
        // CUPS's pdftopdf reads the same option name as its output order and
        // rejects a marked default that is neither Normal nor Reverse, so the
        // off choice is "Normal"; a job that selects "True" carries the
        // option, which pdftopdf takes as "not reversed" without complaint.
        w.BeginOption("outputorder", "Reverse Order of Manual 2-Sided Backs", "PickOne", 20, "Normal");
        w.Choice("outputorder", "Normal", "Off", "");
        w.Choice("outputorder", "True", "On", "");
        w.EndOption("outputorder");
    }

    // MediaPosition numbers the trays as the filter does.
    w.BeginOption("InputSlot", "Media Source", "PickOne", 10, "Auto");
    w.Choice("InputSlot", "Auto", "Auto Select", "<</ManualFeed false/MediaPosition 0>>setpagedevice");
    w.Choice("InputSlot", "ManualFeed", "Manual Feeder", "<</ManualFeed true/MediaPosition 1>>setpagedevice");
    w.Choice("InputSlot", "AutoFeed", "Paper Tray", "<</ManualFeed false/MediaPosition 2>>setpagedevice");
    w.EndOption("InputSlot");

    // The filters fill in a PPD default only for 0, 2 and 4 (mono) or 0 to 4
    // (colour) on platform Z; elsewhere the job's choice alone counts.
    w.BeginOption("Density", "Print Density", "PickOne", 20, "2");
    if (color) {
        w.Choice("Density", "0", "Lightest", "");
        w.Choice("Density", "1", "Light", "");
        w.Choice("Density", "2", "Medium", "");
        w.Choice("Density", "3", "Dark", "");
        w.Choice("Density", "4", "Darkest", "");
    } else {
        w.Choice("Density", "0", "Light", "");
        w.Choice("Density", "2", "Medium", "");
        w.Choice("Density", "4", "Dark", "");
    }
    w.EndOption("Density");

    w.Boolean("TonerMode", "Toner Save", 20);
    if (color) {
        // On platform M the option also switches the page to two bits per
        // pixel at twice the width; whether the colour printers read their
        // page record that way is unknown, and the page may come out twice
        // too wide. Not offered there until that is settled.
        if (platform != 3)
            w.Boolean("DPI1200", "Fine Screens (1200 dpi Color Tables)", 20);
        w.Boolean("PrintBlackByKOnly", "Print Grays with Black Toner Only", 20);
        struct Level {
            const char* keyword;
            const char* label;
        };
        for (const Level& l :
             {Level{"Contrast", "Contrast"}, Level{"Saturations", "Saturation"}, Level{"Lightness", "Lightness"},
              Level{"Cyan", "Cyan Balance"}, Level{"Magenta", "Magenta Balance"}, Level{"Yellow", "Yellow Balance"},
              Level{"Black", "Black Balance"}}) {
            // The filter reads only Level1 to Level5; any other choice, like
            // no option at all, leaves the level at 0, the printer's own
            // rendering (with the library's saturation step). Level3 leaves
            // the picture as it is, which prints differently, so it is no
            // default: a dialog's default must print as a job naming nothing.
            w.BeginOption(l.keyword, l.label, "PickOne", 20, "Default");
            w.Choice(l.keyword, "Default", "Printer default", "");
            w.Choice(l.keyword, "Level1", "-2", "");
            w.Choice(l.keyword, "Level2", "-1", "");
            w.Choice(l.keyword, "Level3", "No adjustment", "");
            w.Choice(l.keyword, "Level4", "+1", "");
            w.Choice(l.keyword, "Level5", "+2", "");
            w.EndOption(l.keyword);
        }
    } else {
        if (GdiMonoHasFineScreen(model))
            w.Boolean("DPI1200", platform == 3 ? "High Quality (2 Bits per Dot)" : "Fine Halftone Screen", 20);
        w.Boolean("NegativePrint", "Negative Print", 20);
    }
    // Only platform Z's document start carries the fine-mode record.
    if (platform == 2)
        w.Boolean("FineMode", "Fine Mode", 20);
    w.Boolean("ImageRotation", "Rotate by 180 Degrees", 20);
    w.Boolean("FeedLongEdge", "Feed A5 Long Edge First", 20);

    w.BeginOption("Collate", "Collate Copies", "Boolean", 20, "False");
    w.Choice("Collate", "True", "On", "<</Collate true>>setpagedevice");
    w.Choice("Collate", "False", "Off", "<</Collate false>>setpagedevice");
    w.EndOption("Collate");

    // Quality presets: CUPS offers print-quality draft, normal and high to
    // driverless clients only through these.
    struct Preset {
        GdiQuality quality;
        const char* name;
        const char* apple;
    };
    // A preset belongs to one colour mode, so colour models get a grey twin.
    for (const Preset& p : {Preset{GdiQuality::Draft, "Draft", "low"}, Preset{GdiQuality::Normal, "Normal", "mid"},
                            Preset{GdiQuality::High, "High", "high"}}) {
        for (bool grey : {false, true}) {
            if (grey && !color)
                continue;
            const std::string name = std::string(p.name) + (color && grey ? "_Gray" : "");
            w.Line("*APPrinterPreset " + name + "/" + p.name + (color && grey ? " Grayscale" : "") + ": \"");
            if (color)
                w.Line(grey ? "  *ColorModel Gray" : "  *ColorModel RGB");
            for (const GdiOptionChoice& c : GdiQualityChoices(model, color, p.quality))
                w.Line(std::string("  *") + c.option + " " + c.choice);
            w.Line(std::string("  com.apple.print.preset.quality ") + p.apple);
            w.Line(std::string("  com.apple.print.preset.output-mode ") + (color && !grey ? "color" : "monochrome") +
                   "\"");
            w.Line("*End");
        }
    }

    w.Line("*% End of " + fileName);
    return w.text_;
}

}  // namespace

std::string GdiMonoPpd(const GDI_MODEL_INFO& model)
{
    return GdiPpd(model, false);
}

std::string GdiColorPpd(const GDI_MODEL_INFO& model)
{
    return GdiPpd(model, true);
}
