/*
 * Runs a chain of child processes and serves all their pipes from one thread. Start spawns the
 * stages, joining each output to the next input, then launches that thread in Pump, which reads
 * the last output, the error pipes and the side channels. Side-channel requests are answered
 * through SideChannelReply, while data and message lines leave through the callbacks in io_.
 * Finish closes the input, joins the thread and only then reaps the children, so it comes after
 * the last Write. Two atomic flags, for cancel and device failure, tell the threads why a run ends
 * early.
 */
#include "filter_pipeline.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/sidechannel.h>

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may take only part of the data: if 4096 of 10000 bytes are accepted, the next
        // turn writes the remaining 5904.
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string SideChannelReply(const unsigned char* request, std::size_t size, const std::string& deviceId)
{
    // An empty request counts as command 0, which falls to the default branch, so request[0] is
    // not read past the end.
    const unsigned char command = size > 0 ? request[0] : 0;
    cups_sc_status_t status = CUPS_SC_STATUS_OK;
    std::string data;
    switch (command) {
    case CUPS_SC_CMD_GET_DEVICE_ID:
        // An empty ID is answered with a status, not with an OK that has no data. The cut at 65535
        // keeps the length within the reply's two length bytes.
        if (deviceId.empty())
            status = CUPS_SC_STATUS_NOT_IMPLEMENTED;
        else
            data = deviceId.substr(0, 65535);
        break;
    case CUPS_SC_CMD_GET_BIDI:
        data.assign(1, static_cast<char>(CUPS_SC_BIDI_NOT_SUPPORTED));
        break;
    case CUPS_SC_CMD_GET_STATE:
        data.assign(1, static_cast<char>(CUPS_SC_STATE_ONLINE));
        break;
    case CUPS_SC_CMD_GET_CONNECTED:
        data.assign(1, '\1');
        break;
    case CUPS_SC_CMD_SOFT_RESET:
    case CUPS_SC_CMD_DRAIN_OUTPUT:
        break;
    default:
        status = CUPS_SC_STATUS_NOT_IMPLEMENTED;
        break;
    }
    std::string reply;
    reply += static_cast<char>(command);
    reply += static_cast<char>(status);
    // High byte first: 300 bytes of data give 1 and 44, as 300 = 1 * 256 + 44.
    reply += static_cast<char>((data.size() >> 8) & 0xff);
    reply += static_cast<char>(data.size() & 0xff);
    return reply + data;
}

FilterPipeline::FilterPipeline(PipelineIo io, PipelineSettings settings) : io_(std::move(io)), settings_(settings) {}

FilterPipeline::~FilterPipeline()
{
    // True when Finish has not run since a successful Start. The flag makes Pump stop the chain,
    // so the join in Finish does not wait for the whole job; a std::thread destroyed while
    // joinable would end the program.
    if (!pids_.empty() || pump_.joinable()) {
        canceled_ = true;
        Finish();
    }
    CloseFd(input_);
}

