// Taking the song aside moves pointers and copies records; nothing is written to a file, so
// nothing is lost: what the song file cannot hold (patterns past the order list, the cursor,
// the history) comes back too.
#include "session/song_keep.h"

#include <cstring>

#include "base/mem.h"
#include "edit/edit.h"
#include "player/play.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_cparam.h"
#include "sampler/smp_instrument.h"
#include "session/song_life.h"
#include "song/song.h"

// Owns what it points at until song_keep_restore or song_keep_drop takes it; both delete the
// record, so it serves once. Slot 0 of plugins is not filled: the Master stays in the engine, and
// only its connections, volume and envelopes are held here.
struct SongKept {
    Pattern *patterns[SONG_PATTERNS];
    int32_t order[256];
    int32_t order_length, bpm, tpb, lpb, track_count;
    char text1[sizeof song_text1];
    char text2[sizeof song_text2];
    int32_t cur_pos, cur_pattern, cur_row, track_scroll, cursor_column, edit_octave, edit_step, sel_plugin;
    int32_t cur_cparam, changed, current_instrument;
    Plugin *plugins[Q4_MAX_PLUGINS];
    int32_t plugin_count;
    // the Master's own part
    int32_t master_inputs, master_outputs;
    Plugin *master_in[Q4_MAX_EDGES];
    float master_volume_in[Q4_MAX_EDGES], master_pan_in[Q4_MAX_EDGES];
    Plugin *master_out[Q4_MAX_EDGES];
    float master_volume;
    AutomationEnvelope ***master_envelopes;
    Instrument instruments[SMP_INSTRUMENTS];
    EditHistory *history;
};

SongKept *song_keep_aside() {
    SongKept *k = mem_new<SongKept>();
    if (!k) return nullptr;
    // Both steps that can fail come before anything else is touched, so a null return leaves the
    // song open as it was.
    EditHistory *h = edit_history_take();
    if (!h) {
        mem_delete(k);
        return nullptr;
    }
    k->history = h;
    for (int32_t i = 0; i < 256; i++) k->order[i] = song_order[i];
    k->order_length = song_order_length;
    k->bpm = song_bpm;
    k->tpb = song_tpb;
    k->lpb = song_lpb;
    k->track_count = song_track_count;
    std::memcpy(k->text1, song_text1, sizeof k->text1);
    std::memcpy(k->text2, song_text2, sizeof k->text2);
    // Positions and settings are read before song_new at the end resets them.
    k->cur_pos = song_cur_pos;
    k->cur_pattern = song_cur_pattern;
    k->cur_row = song_cur_row;
    k->track_scroll = song_track_scroll;
    k->cursor_column = song_cursor_column;
    k->edit_octave = song_edit_octave;
    k->edit_step = song_edit_step;
    k->sel_plugin = song_sel_plugin;
    k->cur_cparam = plug_cur_cparam;
    k->changed = song_changed;
    k->current_instrument = smp_current_instrument;

    // The audio thread may be inside a pattern or plugin, so it is kept out until the lists are
    // consistent again.
    play_stop();
    plug_park_audio();
    edit_release_copies();
    // The null left in each slot keeps song_new from freeing the kept patterns.
    for (int32_t i = 0; i < SONG_PATTERNS; i++) k->patterns[i] = song_patterns[i].exchange(nullptr, std::memory_order_acq_rel);
    const int32_t count = plug_get_count();
    k->plugin_count = count;
    for (int32_t i = 1; i < count; i++) {
        k->plugins[i] = plug_at(i);
        shared_set(plug_list[i], (Plugin *)nullptr);
    }
    // With a count of 1, the delete loop in song_new starts at index 0 and ends at once, so the
    // kept plugins survive it.
    plug_count.store(1, std::memory_order_release);
    Plugin *m = plug_at(0);
    k->master_inputs = shared_get(m->input_count);
    k->master_outputs = shared_get(m->output_count);
    for (int32_t i = 0; i < Q4_MAX_EDGES; i++) {
        k->master_in[i] = shared_get(m->inputs[i]);
        k->master_volume_in[i] = shared_get(m->input_volume[i]);
        k->master_pan_in[i] = shared_get(m->input_pan[i]);
        k->master_out[i] = shared_get(m->outputs[i]);
    }
    // Counts of 0 leave the Master no counted connection to plugins that have just left the list.
    shared_set(m->input_count, 0);
    shared_set(m->output_count, 0);
    k->master_volume = plug_master_volume;
    k->master_envelopes = plug_envelopes_take(m);
    // Taken before song_new, which resets the instruments still in the engine.
    smp_instruments_take(k->instruments);
    plug_rebuild_cparams();
    plug_resume_audio();
    // the rest as New leaves it
    song_new();
    return k;
}

