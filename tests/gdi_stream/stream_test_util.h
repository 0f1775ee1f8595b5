// Helpers of the GDI stream tests: byte builders that read like the wire
// format, a capture of standard output, and a reset of the sink state.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "jbigCompress.h"
#include "prnt.h"

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(uint8_t(x));
    return b;
}
inline Bytes S(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}
inline Bytes Rep(std::size_t n, uint8_t v)
{
    return Bytes(n, v);
}
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes LE16b(uint32_t v)
{
    return B({int(v & 0xFF), int((v >> 8) & 0xFF)});
}
inline Bytes LE32b(uint32_t v)
{
    return LE16b(v & 0xFFFF) + LE16b(v >> 16);
}
inline Bytes BE16b(uint32_t v)
{
    return B({int((v >> 8) & 0xFF), int(v & 0xFF)});
}
inline Bytes BE32b(uint32_t v)
{
    return BE16b(v >> 16) + BE16b(v & 0xFFFF);
}
// A short record: 0x0B, its length, the command, the payload, the checksum.
inline Bytes Rec(int cmd, const Bytes& payload)
{
    Bytes r = B({0x0B, int(payload.size() + 4), cmd}) + payload;
    unsigned sum = 0;
    for (uint8_t x : r)
        sum += x;
    r.push_back(uint8_t(-sum));
    return r;
}
// The same with the colour profile's fixed last byte.
inline Bytes Rec3F(int cmd, const Bytes& payload)
{
    return B({0x0B, int(payload.size() + 4), cmd}) + payload + B({0x3F});
}
// Platform-M header and parameter record.
inline Bytes HdrM(uint32_t len, uint32_t type, uint32_t n = 0)
{
    return BE32b(len) + BE32b(type) + BE32b(n) + BE16b(n * 12) + B({0x5A, 0x5A});
}
inline Bytes ParM(uint16_t code, uint32_t value)
{
    return BE32b(12) + BE16b(code) + B({1, 0}) + BE32b(value);
}

template <typename T> Bytes RecBytes(const T& rec)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&rec);
    return Bytes(p, p + sizeof rec);
}

inline std::string Hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

inline const Bytes SEP = {0, 0};
inline const Bytes UEL = S("\x1b%-12345X");
inline const Bytes UEL_C = B({0x1B, 0xFF}) + S("-12345X");
inline const Bytes EOJ = S("\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n");

// A temporary file, removed when done.
struct TempFile {
    int fd = -1;
    std::string path;
    TempFile()
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/gdi_stream_XXXXXX";
        fd = mkstemp(path.data());
    }
    ~TempFile()
    {
        if (fd >= 0)
            close(fd);
        unlink(path.c_str());
    }
    Bytes Read() const
    {
        Bytes out;
        uint8_t buf[65536];
        for (off_t off = 0;;) {
            ssize_t r = pread(fd, buf, sizeof buf, off);
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
            off += r;
        }
        return out;
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

// Runs f with standard output (fd 1) sent to a temporary file, or to the given
// descriptor, and returns what was written. Keep assertions outside f: test
// failures printed inside would land in the capture.
inline Bytes CaptureStdout(const std::function<void()>& f, int target = -1)
{
    std::fflush(stdout);
    TempFile tmp;
    int saved = dup(STDOUT_FILENO);
    dup2(target >= 0 ? target : tmp.fd, STDOUT_FILENO);
    f();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return target >= 0 ? Bytes() : tmp.Read();
}

// Output that stops after `limit` bytes: a write past it fails (file size
// limit), one reaching across it is cut short.
inline Bytes CaptureStdoutLimited(const std::function<void()>& f, rlim_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    Bytes out;
    out = CaptureStdout([&] {
        rlimit lim = old;
        lim.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lim);
        f();
        setrlimit(RLIMIT_FSIZE, &old);
    });
    return out;
}

inline time_t FixedClock()
{
    // 09:05:00 local time on 3 July 2024.
    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 6;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_isdst = -1;
    return mktime(&t);
}

inline void ResetStreamState(const char* model = "")
{
    ResetGdiStream();
    std::snprintf(gPPDFile, sizeof gPPDFile, "%s", model);
    gImageCoverage = 0;
    gImageChecksum = 0;
    gGdiStream.clock = FixedClock;
}