bool FilterPipeline::Start(const std::vector<FilterStage>& stages, int inputFd)
{
    int next = -1;  // what the next stage reads
    if (inputFd >= 0) {
        // The copy is closed below like any stage input, so the caller keeps its own descriptor.
        // dup clears close-on-exec, hence the fcntl.
        next = dup(inputFd);
        fcntl(next, F_SETFD, FD_CLOEXEC);
    } else {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        next = in[0];
        input_ = in[1];
    }
    bool ok = true;
    for (const FilterStage& stage : stages) {
        int out[2], err[2], sc[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        if (pipe2(err, O_CLOEXEC) != 0 || socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, sc) != 0) {
            close(out[0]);
            close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, next, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        // dup2 leaves its target open across exec while all the close-on-exec originals vanish. A
        // write end left over in another stage would hold back end of file.
        posix_spawn_file_actions_adddup2(&fa, sc[1], 4);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A group of its own, so a cancel also reaches what the filter starts.
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // Mask and ignored signals survive exec. Without this reset a filter could inherit a
        // blocked SIGTERM and not react to Kill, or an ignored SIGPIPE.
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t dflt;
        sigemptyset(&dflt);
        sigaddset(&dflt, SIGPIPE);
        sigaddset(&dflt, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &dflt);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv, envp;
        for (const std::string& a : stage.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : stage.env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, stage.path.c_str(), &fa, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        // The parent must drop the child's ends, or Pump would not see end of file when the stage
        // exits.
        close(next);
        close(out[1]);
        close(err[1]);
        close(sc[1]);
        next = out[0];
        errFds_.push_back(err[0]);
        scFds_.push_back(sc[0]);
        if (rc != 0) {
            // posix_spawn returns the error number itself, so errno is not used here.
            lastError_ = stage.path + ": " + std::strerror(rc);
            ok = false;
            break;
        }
        pids_.push_back(pid);
    }
    output_ = next;
    if (!ok) {
        canceled_ = true;
        CloseFd(input_);
        Kill();
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
        pids_.clear();
        return false;
    }
    // Started last, because Pump sizes its buffers by errFds_ and scFds_ and uses them without a
    // lock.
    pump_ = std::thread(&FilterPipeline::Pump, this);
    return true;
}

bool FilterPipeline::Write(const void* data, std::size_t size)
{
    return input_ >= 0 && WriteAll(input_, data, size);
}

void FilterPipeline::CloseInput()
{
    CloseFd(input_);
}

void FilterPipeline::Kill()
{
    // A negative pid signals the whole group. The children are not reaped before this, so their
    // numbers cannot have passed to other processes.
    for (pid_t pid : pids_)
        kill(-pid, SIGTERM);
}

void FilterPipeline::Pump()
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> partial(errFds_.size());
    std::vector<std::string> scBuffer(scFds_.size());
    char buf[kDeviceChunk];
    bool killed = false, hardKilled = false;
    Clock::time_point killTime;
    for (;;) {
        if (!killed && (canceled_ || deviceFailed_ || (io_.canceled && io_.canceled()))) {
            // A device failure is kept apart from a cancel, so Canceled() stays false and the
            // caller can report the error.
            if (!deviceFailed_)
                canceled_ = true;
            Kill();
            killed = true;
            killTime = Clock::now();
        }
        // With killAfterMs at 0 this follows SIGTERM in the same round.
        if (killed && !hardKilled && Clock::now() - killTime >= std::chrono::milliseconds(settings_.killAfterMs)) {
            for (pid_t pid : pids_)
                kill(-pid, SIGKILL);
            hardKilled = true;
        }
        std::vector<pollfd> fds;
        std::vector<std::pair<int, std::size_t>> what;  // 0 output, 1 stderr, 2 side channel
        if (output_ >= 0) {
            fds.push_back({output_, POLLIN, 0});
            what.emplace_back(0, 0);
        }
        for (std::size_t i = 0; i < errFds_.size(); ++i)
            if (errFds_[i] >= 0) {
                fds.push_back({errFds_[i], POLLIN, 0});
                what.emplace_back(1, i);
            }
        // Tested before the side channels are added: once output and message pipes have ended, an
        // open side channel alone does not keep the loop alive.
        if (fds.empty())
            break;
        for (std::size_t i = 0; i < scFds_.size(); ++i)
            if (scFds_[i] >= 0) {
                fds.push_back({scFds_[i], POLLIN, 0});
                what.emplace_back(2, i);
            }
        if (poll(fds.data(), fds.size(), settings_.pollMs) < 0 && errno != EINTR)
            break;
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const auto [kind, i] = what[k];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // After a cancel or device failure the output is still read but dropped, so a filter
            // does not hang on a full pipe before it ends.
            if (kind == 0) {
                if (n <= 0)
                    CloseFd(output_);
                else if (!deviceFailed_ && !canceled_ && !io_.write(buf, static_cast<std::size_t>(n))) {
                    deviceFailed_ = true;
                    lastError_ = "The printer did not take the job's data.";
                }
            } else if (kind == 1) {
                if (n <= 0) {
                    // A last line without a newline is still handed on.
                    if (!partial[i].empty() && io_.message)
                        io_.message(partial[i]);
                    partial[i].clear();
                    CloseFd(errFds_[i]);
                    continue;
                }
                partial[i].append(buf, static_cast<std::size_t>(n));
                std::size_t nl;
                while ((nl = partial[i].find('\n')) != std::string::npos) {
                    std::string line = partial[i].substr(0, nl);
                    partial[i].erase(0, nl + 1);
                    if (line.starts_with("ERROR: "))
                        lastError_ = line.substr(7);
                    if (io_.message)
                        io_.message(line);
                }
            } else {
                if (n <= 0) {
                    CloseFd(scFds_[i]);
                    continue;
                }
                std::string& b = scBuffer[i];
                b.append(buf, static_cast<std::size_t>(n));
                // One read may hold several requests or part of one. Length bytes 1 and 0 mean 256
                // bytes of data, so the request waits until 260 are buffered.
                while (b.size() >= 4) {
                    const std::size_t len = (static_cast<unsigned char>(b[2]) << 8) | static_cast<unsigned char>(b[3]);
                    if (b.size() < 4 + len)
                        break;
                    const std::string reply =
                        SideChannelReply(reinterpret_cast<const unsigned char*>(b.data()), 4 + len, io_.deviceId);
                    b.erase(0, 4 + len);
                    if (!WriteAll(scFds_[i], reply.data(), reply.size()))
                        break;
                }
            }
        }
    }
    for (int& fd : scFds_)
        CloseFd(fd);
}

bool FilterPipeline::Finish()
{
    // Without end of file on its input the first stage would go on waiting, and the join below
    // with it.
    CloseFd(input_);
    // After the join the thread's writes to lastError_ are visible here, and the descriptors have
    // no other user.
    if (pump_.joinable())
        pump_.join();
    bool ok = true;
    for (pid_t pid : pids_) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        // A stage ended by a signal counts as failed too, as WIFEXITED is false for it.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ok = false;
    }
    pids_.clear();
    CloseFd(output_);
    for (int& fd : errFds_)
        CloseFd(fd);
    for (int& fd : scFds_)
        CloseFd(fd);
    if (!ok && lastError_.empty() && !canceled_)
        lastError_ = "A filter of the job failed.";
    return ok && !canceled_ && !deviceFailed_;
}

std::string FilterPipeline::LastError() const
{
    return lastError_;
}
