// Which thread is the audio thread, so that what must never happen there can be caught.
//
// The render callback marks its extent (audio_thread_enter/leave), whichever thread runs it:
// the output driver's feeding thread in the program, the main thread of the offline
// renderer and of tests. Inside it nothing may allocate, free, take a lock that another
// thread can hold for long, do I/O, print or wait. The memory manager reports every block
// asked for there; sanitizer builds end the program at the first one, with its stack, and
// the threading stress test fails when any was counted.
#pragma once
#include <cstdint>

void audio_thread_enter(); // nestable
void audio_thread_leave();
bool audio_thread_current();

// Counts an allocation on the audio thread (and, in sanitizer builds, aborts with a
// stack trace). The memory manager calls it; a test may call it from its own operator new.
void audio_thread_note_alloc(const char *what, int64_t bytes);
// Allocations counted since the start.
int64_t audio_thread_alloc_count();
