// Plug-in editors: the native window the editor is opened on, its size from the plug-in's
// rectangle, and the idle that the GUI thread hands it.
#include <cstdint>

#include "platform/plat.h"
#include "vst/vst.h"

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
    VstInstance *r = vst_instance_of(p);
    VstEffect *e = r ? r->effect.load(std::memory_order_acquire) : nullptr;
    if (!e || !(e->flags & effFlagsHasEditor) || r->editor_window) return;
    // Without a desktop to hold it the editor is not even asked for its size: some plug-ins
    // build their view for that and crash without a display.
    if (!plat_native_windows_available()) return;
    int32_t w = 0, h = 0;
    vst_editor_rect(e, &w, &h);
    bool sized = w > 0;
    PlatNativeWindow *win = plat_native_window_create(VST_EDITOR_TITLE, sized ? w : VST_EDITOR_DEFAULT_WIDTH,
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

void vst_close_editor(Plugin *p) {
    VstInstance *r = vst_instance_of(p);
    if (!r || !r->editor_window) return;
    VstEffect *e = r->effect.load(std::memory_order_acquire);
    if (e) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    plat_native_window_destroy(r->editor_window);
    r->editor_window = nullptr;
}
