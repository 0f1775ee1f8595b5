// A small SNMPv1 agent on a free loopback UDP port for the monitor tests: it
// records what arrives and answers with what the test tells it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pstest {

using Bytes = std::vector<unsigned char>;

// BER pieces for building answers by hand.
inline Bytes Tlv(unsigned char tag, const Bytes& content)
{
    Bytes out = {tag};
    if (content.size() < 128) {
        out.push_back(static_cast<unsigned char>(content.size()));
    } else {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The 60-byte job status record: state, three bytes, then the owner text.
inline Bytes StatusRecord(unsigned char state, const std::string& owner)
{
    Bytes r(60, 0);
    r[0] = state;
    for (std::size_t i = 0; i < owner.size() && 4 + i < r.size(); ++i)
        r[4 + i] = static_cast<unsigned char>(owner[i]);
    return r;
}

struct AnswerParts {
    std::string community = "public";
    unsigned char pdu = 0xa2;
    Bytes requestId = {0x00};
    Bytes errorStatus = {0x00};
    Bytes oid = {};  // default: the status object under the default enterprise number
    Bytes value = {};
    unsigned char valueTag = 0x04;
};

// The status object 1.3.6.1.4.1.<enterprise 45231>.1.1.3.16.2.
inline Bytes StatusOid()
{
    return {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0xe1, 0x2f, 0x01, 0x01, 0x03, 0x10, 0x02};
}

inline Bytes GetResponse(const AnswerParts& a)
{
    Bytes binding = Tlv(0x30, Cat({Tlv(0x06, a.oid.empty() ? StatusOid() : a.oid), Tlv(a.valueTag, a.value)}));
    Bytes pdu =
        Tlv(a.pdu, Cat({Tlv(0x02, a.requestId), Tlv(0x02, a.errorStatus), Tlv(0x02, {0x00}), Tlv(0x30, binding)}));
    return Tlv(0x30, Cat({Tlv(0x02, {0x00}), Tlv(0x04, Str(a.community)), pdu}));
}

class SnmpAgent {
public:
    using Reply = std::function<std::vector<Bytes>(const Bytes&)>;

    // `reply` gives the answers to one received datagram; they leave from
    // the agent's port, or from another port of the same host.
    explicit SnmpAgent(Reply reply = {}, bool fromOtherPort = false)
        : reply_(std::move(reply)), fromOtherPort_(fromOtherPort)
    {
        fd_ = Bind(&port_);
        other_ = Bind(nullptr);
        thread_ = std::thread([this] { Run(); });
    }
    ~SnmpAgent()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
        close(other_);
    }
    SnmpAgent(const SnmpAgent&) = delete;
    SnmpAgent& operator=(const SnmpAgent&) = delete;

    int port() const { return port_; }

    struct Arrival {
        Bytes data;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Arrival> received()
    {
        std::lock_guard<std::mutex> lock(m_);
        return got_;
    }
    // Waits until `n` datagrams arrived; false after `limit`.
    bool WaitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, limit, [&] { return got_.size() >= n; });
    }
    // Waits until `n` answers were sent.
    bool WaitForAnswers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, limit, [&] { return answered_ >= n; });
    }

private:
    static int Bind(int* port)
    {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("agent socket");
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // Clear of fd 4, which the filter runner turns into the side channel.
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        close(fd);
        fd = high;
        if (port)
            *port = ntohs(a.sin_port);
        return fd;
    }

    void Run()
    {
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            unsigned char buf[2048];
            sockaddr_in from = {};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            Bytes data(buf, buf + n);
            // Noted before the answer leaves: a test that saw the answer's
            // effect then finds the query among the arrivals.
            {
                std::lock_guard<std::mutex> lock(m_);
                got_.push_back({data, std::chrono::steady_clock::now()});
            }
            cv_.notify_all();
            std::vector<Bytes> answers = reply_ ? reply_(data) : std::vector<Bytes>{};
            for (const Bytes& a : answers)
                sendto(fromOtherPort_ ? other_ : fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            if (!answers.empty()) {
                std::lock_guard<std::mutex> lock(m_);
                answered_ += 1;
            }
            cv_.notify_all();
        }
    }

    Reply reply_;
    bool fromOtherPort_;
    int fd_ = -1, other_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Arrival> got_;
    std::size_t answered_ = 0;
};

}  // namespace pstest
