// A small pool of large buffers, kept across pictures.
#include "buffer_pool.h"

#include <sys/mman.h>

#include <array>
#include <mutex>
#include <new>

namespace cxpool {

namespace {

constexpr size_t kMinPooled = 256 * 1024;        // small buffers come cheap from malloc
constexpr size_t kMaxPooledBytes = 256u << 20;   // what the pool may hold in all
struct Slot {
    uint8_t* p = nullptr;
    size_t capacity = 0;
};
std::mutex g_mutex;
std::array<Slot, 8> g_slots;  // a save holds about six large buffers at once

}  // namespace

void Release::operator()(uint8_t* p) const {
    if (owner) {
        delete owner;
        return;
    }
    if (!p) return;
    if (capacity >= kMinPooled) {
        std::lock_guard<std::mutex> lock(g_mutex);
        size_t held = 0;
        for (const Slot& s : g_slots) held += s.capacity;
        for (Slot& s : g_slots) {
            if (!s.p && held + capacity <= kMaxPooledBytes) {
                s = {p, capacity};
                return;
            }
        }
    }
    ::operator delete[](p, std::nothrow);
}

Buffer Acquire(size_t size, bool prefault) {
    if (size >= kMinPooled) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The smallest pooled buffer that fits, if it is not much too large.
        Slot* best = nullptr;
        for (Slot& s : g_slots)
            if (s.p && s.capacity >= size && s.capacity <= size * 2 && (!best || s.capacity < best->capacity)) best = &s;
        if (best) {
            Buffer b(best->p, Release{best->capacity});
            *best = {};
            return b;
        }
    }
    uint8_t* p = static_cast<uint8_t*>(::operator new[](size ? size : 1, std::nothrow));
    if (p && prefault) Prefault(p, size);
    return Buffer(p, Release{p ? size : 0});
}

Buffer Adopt(std::vector<uint8_t>&& bytes) {
    if (bytes.empty()) return Buffer(nullptr, Release{});
    auto* owner = new (std::nothrow) std::vector<uint8_t>();
    if (!owner) return Buffer(nullptr, Release{});
    owner->swap(bytes);
    return Buffer(owner->data(), Release{0, owner});
}

void Prefault(void* p, size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (size < (size_t(64) << 10)) return;  // a few faults cost less than the call
    const uintptr_t page = 4096, begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(page - 1);
    if (end <= begin) return;
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // fewer, larger faults where allowed
#endif
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

}  // namespace cxpool
