// The VST wrapper as the module loader's foreign-plugin handler.
#include <cstdio>

#include "plugins/plug_module.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

// Connects VST hosting to the module loader through one table of functions: the adapters here turn
// VST results and error texts into the loader's check kinds, return values and message buffers,
// and the table pairs the in-process route with the one through a separate host process.
static int32_t vst_foreign_check(const char *file, const char *name, PlugLibraryCheck *out) {
    VstCheck c{};
    int32_t ok = vst_check_library(file, name, &c);
    out->kind = c.kind == VST_CHECK_MODULE  ? PLUG_CHECK_MODULE
                : c.kind == VST_CHECK_VST   ? PLUG_CHECK_FOREIGN
                : c.kind == VST_CHECK_UNLOADABLE ? PLUG_CHECK_UNLOADABLE
                                                 : PLUG_CHECK_REFUSED;
    out->param_count = c.param_count;
    // Of the effect's flags only the chunk bit is passed on, as a plain 1 or 0.
    out->has_chunk = (c.flags & effFlagsProgramChunks) ? 1 : 0;
    std::snprintf(out->message, sizeof out->message, "%s", c.message);
    return ok;
}

static int32_t vst_foreign_open(Plugin *p, PlatLib *library, char *why, int32_t size) {
    if (vst_open(p, library)) return 1;
    std::snprintf(why, (size_t)size, "%s", vst_error());
    return 0;
}

static int32_t vst_foreign_host_open(Plugin *p, const char *file, char *why, int32_t size) {
    if (vst_proxy_open(p, file)) return 1;
    std::snprintf(why, (size_t)size, "%s", vst_proxy_error());
    return 0;
}

void vst_register() {
    // The entries are matched by position, so their order must follow PlugForeign's members.
    // Static storage keeps the table alive after this function returns.
    static const PlugForeign foreign = {vst_foreign_check,    vst_init,          vst_command,
                                        vst_work,             vst_foreign_open,  vst_release,
                                        vst_hosting_enabled,  vst_proxy_init,    vst_proxy_command,
                                        vst_proxy_work,       vst_foreign_host_open, vst_proxy_release};
    plug_register_foreign(&foreign);
}
