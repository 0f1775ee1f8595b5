/*
 * Translates a draft, normal or high quality into the option settings that differ from the PPD
 * defaults; the list may be empty.
 */
#include "gdi_quality.h"

#include "gdi_ppd.h"

std::vector<GdiOptionChoice> GdiQualityChoices(const GDI_MODEL_INFO& model, bool colorPpd, GdiQuality quality)
{
    std::vector<GdiOptionChoice> choices;
    switch (quality) {
    case GdiQuality::Draft:
        choices.push_back({"TonerMode", "True"});
        break;
    case GdiQuality::Normal:
        break;
    case GdiQuality::High:
        // The colour PPDs of platform M do not offer the fine screens.
        if (colorPpd ? GdiGroupPlatform(model.group) != 3 : GdiMonoHasFineScreen(model))
            choices.push_back({"DPI1200", "True"});
        // Tested apart from the screen, so a model can get both settings, DPI1200 first.
        if (GdiGroupPlatform(model.group) == 2)
            choices.push_back({"FineMode", "True"});
        break;
    }
    return choices;
}
