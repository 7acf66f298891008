// The program's two kinds of text output.
//
// Trace lines are part of the program's behaviour (what the loaders report as they read,
// "maxpat: %d" and the like): they go to standard output unless redirected, and tests and
// users compare them byte for byte. Diagnostics are our own words about trouble (a missing
// sound device, a damaged file cut short): always standard error, never compared.
//
// Neither may be called on the audio thread (they do I/O); code there queues what it has to
// say and the GUI thread prints it.
#pragma once
#include <cstdio>

// A trace line, formatted as printf does, to the trace output.
void trace_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Where trace lines go from now on: standard output until set; nullptr silences them.
void trace_set_output(FILE *f);
// Flushes the trace output (before the program may end without running its destructors).
void trace_flush();

// A diagnostic, formatted as printf does, to standard error.
void diag_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
