// Which printer a pstoMarvek job goes to: its 1284 device ID, or the PPD's short nickname, against the model tables.
#include "printer_identity.h"

#include <cstdio>
#include <cstring>

#include <cups/ppd.h>
#include <cups/sidechannel.h>
#include <strings.h>

#include "common.h"

namespace {

bool TripleMatches(const char *deviceId, const PS_DEVICE_ID &t)
{
    // All three parts must occur, in any order and without regard to case, so the layout of the ID
    // string does not matter.
    return ContainsNoCase(deviceId, t.mfg) && ContainsNoCase(deviceId, t.mdl) && ContainsNoCase(deviceId, t.cls);
}

// Shared body of the four series tests.
bool IsSeriesPrinter(const PS_SERIES_LIST &series, const char *deviceId, bool haveDeviceId)
{
    PpdFile f;
    // Without a PPD no series matches, even when a device ID is at hand.
    if (!f.ppd)
        return false;
    if (!haveDeviceId) {
        ppd_attr_t *attr = ppdFindAttr(f.ppd, "ShortNickName", nullptr);
        if (!attr || !attr->value)
            return false;
        fprintf(stderr, "attr->value :%s.\n", attr->value);
        // Nicknames are compared whole, unlike the device ID parts, which may occur anywhere in
        // the ID. The list ends at a null pointer.
        for (const char *const *name = series.names; name && *name; ++name)
            if (strcasecmp(attr->value, *name) == 0)
                return true;
        return false;
    }
    for (std::size_t i = 0; i < series.idCount; ++i)
        if (TripleMatches(deviceId, series.ids[i]))
            return true;
    return false;
}

}  // namespace

bool query1284info(char *deviceId, int *length)
{
    // The buffer is printed before it is filled, so the caller must pass it as a terminated
    // string.
    fprintf(stderr, "query1284info %s \n", deviceId);
    // The timeout is in seconds: 10800 is three hours, for which a silent backend can hold up the
    // job.
    cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, deviceId, length, 10800.0);
    // An answer of length zero counts as a failure, like an error status.
    if (status == CUPS_SC_STATUS_OK && *length > 0) {
        deviceId[*length] = '\0';
        return true;
    }
    deviceId[0] = '\0';
    fprintf(stderr, "cups api can't find 1284 information.\n");
    return false;
}

bool isSupportPrinter(const char *deviceId, bool haveDeviceId, bool *elm, bool *fennel)
{
    PpdFile f;
    if (!f.ppd)
        return false;
    const PS_MODEL_TABLES &t = *g_psTables;
    const char *text = nullptr;
    if (!haveDeviceId) {
        ppd_attr_t *attr = ppdFindAttr(f.ppd, "ShortNickName", nullptr);
        if (attr && attr->value) {
            fprintf(stderr, "attr->value :%s.\n", attr->value);
            for (std::size_t i = 0; i < PS_MODEL_COUNT; ++i)
                if (strcasecmp(attr->value, t.support_printerinfo[i]) == 0) {
                    text = attr->value;
                    break;
                }
        }
    }
    // A nickname missing from the table ends up here too, so deviceId must be a readable string
    // even when haveDeviceId is false.
    if (!text) {
        for (std::size_t i = 0; i < PS_MODEL_COUNT && !text; ++i)
            if (TripleMatches(deviceId, t.SupportDeviceID[i]))
                text = deviceId;
        if (!text)
            return false;
    }
    // The text is the nickname or the device ID, whichever matched. The flags are only ever set to
    // true, so the caller must clear them first, and one printer can set both.
    for (std::size_t i = 0; i < PS_ELM_COUNT; ++i)
        if (ContainsNoCase(text, t.elm_printerinfo[i]))
            *elm = true;
    for (std::size_t i = 0; i < PS_FENNEL_COUNT; ++i)
        if (ContainsNoCase(text, t.fennel_printerinfo[i]))
            *fennel = true;
    return true;
}

bool isAlderPrinter(const char *deviceId, bool haveDeviceId)
{
    return IsSeriesPrinter(g_psTables->alder, deviceId, haveDeviceId);
}

bool isBirchPrinter(const char *deviceId, bool haveDeviceId)
{
    if (!IsSeriesPrinter(g_psTables->birch, deviceId, haveDeviceId))
        return false;
    // Set on a match and not cleared otherwise. The keep-alive thread reads it to decide whether
    // to send USB requests, so this test has to run before that thread starts.
    isBirch = true;
    return true;
}

bool isCedarPrinter(const char *deviceId, bool haveDeviceId)
{
    if (!IsSeriesPrinter(g_psTables->cedar, deviceId, haveDeviceId))
        return false;
    // Besides the USB keep-alive, this selects the unquoted password line in GetPinPrintPJL.
    isCedar = true;
    return true;
}

bool isDamsonPrinter(const char *deviceId, bool haveDeviceId)
{
    if (!IsSeriesPrinter(g_psTables->damson, deviceId, haveDeviceId))
        return false;
    // PinPrintText reads this to choose the password line, so the test must come before that text
    // is built.
    isDamson = true;
    return true;
}
