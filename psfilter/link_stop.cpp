// How the monitor and keep-alive threads of pstoMarvek sleep between requests and still end at once.
#include "link_stop.h"

#include <algorithm>
#include <chrono>

#include "common.h"

void LinkStop::Reset()
{
    std::lock_guard<std::mutex> lock(m_);
    stop_ = false;
}

void LinkStop::Request()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
}

bool LinkStop::Requested()
{
    std::lock_guard<std::mutex> lock(m_);
    return stop_;
}

bool LinkStop::Sleep(int ms)
{
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_);
    while (!stop_) {
        // The SIGTERM handler cannot notify: job_canceled is looked at often.
        if (job_canceled)
            return true;
        auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        cv_.wait_for(lock, std::min<steady_clock::duration>(deadline - now, milliseconds(50)));
    }
    return true;
}
