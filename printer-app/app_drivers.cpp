/*
 * Builds one driver record per catalogue model and answers questions about it from the catalogue
 * tables. A record points to either a GDI row or a PostScript row, and the functions branch on
 * which pointer is set or on the kind. A printer's device ID or a driver name leads to a record;
 * the record yields its papers, trays and vendor options. FilterOptions then uses the same tray
 * and vendor tables to turn a job's IPP values back into PPD choices, so what is offered and what
 * is understood stay in step.
 */
#include "app_drivers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <cups/cups.h>

#include "gdi_ppd.h"
#include "gdi_quality.h"

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "Marvek Rowan Series" -> "marvek_rowan"; "Marvek Elm P4020" -> "marvek_elm_p4020_ps".
std::string DriverName(std::string_view model, bool postscript)
{
    // The seven characters are " Series" with its leading space, so no underscore is left at the
    // end of the name.
    if (model.ends_with(" Series"))
        model.remove_suffix(7);
    std::string name = Lower(model);
    std::replace(name.begin(), name.end(), ' ', '_');
    return postscript ? name + "_ps" : name;
}

std::vector<AppDriver> MakeDrivers()
{
    std::vector<AppDriver> drivers;
    // Colour is the outer loop so that all mono drivers come before the colour ones. Lookups
    // return the first match, so this order also decides ties.
    for (bool color : {false, true})
        for (std::size_t i = 0; i < gGdiModelCount; ++i) {
            const GDI_MODEL_INFO& m = gGdiModels[i];
            if (m.color != color || !(color ? GdiModelHasColorPpd(m) : GdiModelHasMonoPpd(m)))
                continue;
            const GDI_DEVICE_ID id = GdiModelDeviceId(m);
            // The address taken is that of the catalogue row itself, not of a loop copy, so it
            // stays valid in the record.
            drivers.push_back({DriverName(m.modelName, false), m.modelName,
                               std::string(id.mfg) + id.mdl + id.cls + id.des,
                               color ? AppDriverKind::Color : AppDriverKind::Mono, &m, nullptr,
                               color ? GdiColorPpdFileName(m) : GdiMonoPpdFileName(m),
                               color ? "rastertoMarvekColor" : "rastertoMarvek"});
        }
    for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i) {
        const PS_MODEL& m = ps_models[i];
        // The ID table is read with the model's index, so its rows must stand in the same order as
        // ps_models.
        const PS_DEVICE_ID& id = ps_model_tables.SupportDeviceID[i];
        // The ID parts are joined with nothing between them, so each must bring its own closing
        // semicolon for IdField to split them.
        drivers.push_back({DriverName(m.model, true), std::string(m.model) + " PostScript",
                           std::string(id.mfg) + id.mdl + "CMD:PJL,POSTSCRIPT;" + id.cls, AppDriverKind::PostScript,
                           nullptr, &m, PsModelPpdFileName(m), "pstoMarvek"});
    }
    return drivers;
}

// The value of one key of a 1284 device ID ("MDL:...;"), or empty.
std::string IdField(std::string_view id, std::initializer_list<std::string_view> keys)
{
    // Takes one field off the front per round. The first field in the ID that matches any of the
    // keys wins, whatever the order of the keys. A last field without a semicolon still counts,
    // since both cuts are clamped to the length. Spaces before a key are skipped, but the value is
    // only lower-cased, not trimmed.
    while (!id.empty()) {
        const std::size_t end = std::min(id.find(';'), id.size());
        std::string_view pair = id.substr(0, end);
        id.remove_prefix(std::min(end + 1, id.size()));
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = pair.substr(0, colon);
        while (!key.empty() && key.front() == ' ')
            key.remove_prefix(1);
        for (std::string_view k : keys)
            if (Lower(key) == Lower(k))
                return Lower(pair.substr(colon + 1));
    }
    return {};
}

// PostScript points to hundredths of a millimetre: 72 points give 2540. A width of 595 points
// gives 20990, not the 21000 of a true 210 mm, which is why sizes are compared with a tolerance.
int Hundredths(double points)
{
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

}  // namespace

const std::vector<AppDriver>& AppDrivers()
{
    // Built on the first call and unchanged afterwards, so the pointers that the two lookups below
    // return stay valid for the rest of the program.
    static const std::vector<AppDriver> drivers = MakeDrivers();
    return drivers;
}

const AppDriver* FindAppDriver(std::string_view name)
{
    for (const AppDriver& d : AppDrivers())
        if (d.name == name)
            return &d;
    return nullptr;
}

