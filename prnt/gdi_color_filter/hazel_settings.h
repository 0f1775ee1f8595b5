// What the colour page pipeline may be told from outside: where the colour
// library is, how many workers run at once, how the printer's curves are read.
// A default-built record is the filter's own setting; tests change fields and
// put a fresh record back.
#pragma once

#include <string>

#include "get_trc.h"

struct HazelSettings {
    // Path of libVireoLib; empty: where the package installs it.
    std::string vireoLibPath;
    // Most workers of one kind that run at once; 0 runs every slice of a page
    // band at once. 1 makes the page sequential (same output, byte for byte).
    int maxWorkers = 0;
    // The USB calls that read the printer's curves; null: libusb's own.
    const TRC_USB_OPS* trcUsb = nullptr;
};
extern HazelSettings gHazelSettings;
