// Which printer a pstoMarvek job goes to: its 1284 device ID, or the PPD's short nickname, against the model tables.
#pragma once

// The printer's IEEE 1284 device ID over the CUPS side channel into
// `deviceId` (`*length` bytes of room, the answer's length on return);
// false, with `deviceId` emptied, when the backend gives none.
bool query1284info(char *deviceId, int *length);
// Whether the device ID (or, without one, the PPD's short nickname) names a
// supported printer; `elm` and `fennel` are set for those series.
bool isSupportPrinter(const char *deviceId, bool haveDeviceId, bool *elm, bool *fennel);
// Whether it names a printer of the series; the Birch, Cedar and Damson tests
// also set the series flags of common.h.
bool isAlderPrinter(const char *deviceId, bool haveDeviceId);
bool isBirchPrinter(const char *deviceId, bool haveDeviceId);
bool isCedarPrinter(const char *deviceId, bool haveDeviceId);
bool isDamsonPrinter(const char *deviceId, bool haveDeviceId);
