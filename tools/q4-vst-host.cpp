// q4-vst-host: serves one VST plug-in instance to the tracker in a process of its own, so a
// plug-in that crashes or hangs takes only this process down. Started by the tracker, never
// by hand.
#include "vst/vst_serve.h"

int main(int argc, char **argv) { return vst_serve_main(argc, argv); }
