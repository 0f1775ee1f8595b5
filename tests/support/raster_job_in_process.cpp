// Compiled into each raster filter's tests, in that filter's profile.
#include "raster_job_in_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace job_test {
namespace {

int TempFd()
{
    char name[] = "/tmp/marvek-job-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    unlink(name);
    return fd;
}

template <typename T>
T ReadAll(int fd)
{
    T data;
    char buf[65536];
    for (off_t off = 0;;) {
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
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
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
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ScopedEnv ppd("PPD", run.ppd);
    std::unique_ptr<ScopedEnv> tmp;
    if (!run.tmpdir.empty())
        tmp = std::make_unique<ScopedEnv>("TMPDIR", run.tmpdir);

    int out = run.outputFd >= 0 ? run.outputFd : TempFd();
    int err = TempFd();
    fflush(stderr);
    int savedErr = dup(STDERR_FILENO);
    dup2(err, STDERR_FILENO);

    RasterJobSettings settings;
    settings.outputFd = out;
    settings.manualDuplexPauseSeconds = 0;
    settings.keepAliveSeconds = 0;
    InProcessResult r;
    r.exitStatus = RunRasterJob(static_cast<int>(args.size()), argv.data(), producer, settings);

    fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    r.err = ReadAll<std::string>(err);
    close(err);
    if (run.outputFd < 0) {
        r.out = ReadAll<std::vector<uint8_t>>(out);
        close(out);
    }
    return r;
}

}  // namespace job_test
