// The supported-device check: the printer's 1284 device ID, or failing that the PPD's short nickname.
#pragma once

#include <cups/ppd.h>

// Supported-device check: a 1284 device ID or, failing that, the short nickname.
int IsSupportedDeviceID(const char* deviceId);
int IsSupportedShortNickName(const char* shortNickName);
int CheckSupportedDevice(ppd_file_t* ppd);
