// The plug-in host process's side of the link (q4-vst-host): loads one library, opens one
// instance with the in-process wrapper and serves the tracker's blocks and calls until the
// tracker closes it or ends.
#pragma once
#include <cstdint>

// Descriptor numbers the tracker hands the host (plat_child_start gives them in this order).
#define VST_SERVE_LINK_FD 3
#define VST_SERVE_DEATH_FD 4

// argv: q4-vst-host [--rate HZ] [--editor]. Returns the exit status.
int vst_serve_main(int argc, char **argv);
