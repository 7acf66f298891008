// Feeds arbitrary bytes to the plug-in scan cache's reader: every entry it keeps has its texts
// ended inside their fields and a verdict the scan knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/mem.h"
#include "vst/vst.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mem_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<VstScanEntry> entries(64);
    int32_t n = vst_scan_parse_cache(data, size, entries.data(), nullptr, nullptr, (int32_t)entries.size());
    if (n < 0 || n > (int32_t)entries.size()) std::abort();
    for (int32_t i = 0; i < n; i++) {
        const VstScanEntry &e = entries[(size_t)i];
        if (!std::memchr(e.path, 0, sizeof e.path) || !std::memchr(e.name, 0, sizeof e.name) ||
            !std::memchr(e.vendor, 0, sizeof e.vendor) || !std::memchr(e.message, 0, sizeof e.message))
            std::abort();
        if (e.kind < VST_CHECK_REFUSED || e.kind > VST_CHECK_UNLOADABLE) std::abort();
    }
    return 0;
}
