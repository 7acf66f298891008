// Memory manager: every block comes zero-filled, with 16 bytes of zero slack after it.
// Not for the audio thread: a block comes from the C allocator, which may lock.
#pragma once
#include <cstdint>
#include <new>

void mem_start();
void *mem_alloc(int32_t size);
void mem_free(void *block);
void mem_report();

// Bytes obtained through mem_alloc since mem_start, and bytes still held now.
int64_t mem_allocated_bytes();
int64_t mem_not_freed_bytes();
// Number of mem_alloc calls since mem_start (tests use it to prove a path allocates nothing).
int64_t mem_alloc_calls();
// Refuses the mem_alloc call with that number (as mem_alloc_calls counts them) once, as
// running out of memory would: tests of what a failure leaves. 0 cancels.
void mem_fail_once_at(int64_t call);

// A zero-filled record of a C++ type built in memory from mem_alloc (value-initialised).
template <class T> T *mem_new() {
    void *p = mem_alloc((int32_t)sizeof(T));
    return p ? new (p) T() : nullptr;
}
template <class T> void mem_delete(T *p) {
    if (!p) return;
    p->~T();
    mem_free(p);
}
// A new copy of a text; an empty copy for none.
char *mem_strdup(const char *s);