void song_keep_restore(SongKept *k) {
    if (!k) return;
    // Clears what the other song left behind. It must run before the kept pointers go in, or it
    // would free the kept patterns and delete the kept plugins.
    song_new();
    play_stop();
    plug_park_audio();
    edit_release_copies();
    for (int32_t i = 0; i < SONG_PATTERNS; i++) {
        // A swap, so that a pattern found in the slot is freed and not lost.
        Pattern *p = song_patterns[i].exchange(k->patterns[i], std::memory_order_acq_rel);
        mem_free(p);
    }
    for (int32_t i = 0; i < 256; i++) song_order[i] = k->order[i];
    song_order_length = k->order_length;
    song_tpb = k->tpb;
    song_lpb = k->lpb;
    song_track_count = k->track_count;
    std::memcpy(song_text1, k->text1, sizeof k->text1);
    std::memcpy(song_text2, k->text2, sizeof k->text2);
    Plugin *m = plug_at(0);
    for (int32_t i = 0; i < Q4_MAX_EDGES; i++) {
        shared_set(m->inputs[i], k->master_in[i]);
        shared_set(m->input_volume[i], k->master_volume_in[i]);
        shared_set(m->input_pan[i], k->master_pan_in[i]);
        shared_set(m->outputs[i], k->master_out[i]);
    }
    for (int32_t i = 1; i < k->plugin_count; i++) shared_set(plug_list[i], k->plugins[i]);
    plug_count.store(k->plugin_count, std::memory_order_release);
    shared_set(m->output_count, k->master_outputs);
    // Stored after the slots and the plugin list, with release order: a thread that reads this
    // count with acquire also sees the pointers written before it.
    std::atomic_ref<int32_t>(m->input_count).store(k->master_inputs, std::memory_order_release);
    plug_master_volume = k->master_volume;
    plug_envelopes_put(m, k->master_envelopes);
    smp_instruments_put(k->instruments);
    plug_rebuild_cparams();
    plug_resume_audio();
    play_set_bpm(k->bpm);
    song_cur_pos = k->cur_pos;
    song_cur_pattern = k->cur_pattern;
    song_cur_row = k->cur_row;
    song_track_scroll = k->track_scroll;
    song_cursor_column = k->cursor_column;
    song_edit_octave = k->edit_octave;
    song_edit_step = k->edit_step;
    song_sel_plugin = k->sel_plugin;
    plug_cur_cparam = k->cur_cparam;
    smp_current_instrument = k->current_instrument;
    // The history goes in after song_new, which clears the undo steps.
    edit_history_put(k->history);
    song_make_named_patterns();
    // Done after the steps above, so the changed mark ends as it was kept, whatever they did to
    // it.
    if (k->changed) song_mark_changed();
    else song_mark_unchanged();
    // Set again although song_new has set them: a redraw in between may already have cleared them,
    // and the views draw only when they are 1.
    song_pattern_dirty = 1;
    song_order_dirty = 1;
    song_automation_dirty = 1;
    // Only the record goes; what it pointed at belongs to the engine again.
    mem_delete(k);
}

void song_keep_drop(SongKept *k) {
    if (!k) return;
    // the history first: its deleted plugins are the kept song's
    edit_history_free(k->history);
    for (int32_t i = 0; i < SONG_PATTERNS; i++) mem_free(k->patterns[i]);
    // These plugins are in no list, so plug_delete, which takes a list index, cannot reach them.
    for (int32_t i = 1; i < k->plugin_count; i++) plug_destroy_detached(k->plugins[i]);
    plug_envelopes_free(plug_at(0), k->master_envelopes);
    smp_instruments_free(k->instruments);
    mem_delete(k);
}
