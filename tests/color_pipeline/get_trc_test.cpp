// Reading the printer's curves over USB, with a played device in place of the
// printer, and the curves' debug copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline_test_util.h"
#include "prnt.h"

using namespace pipeline_test;

namespace {

// The played bus: devices with product ids and the printer's answer.
struct FakeBus {
    // A device's index here is its identity: the value that opened records and that a Case names
    // as chosen.
    std::vector<uint16_t> products;
    int initResult = 0;
    int openResult = 0;
    int answerLen = CMS_CURVE_BLOCK_SIZE;  // a negative value is a transfer error
    // Needs at least answerLen bytes, because the transfer copies that many from it.
    Bytes answer;
    // What happened.
    int opened = -1;
    // Paired counts, which ExpectReleased compares: inits with exits, lists with freed, and a
    // successful open with closes.
    int inits = 0, exits = 0, lists = 0, freed = 0, opens = 0, closes = 0, transfers = 0;
    uint8_t requestType = 0, request = 0;
    // The odd starting values here and in timeout differ from the zeros the tests expect, so a
    // transfer that was never made cannot pass for a correct one.
    uint16_t value = 0xFFFF, index = 0xFFFF, length = 0;
    unsigned timeout = 99;
};
// The callbacks below are plain function pointers and can capture nothing, so they reach the
// current test's bus through this pointer. It is set in SetUp and cleared in TearDown.
FakeBus* gBus = nullptr;
std::vector<int> gDeviceIds;  // a libusb_device* points at one of these

libusb_device* Dev(int i)
{
    return reinterpret_cast<libusb_device*>(&gDeviceIds[std::size_t(i)]);
}
// The inverse of Dev: reads back the index stored where the pointer leads. It works for a handle's
// device too, as open hands out the same address.
int IdOf(libusb_device* d)
{
    return *reinterpret_cast<int*>(d);
}

const TRC_USB_OPS kFakeUsb = {
    [](libusb_context** ctx) {
        // Counted even when the result is a failure, so after a failed init inits is 1 whether or
        // not anything is released.
        ++gBus->inits;
        *ctx = nullptr;
        return gBus->initResult;
    },
    [](libusb_context*) { ++gBus->exits; },
    [](libusb_context*, libusb_device*** list) -> ssize_t {
        ++gBus->lists;
        // The resize may move the storage, so it comes before Dev takes any address.
        gDeviceIds.resize(gBus->products.size());
        // One slot more than there are devices, for the null that ends a libusb list; the returned
        // count leaves it out.
        auto** l = new libusb_device*[gBus->products.size() + 1];
        for (std::size_t i = 0; i < gBus->products.size(); ++i) {
            gDeviceIds[i] = int(i);
            l[i] = Dev(int(i));
        }
        l[gBus->products.size()] = nullptr;
        *list = l;
        return ssize_t(gBus->products.size());
    },
    [](libusb_device** list, int) {
        ++gBus->freed;
        delete[] list;
    },
    [](libusb_device* d, libusb_device_descriptor* desc) {
        *desc = {};
        desc->idVendor = 0x1234;
        desc->idProduct = gBus->products[std::size_t(IdOf(d))];
        return 0;
    },
    [](libusb_device* d, libusb_device_handle** h) {
        ++gBus->opens;
        // A failed open returns before opened is set. It stays -1, and ExpectReleased then expects
        // no close.
        if (gBus->openResult != 0)
            return gBus->openResult;
        gBus->opened = IdOf(d);
        *h = reinterpret_cast<libusb_device_handle*>(d);
        return 0;
    },
    [](libusb_device_handle*) { ++gBus->closes; },
    [](libusb_device_handle*, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
       uint16_t length, unsigned timeout) {
        ++gBus->transfers;
        gBus->requestType = requestType;
        gBus->request = request;
        gBus->value = value;
        gBus->index = index;
        gBus->length = length;
        gBus->timeout = timeout;
        // An error or an empty answer leaves the caller's buffer untouched, which is what the
        // failure test relies on.
        if (gBus->answerLen > 0)
            std::memcpy(data, gBus->answer.data(), std::size_t(gBus->answerLen));
        return gBus->answerLen;
    },
};

// Each run of 256 bytes ends in 255 and holds only 0 to 249 before that. The runs differ from one
// another: the first starts at 3, the second at (256 * 7 + 3) % 250 = 45, so a block copied from
// the wrong offset does not match.
Bytes Curves()
{
    Bytes b(CMS_CURVE_BLOCK_SIZE);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i % 256 == 255 ? 255 : (i * 7 + 3) % 250);
    return b;
}

