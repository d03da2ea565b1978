// Objects the accelerators make on first need and keep in an atomic slot,
// shared by every thread: the first to publish wins, the others drop theirs.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace norvane::translit {

// The object kept in `slot`, made (value-initialised) when there is none yet;
// nullptr when it cannot be allocated.
template <class T>
T *kept_or_made(std::atomic<T *> &slot) {
    T *p = slot.load(std::memory_order_acquire);
    if (p != nullptr) return p;
    auto *fresh = new (std::nothrow) T();
    if (fresh == nullptr) return nullptr;
    if (slot.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;  // another thread made it first: p is that one
    return p;
}

// The same for an array of n value-initialised elements (freed with delete[]).
template <class T>
T *kept_or_made_array(std::atomic<T *> &slot, size_t n) {
    T *p = slot.load(std::memory_order_acquire);
    if (p != nullptr) return p;
    auto *fresh = new (std::nothrow) T[n]();
    if (fresh == nullptr) return nullptr;
    if (slot.compare_exchange_strong(p, fresh, std::memory_order_acq_rel)) return fresh;
    delete[] fresh;  // another thread made it first: p is that one
    return p;
}

}  // namespace norvane::translit