const AppDriver* AutoAddDriver(std::string_view deviceId)
{
    const std::string mfg = IdField(deviceId, {"MFG", "MANUFACTURER"});
    const std::string mdl = IdField(deviceId, {"MDL", "MODEL"});
    // Without this test an ID lacking a field would match any driver whose own field is empty.
    if (mfg.empty() || mdl.empty())
        return nullptr;
    // When a GDI and a PostScript driver carry the same maker and model, the GDI one is returned,
    // as it comes first in the list.
    for (const AppDriver& d : AppDrivers())
        if (IdField(d.deviceId, {"MFG"}) == mfg && IdField(d.deviceId, {"MDL"}) == mdl)
            return &d;
    return nullptr;
}

std::vector<AppMedia> DriverMedia(const AppDriver& driver)
{
    struct Paper {
        std::string ppd;
        int width, length;
    };
    std::vector<Paper> papers;
    if (driver.gdi) {
        const PAPER_SIZE_INFO* table = GdiModelPaperTable(*driver.gdi, driver.kind == AppDriverKind::Color);
        // A width of -1 ends the table, and a null table gives no papers.
        for (const PAPER_SIZE_INFO* p = table; p && p->cupsPaperW != -1; ++p)
            papers.push_back({p->strPageSize, Hundredths(p->cupsPaperW), Hundredths(p->cupsPaperH)});
    } else {
        for (std::size_t i = 0; i < ps_paper_count; ++i)
            papers.push_back({ps_papers[i].name, static_cast<int>(std::lround(ps_papers[i].widthMM * 100)),
                              static_cast<int>(std::lround(ps_papers[i].heightMM * 100))});
    }
    std::vector<AppMedia> media;
    for (const Paper& p : papers) {
        // libcups knows the PWG names of the common PPD keywords; a keyword it
        // does not know, or knows at another size, gets a custom name.
        std::string pwg;
        // The size check allows 100 hundredths, or 1 mm, each way, which absorbs the rounding to
        // whole points.
        if (const pwg_media_t* m = pwgMediaForPPD(p.ppd.c_str());
            m && std::abs(m->width - p.width) <= 100 && std::abs(m->length - p.length) <= 100)
            pwg = m->pwg;
        else {
            // PWG names hold lower-case letters, digits, '-' and '.' only.
            std::string key = Lower(p.ppd);
            for (char& c : key)
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    c = '-';
            char name[128];
            if (pwgFormatSizeName(name, sizeof name, "custom", key.c_str(), p.width, p.length, nullptr))
                pwg = name;
        }
        // No PWG name could be made, so the paper is not offered.
        if (pwg.empty())
            continue;
        // A repeat of either name is dropped and the earlier table entry stays, so PWG names and
        // PPD keywords map one to one in both directions.
        const bool seen =
            std::any_of(media.begin(), media.end(), [&](const AppMedia& m) { return m.pwg == pwg || m.ppd == p.ppd; });
        if (!seen)
            media.push_back({pwg, p.ppd, p.width, p.length});
    }
    return media;
}

std::vector<AppSource> DriverSources(const AppDriver& driver)
{
    // The PostScript models choose their tray themselves; "main" lets PAPPL
    // report the paper loaded there.
    if (!driver.gdi)
        return {{"main", nullptr}};
    return {{"auto", "Auto"}, {"manual", "ManualFeed"}, {"tray-1", "AutoFeed"}};
}

