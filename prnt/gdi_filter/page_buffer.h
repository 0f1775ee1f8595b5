// Memory the raster filters keep from page to page.
#pragma once

#include <cstddef>
#include <utility>

// A buffer kept for reuse: the pages of a job are mostly of one size, and
// fresh memory costs a page fault per 4 KB touched. It grows when asked for
// more, is never shrunk and never cleared. Large buffers come in huge pages,
// which takes most of those faults away.
struct PageBuffer {
    void* data = nullptr;
    size_t size = 0;

    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr, o.size = 0; }
    PageBuffer& operator=(PageBuffer&& o) noexcept
    {
        std::swap(data, o.data);
        std::swap(size, o.size);
        return *this;
    }
    ~PageBuffer() { Release(); }
    void Release();
    // At least n bytes, or null.
    unsigned char* Get(size_t n);
};
