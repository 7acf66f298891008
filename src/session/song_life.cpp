// The song's life cycle over every part of the sound side: the engine's start, a New song,
// and what the parts below ask of the parts above them (installed here, at the start).
#include "session/song_life.h"

#include "base/mem.h"
#include "dsp/mix.h"
#include "edit/edit.h"
#include "player/play.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "song/scr_link.h"
#include "song/song.h"
#include "vst/vst.h"

// The parts below the player and the editor reach them through these.
static void song_stop_player() { play_playing = 0; }
static void song_forget_plugin(Plugin *p, int32_t index) { edit_forget_plugin(p, index); }

// The links between the parts, installed before anything can call them.
static void song_install_links() {
    static const PlugHooks hooks = {song_stop_player, song_forget_plugin};
    plug_install_hooks(&hooks);
    auto_install_undo(edit_env_begin, edit_env_end);
    vst_register();
}

int32_t song_new() {
    song_install_links();
    song_tpb = 4;
    song_edit_step = 1;
    song_cursor_column = 0;
    song_edit_octave = 4;
    song_track_count = 32;
    song_order_length = 1;
    song_order[0] = 0;
    song_cur_pos = 0;
    song_sel_plugin = 0;
    play_playing = 0;
    play_song_mode = 0;
    // the player is stopped: its switches on the screen say so too
    scr_set_switch("play", 0);
    scr_set_switch("playp", 0);

    // The audio thread may be inside a pattern right now: keep it out while the storage goes.
    plug_park_audio();
    for (int32_t i = 0; i < SONG_PATTERNS; i++) {
        Pattern *p = song_patterns[i].exchange(nullptr, std::memory_order_acq_rel);
        mem_free(p);
    }
    edit_release_copies();
    plug_resume_audio();
    // Edits of the old song cannot be undone into the new one.
    edit_undo_clear();

    plug_cur_cparam = 0;
    song_track_scroll = 0;
    song_cur_row = 0;
    song_cur_pattern = 0;
    play_set_bpm(125);

    for (int32_t i = plug_get_count() - 1; i >= 1; i--) plug_delete(i);

    scr_mark_all_dirty();
    scr_mark_clean("background");
    smp_reset_instruments();

    // Pattern 0 is made when the user first edits or plays it; the player needs none made.
    song_pattern_dirty = 1;
    song_order_dirty = 1;
    song_automation_dirty = 1;
    return 1;
}

int32_t song_engine_init() {
    song_install_links();
    mix_init_buffers();
    song_cur_pos = 0;
    song_cur_pattern = 0;
    song_cur_row = 0;
    song_track_scroll = 0;
    song_cursor_column = 0;
    song_edit_octave = 4;
    song_edit_step = 1;
    song_sel_plugin = 0;
    play_tick_counter = 0;
    smp_current_instrument = 0;
    play_playing = 0;
    play_song_mode = 0;
    song_new();
    song_tpb = 6;
    song_lpb = 4;
    play_set_tpb(6);
    play_set_bpm(125);
    smp_init_instruments();
    smp_register_kind();
    return 1;
}

int32_t song_engine_start_headless() {
    mem_start();
    song_engine_init();
    plug_master_create();
    plug_rebuild_cparams();
    return 1;
}
