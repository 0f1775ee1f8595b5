// The printer monitor threads: the SNMP messages on the wire, what the cancel
// monitor believes, the USB requests through a played device, and whole
// line-mode jobs against a small SNMP agent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common.h"
#include "dummy.h"
#include "printerCanel.h"
#include "printer_link.h"
#include "ps_test_support.h"
#include "snmp_agent.h"

using namespace pstest;
using namespace std::chrono;

namespace {

const Bytes kCommunity = Str("public");
const Bytes kEnterprise = {0x82, 0xe1, 0x2f};  // 45231

const Bytes kKeepAlive = Cat({{0x30, 0x2b, 0x02, 0x01, 0x00, 0x04, 0x06},
                              kCommunity,
                              {0xa3, 0x1e, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                               0x30, 0x13, 0x30, 0x11, 0x06, 0x0c, 0x2b, 0x06, 0x01, 0x04, 0x01},
                              kEnterprise,
                              {0x01, 0x01, 0x04, 0x0d, 0x02, 0x01, 0x01}});
const Bytes kStatusQuery = Cat({{0x30, 0x2b, 0x02, 0x01, 0x00, 0x04, 0x06},
                                kCommunity,
                                {0xa0, 0x1e, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                 0x30, 0x13, 0x30, 0x11, 0x06, 0x0d, 0x2b, 0x06, 0x01, 0x04, 0x01},
                                kEnterprise,
                                {0x01, 0x01, 0x03, 0x10, 0x02, 0x05, 0x00}});

const char* const kSettings[] = {"MARVEK_SNMP_PORT",
                                 "MARVEK_SNMP_COMMUNITY",
                                 "MARVEK_SNMP_ENTERPRISE",
                                 "MARVEK_SNMP_TIMEOUT_MS",
                                 "MARVEK_STATUS_INTERVAL_MS",
                                 "MARVEK_STATUS_FIRST_MS",
                                 "MARVEK_KEEPALIVE_INTERVAL_MS",
                                 "MARVEK_USB_VENDOR_ID",
                                 "DEVICE_URI"};

std::string HostName()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    return host;
}

// Waits for `done` (checked every few milliseconds) up to `limit`.
template <typename Fn> bool Eventually(Fn done, milliseconds limit = seconds(20))
{
    auto end = steady_clock::now() + limit;
    while (!done()) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kSettings)
            unsetenv(name);
        job_canceled = 0;
        isBirch = isCedar = false;
    }
    void TearDown() override
    {
        StopCancelMonitor();
        Waitpthread();
        for (const char* name : kSettings)
            unsetenv(name);
        job_canceled = 0;
        isBirch = isCedar = false;
        g_usbOps = &g_libusbOps;
    }
    static void Set(const char* name, long value) { setenv(name, std::to_string(value).c_str(), 1); }
};

// ---- messages ----

TEST_F(LinkTest, MessagesAreTheFixedLayoutsByteForByte)
{
    PRINTER_LINK_SETTINGS s = ReadLinkSettings();
    EXPECT_EQ(s.snmpPort, 161);
    ASSERT_EQ(kKeepAlive.size(), 45u);
    EXPECT_EQ(SnmpKeepAliveMessage(s), kKeepAlive);
    EXPECT_EQ(SnmpStatusMessage(s), kStatusQuery);

    // The enterprise number is a setting; only three-byte encodings fit.
    struct Case {
        long number;
        Bytes ber;  // empty: rejected
    } cases[] = {{16384, {0x81, 0x80, 0x00}},
                 {2097151, {0xff, 0xff, 0x7f}},
                 {45231, kEnterprise},
                 {16383, {}},
                 {2097152, {}},
                 {0, {}}};
    for (const Case& c : cases) {
        Set("MARVEK_SNMP_ENTERPRISE", c.number);
        s = ReadLinkSettings();
        Bytes msg = SnmpStatusMessage(s);
        if (c.ber.empty()) {
            EXPECT_FALSE(s.snmpUsable) << c.number;
            EXPECT_TRUE(msg.empty()) << c.number;
            EXPECT_TRUE(SnmpKeepAliveMessage(s).empty()) << c.number;
        } else {
            ASSERT_EQ(msg.size(), 45u) << c.number;
            EXPECT_EQ(Bytes(msg.begin() + 35, msg.begin() + 38), c.ber) << c.number;
        }
    }
}

