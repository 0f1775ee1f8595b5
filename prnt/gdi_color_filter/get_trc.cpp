/*
 * Reads a printer's curve block over USB and can save a copy of it to a file for debugging.
 * Get_TRC scans the USB devices for the first product id in range, asks that device for the block
 * with one control transfer and copies what arrived into the caller's buffer. Its USB calls go
 * through a table of function pointers, which gHazelSettings can replace. The debug write comes
 * last, after the USB library is closed, and its result is not reported.
 */
#include "get_trc.h"

#include "hazel_settings.h"
#include "prnt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

const TRC_USB_OPS kLibusbTrcOps = {
    libusb_init, libusb_exit,  libusb_get_device_list,  libusb_free_device_list, libusb_get_device_descriptor,
    libusb_open, libusb_close, libusb_control_transfer,
};

char gCurveDebugFile[1024] = "";

namespace {

bool PrivateDirectoryOf(const char* path)
{
    std::string dir(path);
    // Cuts the path at its last slash: "a/b.bin" gives "a", "/b.bin" gives "/" and "b.bin" gives
    // ".".
    std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

}  // namespace

bool WritePrivateDebugFile(const char* path, const void* data, std::size_t n)
{
    if (!path || !path[0] || !PrivateDirectoryOf(path))
        return false;
    int fd = OpenPrivateDebugFile(path, false);
    if (fd < 0)
        return false;
    bool ok = true;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t done = 0; ok && done < n;) {
        // write may take fewer bytes than asked, so the loop goes on from done; a return of 0
        // counts as failure, which keeps it from spinning.
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok)
            done += std::size_t(w);
    }
    close(fd);
    return ok;
}

void Get_TRC(unsigned char* curve, const CMS_SETTINGS* settings)
{
    if (!curve || !settings)
        return;
    const TRC_USB_OPS& usb = gHazelSettings.trcUsb ? *gHazelSettings.trcUsb : kLibusbTrcOps;
    libusb_context* ctx = nullptr;
    if (usb.init(&ctx) != 0)
        return;
    libusb_device** list = nullptr;
    ssize_t count = usb.get_device_list(ctx, &list);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (usb.get_device_descriptor(list[i], &desc) == 0 && desc.idProduct >= TRC_PRODUCT_FIRST &&
            desc.idProduct <= TRC_PRODUCT_LAST) {
            found = list[i];
            break;
        }
    }
    bool complete = true;
    if (found) {
        libusb_device_handle* handle = nullptr;
        if (usb.open(found, &handle) == 0 && handle) {
            unsigned char answer[CMS_CURVE_BLOCK_SIZE];
            std::memset(answer, 0, sizeof answer);
            int ret = usb.control_transfer(handle, 0xC1, 0x11, settings->resolution ? 1 : 0, 0, answer,
                                           CMS_CURVE_BLOCK_SIZE, 0);
            std::fprintf(stderr, "usbctrl ret = %d\n", ret);
            // A negative ret is a libusb error code; it must not reach the cast to size_t.
            if (ret > 0)
                std::memcpy(curve, answer, std::size_t(ret < CMS_CURVE_BLOCK_SIZE ? ret : CMS_CURVE_BLOCK_SIZE));
            complete = ret >= CMS_CURVE_BLOCK_SIZE;
            usb.close(handle);
        } else {
            complete = false;
        }
    }
    // Passing 1 drops the list's device references, found's among them, so this follows the last
    // use of found and precedes the exit of the context.
    if (list)
        usb.free_device_list(list, 1);
    usb.exit(ctx);
    if (complete && gCurveDebugFile[0])
        WritePrivateDebugFile(gCurveDebugFile, curve, CMS_CURVE_BLOCK_SIZE);
}
