// The printer's tone curves, read over USB for the colour library.
#pragma once

#include <libusb.h>

#include <cstdint>

#include "VireoLib.h"

// The USB calls Get_TRC makes; libusb's own unless a test plays the device.
struct TRC_USB_OPS {
    int (*init)(libusb_context** ctx);
    void (*exit)(libusb_context* ctx);
    ssize_t (*get_device_list)(libusb_context* ctx, libusb_device*** list);
    void (*free_device_list)(libusb_device** list, int unrefDevices);
    int (*get_device_descriptor)(libusb_device* dev, struct libusb_device_descriptor* desc);
    int (*open)(libusb_device* dev, libusb_device_handle** handle);
    void (*close)(libusb_device_handle* handle);
    int (*control_transfer)(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                            uint16_t index, unsigned char* data, uint16_t length, unsigned int timeout);
};
extern const TRC_USB_OPS kLibusbTrcOps;

// Product ids of the printers that answer the curve request.
constexpr uint16_t TRC_PRODUCT_FIRST = 0xA444;
constexpr uint16_t TRC_PRODUCT_LAST = 0xA44C;

// Debug copy of the curve block: off while empty. The filter names a file in a
// directory only its user can write; it is written owner-only, never through a
// link, and not when the file or its directory belongs to someone else.
extern char gCurveDebugFile[1024];

// Fills the 1024-byte block with the curves of the first matching printer.
// With no printer, or when the USB library or the device cannot be opened,
// the block is left as it is; a short answer fills only what arrived.
void Get_TRC(unsigned char* curve, const CMS_SETTINGS* settings);

// Writes data to path owner-only as described for gCurveDebugFile; false when
// nothing was written.
bool WritePrivateDebugFile(const char* path, const void* data, std::size_t n);