TEST_F(LinkTest, PeriodsAndTheirSettings)
{
    const int kStatus = 0, kFirst = 1, kKeep = 2;
    struct Case {
        const char* what;
        int setting;  // which variable, with `value`; -1: none
        const char* value;
        int statusNet, statusUsb, firstNet, firstUsb, keepNet, keepUsb;
    } cases[] = {
        // A record the printer still holds from an earlier job must not be
        // read as this one's: the first query waits one period.
        {"defaults", -1, "", 2500, 1000, 2500, 1000, 5000, 4900},
        {"one status period for both links", kStatus, "300", 300, 300, 300, 300, 5000, 4900},
        {"first query at once", kFirst, "0", 2500, 1000, 0, 0, 5000, 4900},
        {"one keep-alive period for both links", kKeep, "70", 2500, 1000, 2500, 1000, 70, 70},
        {"not a number", kStatus, "2s", 2500, 1000, 2500, 1000, 5000, 4900},
        {"negative", kFirst, "-1", 2500, 1000, 2500, 1000, 5000, 4900},
    };
    const char* names[] = {"MARVEK_STATUS_INTERVAL_MS", "MARVEK_STATUS_FIRST_MS", "MARVEK_KEEPALIVE_INTERVAL_MS"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : names)
            unsetenv(name);
        if (c.setting >= 0)
            setenv(names[c.setting], c.value, 1);
        PRINTER_LINK_SETTINGS s = ReadLinkSettings();
        EXPECT_EQ(s.statusNetMs, c.statusNet);
        EXPECT_EQ(s.statusUsbMs, c.statusUsb);
        EXPECT_EQ(s.firstNetMs, c.firstNet);
        EXPECT_EQ(s.firstUsbMs, c.firstUsb);
        EXPECT_EQ(s.keepAliveNetMs, c.keepNet);
        EXPECT_EQ(s.keepAliveUsbMs, c.keepUsb);
        EXPECT_EQ(s.answerTimeoutMs, 2000);
        EXPECT_EQ(s.usbTimeoutMs, 2000);
        EXPECT_EQ(s.usbVendorId, -1) << "any vendor unless set";
    }
}

TEST_F(LinkTest, OnlyAWellFormedAnswerToTheQueryIsBelieved)
{
    PRINTER_LINK_SETTINGS s = ReadLinkSettings();
    Bytes record = StatusRecord(6, "wqpc");
    Bytes good = GetResponse({.value = record});
    const unsigned char* found = StatusRecordOf(good.data(), good.size(), s);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Bytes(found, found + 60), record);

    Bytes longer = record;
    longer.push_back(0);
    Bytes otherOid = StatusOid();
    otherOid.back() = 0x03;
    struct Case {
        const char* what;
        Bytes msg;
    } cases[] = {
        {"another community", GetResponse({.community = "privat", .value = record})},
        {"a GetRequest", GetResponse({.pdu = 0xa0, .value = record})},
        {"a SetRequest", GetResponse({.pdu = 0xa3, .value = record})},
        {"another request id", GetResponse({.requestId = {0x01}, .value = record})},
        {"an error status", GetResponse({.errorStatus = {0x02}, .value = record})},
        {"another object", GetResponse({.oid = otherOid, .value = record})},
        {"a 59-byte value", GetResponse({.value = Bytes(record.begin(), record.end() - 1)})},
        {"a 61-byte value", GetResponse({.value = longer})},
        {"an INTEGER value", GetResponse({.value = record, .valueTag = 0x02})},
        {"a byte behind the message", Cat({good, {0x00}})},
        {"plain garbage", Bytes(100, 0x41)},
        {"the query itself", kStatusQuery},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusRecordOf(c.msg.data(), c.msg.size(), s), nullptr) << c.what;

    // Every cut of a good answer is refused and read only within its bytes
    // (the sanitizer build watches the reads).
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(n));
        EXPECT_EQ(StatusRecordOf(cut.data(), cut.size(), s), nullptr) << n;
    }
}

