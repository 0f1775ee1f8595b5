// The three print qualities of the host-based printers as settings of the
// filters' own options. PPD presets and the printer application both read
// this table, so a phone's "draft" or "high" means the same on either road.
#pragma once

#include <vector>

#include "gdi_catalog.h"

enum class GdiQuality { Draft, Normal, High };

struct GdiOptionChoice {
    const char* option;  // the PPD option keyword the filter reads
    const char* choice;
};

// What a quality sets beyond the PPD defaults. Draft saves toner; high takes
// the finer screen where the model's output changes with it and, on platform
// Z, the printer's fine mode. Normal sets nothing.
std::vector<GdiOptionChoice> GdiQualityChoices(const GDI_MODEL_INFO& model, bool colorPpd, GdiQuality quality);
