// Compiled into each raster filter's tests, in that filter's profile.
#include "raster_job_in_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace job_test {
namespace {

int TempFd()
{
    char name[] = "/tmp/marvek-job-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    // The open descriptor keeps the file alive without its name, so it disappears on the last
    // close, even if a test aborts.
    unlink(name);
    return fd;
}

template <typename T> T ReadAll(int fd)
{
    T data;
    char buf[65536];
    for (off_t off = 0;;) {
        // Reading at an explicit offset starts at byte 0 although the writes have left the file
        // position at the end. End of file and a read error both end the loop.
        ssize_t n = pread(fd, buf, sizeof buf, off);
        if (n <= 0)
            break;
        data.insert(data.end(), buf, buf + n);
        off += n;
    }
    return data;
}

// Sets an environment variable for the length of a run.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n)
    {
        const char* v = getenv(n);
        had = v != nullptr;
        if (had)
            old = v;
        // The old value is copied before this call, which may invalidate the pointer from getenv.
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that was unset is removed again, not left behind as an empty string.
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

}  // namespace

InProcessResult RunInProcess(GdiPageProducer& producer, const InProcessRun& run)
{
    std::vector<std::string> args{"filter"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    if (!run.input.empty())
        args.push_back(run.input);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change or grow from here on.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ScopedEnv ppd("PPD", run.ppd);
    std::unique_ptr<ScopedEnv> tmp;
    if (!run.tmpdir.empty())
        tmp = std::make_unique<ScopedEnv>("TMPDIR", run.tmpdir);

    int out = run.outputFd >= 0 ? run.outputFd : TempFd();
    int err = TempFd();
    // Text still buffered belongs to the old stderr and must leave before the descriptor is
    // redirected.
    fflush(stderr);
    int savedErr = dup(STDERR_FILENO);
    dup2(err, STDERR_FILENO);

    RasterJobSettings settings;
    settings.outputFd = out;
    settings.manualDuplexPauseSeconds = 0;
    settings.keepAliveSeconds = 0;
    if (run.cancelGraceMs >= 0)
        settings.cancelGraceMs = run.cancelGraceMs;
    settings.clock = run.clock;
    InProcessResult r;
    r.exitStatus = RunRasterJob(static_cast<int>(args.size()), argv.data(), producer, settings);

    // Flushed before the old stderr returns, or the job's last messages would miss the capture
    // file.
    fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    r.err = ReadAll<std::string>(err);
    close(err);
    // A descriptor passed in by the caller stays open and is not read back.
    if (run.outputFd < 0) {
        r.out = ReadAll<std::vector<uint8_t>>(out);
        close(out);
    }
    return r;
}

namespace {

int64_t NowMs()
{
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void PauseMs(long ms)
{
    // Holds only for pauses under 1000 ms, as tv_nsec must stay below one second; 10 ms gives
    // 10000000.
    struct timespec t = {0, ms * 1000000};
    nanosleep(&t, nullptr);
}

}  // namespace

StalledDeviceResult RunAgainstStalledDevice(GdiPageProducer& producer, InProcessRun run)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2");
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    run.outputFd = fds[1];
    std::atomic<bool> done{false};
    std::atomic<int64_t> cancelledAt{0};
    std::thread printer([&] {
        // The write end is polled without waiting: a result of 1 means there is still room, 0
        // means the pipe is full and the job is stuck or about to be.
        struct pollfd room = {fds[1], POLLOUT, 0};
        while (!done && poll(&room, 1, 0) == 1)
            PauseMs(1);
        if (done)
            return;
        cancelledAt = NowMs();
        // The signal goes to the whole test process, so the running job must have its own SIGTERM
        // handling in place.
        kill(getpid(), SIGTERM);
        const int64_t giveUp = NowMs() + 20000;
        while (!done && NowMs() < giveUp)
            PauseMs(10);
        char buf[65536];
        while (!done) {
            // The 10 ms limit lets the loop notice that the job has ended even when no more data
            // comes.
            struct pollfd data = {fds[0], POLLIN, 0};
            if (poll(&data, 1, 10) == 1 && read(fds[0], buf, sizeof buf) < 0)
                break;
        }
    });
    StalledDeviceResult r;
    r.result = RunInProcess(producer, run);
    // Taken before the join, so the helper thread's last pause is not counted.
    const int64_t end = NowMs();
    done = true;
    printer.join();
    if (cancelledAt)
        r.msAfterCancel = long(end - cancelledAt);
    // Both ends stay open until the thread has finished, since it polls one and reads the other.
    close(fds[0]);
    close(fds[1]);
    return r;
}

void ExpectEndedAsCancelled(const StalledDeviceResult& r)
{
    std::printf("job ended %ld ms after the cancellation\n", r.msAfterCancel);
    ASSERT_GE(r.msAfterCancel, 0) << "the job never filled the device";
    // A job that needs its reader back gets it only after 20000 ms, so it misses this limit.
    EXPECT_LT(r.msAfterCancel, 10000) << "the job waited for the printer";
    EXPECT_EQ(r.result.exitStatus, 0) << r.result.err;
    EXPECT_EQ(r.result.err.find("ERROR"), std::string::npos) << r.result.err;
}

}  // namespace job_test