TEST_F(LinkTest, OwnerIsMatchedAsAWholeName)
{
    struct Case {
        std::string text;
        bool matches;
    } cases[] = {
        {"pc", true},         {"PC", true},        {"wqpc", true},    {"WQPc", true},      {"alice@pc", true},
        {"pc (alice)", true}, {"pc-lab-2", false}, {"pc.lab", false}, {"wqpc-lab", false}, {"mypc", false},
        {"xwqpc", false},     {"", false},         {"p c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobOwnerMatches(StatusRecord(6, c.text).data(), "pc"), c.matches) << c.text;

    // An owner text that fills the record to its end, with no NUL.
    Bytes full = StatusRecord(6, std::string(55, 'x') + "p");
    EXPECT_FALSE(JobOwnerMatches(full.data(), "pc"));
    Bytes fullMatch = StatusRecord(6, std::string(53, 'x') + " pc");
    EXPECT_TRUE(JobOwnerMatches(fullMatch.data(), "pc"));
    EXPECT_FALSE(JobOwnerMatches(StatusRecord(6, "pc").data(), "")) << "an empty host name matches nothing";
}

// ---- the cancel monitor over SNMP ----

TEST_F(LinkTest, NetworkMonitorCancelsOnlyOnItsPrintersWordForThisHost)
{
    auto answer = [](const Bytes& record) {
        return [record](const Bytes&) { return std::vector<Bytes>{GetResponse({.value = record})}; };
    };
    struct Case {
        const char* what;
        SnmpAgent::Reply reply;
        bool fromOtherPort;
        bool cancels;
    } cases[] = {
        {"cancelled, this host", answer(StatusRecord(6, "pc")), false, true},
        {"state 134, the header's owner in capitals", answer(StatusRecord(0x86, "WQPC")), false, true},
        {"a forged answer first, then the real one",
         [](const Bytes&) {
             return std::vector<Bytes>{Bytes(80, 0x30), GetResponse({.value = StatusRecord(6, "pc")})};
         },
         false, true},
        {"cancelled, another host", answer(StatusRecord(6, "pc-lab-2")), false, false},
        {"printing, this host", answer(StatusRecord(3, "pc")), false, false},
        // Not SNMP, though its last 60 bytes read as a cancelled job of this host.
        {"garbage",
         [](const Bytes&) {
             return std::vector<Bytes>{Cat({Bytes(20, 0x30), StatusRecord(6, "pc")})};
         },
         false, false},
        {"a short answer",
         [](const Bytes&) {
             Bytes r = StatusRecord(6, "pc");
             r.resize(40);
             return std::vector<Bytes>{GetResponse({.value = r})};
         },
         false, false},
        {"the right answer from another port", answer(StatusRecord(6, "pc")), true, false},
        {"no answer", [](const Bytes&) { return std::vector<Bytes>{}; }, false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        job_canceled = 0;
        SnmpAgent agent(c.reply, c.fromOtherPort);
        Set("MARVEK_SNMP_PORT", agent.port());
        Set("MARVEK_STATUS_FIRST_MS", 0);
        Set("MARVEK_STATUS_INTERVAL_MS", 5);
        Set("MARVEK_SNMP_TIMEOUT_MS", 100);
        static CANCEL_QUERY_ARG arg;
        memset(&arg, 0, sizeof arg);
        snprintf(arg.uri, sizeof arg.uri, "socket://127.0.0.1:9100");
        arg.jobid = 42;
        snprintf(arg.jobowner, sizeof arg.jobowner, "pc");
        pthread_t thread;
        ASSERT_EQ(StartCancelMonitor(&thread, &arg), 0);
        if (c.cancels) {
            EXPECT_TRUE(Eventually([] { return CancelMonitorEnded(); }));
            EXPECT_EQ(job_canceled, 1);
        } else {
            // Three queries (or tries of one) and the monitor still watches.
            ASSERT_TRUE(agent.WaitFor(3));
            EXPECT_FALSE(CancelMonitorEnded());
            EXPECT_EQ(job_canceled, 0);
        }
        StopCancelMonitor();
        std::vector<SnmpAgent::Arrival> got = agent.received();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].data, kStatusQuery);
    }
}

TEST_F(LinkTest, MonitorTakesDeviceUriWhenTheQueueIsNotFound)
{
    SnmpAgent agent([](const Bytes&) { return std::vector<Bytes>{GetResponse({.value = StatusRecord(6, "pc")})}; });
    Set("MARVEK_SNMP_PORT", agent.port());
    Set("MARVEK_STATUS_FIRST_MS", 0);
    setenv("DEVICE_URI", "socket://127.0.0.1", 1);
    static CANCEL_QUERY_ARG arg;
    memset(&arg, 0, sizeof arg);
    snprintf(arg.jobowner, sizeof arg.jobowner, "pc");
    pthread_t thread;
    ASSERT_EQ(StartCancelMonitor(&thread, &arg), 0);
    EXPECT_STREQ(arg.uri, "socket://127.0.0.1");
    EXPECT_TRUE(Eventually([] { return CancelMonitorEnded(); }));
    EXPECT_EQ(job_canceled, 1);

    StopCancelMonitor();

    // Behind CUPS's backend error handler: the wrapped device is watched.
    job_canceled = 0;
    setenv("DEVICE_URI", "beh://1/3/5/socket://127.0.0.1:9100", 1);
    memset(&arg, 0, sizeof arg);
    snprintf(arg.jobowner, sizeof arg.jobowner, "pc");
    ASSERT_EQ(StartCancelMonitor(&thread, &arg), 0);
    EXPECT_STREQ(arg.uri, "socket://127.0.0.1:9100");
    EXPECT_TRUE(Eventually([] { return CancelMonitorEnded(); }));
    EXPECT_EQ(job_canceled, 1);
    StopCancelMonitor();

    unsetenv("DEVICE_URI");
    memset(&arg, 0, sizeof arg);
    EXPECT_NE(StartCancelMonitor(&thread, &arg), 0) << "no device at all: nothing started";
    StopCancelMonitor();
}

// ---- the keep-alive thread over SNMP ----

TEST_F(LinkTest, KeepAliveGoesAtOnceThenAtItsInterval)
{
    SnmpAgent agent;
    Set("MARVEK_SNMP_PORT", agent.port());
    Set("MARVEK_KEEPALIVE_INTERVAL_MS", 100);
    Set("MARVEK_SNMP_TIMEOUT_MS", 10);
    setenv("DEVICE_URI", "socket://127.0.0.1:9100", 1);
    char arg0[] = "queue1";
    char* argv[] = {arg0, nullptr};
    Creatpthread(argv);
    ASSERT_TRUE(agent.WaitFor(3));
    Waitpthread();
    std::vector<SnmpAgent::Arrival> got = agent.received();
    for (const SnmpAgent::Arrival& a : got)
        EXPECT_EQ(a.data, kKeepAlive);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(duration_cast<milliseconds>(got[i].at - got[i - 1].at).count(), 50) << i;
}

TEST_F(LinkTest, JobEndDoesNotWaitForTheThreads)
{
    // Every wait of both threads is a minute long: ending them must not wait it out.
    SnmpAgent agent;
    Set("MARVEK_SNMP_PORT", agent.port());
    Set("MARVEK_KEEPALIVE_INTERVAL_MS", 60000);
    Set("MARVEK_SNMP_TIMEOUT_MS", 60000);
    Set("MARVEK_STATUS_FIRST_MS", 0);
    Set("MARVEK_STATUS_INTERVAL_MS", 60000);
    setenv("DEVICE_URI", "socket://127.0.0.1:9100", 1);
    char arg0[] = "queue1";
    char* argv[] = {arg0, nullptr};
    Creatpthread(argv);
    static CANCEL_QUERY_ARG arg;
    memset(&arg, 0, sizeof arg);
    snprintf(arg.jobowner, sizeof arg.jobowner, "pc");
    pthread_t thread;
    ASSERT_EQ(StartCancelMonitor(&thread, &arg), 0);
    // The first keep-alive went at once; both threads now wait for answers.
    ASSERT_TRUE(agent.WaitFor(2));
    auto start = steady_clock::now();
    Waitpthread();
    StopCancelMonitor();
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - start).count(), 5000);
    EXPECT_EQ(job_canceled, 0);
}

