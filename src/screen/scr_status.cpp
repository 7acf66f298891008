// The title bar's live status: the octave the note keys play in and the output peak meters
// (left over right, a clip mark at the right end of each that stays lit for a second).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/render.h"
#include "screen/scr.h"
#include "song/song.h"

ScrMeterChannel scr_meters[2];
static uint32_t scr_meter_last_ms;
static int32_t scr_meter_started;
// Read by scr_status_waiting before a redraw starts, so whole words.
static Relaxed<int32_t> scr_shown_octave{-1};
static Relaxed<int32_t> scr_meter_absent; // the skin has no "meter": nothing to keep drawing
static Relaxed<int32_t> scr_meter_busy{1}; // a level shown, a clip mark lit, or nothing drawn yet

static Sprite *scr_status_find(Screen *screen, const char *name) {
    Sprite *s = screen ? spr_find_by_name(screen, name) : nullptr;
    return s && !std::strcmp(s->name, name) ? s : nullptr;
}

void scr_status_texts(Screen *screen) {
    const int32_t octave = song_edit_octave;
    if (octave == scr_shown_octave) return;
    Sprite *s = scr_status_find(screen, "octv");
    if (!s) return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", octave);
    spr_set_text(s, text, 1);
    scr_shown_octave = octave;
}

// Bar length in pixels for a level in dB over the meter's range.
static int32_t scr_meter_px(float db, int32_t width) {
    float f = (db - SCR_METER_FLOOR_DB) / -SCR_METER_FLOOR_DB;
    if (!(f > 0.0f)) return 0;
    if (f > 1.0f) f = 1.0f;
    return (int32_t)(f * (float)width + 0.5f);
}

int32_t scr_status_meters(Screen *screen, uint32_t now_ms, int32_t force, PlatRect *area) {
    Sprite *m = scr_status_find(screen, "meter");
    if (!m || !screen->back_buffer) {
        scr_meter_absent = 1;
        return 0;
    }
    scr_meter_absent = 0;
    const float dt = scr_meter_started ? (float)(uint32_t)(now_ms - scr_meter_last_ms) / 1000.0f : 0.0f;
    scr_meter_last_ms = now_ms;
    scr_meter_started = 1;
    std::atomic<float> *peaks[2] = {&mix_peak_left, &mix_peak_right};
    std::atomic<int32_t> *clips[2] = {&mix_clip_left, &mix_clip_right};
    const int32_t x0 = m->x, y0 = m->y, w = m->width, h = m->height;
    if (w < SCR_METER_CLIP_W + 12 || h < 5) return 0;
    const int32_t bar_w = w - SCR_METER_CLIP_W - 2, bar_h = (h - 3) / 2;
    int32_t changed = force;
    for (int32_t c = 0; c < 2; c++) {
        ScrMeterChannel &ch = scr_meters[c];
        const float peak = peaks[c]->exchange(0.0f, std::memory_order_relaxed);
        const float db = peak > 0.0f ? 20.0f * std::log10(peak / 32767.0f) : SCR_METER_FLOOR_DB;
        // the level falls back slowly, so that short peaks can be read
        float shown = ch.level_db - SCR_METER_FALL_DB_PER_S * dt;
        if (db > shown) shown = db;
        if (shown < SCR_METER_FLOOR_DB) shown = SCR_METER_FLOOR_DB;
        ch.level_db = shown;
        if (clips[c]->exchange(0, std::memory_order_relaxed)) {
            ch.clip_until_ms = now_ms + SCR_METER_CLIP_HOLD_MS;
            ch.clip_held = 1;
        } else if (ch.clip_held && (int32_t)(now_ms - ch.clip_until_ms) >= 0) {
            ch.clip_held = 0;
        }
        const int32_t px = scr_meter_px(shown, bar_w);
        if (px != ch.shown_px || ch.clip_held != ch.shown_clip) changed = 1;
        ch.shown_px = px;
        ch.shown_clip = ch.clip_held;
    }
    int32_t busy = 0;
    for (const ScrMeterChannel &ch : scr_meters) busy |= ch.shown_px != 0 || ch.shown_clip != 0;
    scr_meter_busy = busy;
    if (!changed) return 0;
    PlatRect all = {x0, y0, x0 + w, y0 + h};
    plat_fill_rect_color(screen->back_buffer, &all, scr_meter_colour(SCR_METER_BACK));
    for (int32_t c = 0; c < 2; c++) {
        const ScrMeterChannel &ch = scr_meters[c];
        const int32_t top = y0 + 1 + c * (bar_h + 1);
        const int32_t loud = scr_meter_px(SCR_METER_LOUD_DB, bar_w);
        PlatRect low = {x0 + 1, top, x0 + 1 + (ch.shown_px < loud ? ch.shown_px : loud), top + bar_h};
        if (low.right > low.left) plat_fill_rect_color(screen->back_buffer, &low, scr_meter_colour(SCR_METER_LEVEL));
        if (ch.shown_px > loud) {
            PlatRect high = {x0 + 1 + loud, top, x0 + 1 + ch.shown_px, top + bar_h};
            plat_fill_rect_color(screen->back_buffer, &high, scr_meter_colour(SCR_METER_LOUD));
        }
        PlatRect mark = {x0 + w - SCR_METER_CLIP_W, top, x0 + w - 1, top + bar_h};
        plat_fill_rect_color(screen->back_buffer, &mark, scr_meter_colour(ch.clip_held ? SCR_METER_CLIP : SCR_METER_IDLE));
    }
    if (area) *area = all;
    return 1;
}

int32_t scr_status_waiting() {
    if (song_edit_octave != scr_shown_octave) return 1;
    if (scr_meter_absent) return 0;
    // A peak below the bar's left end shows nothing (an echo's tail that never quite dies).
    static const float floor_peak = 32767.0f * std::pow(10.0f, SCR_METER_FLOOR_DB / 20.0f);
    if (mix_peak_left.load(std::memory_order_relaxed) > floor_peak ||
        mix_peak_right.load(std::memory_order_relaxed) > floor_peak ||
        mix_clip_left.load(std::memory_order_relaxed) || mix_clip_right.load(std::memory_order_relaxed))
        return 1;
    // a level still falling back, a clip mark still lit, or nothing drawn yet
    return scr_meter_busy;
}

void scr_status_reset() {
    for (ScrMeterChannel &c : scr_meters) c = ScrMeterChannel{};
    scr_meter_started = 0;
    scr_shown_octave = -1;
    scr_meter_absent = 0;
    scr_meter_busy = 1;
}
