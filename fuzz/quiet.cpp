// Linked into every fuzz target: the readers' trace lines would be printed on every run (gigabytes
// of log in minutes) and say nothing about a finding. Set before the first input is read.
#include "base/trace.h"

static const int fuzz_quiet = (trace_set_output(nullptr), 0);