// ---- USB through a played device ----

constexpr std::uint16_t kPrinterVendor = 0x1f3a, kOtherVendor = 0x0525;

struct FakeDevice {
    std::uint16_t vendor;
    std::string serial;  // empty: no serial-number string
    int openResult = 0;
};

struct Transfer {
    std::uintptr_t device;
    int requestType, request, value, index, length;
    unsigned timeout;
};

struct FakeUsb {
    std::mutex m;
    std::deque<FakeDevice> devices;
    std::vector<Transfer> transfers;
    // Answer to the n-th status request (from 0): the state byte, or a
    // negative libusb error.
    std::function<int(std::size_t)> status = [](std::size_t) { return 0; };
    int inits = 0, exits = 0, opens = 0, closes = 0;
    int ctxToken = 0;
};
FakeUsb* fake;

const USB_OPS kFakeOps = {
    [](libusb_context** ctx) {
        std::lock_guard<std::mutex> lock(fake->m);
        ++fake->inits;
        *ctx = reinterpret_cast<libusb_context*>(&fake->ctxToken);
        return 0;
    },
    [](libusb_context*) {
        std::lock_guard<std::mutex> lock(fake->m);
        ++fake->exits;
    },
    [](libusb_context*, libusb_device*** list) -> ssize_t {
        std::lock_guard<std::mutex> lock(fake->m);
        auto* l = new libusb_device*[fake->devices.size() + 1];
        for (std::size_t i = 0; i < fake->devices.size(); ++i)
            l[i] = reinterpret_cast<libusb_device*>(&fake->devices[i]);
        l[fake->devices.size()] = nullptr;
        *list = l;
        return static_cast<ssize_t>(fake->devices.size());
    },
    [](libusb_device** list, int) { delete[] list; },
    [](libusb_device* dev, libusb_device_descriptor* desc) {
        const FakeDevice* d = reinterpret_cast<FakeDevice*>(dev);
        *desc = {};
        desc->idVendor = d->vendor;
        desc->idProduct = 0x0101;
        desc->iSerialNumber = d->serial.empty() ? 0 : 3;
        return 0;
    },
    [](libusb_device* dev, libusb_device_handle** handle) {
        const FakeDevice* d = reinterpret_cast<FakeDevice*>(dev);
        if (d->openResult < 0)
            return d->openResult;
        std::lock_guard<std::mutex> lock(fake->m);
        ++fake->opens;
        *handle = reinterpret_cast<libusb_device_handle*>(dev);
        return 0;
    },
    [](libusb_device_handle*) {
        std::lock_guard<std::mutex> lock(fake->m);
        ++fake->closes;
    },
    [](libusb_device_handle* handle, std::uint8_t index, unsigned char* data, int length) {
        const FakeDevice* d = reinterpret_cast<FakeDevice*>(handle);
        if (index != 3)
            return static_cast<int>(LIBUSB_ERROR_INVALID_PARAM);
        int n = static_cast<int>(std::min<std::size_t>(d->serial.size(), static_cast<std::size_t>(length)));
        memcpy(data, d->serial.data(), static_cast<std::size_t>(n));
        return n;
    },
    [](libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
       std::uint16_t index, unsigned char* data, std::uint16_t length, unsigned int timeout) {
        std::size_t statusCalls;
        {
            std::lock_guard<std::mutex> lock(fake->m);
            fake->transfers.push_back(
                {reinterpret_cast<std::uintptr_t>(handle), requestType, request, value, index, length, timeout});
            statusCalls = 0;
            for (const Transfer& t : fake->transfers)
                statusCalls += t.request == 0 ? 1 : 0;
        }
        if (request != 0)
            return 2;
        int answer = fake->status(statusCalls - 1);
        if (answer < 0)
            return answer;
        memset(data, 0, length);
        data[0] = static_cast<unsigned char>(answer);
        return 16;
    },
};

