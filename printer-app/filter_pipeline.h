// A job's chain of CUPS filter processes: each stage's output feeds the next,
// the last one's output goes to the device in pieces of at most
// kDeviceChunk bytes, every stage's side channel (descriptor 4) is answered
// and every stage's message lines are handed to the caller. One pump thread
// does all reading, so the job thread may write the first stage's input
// without a deadlock.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// PAPPL 1.3.1 sends a zero-length USB packet before a larger write, which
// wedges host-based printers.
inline constexpr std::size_t kDeviceChunk = 8192;

struct FilterStage {
    std::string path;               // program to run
    std::vector<std::string> argv;  // argv[0] included
    std::vector<std::string> env;   // the whole environment, "NAME=value"
};

struct PipelineSettings {
    int pollMs = 100;       // how often the cancel test runs
    int killAfterMs = 500;  // SIGTERM, then SIGKILL after this long
};

struct PipelineIo {
    // Writes device data; false ends the job.
    std::function<bool(const void* data, std::size_t size)> write;
    // One message line of a stage, without its newline.
    std::function<void(const std::string& line)> message;
    // True once the job is to be cancelled.
    std::function<bool()> canceled;
    // The device's 1284 ID for the side channel; empty: not known.
    std::string deviceId;
};

class FilterPipeline {
public:
    FilterPipeline(PipelineIo io, PipelineSettings settings = {});
    ~FilterPipeline();
    FilterPipeline(const FilterPipeline&) = delete;
    FilterPipeline& operator=(const FilterPipeline&) = delete;

    // Starts the stages. inputFd >= 0 is the first stage's input (a document
    // file); otherwise input comes through Write(). False if a stage could
    // not be started (nothing is left running then).
    bool Start(const std::vector<FilterStage>& stages, int inputFd = -1);

    // Job thread: the first stage's input. False once the chain has ended.
    bool Write(const void* data, std::size_t size);
    int InputFd() const { return input_; }
    void CloseInput();

    // Waits for the end of every stage. True when all exited with 0, the
    // device took all output and the job was not cancelled.
    bool Finish();

    bool Canceled() const { return canceled_; }
    // The last "ERROR:" text of any stage, or a failure of the pipeline.
    std::string LastError() const;

private:
    void Pump();
    void Kill();

    PipelineIo io_;
    PipelineSettings settings_;
    std::vector<pid_t> pids_;
    int input_ = -1;
    int output_ = -1;
    std::vector<int> errFds_;
    std::vector<int> scFds_;
    std::thread pump_;
    std::atomic<bool> canceled_{false};
    std::atomic<bool> deviceFailed_{false};
    mutable std::atomic<bool> finished_{false};
    std::string lastError_;
};

// Answers one side-channel request (4-byte header: command, status, length
// in big-endian order, then data); returns the whole reply.
std::string SideChannelReply(const unsigned char* request, std::size_t size, const std::string& deviceId);
