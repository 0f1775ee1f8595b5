// The supported-device check: the printer's 1284 device ID, or failing that the PPD's short nickname.
#include "device_check.h"

#include <cups/sidechannel.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gdi_catalog.h"

int IsSupportedDeviceID(const char* deviceId)
{
    for (const PrinterInfo* row = printerInfoList; strcmp(row->mfg, "NULL") != 0; row++) {
        if (strstr(deviceId, row->mfg) && strstr(deviceId, row->mdl) && strstr(deviceId, row->cls) &&
            strstr(deviceId, row->des))
            return 1;
    }
    return 0;
}

int IsSupportedShortNickName(const char* shortNickName)
{
    for (const PrinterInfo* row = printerInfoList; strcmp(row->mfg, "NULL") != 0; row++) {
        if (!strcasecmp(shortNickName, row->shortNickName))
            return 1;
    }
    return 0;
}

int CheckSupportedDevice(ppd_file_t* ppd)
{
    if (!ppd || !ppd->shortnickname || !ppd->shortnickname[0])
        return 1;

    // One byte more than asked for, so the answer can be terminated.
    char deviceId[513] = {0};
    int len = 512;
    cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, deviceId, &len, 10800.0);
    int supported;
    if (status == CUPS_SC_STATUS_OK && len > 0) {
        deviceId[std::min(len, 512)] = '\0';
        supported = IsSupportedDeviceID(deviceId);
    } else {
        // Network backends cannot answer; the job goes on by the PPD's name,
        // so this is no error for the user.
        fprintf(stderr, "DEBUG: Failed to get 1284 information.\n");
        if (status == CUPS_SC_STATUS_IO_ERROR)
            fprintf(stderr, "DEBUG: CUPS_SC_STATUS_IO_ERROR.\n");
        else if (status == CUPS_SC_STATUS_TIMEOUT)
            fprintf(stderr, "DEBUG: CUPS_SC_STATUS_TIMEOUT.\n");
        supported = IsSupportedShortNickName(ppd->shortnickname);
    }
    fprintf(stderr, supported ? "DEBUG: Sup dev.\n" : "DEBUG: Not sup dev.\n");
    return supported;
}
