/*
 * Turns elapsed audio frames into music. The render loop counts play_samples_to_tick down and
 * calls play_tick when it runs out. A tick picks the pattern from the order list, ticks the
 * plugins, plays a row when the tick counter wraps to 0, applies the enabled envelopes and last of
 * all reloads the countdown through play_set_bpm. The start and stop functions steer this through
 * shared flags and positions that the next tick reads.
 */
#include "player/play.h"

#include <cstdio>

#include "audio/drv.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"

Relaxed<int32_t> play_playing;
Relaxed<int32_t> play_song_mode;
Relaxed<int32_t> play_tick_counter;
// 882 is what play_tick_frames gives for 125 bpm at 44100 frames a second: 44100 * 125 / (125 *
// 50).
Relaxed<int32_t> play_samples_to_tick{882};
Relaxed<int32_t> play_suspended;
Relaxed<int32_t> play_caption_pattern;
Relaxed<int32_t> play_song_passes;

static Relaxed<int32_t> play_last_bpm{125};
// No clamped tempo equals -1, so the first play_set_bpm reports a change to the screen.
static Relaxed<int32_t> play_shown_bpm{-1};

// The clamp also keeps the divisor above zero. At 48000 frames a second, 150 bpm gives 48000 * 125
// / 7500 = 800 frames.
int32_t play_tick_frames(int32_t bpm) {
    if (bpm < 60) bpm = 60;
    return (int32_t)(((int64_t)drv_sample_rate * 125) / ((int64_t)bpm * 50));
}

// play_tick calls this at each tick, even with an unchanged tempo, because storing
// play_samples_to_tick restarts the countdown. Without that the render loop would find zero again
// and keep ticking without producing frames.
void play_set_bpm(int32_t b) {
    if (b < 60) b = 60;
    song_bpm = b;
    play_last_bpm = b;
    plug_host_bpm = b;
    play_samples_to_tick = play_tick_frames(b);
    char text[16];
    std::snprintf(text, sizeof text, "%d", b);
    int32_t changed = b != play_shown_bpm;
    scr_set_text("bpmv", 0, text, changed);
    play_shown_bpm = b;
}

int32_t play_get_bpm() { return play_last_bpm; }

void play_set_tpb(int32_t tpb) { song_tpb = tpb < 0 ? 0 : tpb; }

// The control parameter of plugin p's parameter k, or -1.
static int32_t play_find_cparam(int32_t p, int32_t k) {
    int32_t n = plug_cparam_count;
    for (int32_t i = 0; i < n; i++)
        if (plug_cparams[i].plugin_index == p && plug_cparams[i].param_index == k) return i;
    return -1;
}

static int32_t play_pattern_index() {
    int32_t n = song_cur_pattern;
    return (n < 0 || n >= SONG_PATTERNS) ? 0 : n;
}

// An enabled envelope for the current pattern wins, and the command is dropped. Otherwise v from 0
// to 255 maps linearly onto the parameter's range: 51 in a range of 0 to 10 sets 2. The result is
// 1 whether or not anything was set.
int32_t play_param_command(int32_t p, int32_t k, int32_t v) {
    int32_t ci = play_find_cparam(p, k);
    if (ci < 0) return 1;
    ControlParam &cp = plug_cparams[ci];
    Plugin *plugin = cp.plugin.load(std::memory_order_relaxed);
    AutomationEnvelope **envs = cp.envelopes.load(std::memory_order_relaxed);
    if (!plugin || !envs) return 1;
    AutomationEnvelope *env = envs[play_pattern_index()];
    if (env && env->enabled) return 1;
    if (k < 0 || k >= plugin->param_count || !plugin->params[k]) return 1;
    const PluginParam *d = plugin->params[k];
    float x = (float)(d->min + (d->max - d->min) * v / 255.0);
    if (plugin->set_param) plugin->set_param(plugin, k, x);
    scr_panel_values();
    if (p == song_sel_plugin) scr_set_wheel("v00", k, x);
    return 1;
}

// On a tick that played a row, play_row has already moved song_cur_row on, so the envelopes are
// read at the advanced position.
int32_t play_apply_automation() {
    if (!play_playing) return 1;
    const Pattern *pat = song_pattern_to_play(song_cur_pattern);
    int32_t tpb = song_tpb;
    int32_t tick = play_tick_counter;
    int32_t rows = song_rows(pat);
    int64_t pos = (int64_t)song_cur_row * tpb + tick;
    int64_t span = (int64_t)rows * tpb;
    // With 64 rows of 6 ticks, row 32 at tick 0 gives 192 * 255 / 384 = 127.
    int32_t i = span > 0 ? (int32_t)(pos * 255 / span) : 0;
    // A row beyond the pattern (the length was just shortened) holds the last step.
    if (i < 0) i = 0;
    if (i > AUTO_STEPS - 1) i = AUTO_STEPS - 1;
    int32_t pattern = play_pattern_index();
    // Acquire makes the entries that a writer filled before a release store of this count visible
    // to the loop.
    int32_t n = plug_cparam_count.v.load(std::memory_order_acquire);
    int32_t sel = song_sel_plugin;
    for (int32_t c = 0; c < n; c++) {
        ControlParam &cp = plug_cparams[c];
        AutomationEnvelope **envs = cp.envelopes.load(std::memory_order_relaxed);
        Plugin *plugin = cp.plugin.load(std::memory_order_relaxed);
        if (!envs || !plugin) continue;
        AutomationEnvelope *env = envs[pattern];
        if (!env || !env->enabled) continue;
        float value = env->values[i];
        int32_t k = cp.param_index;
        if (plugin->set_param) plugin->set_param(plugin, k, value);
        // The plugin gets the value at each tick, the wheel on screen only at the first tick of a
        // row.
        if (tick == 0 && cp.plugin_index == sel) scr_set_wheel("v00", k, value);
    }
    return 1;
}

