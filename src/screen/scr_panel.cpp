// The plugin panels of the main screen (declared in plugins/plug_panel.h): the selected
// plugin's caption, its parameter rows and its connection rows, rebuilt from the plugin
// records, and the graph made to match the connection wheels.
#include <cstdio>
#include <cstring>

#include "shell/shell.h"
#include "base/audio_thread.h"
#include "base/trace.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_placeholder.h"
#include "plugins/plug_panel.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "vst/vst.h"
#include "vst/vst_proxy.h"

// Value texts asked for on the audio thread, written by the next redraw.
static Relaxed<int32_t> plug_panel_values_pending;
// The first parameter and the first destination the rows show; they belong to the plugin
// shown, and start again at 0 for another plugin.
Relaxed<int32_t> plug_panel_first_param, plug_panel_first_connection;
static Plugin *plug_panel_shown;

namespace {

// The n-th sprite of a name (row n of that column), or none when the skin has fewer rows.
Sprite *row(const char *name, int32_t n) {
    if (!app_screen || n < 0) return nullptr;
    Sprite *s = spr_find_nth(app_screen, name, n);
    return s && !strcmp(s->name, name) ? s : nullptr;
}

// The rows are rebuilt with the redraw held out: it draws their texts, and it writes the value
// texts the player asked for (plug_panel_values_flush), asking the plugin for them, so a
// rebuild beside it would call the plugin's text (whose buffer is one per plugin kind) and
// write the rows from two threads at once.
struct PanelHold {
    PanelHold() { app_redraw_pause(); }
    ~PanelHold() { app_redraw_resume(); }
    PanelHold(const PanelHold &) = delete;
    PanelHold &operator=(const PanelHold &) = delete;
};

void set_text(Sprite *s, const char *text) {
    if (s) spr_set_text(s, text, 1);
}
void show(Sprite *s, int32_t on) {
    if (s) spr_set_visible(s, on);
}

// Sets a wheel without its change callback: while rows are refilled the other rows still
// show the previous plugin, and the callback would apply them to the graph.
void set_wheel(Sprite *s, float value, float min, float max) {
    if (!s) return;
    shared_set(s->min, min);
    shared_set(s->max, max);
    shared_set(s->value, value);
    shared_set(s->sensitivity, (max - min) / 256);
    spr_set_dirty(s, 1);
}

Plugin *selected() {
    int32_t i = song_sel_plugin;
    if (i < 0 || i >= plug_get_count()) return nullptr;
    return plug_at(i);
}

const PluginParam *param_of(Plugin *p, int32_t i) {
    if (!p || i < 0 || i >= p->param_count || i >= Q4_MAX_PARAMS) return nullptr;
    return p->params[i];
}

const char *param_text(Plugin *p, int32_t i) {
    const char *t = p && p->param_text ? p->param_text(p, i) : nullptr;
    return t ? t : "";
}

// The rows of a plugin of type 4 or more are covered by "samback".
void cover_rows() {
    scr_show_samback(1);
    for (int32_t i = 0; i < scr_param_slots; i++) {
        show(row("v00", i), 0);
        show(row("b00", i), 0);
        show(row("bt0", i), 0);
        Sprite *d = row("d00", i), *t = row("p00", i);
        set_text(d, " ");
        set_text(t, " ");
        show(d, 0);
        show(t, 0);
    }
}

} // namespace

void plug_panel_connection_text(Plugin *dst, int32_t slot, char *out, int32_t size) {
    if (!dst || slot < 0 || slot >= Q4_MAX_EDGES) {
        std::snprintf(out, (size_t)size, "not connected");
        return;
    }
    float v = shared_get(dst->input_volume[slot]);
    float p = shared_get(dst->input_pan[slot]);
    char pan[32];
    if (p > 1.02f) {
        float r = p - 1.0f < 1.0f ? p - 1.0f : 1.0f;
        std::snprintf(pan, sizeof pan, "R%d", (int32_t)(128.0f * r));
    } else if (p < 0.98f) {
        std::snprintf(pan, sizeof pan, "L%d", (int32_t)(128.0f * (1.0f - p)));
    } else {
        std::snprintf(pan, sizeof pan, "center");
    }
    std::snprintf(out, (size_t)size, "%d%c  %s", (int32_t)(v * 100.0f), '%', pan);
}

