// A whole raster-filter job run inside the test process: the filter's
// arguments, its PPD and TMPDIR, the device stream and the messages caught
// in files. No process start-up, and the manual-duplex pause is cut to 0.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "rastertoMarvek.h"

namespace job_test {

struct InProcessRun {
    std::vector<std::string> args;  // argv[1..5]
    std::string input;              // raster file, passed as argv[6]
    std::string ppd;
    std::string tmpdir;           // "" leaves TMPDIR as it is
    int outputFd = -1;            // the device; -1: a file read back into `out`
    int cancelGraceMs = -1;       // -1: the filter's own
    time_t (*clock)() = nullptr;  // of the date and job-time records; null: time()
};

struct InProcessResult {
    int exitStatus = -1;
    std::vector<uint8_t> out;
    std::string err;
};

InProcessResult RunInProcess(GdiPageProducer& producer, const InProcessRun& run);

// The job against a printer that stops reading: the device is a pipe of one
// page that nobody reads; once it is full the job is cancelled (SIGTERM).
// msAfterCancel is the time from the cancellation to the job's end. A job
// still running 20 s after it was cancelled gets its reader back, so a filter
// that waits for the printer fails the test instead of hanging it.
struct StalledDeviceResult {
    InProcessResult result;
    long msAfterCancel = -1;  // -1: the job ended before the pipe was full
};
StalledDeviceResult RunAgainstStalledDevice(GdiPageProducer& producer, InProcessRun run);
// That job ended as cancelled: soon after the cancellation, with exit 0 and
// no ERROR line. Prints how long it took.
void ExpectEndedAsCancelled(const StalledDeviceResult& r);

}  // namespace job_test
