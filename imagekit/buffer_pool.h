// Recycled pixel and file buffers. Large fresh allocations cost page faults on every touch (several
// milliseconds for a full-screen picture); the view decodes the working file on every paint, so
// the kit keeps a few freed buffers and hands them out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cxpool {

struct Release {
    size_t capacity = 0;
    std::vector<uint8_t>* owner = nullptr;  // an adopted vector (see Adopt), freed with the buffer
    void operator()(uint8_t* p) const;
};

using Buffer = std::unique_ptr<uint8_t[], Release>;

// At least `size` bytes, uninitialised; empty when memory is exhausted. A fresh buffer is backed
// with memory at once (see Prefault) unless `prefault` is false, for room of which only a part
// is likely to be used.
Buffer Acquire(size_t size, bool prefault = true);

// The storage of `bytes` as a buffer, without a copy; empty for an empty vector or when memory is
// exhausted (`bytes` is then left as it was).
Buffer Adopt(std::vector<uint8_t>&& bytes);

// Asks the system to back [p, p + size) with memory now, in one call, rather than page by page at
// first touch (on virtual machines a page fault is expensive). Large fresh buffers only; a no-op
// where the system cannot.
void Prefault(void* p, size_t size);

}  // namespace cxpool
