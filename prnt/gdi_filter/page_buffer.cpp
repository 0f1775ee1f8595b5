// Memory the raster filters keep from page to page.
#include "page_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kPage = 4096, kHugePage = size_t(2) << 20;

}  // namespace

void PageBuffer::Release()
{
    if (data)
        munmap(data, size);
    data = nullptr;
    size = 0;
}

unsigned char* PageBuffer::Get(size_t n)
{
    if (n > size || !data) {
        Release();
        // Asked for in 2 MB pages where the kernel leaves that to the
        // program, starting on a 2 MB boundary: the buffer is touched first by
        // one fault per 2 MB instead of one per 4 kB. A buffer of over 1 MB is
        // rounded up to whole 2 MB pages, since a fault costs more than the
        // memory of the unused part; a smaller one keeps small pages.
        const size_t unit = n > kHugePage / 2 ? kHugePage : kPage;
        const size_t rounded = (std::max<size_t>(n, 1) + unit - 1) / unit * unit;
        const size_t span = rounded + kHugePage;
        void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        auto* first = static_cast<unsigned char*>(raw);
        auto* p = first + (kHugePage - reinterpret_cast<uintptr_t>(first) % kHugePage) % kHugePage;
        if (p > first)
            munmap(first, size_t(p - first));
        if (first + span > p + rounded)
            munmap(p + rounded, size_t(first + span - (p + rounded)));
        madvise(p, rounded, MADV_HUGEPAGE);
        data = p;
        size = rounded;
    }
    return static_cast<unsigned char*>(data);
}