// Keeps the first rows inside the lists of the plugin shown; another plugin starts at 0.
static void plug_panel_clamp() {
    Plugin *p = selected();
    if (p != plug_panel_shown) {
        plug_panel_shown = p;
        plug_panel_first_param = 0;
        plug_panel_first_connection = 0;
    }
    int32_t params = p ? p->param_count : 0;
    int32_t dest[Q4_MAX_PLUGINS];
    int32_t conns = p ? plug_destinations(dest) : 0;
    int32_t fp = plug_panel_first_param, fc = plug_panel_first_connection;
    if (fp > params - scr_param_slots) fp = params - scr_param_slots;
    if (fc > conns - scr_conn_slots) fc = conns - scr_conn_slots;
    plug_panel_first_param = fp < 0 ? 0 : fp;
    plug_panel_first_connection = fc < 0 ? 0 : fc;
}

int32_t plug_panel_param_of_row(int32_t row) { return row < 0 ? row : plug_panel_first_param + row; }

int32_t plug_panel_row_of_param(int32_t param) {
    int32_t r = param - plug_panel_first_param;
    return r >= 0 && r < scr_param_slots ? r : -1;
}

// The rectangle the sprites of these names cover; empty when there are none.
static PlatRect plug_panel_area(const char *const *names, int32_t count) {
    PlatRect r = {0, 0, 0, 0};
    if (!app_screen) return r;
    bool any = false;
    for (Sprite *s = app_screen->first; s; s = s->next)
        for (int32_t i = 0; i < count; i++)
            if (!strcmp(s->name, names[i])) {
                if (!any || s->x < r.left) r.left = s->x;
                if (!any || s->y < r.top) r.top = s->y;
                if (!any || s->x + s->width > r.right) r.right = s->x + s->width;
                if (!any || s->y + s->height > r.bottom) r.bottom = s->y + s->height;
                any = true;
            }
    return r;
}

void plug_panel_scroll(int32_t panel, int32_t rows) {
    PanelHold hold;
    plug_panel_clamp();
    if (panel == 0) {
        plug_panel_first_param = plug_panel_first_param + rows;
        plug_panel_clamp();
        plug_panel_controls();
        plug_panel_texts();
    } else {
        plug_panel_first_connection = plug_panel_first_connection + rows;
        plug_panel_clamp();
        plug_panel_connections();
    }
}

int32_t plug_panel_wheel(int32_t x, int32_t y, int32_t delta) {
    // the rows and their page buttons
    static const char *const params[] = {"v00", "b00", "bt0", "d00", "p00", "vpu", "vpd"};
    static const char *const conns[] = {"v01", "pa1", "d01", "p01", "bt1", "ba1", "cpu", "cpd"};
    if (delta == 0) return 0;
    for (int32_t panel = 0; panel < 2; panel++) {
        PlatRect r = panel == 0 ? plug_panel_area(params, 7) : plug_panel_area(conns, 8);
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
        // A notch turned toward the user shows the rows further down, half a panel at a time.
        int32_t slots = panel == 0 ? scr_param_slots : scr_conn_slots;
        int32_t step = slots / 2 < 1 ? 1 : slots / 2;
        plug_panel_scroll(panel, delta < 0 ? step : -step);
        return 1;
    }
    return 0;
}

void plug_panels_refresh() {
    PanelHold hold;
    plug_panel_clamp();
    plug_panel_controls();
    plug_panel_texts();
    plug_panel_connections();
    plug_panel_apply_connections();
    // an edge without volume (from a song file) is gone now: its row must not show it
    plug_panel_connection_texts();
}

// A plugin's name as the panel shows it: with what became of its host, when it failed.
static void panel_name(Plugin *p, char *out, size_t size) {
    const char *status = vst_proxy_status(p);
    if (status) std::snprintf(out, size, "%s - %s", p->name ? p->name : "", status);
    else std::snprintf(out, size, "%s", p->name ? p->name : "");
}

