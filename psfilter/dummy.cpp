/*
 * Sends the printer a small request at intervals from a background thread while a job runs, over
 * USB or over the network depending on the device URI. Creatpthread fills the shared settings and
 * URI before it starts the thread, which then reads them without a lock. Waitpthread raises the
 * stop flag, wakes the sleeping thread and joins it; until then a second Creatpthread call returns
 * without doing anything.
 */
#include "dummy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common.h"
#include "printer_link.h"
#include "url.h"

pthread_t dummy_thread;
std::atomic<bool> g_bdummyEnd{false};

namespace {

PRINTER_LINK_SETTINGS g_settings;
LinkStop g_stop;
// Static because the thread keeps a pointer to it after Creatpthread has returned.
char g_uri[1024];
bool g_started = false;

bool Ending()
{
    // Looked at after each sleep too, because g_bdummyEnd is raised shortly before g_stop is.
    return g_bdummyEnd || job_canceled;
}

void KeepUsbAwake(const char *uri)
{
    USB_LINK link;
    if (!FindUsbDeviceHandle(uri, &link, g_settings)) {
        fprintf(stderr, "dummy_send::handle is null\n");
        return;
    }
    // Only these series want the request; for the others the thread idles.
    bool wanted = isBirch || isCedar;
    // The first request goes at once, even when the job is already over.
    do {
        if (wanted) {
            int rc = SenddummyCmdToUsb(link.handle, g_settings.usbTimeoutMs);
            if (UsbGiveUp(rc)) {
                fprintf(stderr, "DEBUG: USB printer busy or gone (libusb error %d), keep-alive ends.\n", rc);
                break;
            }
        }
    } while (!g_stop.Sleep(g_settings.keepAliveUsbMs) && !Ending());
    CloseUsbLink(&link);
}

void KeepNetAwake(const char *host)
{
    if (!g_settings.snmpUsable)
        return;
    do {
        SenddummyCmdToNet(host, g_settings, g_stop);
    } while (!g_stop.Sleep(g_settings.keepAliveNetMs) && !Ending());
}

}  // namespace

void *dummy_send_tread(void *p)
{
    const char *uri = static_cast<const char *>(p);
    if (ContainsNoCase(uri, "usb")) {
        KeepUsbAwake(uri);
    } else {
        int port = 0;
        char host[1024] = "";
        if (!getPrinterHostNameFromUri(uri, host, sizeof host, &port, &g_stop) || !host[0])
            fprintf(stderr, "fail to get host name\n");
        else
            KeepNetAwake(host);
    }
    if (job_canceled)
        g_bdummyEnd = true;
    fprintf(stderr, "Job end, dummy thread exit.\n");
    return nullptr;
}

void Creatpthread(char *argv[])
{
    if (g_started)
        return;
    const char *env = getenv("DEVICE_URI");
    char uri[1024] = "";
    if (env && *env)
        snprintf(uri, sizeof uri, "%s", env);
    else if (argv && argv[0])
        getPrinter_optiopns(argv[0], uri, sizeof uri);
    snprintf(g_uri, sizeof g_uri, "%s", UnwrapDeviceUri(uri).c_str());
    dummy_thread = 0;
    if (!g_uri[0]) {
        fprintf(stderr, "argv error\n");
        return;
    }
    g_settings = ReadLinkSettings();
    // Waitpthread leaves the stop request set even when no thread ran; without this reset a new
    // thread would end after its first request.
    g_stop.Reset();
    g_bdummyEnd = false;
    int rc = pthread_create(&dummy_thread, nullptr, dummy_send_tread, g_uri);
    if (rc != 0) {
        dummy_thread = 0;
        fprintf(stderr, "gstopcl::CreateDammyThread Failed, err = %d\n", rc);
        return;
    }
    g_started = true;
}

void Waitpthread()
{
    // Raised before the wake-up, so that the thread already sees the flag when its sleep ends.
    g_bdummyEnd = true;
    fprintf(stderr, "End::g_bDammyEnd = %d\n", g_bdummyEnd.load() ? 1 : 0);
    g_stop.Request();
    if (!g_started)
        return;
    int rc = pthread_join(dummy_thread, nullptr);
    if (rc != 0)
        fprintf(stderr, "gstopcl::pthread_dammy_join error value is %d \n", rc);
    g_started = false;
    dummy_thread = 0;
}