// Puts the played bus behind Get_TRC for each test. The settings and the debug file name are
// globals, so TearDown resets them before the bus goes out of scope.
class GetTrc : public ::testing::Test {
protected:
    FakeBus bus;
    void SetUp() override
    {
        bus.answer = Curves();
        gBus = &bus;
        gHazelSettings.trcUsb = &kFakeUsb;
        gCurveDebugFile[0] = '\0';
    }
    void TearDown() override
    {
        gHazelSettings = HazelSettings{};
        gBus = nullptr;
        gCurveDebugFile[0] = '\0';
    }
    // The block is filled beforehand, so bytes that Get_TRC did not write can be told from those
    // it did.
    Bytes Read(uint8_t resolution = 0, uint8_t fill = 0)
    {
        Bytes block(CMS_CURVE_BLOCK_SIZE, fill);
        CMS_SETTINGS s = DefaultSettings(resolution);
        Get_TRC(block.data(), &s);
        return block;
    }
    void ExpectReleased() const
    {
        EXPECT_EQ(bus.exits, bus.inits);
        EXPECT_EQ(bus.freed, bus.lists);
        EXPECT_EQ(bus.closes, bus.opened >= 0 ? 1 : 0);
    }
};

// The cases mark both ends of the range: 0xA444 and 0xA44C are taken, 0xA443 and 0xA44D are not.
// List order decides, not the lowest id: of 0x1000, 0xA448 and 0xA445, index 1 is opened.
TEST_F(GetTrc, TakesTheFirstPrinterInTheProductRange)
{
    struct Case {
        std::vector<uint16_t> products;
        int chosen;  // -1: none
    };
    const Case cases[] = {
        {{}, -1}, {{0xA443, 0xA44D, 0x0001}, -1}, {{0xA443, 0xA444}, 1}, {{0xA44C}, 0}, {{0x1000, 0xA448, 0xA445}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.products));
        // Assigning in place clears the counts while gBus goes on pointing at the same object. The
        // answer is lost with it and must be set again.
        bus = FakeBus{};
        bus.products = c.products;
        bus.answer = Curves();
        Bytes block = Read();
        EXPECT_EQ(bus.opened, c.chosen);
        EXPECT_EQ(block, c.chosen >= 0 ? Curves() : Bytes(CMS_CURVE_BLOCK_SIZE, 0));
        ExpectReleased();
    }
}

TEST_F(GetTrc, AsksForTheCurvesOfTheResolution)
{
    for (uint8_t resolution : {0, 1, 2}) {
        bus = FakeBus{};
        bus.products = {0xA446};
        bus.answer = Curves();
        Read(resolution);
        EXPECT_EQ(bus.transfers, 1);
        // In USB terms 0xC1 is a vendor request to an interface, with data going from device to
        // host.
        EXPECT_EQ(bus.requestType, 0xC1);
        EXPECT_EQ(bus.request, 0x11);
        // Resolution 0 asks with value 0; 1 and 2 both ask with value 1.
        EXPECT_EQ(bus.value, resolution ? 1 : 0);
        EXPECT_EQ(bus.index, 0);
        EXPECT_EQ(bus.length, CMS_CURVE_BLOCK_SIZE);
        // To libusb, a timeout of 0 means wait without limit.
        EXPECT_EQ(bus.timeout, 0u);
    }
}

TEST_F(GetTrc, ShortAnswerFillsOnlyWhatArrived)
{
    bus.products = {0xA444};
    // 300 bytes are the first run of 256 and 44 bytes of the second; the other bytes must keep
    // their fill of zero.
    bus.answerLen = 300;
    Bytes block = Read();
    Bytes want(CMS_CURVE_BLOCK_SIZE, 0);
    std::copy(bus.answer.begin(), bus.answer.begin() + 300, want.begin());
    EXPECT_EQ(block, want);
    ExpectReleased();
}

