// The job's process chain with stand-in filters: device writes, the side
// channel, failures and cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <cups/sidechannel.h>

#include "filter_pipeline.h"

namespace {

// Builds a stage from program, argument list and environment. The environment holds only PATH,
// which the scripts need to find cat, tr and head.
FilterStage Shell(const std::string& script)
{
    return {"/bin/sh", {"sh", "-c", script}, {"PATH=/usr/bin:/bin"}};
}

// Records what the pipeline hands to the printer. The callbacks take the lock, but the tests read
// the records without it after Finish(), so no callback may come later than that. The cancel flag
// is atomic because the pipeline may poll it from another thread.
struct Device {
    std::mutex lock;
    std::string data;
    std::vector<std::size_t> writes;
    std::vector<std::string> messages;
    std::atomic<bool> cancel{false};
    bool fail = false;

    // The callbacks keep a pointer to this Device, so it must outlive the pipeline; the tests
    // declare it first for that reason.
    PipelineIo Io(std::string deviceId = "")
    {
        PipelineIo io;
        io.write = [this](const void* p, std::size_t n) {
            std::lock_guard<std::mutex> g(lock);
            writes.push_back(n);
            data.append(static_cast<const char*>(p), n);
            // The bytes are recorded even when the write is reported as failed.
            return !fail;
        };
        io.message = [this](const std::string& line) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(line);
        };
        io.canceled = [this] { return cancel.load(); };
        io.deviceId = std::move(deviceId);
        return io;
    }
};

TEST(FilterPipeline, ChainsStagesAndWritesTheDeviceInPiecesOfAtMost8K)
{
    Device dev;
    FilterPipeline p(dev.Io());
    // The last stage adds its 100000 zero bytes only after its cat sees the end of the input. The
    // end must therefore travel through all three stages once CloseInput() is called, or Finish()
    // would never return.
    ASSERT_TRUE(p.Start({Shell("cat"), Shell("tr a b"), Shell("cat; head -c 100000 /dev/zero")}));
    const std::string input(30000, 'a');
    ASSERT_TRUE(p.Write(input.data(), input.size()));
    p.CloseInput();
    EXPECT_TRUE(p.Finish());
    EXPECT_EQ(dev.data, std::string(30000, 'b') + std::string(100000, '\0'));
    for (std::size_t n : dev.writes)
        EXPECT_LE(n, kDeviceChunk);
}

TEST(FilterPipeline, SideChannelIsAnsweredAtOnce)
{
    // A libcups client with the filters' 10800 s timeout gets its answer, or
    // "not implemented" when the device has no ID; it never waits.
    for (const std::string id : {"MFG:Marvek;MDL:Rowan Series;CLS:PRINTER;DES:x;", ""}) {
        Device dev;
        FilterPipeline p(dev.Io(id));
        // The probe prints the status number, a space and the ID. Without an ID nothing follows
        // the space.
        ASSERT_TRUE(p.Start({{MARVEK_SC_PROBE, {"sc_probe"}, {}}}));
        p.CloseInput();
        EXPECT_TRUE(p.Finish());
        if (id.empty())
            EXPECT_EQ(dev.data, std::to_string(CUPS_SC_STATUS_NOT_IMPLEMENTED) + " ");
        else
            EXPECT_EQ(dev.data, std::to_string(CUPS_SC_STATUS_OK) + " " + id);
    }
}

