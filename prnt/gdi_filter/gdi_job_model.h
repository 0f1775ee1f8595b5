// The model name of the job's PPD, on which a few records and the screens depend.
#pragma once

#include "gdi_catalog.h"

// The PPD's ModelName, at most 1023 characters; set once the PPD is open.
extern char (&gPPDFile)[1024];
