/*
 * Carries a keep-alive and a job status query to the printer, over SNMP on UDP or through USB
 * control requests. ReadLinkSettings produces the settings that the SNMP functions and the USB
 * device search take as a parameter. A network call builds its message, opens a connected socket,
 * sends, waits in short slices so that a stop or a cancelled job ends the wait, and closes the
 * socket; StatusRecordOf decides which datagram answers a status query. On USB,
 * FindUsbDeviceHandle must succeed before its handle can carry requests, and CloseUsbLink ends
 * that use. The libusb calls go through the shared pointer g_usbOps.
 */
#include "printer_link.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common.h"
#include "keepalive_stop.h"
#include "url.h"

// ---- settings ----

namespace {

constexpr long kMaxWaitMs = 600000;

}  // namespace

// Splits the number into 7-bit groups, highest first, with the top bit set on all but the last
// byte. For 45231 the groups are 2, 97 and 47, so `out` becomes 0x82 0xe1 0x2f. `out` stays
// untouched when the number is out of range.
bool EncodeEnterprise(unsigned long number, unsigned char out[3])
{
    if (number < (1ul << 14) || number >= (1ul << 21))
        return false;
    out[0] = static_cast<unsigned char>(0x80 | ((number >> 14) & 0x7f));
    out[1] = static_cast<unsigned char>(0x80 | ((number >> 7) & 0x7f));
    out[2] = static_cast<unsigned char>(number & 0x7f);
    return true;
}

PRINTER_LINK_SETTINGS ReadLinkSettings()
{
    PRINTER_LINK_SETTINGS s;
    s.snmpPort = static_cast<int>(PsEnvNumber(PS_ENV_SNMP_PORT, s.snmpPort, 65535));
    if (const char *community = getenv(PS_ENV_SNMP_COMMUNITY); community && *community)
        s.community = community;
    s.enterprise =
        static_cast<unsigned long>(PsEnvNumber(PS_ENV_SNMP_ENTERPRISE, static_cast<long>(s.enterprise), 1l << 30));
    unsigned char ber[3];
    if (!EncodeEnterprise(s.enterprise, ber)) {
        fprintf(stderr, "DEBUG: enterprise number %lu does not take 3 BER bytes; no SNMP requests are sent.\n",
                s.enterprise);
        s.snmpUsable = false;
    }
    // Short-form BER lengths only, as in the fixed layout.
    if (s.community.size() > 64) {
        // Both messages carry a 30-byte PDU body, so 64 characters give an outer length of 5 + 64
        // + 2 + 30 = 101, below the 127 that a single length byte can express.
        fprintf(stderr, "DEBUG: SNMP community longer than 64 characters; no SNMP requests are sent.\n");
        s.snmpUsable = false;
    }
    s.answerTimeoutMs = static_cast<int>(PsEnvNumber(PS_ENV_SNMP_TIMEOUT, s.answerTimeoutMs, kMaxWaitMs));
    long status = PsEnvNumber(PS_ENV_STATUS_INTERVAL, -1, kMaxWaitMs);
    // One variable sets both the network and the USB period. A negative value leaves the two
    // different defaults in place.
    if (status >= 0)
        s.statusNetMs = s.statusUsbMs = static_cast<int>(status);
    long first = PsEnvNumber(PS_ENV_STATUS_FIRST, -1, kMaxWaitMs);
    // Must follow the step above: without a first delay of its own, each link starts with its
    // final status period. An interval of 500 alone gives a first query after 500 ms on both
    // links.
    s.firstNetMs = first >= 0 ? static_cast<int>(first) : s.statusNetMs;
    s.firstUsbMs = first >= 0 ? static_cast<int>(first) : s.statusUsbMs;
    long keep = PsEnvNumber(PS_ENV_KEEPALIVE_INTERVAL, -1, kMaxWaitMs);
    if (keep >= 0)
        s.keepAliveNetMs = s.keepAliveUsbMs = static_cast<int>(keep);
    if (const char *vendor = getenv(PS_ENV_USB_VENDOR); vendor && *vendor) {
        char *end = nullptr;
        // strtol reports overflow only through errno, so it is cleared first. Base 16 takes "1234"
        // and "0x1234" alike (4660), and a trailing character such as the g in "12g4" refuses the
        // whole value.
        errno = 0;
        long v = strtol(vendor, &end, 16);
        if (errno || *end || v < 0 || v > 0xffff)
            fprintf(stderr, "DEBUG: %s=\"%s\" is not a USB vendor id, any vendor used.\n", PS_ENV_USB_VENDOR, vendor);
        else
            s.usbVendorId = static_cast<int>(v);
    }
    return s;
}

