// Words shared between the GUI and audio threads: read and written whole, relaxed order.
#pragma once
#include <atomic>
#include <cstdint>

template <class T> struct Relaxed {
    std::atomic<T> v{};
    Relaxed() = default;
    Relaxed(T x) : v(x) {}
    Relaxed(const Relaxed &) = delete;
    operator T() const { return v.load(std::memory_order_relaxed); }
    Relaxed &operator=(T x) {
        v.store(x, std::memory_order_relaxed);
        return *this;
    }
    Relaxed &operator=(const Relaxed &o) { return *this = (T)o; }
    T load() const { return v.load(std::memory_order_relaxed); }
    void store(T x) { v.store(x, std::memory_order_relaxed); }
};

// Relaxed access to a field of a C record that another thread may touch.
template <class T> inline T shared_get(const T &field) {
    return std::atomic_ref<T>(const_cast<T &>(field)).load(std::memory_order_relaxed);
}
template <class T> inline void shared_set(T &field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
