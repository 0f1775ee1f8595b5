// PPD files of the monochrome host-based (GDI) printers, built from the
// product catalogue.
#pragma once

#include <string>

#include "gdi_catalog.h"

// Text the filter shows while the printer waits for the user to turn the
// printed stack over (the PPD's "MDuplex" reason). A PPD text is at most 80
// bytes.
inline constexpr char kManualDuplexPrompt[] =
    "Turn the printed pages over, put them back in the tray and press Continue.";

// The models that get a monochrome PPD: every catalogue model that is not a
// colour printer.
bool GdiModelHasMonoPpd(const GDI_MODEL_INFO& model);

// File name of the model's PPD, e.g. "Marvek-Rowan-Series.ppd".
std::string GdiMonoPpdFileName(const GDI_MODEL_INFO& model);

// The whole PPD of one model.
std::string GdiMonoPpd(const GDI_MODEL_INFO& model);