// The selected plugin's caption: its kind, slot and name, and what its state adds.
static void panel_caption(Plugin *p, char *text, size_t size) {
    int32_t t = p->type;
    char kind = t == Q4_TYPE_MASTER ? 'M' : t == Q4_TYPE_EFFECT ? 'E' : t == Q4_TYPE_SAMPLER ? 'S' : 'G';
    char shown[400];
    panel_name(p, shown, sizeof shown);
    std::snprintf(text, size, "%c: [%02X] %s", kind, (int32_t)song_sel_plugin, shown);
    // a placeholder says why the song's plug-in is not there
    if (const char *why = plug_placeholder_reason(p))
        std::snprintf(text + std::strlen(text), size - std::strlen(text), " (silent: %.400s)", why);
    // A VST plug-in's state: bypassed, and the delay it reports.
    if (vst_is_plugin(p)) {
        size_t at = std::strlen(text);
        if (vst_bypassed(p)) std::snprintf(text + at, size - at, " %s", "[bypassed]");
        at = std::strlen(text);
        int32_t latency = vst_latency(p);
        if (latency > 0) std::snprintf(text + at, size - at, " (%d smp)", (int)latency);
    }
}

void plug_panel_caption_follow() {
    Plugin *p = selected();
    if (!p || !scr_spr_md0 || !vst_is_plugin(p)) return;
    char text[512], now[512] = "";
    panel_caption(p, text, sizeof text);
    spr_get_text(scr_spr_md0, now, sizeof now);
    if (std::strcmp(text, now) == 0) return;
    PanelHold hold;
    set_text(scr_spr_md0, text);
}

void plug_panel_controls() {
    PanelHold hold;
    Plugin *p = selected();
    if (!p) return;
    int32_t t = p->type;
    char text[512];
    panel_caption(p, text, sizeof text);
    set_text(scr_spr_md0, text);
    if (app_screen) show(spr_find_by_name(app_screen, "byp"), vst_is_plugin(p) != 0);
    trace_printf("cparam: %d\n", (int32_t)plug_cur_cparam);
    plug_cparam_caption_text(text, sizeof text);
    set_text(scr_spr_pd0, text);
    int32_t inst = smp_current_instrument;
    if (inst < 0 || inst >= SMP_INSTRUMENTS) inst = 0;
    // the name may fill its whole field without an end
    std::snprintf(text, sizeof text, "%02X: %.*s", inst, (int)SMP_NAME_BYTES, smp_instruments[inst].name);
    set_text(scr_spr_sd0, text);
    if (t >= 4) {
        cover_rows();
        return;
    }
    scr_show_samback(0); // what it covered is drawn again
    int32_t first = plug_panel_first_param;
    for (int32_t i = 0; i < scr_param_slots; i++) {
        Sprite *wheel = row("v00", i), *button = row("b00", i), *blank = row("bt0", i);
        const PluginParam *d = param_of(p, first + i);
        if (!d) {
            show(wheel, 0);
            show(button, 0);
            show(blank, 1);
            continue;
        }
        int32_t k = d->kind;
        show(wheel, k == 1);
        show(button, k == 2);
        show(blank, k == 4);
        if (k == 1) set_wheel(wheel, p->get_param ? p->get_param(p, first + i) : 0.0f, d->min, d->max);
    }
}

void plug_panel_texts() {
    PanelHold hold;
    Plugin *p = selected();
    if (!p) return;
    if (p->type >= 4) {
        cover_rows();
        return;
    }
    scr_show_samback(0); // what it covered is drawn again
    int32_t first = plug_panel_first_param;
    for (int32_t i = 0; i < scr_param_slots; i++) {
        Sprite *wheel = row("v00", i), *name = row("d00", i), *value = row("p00", i);
        const PluginParam *d = param_of(p, first + i);
        if (!d) {
            show(wheel, 0);
            set_text(name, " ");
            set_text(value, " ");
            continue;
        }
        if (d->kind == 4) {
            set_text(name, " ");
            set_text(value, " ");
        } else {
            set_text(name, d->name ? d->name : "");
            set_text(value, param_text(p, first + i));
        }
        if (d->kind == 1) show(wheel, 1);
        show(name, 1);
        show(value, 1);
    }
}