class UsbTest : public LinkTest {
protected:
    FakeUsb usb;
    void SetUp() override
    {
        LinkTest::SetUp();
        fake = &usb;
        g_usbOps = &kFakeOps;
        // Devices whose serial numbers stand in the URI, or the URI's in
        // theirs, come before the printer; one without a serial number after it.
        usb.devices = {{0x1234, "SN00"}, {0x04b8, "SN0012"}, {0x04f9, "1"}, {kPrinterVendor, "SN001"}, {0x0424, ""}};
        Set("MARVEK_STATUS_FIRST_MS", 0);
        Set("MARVEK_STATUS_INTERVAL_MS", 1);
        Set("MARVEK_KEEPALIVE_INTERVAL_MS", 1);
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        EXPECT_EQ(usb.opens, usb.closes) << "every device opened is closed";
        EXPECT_EQ(usb.inits, usb.exits);
    }
    std::size_t Transfers()
    {
        std::lock_guard<std::mutex> lock(usb.m);
        return usb.transfers.size();
    }
    const FakeDevice* Printer() { return &usb.devices[3]; }

    void StartMonitor(const char* uri)
    {
        static CANCEL_QUERY_ARG arg;
        memset(&arg, 0, sizeof arg);
        snprintf(arg.uri, sizeof arg.uri, "%s", uri);
        snprintf(arg.jobowner, sizeof arg.jobowner, "pc");
        pthread_t thread;
        ASSERT_EQ(StartCancelMonitor(&thread, &arg), 0);
    }
};

