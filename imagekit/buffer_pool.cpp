// A small pool of large buffers, kept across pictures.
#include "buffer_pool.h"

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
std::array<Slot, 4> g_slots;

}  // namespace

void Release::operator()(uint8_t* p) const {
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

Buffer Acquire(size_t size) {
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
    return Buffer(p, Release{p ? size : 0});
}

}  // namespace cxpool
