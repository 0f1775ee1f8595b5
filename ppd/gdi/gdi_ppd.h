// PPD files of the host-based (GDI) printers, built from the product
// catalogue: a monochrome PPD per mono model, a colour PPD per colour model.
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

// The models that get a colour PPD (driven by rastertoMarvekColor): every
// colour model of the catalogue. Its file name follows the mono pattern.
bool GdiModelHasColorPpd(const GDI_MODEL_INFO& model);
std::string GdiColorPpdFileName(const GDI_MODEL_INFO& model);
std::string GdiColorPpd(const GDI_MODEL_INFO& model);

// Whether the mono filter's output changes with DPI1200 for this model: a
// second screen on platform C and for the Laurel, two bits per dot on
// platform M. Elsewhere on platform Z the 1200 screen differs from the 600
// one only in the darkest few percent of grey, which no print shows.
bool GdiMonoHasFineScreen(const GDI_MODEL_INFO& model);

// What a user reads for a paper size: its common name and its size, e.g.
// "A4 (210 x 297 mm)"; the keyword stays the catalogue's name.
std::string GdiPaperLabel(const PAPER_SIZE_INFO& paper);
