// Plug-in editors: the native window the editor is opened on, its size from the plug-in's
// rectangle, and the idle that the GUI thread hands it.
#include <cstdint>

#include "platform/plat.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

// The rectangle's size, each side read as an unsigned 16-bit value; 0 when there is none.
static void vst_editor_rect(VstEffect *e, int32_t *width, int32_t *height) {
    *width = *height = 0;
    VstRect *r = nullptr;
    e->dispatcher(e, effEditGetRect, 0, 0, &r, 0.0f);
    if (!r) return;
    int32_t w = (int32_t)(uint16_t)r->right - (int32_t)(uint16_t)r->left;
    int32_t h = (int32_t)(uint16_t)r->bottom - (int32_t)(uint16_t)r->top;
    if (w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
}

void vst_open_editor(Plugin *p) {
    if (vst_proxy_is(p)) {
        vst_proxy_open_editor(p);
        return;
    }
    VstInstance *r = vst_instance_of(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e || !(e->flags & effFlagsHasEditor) || r->editor_window) return;
    // Without a desktop to hold it the editor is not even asked for its size: some plug-ins
    // build their view for that and crash without a display.
    if (!plat_native_windows_available()) return;
    int32_t w = 0, h = 0;
    vst_editor_rect(e, &w, &h);
    bool sized = w > 0;
    // Titled with the plug-in's name (opened only when asked, after the plug-in has given it).
    const char *name = r->own_name ? r->own_name : VST_EDITOR_TITLE;
    PlatNativeWindow *win = plat_native_window_create(name, sized ? w : VST_EDITOR_DEFAULT_WIDTH,
                                                      sized ? h : VST_EDITOR_DEFAULT_HEIGHT);
    if (!win) return; // no desktop that can hold it: the panel alone
    e->dispatcher(e, effEditOpen, 0, 0, (void *)plat_native_window_id(win), 0.0f);
    r->editor_window = win;
    // Many plug-ins know their size only once the editor is open.
    vst_editor_rect(e, &w, &h);
    int32_t cw = 0, ch = 0;
    plat_native_window_size(win, &cw, &ch);
    if (w > 0 && (w != cw || h != ch)) plat_native_window_resize(win, w, h);
    // The editor's idle and events go with the main loop.
    plat_set_idle_hook(vst_gui_idle);
}

void vst_editor_named(Plugin *p) {
    VstInstance *r = vst_instance_of(p);
    if (!r || !r->editor_window) return;
    const char *name = p->name;
    plat_native_window_set_title(r->editor_window, name && name[0] ? name : VST_EDITOR_TITLE);
}

int32_t vst_size_editor(Plugin *p, int32_t width, int32_t height) {
    VstInstance *r = vst_instance_of(p);
    if (!r || !r->editor_window) return 0;
    return plat_native_window_resize(r->editor_window, width, height);
}

void vst_editor_poll_closed() {
    for (int32_t i = 0; i < VST_INSTANCES; i++) {
        VstInstance *r = &vst_instances[i];
        if (!r->in_use || !r->editor_window || !plat_native_window_close_requested(r->editor_window)) continue;
        Plugin *p = r->owner.load(std::memory_order_acquire);
        if (p) vst_close_editor(p);
    }
}

void vst_close_editor(Plugin *p) {
    if (vst_proxy_is(p)) {
        vst_proxy_close_editor(p);
        return;
    }
    VstInstance *r = vst_instance_of(p);
    if (!r || !r->editor_window) return;
    VstEffect *e = r->effect.load(std::memory_order_acquire);
    if (e) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    plat_native_window_destroy(r->editor_window);
    r->editor_window = nullptr;
}
