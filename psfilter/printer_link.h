// How the monitor and keep-alive threads of pstoMarvek reach the printer:
// SNMPv1 over UDP for network printers, vendor control requests for USB
// printers, and the settings both threads run with.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <libusb.h>

#include "link_stop.h"

// ---- settings ----

// Environment variables of the settings (README, "Printer monitor").
inline constexpr char PS_ENV_SNMP_PORT[] = "MARVEK_SNMP_PORT";
inline constexpr char PS_ENV_SNMP_COMMUNITY[] = "MARVEK_SNMP_COMMUNITY";
inline constexpr char PS_ENV_SNMP_ENTERPRISE[] = "MARVEK_SNMP_ENTERPRISE";
inline constexpr char PS_ENV_SNMP_TIMEOUT[] = "MARVEK_SNMP_TIMEOUT_MS";
inline constexpr char PS_ENV_STATUS_INTERVAL[] = "MARVEK_STATUS_INTERVAL_MS";
inline constexpr char PS_ENV_STATUS_FIRST[] = "MARVEK_STATUS_FIRST_MS";
inline constexpr char PS_ENV_KEEPALIVE_INTERVAL[] = "MARVEK_KEEPALIVE_INTERVAL_MS";
inline constexpr char PS_ENV_USB_VENDOR[] = "MARVEK_USB_VENDOR_ID";

// The maker's private enterprise number under which both SNMP objects lie
// (product configuration; a placeholder until the maker's own is known,
// hence a setting).
inline constexpr unsigned long PS_SNMP_ENTERPRISE = 45231;

struct PRINTER_LINK_SETTINGS {
    int snmpPort = 161;
    std::string community = "public";
    unsigned long enterprise = PS_SNMP_ENTERPRISE;
    // The community and the enterprise number fit the fixed message layout;
    // when they do not, nothing is sent over SNMP.
    bool snmpUsable = true;
    int answerTimeoutMs = 2000;  // one wait for an SNMP answer
    int statusNetMs = 2500;      // status query period, network
    int statusUsbMs = 1000;      // status query period, USB
    int firstNetMs = 2500;       // first status query after the monitor starts
    int firstUsbMs = 1000;
    int keepAliveNetMs = 5000;  // keep-alive period (the first goes at once)
    int keepAliveUsbMs = 4900;
    int usbTimeoutMs = 2000;
    // Only USB devices of this vendor id are asked for their serial number;
    // -1: any device (the serial number alone names the printer).
    int usbVendorId = -1;
};

// The defaults with the environment's settings applied.
PRINTER_LINK_SETTINGS ReadLinkSettings();

// The three BER bytes of an enterprise number; false unless it takes
// exactly three (16384 to 2097151), which the fixed lengths of the messages
// need.
bool EncodeEnterprise(unsigned long number, unsigned char out[3]);

// ---- SNMP ----

inline constexpr std::size_t PS_SNMP_ANSWER_SIZE = 1024;
inline constexpr std::size_t PS_STATUS_RECORD_LEN = 60;

// The keep-alive SetRequest and the status GetRequest (45 bytes each with a
// 6-character community); empty when the settings do not fit the layout.
std::vector<unsigned char> SnmpKeepAliveMessage(const PRINTER_LINK_SETTINGS &s);
std::vector<unsigned char> SnmpStatusMessage(const PRINTER_LINK_SETTINGS &s);

// The job status record of `msg` when it is the answer to our status query:
// an SNMPv1 GetResponse with our community, request id 0, error status 0
// and exactly one binding of the status object to an OCTET STRING of
// PS_STATUS_RECORD_LEN bytes.  Null for anything else.
const unsigned char *StatusRecordOf(const unsigned char *msg, std::size_t len, const PRINTER_LINK_SETTINGS &s);

bool IsCancelledState(unsigned char state);

// The record names this host's job: `owner` (the host name) stands in the
// record's owner text (from byte 4 up to its first NUL) as a whole name,
// plainly or with the "wq" prefix of the job header, in any letter case.
bool JobOwnerMatches(const unsigned char *record, const char *owner);

// Sends the keep-alive to `host`; 0 after a send, -1 otherwise.
int SenddummyCmdToNet(const char *host, const PRINTER_LINK_SETTINGS &s, LinkStop &stop);

// Asks `host` for the job status; true when a valid answer arrived, which
// then fills `answer` (PS_SNMP_ANSWER_SIZE bytes) and `received`.
bool QueryStatusToNet(const char *host, unsigned char *answer, int *received, const PRINTER_LINK_SETTINGS &s,
                      LinkStop &stop);

// ---- USB ----

// The libusb calls the threads make, so that tests can play the device.
struct USB_OPS {
    int (*init)(libusb_context **ctx);
    void (*exit)(libusb_context *ctx);
    ssize_t (*get_device_list)(libusb_context *ctx, libusb_device ***list);
    void (*free_device_list)(libusb_device **list, int unref);
    int (*get_device_descriptor)(libusb_device *dev, libusb_device_descriptor *desc);
    int (*open)(libusb_device *dev, libusb_device_handle **handle);
    void (*close)(libusb_device_handle *handle);
    int (*get_string_descriptor_ascii)(libusb_device_handle *handle, std::uint8_t index, unsigned char *data,
                                       int length);
    int (*control_transfer)(libusb_device_handle *handle, std::uint8_t requestType, std::uint8_t request,
                            std::uint16_t value, std::uint16_t index, unsigned char *data, std::uint16_t length,
                            unsigned int timeout);
};
extern const USB_OPS g_libusbOps;
extern const USB_OPS *g_usbOps;  // &g_libusbOps unless a test installs its own

struct USB_LINK {
    libusb_context *ctx = nullptr;
    libusb_device_handle *handle = nullptr;
};

// The "serial" parameter of a usb device URI, percent-decoded; "" without.
std::string UsbSerialOfUri(const char *uri);

// Opens the printer of `uri`: the first device whose serial number equals the
// URI's (of the vendor of `s.usbVendorId` when that is set).  False (nothing
// open) when there is none or it cannot be opened.
bool FindUsbDeviceHandle(const char *uri, USB_LINK *link, const PRINTER_LINK_SETTINGS &s);
void CloseUsbLink(USB_LINK *link);

// The keep-alive request (value 1 while the job runs, 0 once it ended);
// returns libusb's result.
int SenddummyCmdToUsb(libusb_device_handle *handle, int timeoutMs);
// The job status request; true when an answer arrived.  `rc` gets libusb's
// result.
bool QueryStatusToUsb(libusb_device_handle *handle, unsigned char *buffer, int length, int *received, int timeoutMs,
                      int *rc);
// A libusb result after which the device is of no further use to the
// threads: it is held by another program (the CUPS backend) or gone.
bool UsbGiveUp(int rc);
