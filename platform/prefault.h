// Backing a large buffer with memory in one call, before its first touch: otherwise each page
// faults on its own, which is expensive on virtual machines (a full screen's buffer took ~10 ms).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vxplat {

// Buffers under 1 MB are left alone (a few faults cost less than the calls); huge pages are asked
// for where the system gives them on request. A no-op where the system cannot.
inline void Prefault(void* p, size_t size) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096, begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (size < (size_t(1) << 20) || end <= begin) return;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

// `bytes` bytes of `fill` in `v`, backed with memory in one call first (see Prefault).
// Throws std::bad_alloc as assign does.
inline void AssignPrefaulted(std::vector<uint8_t>& v, size_t bytes, uint8_t fill) {
    v.clear();
    v.reserve(bytes);
    Prefault(v.data(), bytes);
    v.assign(bytes, fill);
}

}  // namespace vxplat