TEST_F(GetTrc, FailuresLeaveTheBlockAsItWas)
{
    struct Case {
        const char* name;
        int init, open, answerLen;
    };
    const Case cases[] = {
        {"init", LIBUSB_ERROR_OTHER, 0, CMS_CURVE_BLOCK_SIZE},
        {"open", 0, LIBUSB_ERROR_ACCESS, CMS_CURVE_BLOCK_SIZE},
        {"transfer", 0, 0, LIBUSB_ERROR_PIPE},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus = FakeBus{};
        bus.products = {0xA444};
        bus.answer = Curves();
        bus.initResult = c.init;
        bus.openResult = c.open;
        bus.answerLen = c.answerLen;
        // 0x5A rather than zero, so that a block cleared on failure would be noticed as well.
        EXPECT_EQ(Read(0, 0x5A), Bytes(CMS_CURVE_BLOCK_SIZE, 0x5A));
        // After a failed init there is no context to exit, so the counts need not balance.
        if (c.init == 0)
            ExpectReleased();
    }
}

// The debug copy of the curves: only into a private directory, owner-only,
// never through a link.
class CurveDebugFile : public GetTrc {
protected:
    std::string dir;
    void SetUp() override
    {
        GetTrc::SetUp();
        const char* t = std::getenv("TMPDIR");
        dir = std::string(t && *t ? t : "/tmp") + "/trc_XXXXXX";
        // mkdtemp fills in the name inside the string and creates the directory with mode 0700,
        // which makes it the private directory these tests start from.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        bus.products = {0xA444};
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        GetTrc::TearDown();
    }
    static Bytes FileBytes(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(CurveDebugFile, OffByDefault)
{
    Read();
    EXPECT_EQ(gCurveDebugFile[0], '\0');
}

TEST_F(CurveDebugFile, WrittenOwnerOnlyInAPrivateDirectory)
{
    const std::string path = dir + "/curves.bin";
    {
        // The inner scope closes the stream, so the old contents are on disk before Read runs.
        std::ofstream old(path);
        old << std::string(2000, 'x');  // longer than the block: truncated
    }
    // Set explicitly because the umask decides the mode of a new file; the next test shows a 0644
    // file being refused.
    chmod(path.c_str(), 0600);
    std::snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", path.c_str());
    Read();
    EXPECT_EQ(FileBytes(path), Curves());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CurveDebugFile, NeverThroughAPlantedLinkNorIntoAnOpenDirectory)
{
    const std::string target = dir + "/victim";
    {
        std::ofstream v(target);
        v << "keep";
    }
    const std::string link = dir + "/curves.bin";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", link.c_str());
    Read();
    EXPECT_EQ(FileBytes(target), Bytes({'k', 'e', 'e', 'p'}));

    // A file someone else could read.
    const std::string open = dir + "/open.bin";
    {
        std::ofstream o(open);
        o << "keep";
    }
    chmod(open.c_str(), 0644);
    std::snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", open.c_str());
    Read();
    EXPECT_EQ(FileBytes(open), Bytes({'k', 'e', 'e', 'p'}));

    // A directory others may write to.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    // Nothing exists at this name yet, so refusal shows as the file not being created.
    const std::string shared = dir + "/shared.bin";
    std::snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", shared.c_str());
    Read();
    EXPECT_NE(access(shared.c_str(), F_OK), 0);
}

// A FIFO at the name would hold the job in open() until someone reads it; a
// hard link would carry the write into a file named elsewhere. Every debug
// writer opens through the same guard; the curves copy shows it end to end.
TEST_F(CurveDebugFile, NeitherIntoAFifoNorThroughAHardLink)
{
    // Mode 0600 in a private directory leaves the file type as the only ground for refusal.
    const std::string fifo = dir + "/curves.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool append : {false, true})
        EXPECT_EQ(OpenPrivateDebugFile(fifo.c_str(), append), -1);
    std::snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", fifo.c_str());
    Read();  // returns at all: the FIFO was not waited for

    const std::string target = dir + "/victim", linked = dir + "/linked.bin";
    {
        std::ofstream v(target);
        v << "keep";
    }
    // Likewise, owner-only rights leave the second link as the only ground.
    chmod(target.c_str(), 0600);
    ASSERT_EQ(link(target.c_str(), linked.c_str()), 0);
    for (bool append : {false, true})
        EXPECT_EQ(OpenPrivateDebugFile(linked.c_str(), append), -1);
    std::snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", linked.c_str());
    Read();
    EXPECT_EQ(FileBytes(target), Bytes({'k', 'e', 'e', 'p'}));

    // The file of ours alone is still written.
    ASSERT_EQ(unlink(linked.c_str()), 0);
    // With its link count back at one, the same file is accepted, so the refusals above came from
    // the extra name. The caller closes the descriptor.
    int fd = OpenPrivateDebugFile(target.c_str(), true);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
}

}  // namespace
