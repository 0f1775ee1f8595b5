// The printer application's drivers: one per model of the product catalogue,
// with what each offers over IPP and how a job's IPP settings become the
// options the model's CUPS filter reads. No PAPPL here, so tests reach it
// directly.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gdi_catalog.h"
#include "ps_models.h"

enum class AppDriverKind { Mono, Color, PostScript };

struct AppDriver {
    std::string name;         // PAPPL driver name, e.g. "marvek_rowan"
    std::string description;  // the model name
    std::string deviceId;     // the model's IEEE 1284 device ID
    AppDriverKind kind;
    const GDI_MODEL_INFO* gdi;  // the catalogue row of a GDI model, else null
    const PS_MODEL* ps;         // the catalogue row of a PostScript model, else null
    std::string ppdFile;        // file name of the model's generated PPD
    std::string filter;         // the CUPS filter that makes the device stream
};

// Every driver, GDI mono, GDI colour, then PostScript, in catalogue order.
const std::vector<AppDriver>& AppDrivers();
const AppDriver* FindAppDriver(std::string_view name);

// The driver for a printer's IEEE 1284 device ID (MFG/MANUFACTURER and
// MDL/MODEL compared without case), or null for a printer we do not drive.
const AppDriver* AutoAddDriver(std::string_view deviceId);

// One paper of a model: its PWG name, the PPD keyword the filter knows it by
// and its size in hundredths of a millimetre.
struct AppMedia {
    std::string pwg;
    std::string ppd;
    int width;
    int length;
};
std::vector<AppMedia> DriverMedia(const AppDriver& driver);

// media-source values and the InputSlot choice each stands for. Every tray
// gets a name of its own; "auto" is automatic selection only, and PAPPL
// offers it for every printer.
struct AppSource {
    const char* ipp;
    const char* ppd;  // null: the PPD has no tray option
};
std::vector<AppSource> DriverSources(const AppDriver& driver);

// A maker option offered as an IPP vendor attribute.
// Every one is a keyword attribute ("on"/"off" for the PPD's booleans).
struct VendorChoice {
    const char* ipp;  // keyword
    const char* ppd;  // the PPD choice the filter reads
};
struct VendorOption {
    const char* ipp;    // attribute name, e.g. "marvek-density"
    const char* ppd;    // PPD option keyword, e.g. "Density"
    const char* label;  // what the web page calls it
    std::vector<VendorChoice> choices;
    const char* defaultIpp;
};
std::vector<VendorOption> DriverVendorOptions(const AppDriver& driver);

enum class AppQuality { Draft, Normal, High };

// The job settings PAPPL hands over, in plain terms.
struct AppJob {
    int copies = 1;
    std::string sides = "one-sided";
    bool monochrome = false;
    AppQuality quality = AppQuality::Normal;
    std::string mediaPpd;                       // PPD page-size keyword; empty: the PPD default
    std::string source;                         // media-source; empty: "auto"
    std::map<std::string, std::string> vendor;  // IPP vendor attribute values
};

// The option string the model's filter gets for the job, as a CUPS queue
// with the model's PPD would pass it ("name=value" separated by spaces).
// Quality comes first; a vendor attribute set to other than its default
// then wins over it.
std::string FilterOptions(const AppDriver& driver, const AppJob& job);

// The PPD keyword of the paper of that size (hundredths of a millimetre,
// within 1 mm), or empty.
std::string DriverPaperForSize(const AppDriver& driver, int width, int length);