std::vector<VendorOption> DriverVendorOptions(const AppDriver& driver)
{
    std::vector<VendorOption> options;
    const std::vector<VendorChoice> onOff = {{"off", "False"}, {"on", "True"}};
    switch (driver.kind) {
    // The same word can stand for different settings by kind: "light" is Density 0 here but 1 on
    // the colour models.
    case AppDriverKind::Mono:
        options.push_back(
            {"marvek-density", "Density", "Print Density", {{"light", "0"}, {"medium", "2"}, {"dark", "4"}}, "medium"});
        options.push_back({"marvek-toner-save", "TonerMode", "Toner Save", onOff, "off"});
        break;
    case AppDriverKind::Color: {
        options.push_back({"marvek-density",
                           "Density",
                           "Print Density",
                           {{"lightest", "0"}, {"light", "1"}, {"medium", "2"}, {"dark", "3"}, {"darkest", "4"}},
                           "medium"});
        options.push_back({"marvek-toner-save", "TonerMode", "Toner Save", onOff, "off"});
        options.push_back(
            {"marvek-gray-black-only", "PrintBlackByKOnly", "Print Grays with Black Toner Only", onOff, "off"});
        // "default" is the printer's own rendering; "no-adjustment" leaves
        // the picture as it is, which prints differently.
        const std::vector<VendorChoice> levels = {{"default", "Default"}, {"minus-2", "Level1"},
                                                  {"minus-1", "Level2"},  {"no-adjustment", "Level3"},
                                                  {"plus-1", "Level4"},   {"plus-2", "Level5"}};
        struct Level {
            const char *ipp, *ppd, *label;
        };
        for (const Level& l :
             {Level{"marvek-contrast", "Contrast", "Contrast"}, Level{"marvek-saturation", "Saturations", "Saturation"},
              Level{"marvek-lightness", "Lightness", "Lightness"}, Level{"marvek-cyan", "Cyan", "Cyan Balance"},
              Level{"marvek-magenta", "Magenta", "Magenta Balance"}, Level{"marvek-yellow", "Yellow", "Yellow Balance"},
              Level{"marvek-black", "Black", "Black Balance"}})
            options.push_back({l.ipp, l.ppd, l.label, levels, "default"});
        break;
    }
    case AppDriverKind::PostScript:
        break;
    }
    // The null test must come first, as PostScript drivers have no GDI row.
    if (driver.gdi && driver.gdi->manualDuplex)
        options.push_back({"marvek-manual-duplex", "ManualDuplex", "Manual 2-Sided Printing", onOff, "off"});
    return options;
}

std::string DriverPaperForSize(const AppDriver& driver, int width, int length)
{
    // The first paper within 1 mm in table order wins. Width and length are not swapped, so a
    // landscape size does not find its portrait paper.
    for (const AppMedia& m : DriverMedia(driver))
        if (std::abs(m.width - width) <= 100 && std::abs(m.length - length) <= 100)
            return m.ppd;
    return {};
}

std::string FilterOptions(const AppDriver& driver, const AppJob& job)
{
    std::vector<std::pair<std::string, std::string>> opts;
    // Replaces the value of an option already present and keeps its place, so a later setting wins
    // and no option appears twice.
    auto set = [&opts](const std::string& name, const std::string& value) {
        for (auto& o : opts)
            if (o.first == name) {
                o.second = value;
                return;
            }
        opts.emplace_back(name, value);
    };
    if (!job.mediaPpd.empty())
        set("PageSize", job.mediaPpd);
    set("Duplex", job.sides == "two-sided-long-edge"    ? "DuplexNoTumble"
                  : job.sides == "two-sided-short-edge" ? "DuplexTumble"
                                                        : "None");
    if (driver.kind != AppDriverKind::Mono)
        set("ColorModel", job.monochrome ? "Gray" : (driver.kind == AppDriverKind::Color ? "RGB" : "CMYK"));
    const std::string source = job.source.empty() ? "auto" : job.source;
    // An unknown source sets no InputSlot, and neither does a PostScript driver, whose one source
    // has a null choice.
    for (const AppSource& s : DriverSources(driver))
        if (s.ppd && source == s.ipp)
            set("InputSlot", s.ppd);
    if (driver.gdi) {
        const GdiQuality q = job.quality == AppQuality::Draft  ? GdiQuality::Draft
                             : job.quality == AppQuality::High ? GdiQuality::High
                                                               : GdiQuality::Normal;
        for (const GdiOptionChoice& c : GdiQualityChoices(*driver.gdi, driver.kind == AppDriverKind::Color, q))
            set(c.option, c.choice);
    }
    for (const VendorOption& v : DriverVendorOptions(driver)) {
        auto it = job.vendor.find(v.ipp);
        // A default choice says nothing; it must not undo the quality's.
        if (it == job.vendor.end() || it->second == v.defaultIpp)
            continue;
        // A value that is not among the choices matches nothing and leaves the options as they
        // were.
        for (const VendorChoice& c : v.choices)
            if (it->second == c.ipp)
                set(v.ppd, c.ppd);
    }
    // PS models have no colour choice when mono; the PPD's colour-less models
    // have no ColorModel option at all.
    if (driver.ps && !driver.ps->color)
        opts.erase(std::remove_if(opts.begin(), opts.end(), [](auto& o) { return o.first == "ColorModel"; }),
                   opts.end());
    // Gives, for example, "PageSize=A4 Duplex=None ColorModel=Gray". Nothing is quoted, so names
    // and values must hold no spaces.
    std::string text;
    for (const auto& [name, value] : opts)
        text += (text.empty() ? "" : " ") + name + "=" + value;
    return text;
}