// A reply is the command, the status, a two-byte length and the data. The string lengths are given
// explicitly because a zero byte would otherwise end the literal: 4 header bytes and the 6 of
// "MFG:M;" make 10.
TEST(FilterPipeline, SideChannelReplies)
{
    struct Case {
        unsigned char command;
        std::string id;
        std::string reply;
    } cases[] = {
        {CUPS_SC_CMD_GET_DEVICE_ID, "MFG:M;", std::string("\x04\x01\x00\x06MFG:M;", 10)},
        {CUPS_SC_CMD_GET_DEVICE_ID, "", std::string("\x04\x07\x00\x00", 4)},
        {CUPS_SC_CMD_GET_BIDI, "", std::string("\x03\x01\x00\x01\x00", 5)},
        {CUPS_SC_CMD_GET_CONNECTED, "", std::string("\x08\x01\x00\x01\x01", 5)},
        {CUPS_SC_CMD_DRAIN_OUTPUT, "", std::string("\x02\x01\x00\x00", 4)},
        {CUPS_SC_CMD_SNMP_GET, "", std::string("\x06\x07\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        const unsigned char request[4] = {c.command, 0, 0, 0};
        EXPECT_EQ(SideChannelReply(request, sizeof request, c.id), c.reply) << int(c.command);
    }
    // A long ID is sent with its length in big-endian order.
    const std::string id(300, 'x');
    // 300 is 0x012c, so the length bytes are 01 and 2c, and the whole reply has 4 + 300 = 304
    // bytes.
    const unsigned char request[4] = {CUPS_SC_CMD_GET_DEVICE_ID, 0, 0, 0};
    const std::string reply = SideChannelReply(request, sizeof request, id);
    EXPECT_EQ(reply.substr(0, 4), std::string("\x04\x01\x01\x2c", 4));
    EXPECT_EQ(reply.size(), 304u);
}

TEST(FilterPipeline, AFailingStageEndsTheJobWithItsErrorLine)
{
    Device dev;
    FilterPipeline p(dev.Io());
    ASSERT_TRUE(p.Start({Shell("cat >/dev/null; echo 'INFO: reading' >&2; printf 'ERROR: Bad document\\n' >&2; exit 1"),
                         Shell("cat")}));
    const std::string input = "%PDF-broken";
    // The result is not checked, since the outcome under test is the one Finish() reports after
    // the first stage exits with 1.
    p.Write(input.data(), input.size());
    p.CloseInput();
    EXPECT_FALSE(p.Finish());
    EXPECT_FALSE(p.Canceled());
    EXPECT_EQ(p.LastError(), "Bad document");
    // Messages keep their prefix and their order, while LastError() has the "ERROR: " removed.
    EXPECT_EQ(dev.messages, (std::vector<std::string>{"INFO: reading", "ERROR: Bad document"}));
}

TEST(FilterPipeline, MissingProgramStartsNothing)
{
    Device dev;
    FilterPipeline p(dev.Io());
    // The first program exists and the second does not, so a check of the first stage alone would
    // not be enough.
    EXPECT_FALSE(p.Start({Shell("cat"), {"/nonexistent/filter", {"filter"}, {}}}));
    EXPECT_NE(p.LastError().find("/nonexistent/filter"), std::string::npos);
}

TEST(FilterPipeline, CancelEndsEvenAFilterThatIgnoresSigterm)
{
    Device dev;
    PipelineSettings quick;
    quick.pollMs = 5;
    quick.killAfterMs = 20;
    FilterPipeline p(dev.Io(), quick);
    // Prints, then blocks on its input, deaf to SIGTERM.
    ASSERT_TRUE(p.Start({Shell("trap '' TERM; echo started; exec cat")}));
    const std::string input = "page";
    ASSERT_TRUE(p.Write(input.data(), input.size()));
    dev.cancel = true;
    EXPECT_FALSE(p.Finish());
    EXPECT_TRUE(p.Canceled());
}

TEST(FilterPipeline, ADeviceThatFailsStopsTheFilters)
{
    Device dev;
    dev.fail = true;
    PipelineSettings quick;
    quick.pollMs = 5;
    quick.killAfterMs = 20;
    FilterPipeline p(dev.Io(), quick);
    // The program yes writes without end, so the job can finish only if the pipeline stops it
    // after the refused write.
    ASSERT_TRUE(p.Start({Shell("exec yes")}));
    p.CloseInput();
    EXPECT_FALSE(p.Finish());
    // A device failure must stay distinct from a cancel by the user, although both stop the
    // filters early.
    EXPECT_FALSE(p.Canceled());
    EXPECT_EQ(p.LastError(), "The printer did not take the job's data.");
}

}  // namespace
