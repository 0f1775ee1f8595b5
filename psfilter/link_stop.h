// How the monitor and keep-alive threads of pstoMarvek sleep between requests and still end at once.
#pragma once

#include <condition_variable>
#include <mutex>

// Lets a thread sleep between its requests and still end at once when the
// job ends.
class LinkStop {
public:
    void Reset();
    void Request();
    bool Requested();
    // Waits up to `ms`; true when the thread is to end (stop requested or
    // job cancelled).
    bool Sleep(int ms);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
};
