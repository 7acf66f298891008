// The plug-in browser dialog (Plugins > Add plug-in).
#pragma once
#include <cstdint>

#include "platform/plat.h"

// Scans the plug-in folders (the cache spares libraries already tried), lists them and adds
// the one chosen. 1 when a plug-in was added.
int32_t vst_browser_run(PlatWindow *owner);