const char kUri[] = "usb://Marvek/Elm%20P4020?serial=SN001&interface=1";

TEST_F(UsbTest, StatusFromThePrinterWithTheUrisSerialNumber)
{
    usb.status = [](std::size_t n) { return n < 2 ? 0 : 6; };
    StartMonitor(kUri);
    ASSERT_TRUE(Eventually([] { return CancelMonitorEnded(); }));
    EXPECT_EQ(job_canceled, 1);
    StopCancelMonitor();
    ASSERT_EQ(usb.transfers.size(), 3u);
    for (const Transfer& t : usb.transfers) {
        EXPECT_EQ(t.device, reinterpret_cast<std::uintptr_t>(Printer()));
        EXPECT_EQ(t.requestType, 0xc1);
        EXPECT_EQ(t.request, 0);
        EXPECT_EQ(t.value, 0);
        EXPECT_EQ(t.index, 0);
        EXPECT_EQ(t.length, 1024);
        EXPECT_EQ(t.timeout, 2000u);
    }
}

TEST_F(UsbTest, VendorIdLimitsTheSearchOnlyWhenSet)
{
    // A device of another vendor with the printer's serial number, behind it.
    usb.devices.push_back({kOtherVendor, "SN001"});
    struct Case {
        const char* setting;  // nullptr: unset
        const FakeDevice* found;
    } cases[] = {
        {nullptr, &usb.devices[3]},   {"1f3a", &usb.devices[3]},
        {"0x0525", &usb.devices[5]},  {"04b8", nullptr},  // its device has another serial number
        {"not-hex", &usb.devices[3]},                     // refused: any vendor
        {"10000", &usb.devices[3]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            setenv("MARVEK_USB_VENDOR_ID", c.setting, 1);
        else
            unsetenv("MARVEK_USB_VENDOR_ID");
        USB_LINK link;
        bool found = FindUsbDeviceHandle(kUri, &link, ReadLinkSettings());
        EXPECT_EQ(found, c.found != nullptr);
        EXPECT_EQ(reinterpret_cast<const FakeDevice*>(link.handle), c.found);
        CloseUsbLink(&link);
    }
    unsetenv("MARVEK_USB_VENDOR_ID");
}

TEST_F(UsbTest, NoCancelWhileThePrinterReportsOtherStates)
{
    usb.status = [](std::size_t n) { return n % 2 ? 0x85 : 0; };
    StartMonitor(kUri);
    ASSERT_TRUE(Eventually([&] { return Transfers() >= 5; }));
    EXPECT_FALSE(CancelMonitorEnded());
    StopCancelMonitor();
    EXPECT_EQ(job_canceled, 0);
}

TEST_F(UsbTest, BusyMissingOrUnnamedPrinterEndsTheMonitorQuietly)
{
    struct Case {
        const char* what;
        const char* uri;
        int openResult;  // of the printer
        int firstStatus;
        std::size_t transfers;
    } cases[] = {
        {"held by the backend", kUri, 0, LIBUSB_ERROR_BUSY, 1},
        {"unplugged", kUri, 0, LIBUSB_ERROR_NO_DEVICE, 1},
        {"cannot be opened", kUri, LIBUSB_ERROR_ACCESS, 0, 0},
        {"serial nowhere", "usb://Marvek/Elm%20P4020?serial=SN9", 0, 0, 0},
        {"serial only a prefix of the devices'", "usb://Marvek/Elm%20P4020?serial=SN0", 0, 0, 0},
        {"no serial in the URI", "usb://Marvek/Elm%20P4020", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usb.transfers.clear();
        usb.devices[3].openResult = c.openResult;
        int first = c.firstStatus;
        // A second status request would be answered "cancelled": it must not come.
        usb.status = [first](std::size_t n) { return n == 0 ? first : 6; };
        job_canceled = 0;
        StartMonitor(c.uri);
        ASSERT_TRUE(Eventually([] { return CancelMonitorEnded(); }));
        StopCancelMonitor();
        EXPECT_EQ(Transfers(), c.transfers);
        EXPECT_EQ(job_canceled, 0);
    }
}

TEST_F(UsbTest, KeepAliveRequestOnTheSeriesThatWantIt)
{
    setenv("DEVICE_URI", kUri, 1);
    char arg0[] = "queue1";
    char* argv[] = {arg0, nullptr};
    struct Case {
        const char* series;
        bool birch, cedar, wanted;
    } cases[] = {{"birch", true, false, true}, {"cedar", false, true, true}, {"damson or alder", false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.series);
        usb.transfers.clear();
        int opened = usb.opens;
        isBirch = c.birch;
        isCedar = c.cedar;
        Creatpthread(argv);
        if (c.wanted) {
            ASSERT_TRUE(Eventually([&] { return Transfers() >= 3; }));
        } else {
            // The first request would go as soon as the printer is open.
            ASSERT_TRUE(Eventually([&] {
                std::lock_guard<std::mutex> lock(usb.m);
                return usb.opens > opened;
            }));
        }
        Waitpthread();
        EXPECT_EQ(usb.transfers.empty(), !c.wanted);
        for (const Transfer& t : usb.transfers) {
            EXPECT_EQ(t.device, reinterpret_cast<std::uintptr_t>(Printer()));
            EXPECT_EQ(t.requestType, 0xc1);
            EXPECT_EQ(t.request, 3);
            EXPECT_EQ(t.value, 1);
            EXPECT_EQ(t.length, 255);
        }
    }
}

// ---- whole line-mode jobs ----

// An Elm line-mode job watched over SNMP by an agent on `port`, with the
// monitor's waits as given (milliseconds).
FilterJob MonitoredElmJob(const TempDir& tmp, int port, const char* intervalMs, const char* timeoutMs)
{
    FilterJob job;
    job.args = {"queue1", "42", "alice", "T", "1", ""};
    job.env["PPD"] = PpdPath("Marvek Elm P4020");
    job.env["TMPDIR"] = tmp.path;
    job.env["DEVICE_URI"] = "socket://127.0.0.1:9100";
    job.env["MARVEK_SNMP_PORT"] = std::to_string(port);
    job.env["MARVEK_STATUS_FIRST_MS"] = "0";
    job.env["MARVEK_STATUS_INTERVAL_MS"] = intervalMs;
    job.env["MARVEK_SNMP_TIMEOUT_MS"] = timeoutMs;
    job.deviceId = DeviceId("Marvek Elm P4020");
    return job;
}

const std::string kTrailer = "%%Trailer\nend\n%%Pages: 4\n%%BoundingBox: 0 0 595 842\n%%EOF\n\x04\x1b%-12345X\n";

TEST(MonitoredJob, PrinterCancelEndsTheJobAtAPageBoundaryAndNothingElseDoes)
{
    TempDir dir;
    std::string doc = BigJob(150);
    std::string input = dir.file("job.ps");
    WriteFile(input, doc);
    const std::string host = HostName();
    auto answer = [](const Bytes& record) {
        return [record](const Bytes&) { return std::vector<Bytes>{GetResponse({.value = record})}; };
    };
    std::string upper = host;
    for (char& ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    struct Case {
        const char* what;
        SnmpAgent::Reply reply;
        bool fromOtherPort;
        bool cancels;
    } cases[] = {
        {"cancelled, this host", answer(StatusRecord(6, host)), false, true},
        {"state 134, host in capitals", answer(StatusRecord(0x86, upper)), false, true},
        {"another host", answer(StatusRecord(6, host + "-lab-2")), false, false},
        {"garbage ending in a cancelled record",
         [host](const Bytes&) {
             return std::vector<Bytes>{Cat({Bytes(20, 0x04), StatusRecord(6, host)})};
         },
         false, false},
        {"the right answer from another port", answer(StatusRecord(6, host)), true, false},
        {"no answer", [](const Bytes&) { return std::vector<Bytes>{}; }, false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnmpAgent agent(c.reply, c.fromOtherPort);
        TempDir tmp;
        FilterJob job = MonitoredElmJob(tmp, agent.port(), "1", "50");
        job.args.push_back(input);
        // The job waits in its pipe until the monitor has judged the answers.
        job.holdAfter = 20000;
        job.holdUntil = c.cancels ? "Job cancel, Status thread exit." : "->SendSNMPCmd()";
        job.holdCount = c.cancels ? 1 : 3;
        FilterRun run = RunFilter(job);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_GE(agent.received().size(), 1u) << run.err;
        EXPECT_EQ(agent.received()[0].data, kStatusQuery);
        if (c.cancels) {
            ASSERT_GE(run.out.size(), kTrailer.size());
            EXPECT_EQ(run.out.substr(run.out.size() - kTrailer.size()), kTrailer);
            EXPECT_LT(run.out.size(), doc.size() / 2);
            // Cut right before a page.
            std::size_t cut = run.out.size() - kTrailer.size();
            EXPECT_EQ(doc.substr(doc.find(run.out.substr(cut - 200, 200)) + 200, 8), "%%Page: ");
        } else {
            EXPECT_NE(run.out.find("%%Page: 150 150"), std::string::npos);
            EXPECT_EQ(run.out.find(kTrailer), std::string::npos);
            EXPECT_EQ(run.err.find("Job cancel"), std::string::npos);
        }
    }
}

TEST(MonitoredJob, JobEndIsNotHeldByTheMonitor)
{
    // The printer never answers and the monitor's waits are a minute long.
    SnmpAgent agent;
    TempDir tmp;
    FilterJob job = MonitoredElmJob(tmp, agent.port(), "60000", "60000");
    job.input = BigJob(3);
    // The output waits until the monitor's query is out, so the job ends
    // while the monitor waits for its answer.
    job.holdAfter = 1;
    job.holdUntil = "<SNMP> socket sendto success.";
    auto start = steady_clock::now();
    FilterRun run = RunFilter(job);
    auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("%%Page: 3 3"), std::string::npos);
    EXPECT_LT(took, 10000) << "the end of the job waited for the monitor";
    EXPECT_NE(run.err.find("Status thread exit without a cancellation"), std::string::npos);
}

TEST(MonitoredJob, BirchJobSendsTheKeepAlive)
{
    SnmpAgent agent;
    TempDir tmp;
    FilterJob job;
    job.program = SeriesFilterPath();
    job.args = {"queue1", "42", "alice", "T", "1", ""};
    job.input = BigJob(3);
    job.env["PPD"] = PpdPath("Marvek Hazel P3010");
    job.env["MARVEK_TEST_SERIES"] = "birch";
    job.env["TMPDIR"] = tmp.path;
    // Behind the backend error handler, as a queue made with it has it.
    job.env["DEVICE_URI"] = "beh://1/3/5/socket://127.0.0.1:9100";
    job.env["MARVEK_SNMP_PORT"] = std::to_string(agent.port());
    FilterRun run = RunFilter(job);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("%%Page: 3 3"), std::string::npos);
    ASSERT_TRUE(agent.WaitFor(1));
    EXPECT_EQ(agent.received()[0].data, kKeepAlive);
    EXPECT_NE(run.err.find("Job end, dummy thread exit."), std::string::npos);
}

}  // namespace
