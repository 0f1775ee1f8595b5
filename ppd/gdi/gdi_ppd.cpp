#include "gdi_ppd.h"

#include <algorithm>
#include <cctype>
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
    void Quoted(const char* keyword, const std::string& value) { Line(std::string("*") + keyword + ": \"" + value + "\""); }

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

} // namespace

bool GdiModelHasMonoPpd(const GDI_MODEL_INFO& model)
{
    return !model.color;
}

std::string GdiMonoPpdFileName(const GDI_MODEL_INFO& model)
{
    std::string name = model.modelName;
    std::replace(name.begin(), name.end(), ' ', '-');
    return name + ".ppd";
}

std::string GdiMonoPpd(const GDI_MODEL_INFO& model)
{
    const PAPER_SIZE_INFO* table = GdiModelPaperTable(model, false);
    const GDI_DEVICE_ID id = GdiModelDeviceId(model);
    const std::string plant = Plant(model);
    std::string pcName = "MV";
    for (char c : plant.substr(0, 6))
        pcName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // A size name occurs once in a PPD; a table row repeating an earlier name
    // is never found by the filter either.
    std::vector<const PAPER_SIZE_INFO*> sizes;
    for (const PAPER_SIZE_INFO* p = table; p && p->cupsPaperW != -1; ++p) {
        bool seen = std::any_of(sizes.begin(), sizes.end(),
                                [&](const PAPER_SIZE_INFO* q) { return std::strcmp(q->strPageSize, p->strPageSize) == 0; });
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
    w.Line("*ColorDevice: False");
    w.Line("*DefaultColorSpace: Gray");
    w.Line("*FileSystem: False");
    w.Quoted("Throughput", "1");
    w.Line("*LandscapeOrientation: Plus90");
    w.Line("*TTRasterizer: Type42");
    w.Line("*cupsVersion: 2.4");
    w.Line("*cupsModelNumber: " + std::to_string(GdiGroupPlatform(model.group)));
    // The printer repeats plain copies itself; collated copies come from the filter.
    w.Line("*cupsManualCopies: False");
    w.Quoted("cupsFilter2", "application/vnd.cups-raster application/vnd.marvek-gdi 0 rastertoMarvek");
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
        const Area m = ImageArea(*a4);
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
            w.Choice(kw, p->strPageSize, p->strPageSize,
                     "<</PageSize[" + std::to_string(p->cupsPaperW) + " " + std::to_string(p->cupsPaperH) +
                         "]/ImagingBBox null>>setpagedevice");
        w.EndOption(kw);
    }
    w.Line(std::string("*DefaultImageableArea: ") + defSize);
    for (const PAPER_SIZE_INFO* p : sizes) {
        const Area a = ImageArea(*p);
        w.Quoted((std::string("ImageableArea ") + p->strPageSize + "/" + p->strPageSize).c_str(),
                 Points(a.llx) + " " + Points(a.lly) + " " + Points(a.urx) + " " + Points(a.ury));
    }
    w.Line(std::string("*DefaultPaperDimension: ") + defSize);
    for (const PAPER_SIZE_INFO* p : sizes)
        w.Quoted((std::string("PaperDimension ") + p->strPageSize + "/" + p->strPageSize).c_str(),
                 std::to_string(p->cupsPaperW) + " " + std::to_string(p->cupsPaperH));

    // 8-bit grey raster, 0 black.
    w.BeginOption("Resolution", "Resolution", "PickOne", 10, "600dpi");
    w.Choice("Resolution", "600dpi", "600 DPI",
             "<</HWResolution[600 600]/cupsBitsPerColor 8/cupsColorOrder 0/cupsColorSpace 0>>setpagedevice");
    w.EndOption("Resolution");

    w.BeginOption("Duplex", "2-Sided Printing", "PickOne", 10, "None");
    w.Choice("Duplex", "None", "Off", "<</Duplex false>>setpagedevice");
    w.Choice("Duplex", "DuplexNoTumble", "Long-Edge (Portrait)", "<</Duplex true/Tumble false>>setpagedevice");
    w.Choice("Duplex", "DuplexTumble", "Short-Edge (Landscape)", "<</Duplex true/Tumble true>>setpagedevice");
    w.EndOption("Duplex");
    if (model.manualDuplex)
        w.Boolean("ManualDuplex", "Manual 2-Sided Printing", 20);

    // MediaPosition numbers the trays as the filter does.
    w.BeginOption("InputSlot", "Media Source", "PickOne", 10, "Auto");
    w.Choice("InputSlot", "Auto", "Auto Select", "<</ManualFeed false/MediaPosition 0>>setpagedevice");
    w.Choice("InputSlot", "ManualFeed", "Manual Feeder", "<</ManualFeed true/MediaPosition 1>>setpagedevice");
    w.Choice("InputSlot", "AutoFeed", "Paper Tray", "<</ManualFeed false/MediaPosition 2>>setpagedevice");
    w.EndOption("InputSlot");

    w.BeginOption("Density", "Print Density", "PickOne", 20, "2");
    w.Choice("Density", "0", "Light", "");
    w.Choice("Density", "2", "Medium", "");
    w.Choice("Density", "4", "Dark", "");
    w.EndOption("Density");

    w.Boolean("TonerMode", "Toner Save", 20);
    w.Boolean("DPI1200", "High Quality", 20);
    w.Boolean("FineMode", "Fine Mode", 20);
    w.Boolean("NegativePrint", "Negative Print", 20);
    w.Boolean("ImageRotation", "Rotate by 180 Degrees", 20);
    w.Boolean("FeedLongEdge", "Feed A5 Long Edge First", 20);
    w.Boolean("outputorder", "Reverse Output Order", 20);

    w.BeginOption("Collate", "Collate Copies", "Boolean", 20, "False");
    w.Choice("Collate", "True", "On", "<</Collate true>>setpagedevice");
    w.Choice("Collate", "False", "Off", "<</Collate false>>setpagedevice");
    w.EndOption("Collate");

    w.Line("*% End of " + GdiMonoPpdFileName(model));
    return w.text_;
}
