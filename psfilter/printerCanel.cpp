/*
 * Polls the printer from a background thread and sets job_canceled when it reports the job as
 * cancelled. StartCancelMonitor settles the device URI and settings, then starts the thread, which
 * watches over USB or the network until it sees a cancellation, has nothing to watch or is told to
 * stop. StopCancelMonitor wakes and joins it, and is needed before another start even if the
 * thread has already ended by itself.
 */
#include "printerCanel.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "printer_link.h"
#include "url.h"

pthread_t status_thread;
int err_thread;

namespace {

PRINTER_LINK_SETTINGS g_settings;
LinkStop g_stop;
// Own copy of the handle, so that joining does not depend on what the caller does with the one it
// was given.
pthread_t g_thread;
bool g_started = false;
std::atomic<bool> g_ended{false};

// True when the printer reported the job cancelled.
bool WatchUsb(const CANCEL_QUERY_ARG &arg)
{
    USB_LINK link;
    if (!FindUsbDeviceHandle(arg.uri, &link, g_settings)) {
        fprintf(stderr, "querythread::handle is null\n");
        return false;
    }
    fprintf(stderr, "Status_query::handle yes\n");
    bool cancelled = false;
    // Sleep returns true when the job is ending; the query loop is then skipped, but the link is
    // still closed below.
    if (!g_stop.Sleep(g_settings.firstUsbMs)) {
        for (;;) {
            unsigned char answer[1024] = {};
            int received = 0, rc = 0;
            if (QueryStatusToUsb(link.handle, answer, sizeof answer, &received, g_settings.usbTimeoutMs, &rc) &&
                IsCancelledState(answer[0])) {
                cancelled = true;
                break;
            }
            if (UsbGiveUp(rc)) {
                // Most often the CUPS usb backend holds the printer.
                fprintf(stderr, "DEBUG: USB printer busy or gone (libusb error %d), status thread ends.\n", rc);
                break;
            }
            if (g_stop.Sleep(g_settings.statusUsbMs))
                break;
        }
    }
    CloseUsbLink(&link);
    return cancelled;
}

bool WatchNet(const CANCEL_QUERY_ARG &arg)
{
    fprintf(stderr, "querythread::net\n");
    int port = 9100;
    char host[1024] = "";
    bool dnssd = ContainsNoCase(arg.uri, "dnssd://");
    if (!getPrinterHostNameFromUri(arg.uri, host, sizeof host, &port, &g_stop) && dnssd)
        getPrinterHostNameFromDNSSDUri(arg.uri, host, sizeof host, &port, &g_stop);
    // A DNS-SD address that left the port at 0 is resolved again, and the host is replaced by the
    // IP address found for the resolved name.
    if (port == 0 && dnssd) {
        char name[1024] = "";
        char ip[256] = "";
        getPrinterHostNameFromDNSSDUri(arg.uri, name, sizeof name, &port, &g_stop);
        if (GetIpByHostname(name, ip, sizeof ip) != 0) {
            fprintf(stderr, "supply host to ip failed\n");
            return false;
        }
        snprintf(host, sizeof host, "%s", ip);
    }
    if (!host[0])
        return false;
    fprintf(stderr, "ip:%s\n", host);
    // Without usable SNMP there is no way to ask a network printer, so the monitor ends here.
    if (!g_settings.snmpUsable || g_stop.Sleep(g_settings.firstNetMs))
        return false;
    for (;;) {
        unsigned char answer[PS_SNMP_ANSWER_SIZE] = {};
        int received = 0;
        if (QueryStatusToNet(host, answer, &received, g_settings, g_stop)) {
            // QueryStatusToNet takes only a whole answer: the record ends it.
            const unsigned char *record = answer + received - PS_STATUS_RECORD_LEN;
            // The owner must match too, so that another user's cancelled job on a shared printer
            // does not end this one. The USB watch has no such check.
            if (IsCancelledState(record[0]) && JobOwnerMatches(record, arg.jobowner))
                return true;
        }
        if (g_stop.Sleep(g_settings.statusNetMs))
            return false;
    }
}

}  // namespace

void *Printer_cancle_query_tread(void *p)
{
    const CANCEL_QUERY_ARG &arg = *static_cast<CANCEL_QUERY_ARG *>(p);
    fprintf(stderr, "thread arg point address:0x%p\n", p);
    bool cancelled = ContainsNoCase(arg.uri, "usb") ? WatchUsb(arg) : WatchNet(arg);
    if (cancelled) {
        // Set before g_ended, so that whoever sees the monitor ended also finds the cancellation.
        // It also wakes other LinkStop sleepers, which look at it about every 50 ms.
        job_canceled = 1;
        fprintf(stderr, "Job cancel, Status thread exit.\n");
    } else {
        fprintf(stderr, "DEBUG: Status thread exit without a cancellation.\n");
    }
    g_ended = true;
    return nullptr;
}

int StartCancelMonitor(pthread_t *thread, CANCEL_QUERY_ARG *arg)
{
    if (g_started)
        return EBUSY;
    if (!arg->uri[0]) {
        // No queue of that name on the local server: CUPS gives the filter
        // the same device in DEVICE_URI.
        const char *env = getenv("DEVICE_URI");
        snprintf(arg->uri, sizeof arg->uri, "%s", env ? env : "");
        fprintf(stderr, "DEBUG: monitor uses DEVICE_URI.\n");
    }
    if (!arg->uri[0])
        return ENXIO;
    // Held in a separate string because the result is written back over the buffer it was made
    // from.
    std::string device = UnwrapDeviceUri(arg->uri);
    snprintf(arg->uri, sizeof arg->uri, "%s", device.c_str());
    g_settings = ReadLinkSettings();
    g_stop.Reset();
    // Cleared before the thread exists; later, it could wipe out the mark of a thread that ended
    // at once.
    g_ended = false;
    int rc = pthread_create(&g_thread, nullptr, Printer_cancle_query_tread, arg);
    g_started = rc == 0;
    if (g_started)
        *thread = g_thread;
    return rc;
}

void StopCancelMonitor()
{
    if (!g_started)
        return;
    g_stop.Request();
    // After the join the thread no longer reads the caller's argument, which may then be released.
    pthread_join(g_thread, nullptr);
    g_started = false;
}

bool CancelMonitorEnded()
{
    // Stays true after StopCancelMonitor, until the next start.
    return g_ended;
}