void plug_panel_values() {
    // The player changes parameters on the audio thread, which must not wait or call into
    // the plugins' texts: the next redraw writes them (plug_panel_values_flush).
    if (audio_thread_current()) {
        plug_panel_values_pending = 1;
        return;
    }
    PanelHold hold;
    Plugin *p = selected();
    if (!p) return;
    if (p->type >= 4) {
        cover_rows();
        return;
    }
    int32_t first = plug_panel_first_param;
    for (int32_t i = 0; i < scr_param_slots; i++) {
        const PluginParam *d = param_of(p, first + i);
        if (!d || d->kind == 4) {
            show(row("v00", i), 0);
            continue;
        }
        set_text(row("p00", i), param_text(p, first + i));
    }
}

int32_t plug_panel_values_waiting() { return plug_panel_values_pending.v.load(std::memory_order_relaxed) != 0; }

void plug_panel_values_flush() {
    if (plug_panel_values_pending.v.exchange(0, std::memory_order_relaxed)) {
        Plugin *p = selected();
        if (!p || p->type >= 4) return;
        int32_t first = plug_panel_first_param;
        for (int32_t i = 0; i < scr_param_slots; i++) {
            const PluginParam *d = param_of(p, first + i);
            if (d && d->kind != 4) set_text(row("p00", i), param_text(p, first + i));
        }
    }
}

void plug_panel_connections() {
    PanelHold hold;
    Plugin *p = selected();
    int32_t dest[Q4_MAX_PLUGINS];
    int32_t n = p ? plug_destinations(dest) : 0;
    int32_t sel = song_sel_plugin;
    int32_t first = plug_panel_first_connection;
    for (int32_t j = 0; j < scr_conn_slots; j++) {
        Sprite *vol = row("v01", j), *pan = row("pa1", j), *name = row("d01", j), *text = row("p01", j);
        if (first + j < n) {
            Plugin *d = plug_at(dest[first + j]);
            int32_t k = plug_input_slot(sel, dest[first + j]);
            set_wheel(vol, k >= 0 ? shared_get(d->input_volume[k]) : 0.0f, 0.0f, 1.0f);
            set_wheel(pan, k >= 0 ? 0.5f * shared_get(d->input_pan[k]) : 0.5f, 0.0f, 1.0f);
            show(vol, 1);
            show(pan, 1);
            char buf[512];
            char shown[400];
            panel_name(d, shown, sizeof shown);
            std::snprintf(buf, sizeof buf, "[%02X] %s", dest[first + j], shown);
            set_text(name, buf);
            plug_panel_connection_text(k >= 0 ? d : nullptr, k, buf, sizeof buf);
            set_text(text, buf);
            show(row("bt1", j), 0);
            show(row("ba1", j), 0);
        } else {
            show(vol, 0);
            show(pan, 0);
            set_text(name, " ");
            set_text(text, " ");
            show(name, 1);
            show(text, 1);
            show(row("bt1", j), 1);
            show(row("ba1", j), 1);
        }
    }
}

void plug_panel_connection_texts() {
    PanelHold hold;
    Plugin *p = selected();
    int32_t dest[Q4_MAX_PLUGINS];
    int32_t n = p ? plug_destinations(dest) : 0;
    int32_t sel = song_sel_plugin;
    int32_t first = plug_panel_first_connection;
    for (int32_t j = 0; j < scr_conn_slots; j++) {
        if (first + j >= n) {
            show(row("v01", j), 0);
            continue;
        }
        char buf[512];
        int32_t k = plug_input_slot(sel, dest[first + j]);
        plug_panel_connection_text(k >= 0 ? plug_at(dest[first + j]) : nullptr, k, buf, sizeof buf);
        set_text(row("p01", j), buf);
    }
}

void plug_panel_apply_connections() {
    Plugin *p = selected();
    int32_t dest[Q4_MAX_PLUGINS];
    int32_t n = p ? plug_destinations(dest) : 0;
    int32_t sel = song_sel_plugin;
    int32_t first = plug_panel_first_connection;
    for (int32_t j = 0; j < n; j++) {
        // A destination without a row on show keeps its edge as it is.
        Sprite *vol = row("v01", j - first), *pan = row("pa1", j - first);
        if (!vol) continue;
        float v = spr_value(vol);
        if (v > 0.0f) {
            plug_connect(sel, dest[j]);
            plug_set_volume(sel, dest[j], v);
            plug_set_pan(sel, dest[j], pan ? spr_value(pan) : 0.5f);
        } else {
            plug_disconnect(sel, dest[j]);
        }
    }
}