// ---- ending the threads ----

// ---- SNMP ----

namespace {

// Builds the message from the inside out, because each BER length counts the bytes nested in it:
// OID, binding, PDU body, then the outer sequence. `value` must be a complete element with its own
// tag and length. With a 6-character community and a 17-byte binding, the body is 13 + 17 = 30,
// `inner` is 43 and the message 45 bytes. An empty result tells the senders to send nothing.
std::vector<unsigned char> SnmpMessage(const PRINTER_LINK_SETTINGS &s, unsigned char pdu,
                                       const std::vector<unsigned char> &oidTail,
                                       const std::vector<unsigned char> &value)
{
    unsigned char ent[3];
    if (!s.snmpUsable || !EncodeEnterprise(s.enterprise, ent))
        return {};
    std::vector<unsigned char> oid = {0x2b, 0x06, 0x01, 0x04, 0x01, ent[0], ent[1], ent[2]};
    oid.insert(oid.end(), oidTail.begin(), oidTail.end());

    std::vector<unsigned char> binding = {0x06, static_cast<unsigned char>(oid.size())};
    binding.insert(binding.end(), oid.begin(), oid.end());
    binding.insert(binding.end(), value.begin(), value.end());

    // The BER fields laid out by hand, not one byte a line.
    // clang-format off
    std::vector<unsigned char> body = {0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                       0x30, static_cast<unsigned char>(binding.size() + 2),
                                       0x30, static_cast<unsigned char>(binding.size())};
    // clang-format on
    body.insert(body.end(), binding.begin(), binding.end());

    // SEQUENCE { version 0, community, PDU }
    const size_t inner = 5 + s.community.size() + 2 + body.size();
    // clang-format off
    std::vector<unsigned char> msg = {0x30, static_cast<unsigned char>(inner), 0x02, 0x01, 0x00, 0x04,
                                      static_cast<unsigned char>(s.community.size())};
    // clang-format on
    msg.reserve(2 + inner);
    for (char c : s.community)
        msg.push_back(static_cast<unsigned char>(c));
    msg.push_back(pdu);
    msg.push_back(static_cast<unsigned char>(body.size()));
    msg.insert(msg.end(), body.begin(), body.end());
    return msg;
}

const std::vector<unsigned char> kKeepAliveTail = {0x01, 0x01, 0x04, 0x0d};
const std::vector<unsigned char> kStatusTail = {0x01, 0x01, 0x03, 0x10, 0x02};

// One BER element at `p`; moves `p` behind it.
bool ReadTlv(const unsigned char *&p, const unsigned char *end, unsigned char tag, const unsigned char *&content,
             std::size_t &len)
{
    // At least a tag and a length byte must be left before either is read. A failure further down
    // can leave `p` already moved, so callers give up on the message instead of trying another
    // tag.
    if (end - p < 2 || *p != tag)
        return false;
    ++p;
    std::size_t l = *p++;
    // With the top bit set, the low bits say how many length bytes follow: 0x82 0x01 0x00 means
    // 256. Zero such bytes (the indefinite form) and more than two are refused.
    if (l & 0x80) {
        int n = static_cast<int>(l & 0x7f);
        if (n == 0 || n > 2 || end - p < n)
            return false;
        l = 0;
        while (n--)
            l = (l << 8) | *p++;
    }
    // Compares against the bytes left rather than computing p + l, which could point beyond the
    // buffer.
    if (static_cast<std::size_t>(end - p) < l)
        return false;
    content = p;
    len = l;
    p += l;
    return true;
}

bool ReadInteger(const unsigned char *&p, const unsigned char *end, long &value)
{
    const unsigned char *c;
    std::size_t len;
    if (!ReadTlv(p, end, 0x02, c, len) || len < 1 || len > 4)
        return false;
    // The first byte carries the sign and the rest are appended unsigned: 0xff 0x38 becomes -1 *
    // 256 + 56 = -200. The limit of four bytes keeps the value within a 32-bit long.
    value = static_cast<signed char>(c[0]);
    for (std::size_t i = 1; i < len; ++i)
        value = value * 256 + c[i];
    return true;
}

bool IsNameChar(unsigned char c)
{
    return isalnum(c) || c == '-' || c == '_' || c == '.';
}

// A datagram socket connected to `host` at `port`, so that only the
// printer's own answers reach it; -1 on failure.
int OpenSnmpSocket(const char *host, int port)
{
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    int rc = getaddrinfo(host, service, &hints, &res);
    if (rc != 0 || !res) {
        fprintf(stderr, "getaddrinfo fail return %d.\n", rc);
        return -1;
    }
    // Takes the first address the resolver returned; the others are not tried. The caller owns the
    // returned descriptor and closes it.
    int fd = socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
    if (fd < 0) {
        fprintf(stderr, "create socket fail\n");
        freeaddrinfo(res);
        return -1;
    }
    int on = 1;
    // Without this option, connecting to a broadcast address is refused.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Connecting a datagram socket sends nothing, so success does not show that a printer is
    // there.
    if (connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
        fprintf(stderr, "DEBUG: SNMP socket cannot reach %s: %s\n", host, strerror(errno));
        close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

// Waits up to `ms` for a datagram that `wanted` accepts; others are
// dropped.  Its length, or 0.
template <typename Accept>
int ReceiveWithin(int fd, unsigned char *buf, std::size_t cap, int ms, LinkStop &stop, Accept wanted)
{
    using namespace std::chrono;
    // The deadline is fixed once on the steady clock, so neither dropped datagrams nor a change of
    // the system time can lengthen the wait.
    auto deadline = steady_clock::now() + milliseconds(ms);
    while (!stop.Requested() && !job_canceled) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p = {fd, POLLIN, 0};
        // Slices of at most 50 ms bound how long a stop or a cancelled job goes unnoticed. A
        // timeout or an interrupted poll goes back to the loop condition.
        int ready = poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
        if (ready <= 0)
            continue;
        ssize_t n = recv(fd, buf, cap, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return 0;  // ECONNREFUSED: nothing listens there
        }
        if (n > 0 && wanted(buf, static_cast<std::size_t>(n)))
            return static_cast<int>(n);
        fprintf(stderr, "DEBUG: SNMP datagram of %zd bytes ignored: not the answer to the query.\n", n);
    }
    return 0;
}

}  // namespace

std::vector<unsigned char> SnmpKeepAliveMessage(const PRINTER_LINK_SETTINGS &s)
{
    return SnmpMessage(s, 0xa3, kKeepAliveTail, {0x02, 0x01, 0x01});
}

std::vector<unsigned char> SnmpStatusMessage(const PRINTER_LINK_SETTINGS &s)
{
    return SnmpMessage(s, 0xa0, kStatusTail, {0x05, 0x00});
}

// Walks down the nested elements, each range bounded by the content of the one around it, and
// requires the containers to end exactly where their parent ends. The result points into `msg`, so
// it is valid only as long as that buffer is unchanged.
const unsigned char *StatusRecordOf(const unsigned char *msg, std::size_t len, const PRINTER_LINK_SETTINGS &s)
{
    unsigned char ent[3];
    if (!msg || !s.snmpUsable || !EncodeEnterprise(s.enterprise, ent))
        return nullptr;
    const unsigned char *p = msg, *end = msg + len, *c;
    std::size_t n;
    if (!ReadTlv(p, end, 0x30, c, n) || p != end)
        return nullptr;
    const unsigned char *q = c, *qend = c + n;
    long version;
    if (!ReadInteger(q, qend, version) || version != 0)
        return nullptr;
    if (!ReadTlv(q, qend, 0x04, c, n) || n != s.community.size() || memcmp(c, s.community.data(), n) != 0)
        return nullptr;
    if (!ReadTlv(q, qend, 0xa2, c, n) || q != qend)
        return nullptr;
    const unsigned char *r = c, *rend = c + n;
    long requestId, errorStatus, errorIndex;
    // The error index may have any value, but it has to be read to bring `r` to the binding list.
    if (!ReadInteger(r, rend, requestId) || requestId != 0 || !ReadInteger(r, rend, errorStatus) || errorStatus != 0 ||
        !ReadInteger(r, rend, errorIndex))
        return nullptr;
    if (!ReadTlv(r, rend, 0x30, c, n) || r != rend)
        return nullptr;
    const unsigned char *b = c, *bend = c + n;
    if (!ReadTlv(b, bend, 0x30, c, n) || b != bend)
        return nullptr;
    const unsigned char *v = c, *vend = c + n;
    // Rebuilds the OID just as SnmpMessage does, so an answer about any other object fails the
    // comparison.
    std::vector<unsigned char> oid = {0x2b, 0x06, 0x01, 0x04, 0x01, ent[0], ent[1], ent[2]};
    oid.insert(oid.end(), kStatusTail.begin(), kStatusTail.end());
    if (!ReadTlv(v, vend, 0x06, c, n) || n != oid.size() || memcmp(c, oid.data(), n) != 0)
        return nullptr;
    if (!ReadTlv(v, vend, 0x04, c, n) || n != PS_STATUS_RECORD_LEN || v != vend)
        return nullptr;
    return c;
}

bool IsCancelledState(unsigned char state)
{
    return state == 6 || state == 0x86;
}

// Tries each place where `owner` occurs, since an early hit may be part of a longer name. For
// owner "lab", "wqlab" matches because "wq" itself starts at a boundary, while "mylab" and "lab-2"
// do not; in "lab2 lab" the second occurrence matches.
bool JobOwnerMatches(const unsigned char *record, const char *owner)
{
    if (!record || !owner || !*owner)
        return false;
    // Holds the 56 bytes after the first four plus a terminator, so strlen stops even when the
    // record has no NUL.
    char text[PS_STATUS_RECORD_LEN - 4 + 1];
    memcpy(text, record + 4, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    std::size_t len = strlen(text), olen = strlen(owner);
    for (std::size_t at = 0; at + olen <= len; ++at) {
        if (strncasecmp(text + at, owner, olen) != 0)
            continue;
        auto boundary = [&](std::size_t i) { return i == 0 || !IsNameChar(static_cast<unsigned char>(text[i - 1])); };
        bool before = boundary(at) || (at >= 2 && strncasecmp(text + at - 2, "wq", 2) == 0 && boundary(at - 2));
        bool after = at + olen == len || !IsNameChar(static_cast<unsigned char>(text[at + olen]));
        if (before && after)
            return true;
    }
    return false;
}

// Tries up to three times, but only a failed send leads to another try. The first complete send
// settles the result as 0, whether or not an answer follows.
int SenddummyCmdToNet(const char *host, const PRINTER_LINK_SETTINGS &s, LinkStop &stop)
{
    if (!host || !*host) {
        fprintf(stderr, "hostname == NULL.\n");
        return -1;
    }
    std::vector<unsigned char> msg = SnmpKeepAliveMessage(s);
    if (msg.empty())
        return -1;
    int fd = OpenSnmpSocket(host, s.snmpPort);
    if (fd < 0)
        return -1;
    int result = -1;
    for (int i = 0; i < 3 && result != 0; ++i) {
        if (send(fd, msg.data(), msg.size(), 0) != static_cast<ssize_t>(msg.size())) {
            fprintf(stderr, "<SNMP> socket sendto error. (dest_addr=%s)\n", host);
            continue;
        }
        unsigned char answer[512];
        // Any datagram ends the wait, and its content is not looked at.
        ReceiveWithin(fd, answer, sizeof answer, s.answerTimeoutMs, stop,
                      [](const unsigned char *, std::size_t) { return true; });
        result = 0;
    }
    close(fd);
    return result;
}

// `received` is set to 0 before any check, so it is defined on every return. Rejected datagrams
// are also written to `answer`, so its content counts only when the result is true.
bool QueryStatusToNet(const char *host, unsigned char *answer, int *received, const PRINTER_LINK_SETTINGS &s,
                      LinkStop &stop)
{
    fprintf(stderr, "->SendSNMPCmd()\n");
    *received = 0;
    if (!host || !*host) {
        fprintf(stderr, "cancelthread::QueryStatusToNet::pIPaddr is null\n");
        return false;
    }
    std::vector<unsigned char> msg = SnmpStatusMessage(s);
    if (msg.empty())
        return false;
    int fd = OpenSnmpSocket(host, s.snmpPort);
    if (fd < 0)
        return false;
    int receives = 0;
    for (int i = 0; i < 3 && !stop.Requested(); ++i) {
        if (send(fd, msg.data(), msg.size(), 0) != static_cast<ssize_t>(msg.size())) {
            fprintf(stderr, "<SNMP> socket sendto error. (dest_addr=%s)\n", host);
            continue;
        }
        fprintf(stderr, "<SNMP> socket sendto success. (dest_addr=%s)\n", host);
        // At most two waits are made in up to three sends. After two unanswered waits the third
        // query goes out without listening, so a silent printer costs about 4 seconds at the
        // default timeout of 2000 ms. If an earlier send failed, the third still gets its wait.
        if (receives >= 2)
            continue;
        ++receives;
        int n = ReceiveWithin(
            fd, answer, PS_SNMP_ANSWER_SIZE, s.answerTimeoutMs, stop,
            [&s](const unsigned char *m, std::size_t len) { return StatusRecordOf(m, len, s) != nullptr; });
        fprintf(stderr, "nRecv = %d\n", n);
        if (n > 0) {
            *received = n;
            close(fd);
            return true;
        }
    }
    fprintf(stderr, "<-SendSNMPCmd()\n");
    close(fd);
    return false;
}

// ---- USB ----

const USB_OPS g_libusbOps = {
    libusb_init,
    libusb_exit,
    libusb_get_device_list,
    libusb_free_device_list,
    libusb_get_device_descriptor,
    libusb_open,
    libusb_close,
    libusb_get_string_descriptor_ascii,
    libusb_control_transfer,
};
const USB_OPS *g_usbOps = &g_libusbOps;

// Cuts the query at '&' before decoding, so an encoded '&' stays part of the value.
// "?serial=AB12&interface=1" yields "AB12". The name is compared case-sensitively, and values over
// 1023 characters are cut.
std::string UsbSerialOfUri(const char *uri)
{
    const char *query = uri ? strchr(uri, '?') : nullptr;
    if (!query)
        return "";
    for (const char *p = query + 1; p && *p;) {
        const char *amp = strchr(p, '&');
        std::string param = amp ? std::string(p, amp) : std::string(p);
        if (param.compare(0, 7, "serial=") == 0) {
            char value[1024];
            snprintf(value, sizeof value, "%s", param.c_str() + 7);
            urldecode(value);
            return value;
        }
        p = amp ? amp + 1 : nullptr;
    }
    return "";
}

// Overwrites `link` without closing it, so it must not hold an open device on entry. On success
// the caller owns both context and handle and releases them with CloseUsbLink; on failure both are
// null.
bool FindUsbDeviceHandle(const char *uri, USB_LINK *link, const PRINTER_LINK_SETTINGS &s)
{
    const USB_OPS &usb = *g_usbOps;
    *link = USB_LINK{};
    std::string serial = UsbSerialOfUri(uri);
    if (serial.empty()) {
        fprintf(stderr, "DEBUG: the device URI names no USB serial number.\n");
        return false;
    }
    int rc = usb.init(&link->ctx);
    if (rc < 0) {
        fprintf(stderr, "gstopcl::SenddummyCmdToUsb: Unable to initialize USB acc via libusb,libusb error %d\n", rc);
        link->ctx = nullptr;
        return false;
    }
    libusb_device **list = nullptr;
    ssize_t count = usb.get_device_list(link->ctx, &list);
    if (count <= 0) {
        fprintf(stderr, "gstopcl::SenddummyCmdToUsb: get device list failed\n");
        // libusb allocates a list even when it finds no device, and that list has to be freed too.
        if (count == 0 && list)
            usb.free_device_list(list, 1);
        usb.exit(link->ctx);
        link->ctx = nullptr;
        return false;
    }
    for (ssize_t i = 0; i < count && !link->handle; ++i) {
        libusb_device_descriptor desc = {};
        rc = usb.get_device_descriptor(list[i], &desc);
        if (rc < 0) {
            fprintf(stderr, "gstopcl::SenddummyCmdToUsb: libusb_get_device_descriptor=%d\n", rc);
            continue;
        }
        // Index 0 means the device has no serial number string. Both tests come before the open,
        // so unsuitable devices are not touched.
        if (desc.iSerialNumber == 0 || (s.usbVendorId >= 0 && desc.idVendor != s.usbVendorId))
            continue;
        libusb_device_handle *handle = nullptr;
        rc = usb.open(list[i], &handle);
        if (rc < 0) {
            fprintf(stderr, "DEBUG: USB device %04x:%04x cannot be opened (libusb error %d).\n", desc.idVendor,
                    desc.idProduct, rc);
            continue;
        }
        unsigned char text[129] = {};
        int got = usb.get_string_descriptor_ascii(handle, desc.iSerialNumber, text, 128);
        // Compares exactly the bytes read, so a serial number that merely begins like the URI's
        // does not match.
        if (got > 0 && serial == std::string(reinterpret_cast<char *>(text), static_cast<std::size_t>(got))) {
            fprintf(stderr, "libusb find device handle\n");
            link->handle = handle;
        } else {
            usb.close(handle);
        }
    }
    // The list can go while the handle stays in use, because an open handle keeps its own
    // reference to the device.
    usb.free_device_list(list, 1);
    if (link->handle)
        return true;
    usb.exit(link->ctx);
    link->ctx = nullptr;
    return false;
}

// The handle must be closed before its context ends. Clearing the link afterwards makes a second
// call do nothing.
void CloseUsbLink(USB_LINK *link)
{
    if (link->handle)
        g_usbOps->close(link->handle);
    if (link->ctx)
        g_usbOps->exit(link->ctx);
    *link = USB_LINK{};
}

namespace {
// Device to host, vendor request, interface recipient.
constexpr std::uint8_t kVendorIn = 0xc1;
}  // namespace

// The reply is read into a local buffer and dropped; only the byte count or the negative libusb
// error goes back. A timeout of 0 would wait without limit.
int SenddummyCmdToUsb(libusb_device_handle *handle, int timeoutMs)
{
    unsigned char answer[255];
    return g_usbOps->control_transfer(handle, kVendorIn, 3, g_bdummyEnd ? 0 : 1, 0, answer, sizeof answer,
                                      static_cast<unsigned int>(timeoutMs));
}

// A transfer of 0 bytes counts as a failure, like a negative result. `length` is sent as 16 bits,
// so it must not exceed 65535.
bool QueryStatusToUsb(libusb_device_handle *handle, unsigned char *buffer, int length, int *received, int timeoutMs,
                      int *rc)
{
    *rc = g_usbOps->control_transfer(handle, kVendorIn, 0, 0, 0, buffer, static_cast<std::uint16_t>(length),
                                     static_cast<unsigned int>(timeoutMs));
    if (*rc > 0) {
        *received = *rc;
        fprintf(stderr, "\n");
        return true;
    }
    *received = 0;
    fprintf(stderr, "libusb_control_transfer fail (code=%d)\n", *rc);
    return false;
}

// Other errors, a timeout for instance, give false and leave the caller free to try again.
bool UsbGiveUp(int rc)
{
    return rc == LIBUSB_ERROR_BUSY || rc == LIBUSB_ERROR_NO_DEVICE || rc == LIBUSB_ERROR_ACCESS;
}