// The pattern length display follows the new pattern; the row stays inside it.
static void play_pattern_changed(const Pattern *pat) {
    if (pat && song_cur_row >= song_rows(pat)) song_cur_row = song_rows(pat) - 1;
    scr_pattern_length_refresh();
}

// Plays the row at song_cur_row, then advances it, so afterwards it names the next row to play.
static void play_row(const Pattern *pat) {
    int32_t row = song_cur_row;
    if (row < 0 || row >= SONG_ROWS) row = 0;
    for (int32_t t = 0; t < SONG_PLAYED_TRACKS; t++) {
        PatternCell c = song_cell_get(pat, t, row);
        int32_t cmd = (c.command >> 8) & 0xFF;
        int32_t val = c.command & 0xFF;
        // A cell without a command holds 0xFF00; it is not an order to set parameter 255 to 0.
        if (c.plugin > 0 && (c.command & 0xFFFF) != SONG_NO_COMMAND) play_param_command(c.plugin, cmd, val);
        int32_t n = c.note - 1;
        // n > 0 on purpose: a cell whose note is 1 (note number 0) sends nothing.
        if (n > 0 && c.plugin > 0 && cmd != SONG_CMD_NO_NOTE) {
            int32_t count = plug_get_count();
            if (c.plugin < count) {
                Plugin *p = plug_at(c.plugin);
                if (c.note == SONG_NOTE_OFF) {
                    p->command(p, Q4_CMD_NOTE_OFF, t << 16);
                } else {
                    // The instrument goes out before the note that uses it. Both messages carry
                    // the track in the upper 16 bits: note 61 on track 3 has n = 60 and is sent as
                    // 0x3003C.
                    if (p->type == Q4_TYPE_SAMPLER || p->type == Q4_TYPE_GENERATOR_NOPANEL)
                        p->command(p, Q4_CMD_INSTRUMENT, (t << 16) + c.instrument);
                    p->command(p, Q4_CMD_NOTE_ON, (t << 16) + n);
                }
            }
        }
        // Tempo needs no plugin in the cell. The value is one byte, so it reaches 255 at most.
        if (cmd == SONG_CMD_TEMPO) play_set_bpm(val);
    }

    int32_t rows = song_rows(pat);
    int32_t next = song_cur_row + 1;
    if (next >= rows) {
        next -= rows;
        song_cur_row = next;
        if (play_song_mode == 1) {
            int32_t pos = song_cur_pos + 1;
            int32_t len = song_order_length;
            // With an order length of 4, position 3 is followed by 0 and one more pass is counted.
            if (pos >= len || pos >= 256) {
                pos = 0;
                play_song_passes = play_song_passes + 1;
            }
            song_cur_pos = pos;
            song_cur_pattern = song_order[pos];
            // The new pattern may be shorter than the one just left, so the row is checked against
            // its length.
            play_pattern_changed(song_pattern_to_play(song_cur_pattern));
            song_order_dirty = 1;
        }
    } else {
        song_cur_row = next;
    }
    song_pattern_dirty = 1;
}

int32_t play_tick() {
    int32_t pos = song_cur_pos;
    if (pos < 0 || pos >= 256) pos = 0;
    int32_t pattern = song_order[pos];
    if (pattern < 0 || pattern >= SONG_PATTERNS) pattern = 0;
    song_cur_pattern = pattern;
    if (pattern != play_caption_pattern) {
        plug_cparam_caption();
        play_caption_pattern = pattern;
    }
    // Never made here: making a pattern allocates, which the audio thread must not do.
    const Pattern *pat = song_pattern_to_play(pattern);

    // Suspending stops plugin ticks and rows, while the tick counter, automation and countdown
    // carry on.
    if (!play_suspended) {
        int32_t count = plug_get_count();
        for (int32_t i = 0; i < count; i++) {
            Plugin *p = plug_at(i);
            if (p && p->tick) p->tick(p);
        }
    }

    int32_t tick = play_tick_counter + 1;
    // A song_tpb of 0 or 1 makes every tick the start of a row.
    if (tick >= song_tpb) tick = 0;
    play_tick_counter = tick;

    if (pat && !play_suspended && play_playing == 1 && tick == 0) play_row(pat);

    play_apply_automation();
    play_set_bpm(song_bpm);
    return 1;
}

// Patterns are made before play_playing is set, since play_tick cannot make them. song_cur_pos is
// kept, so playback begins at the current order entry.
void play_start_song() {
    song_make_named_patterns();
    song_cur_row = 0;
    play_playing = 1;
    play_song_mode = 1;
    scr_set_switch("play", 1);
    scr_set_switch("playp", 0);
}

// With song mode off, play_row wraps the row but leaves the order position alone, so the same
// entry repeats.
void play_start_pattern() {
    song_make_named_patterns();
    song_cur_row = 0;
    play_playing = 1;
    play_song_mode = 0;
    scr_set_switch("play", 0);
    scr_set_switch("playp", 1);
}

void play_stop() {
    int32_t count = plug_get_count();
    for (int32_t i = 0; i < count; i++) {
        Plugin *p = plug_at(i);
        for (int32_t v = 0; v < 32; v++) p->command(p, Q4_CMD_NOTE_OFF, v << 16);
    }
    play_playing = 0;
    play_song_mode = 0;
    scr_set_switch("play", 0);
    scr_set_switch("playp", 0);
}
