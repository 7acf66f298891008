// The lean platform of the offline renderer: the shared layer and the headless backend with
// nothing that needs SDL, SDL_ttf or fontconfig. There is no SDL backend (plat_init(PLAT_SDL)
// fails), no sound card, no typefaces (no font is made, so text draws nothing and measures
// nothing) and no native windows for plug-in editors.
#include "platform/plat_internal.h"

const PlatDesktop plat_desktop = {nullptr, nullptr, nullptr, nullptr};

void plat_text_reset() {}
void plat_text_use_runs(int32_t) {}
PlatFont *plat_font_create(const char *, int32_t, int32_t, int32_t) { return nullptr; }
void plat_font_destroy(PlatFont *) {}
int32_t plat_font_height(const PlatFont *) { return 0; }
PlatSize plat_text_extent(const PlatFont *, const char *) { return PlatSize{0, 0}; }
void plat_text_draw(PlatSurface *, const PlatFont *, const char *, int32_t, int32_t, PlatColor, PlatColor, int32_t) {}
void plat_text_draw_clipped(PlatSurface *, const PlatFont *, const char *, int32_t, int32_t, const PlatRect *,
                            PlatColor, PlatColor, int32_t) {}

int32_t plat_native_windows_available() { return 0; }
PlatNativeWindow *plat_native_window_create(const char *, int32_t, int32_t) { return nullptr; }
uintptr_t plat_native_window_id(const PlatNativeWindow *) { return 0; }
int32_t plat_native_window_resize(PlatNativeWindow *, int32_t, int32_t) { return 0; }
int32_t plat_native_window_size(const PlatNativeWindow *, int32_t *width, int32_t *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
void plat_native_window_destroy(PlatNativeWindow *) {}
void plat_native_window_set_title(PlatNativeWindow *, const char *) {}
int32_t plat_native_window_close_requested(PlatNativeWindow *) { return 0; }
void plat_native_window_post_close(PlatNativeWindow *) {}
void plat_native_windows_below(PlatWindow *) {}
