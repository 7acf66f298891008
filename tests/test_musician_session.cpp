// A new user's whole session through the commands the keys and menus send, on the headless
// tracker: a new song, a sampler added (selected and connected by itself), a 44.1 kHz WAV
// loaded through the Load instrument dialog, notes typed in track 0 and track 20, a paste of
// a clipboard never filled, a forward loop over the sample set in the sample editor, the song
// saved; then the saved song rendered by the real renderer: it sounds at the WAV's pitch, the
// track-20 note an octave up, and nowhere is it silent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/file_cmd.h"
#include "app/smp_editor.h"
#include "edit/edit.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "resources/res_sampler.h"
#include "sampler/smp_instrument.h"
#include "shell/shell.h"
#include "song/song.h"
#include "support.h"

namespace {

void pump() {
    PlatMsg m;
    for (int i = 0; i < 500 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
}

// A note key's press and release.
void note_key(int32_t offset) {
    app_command(app_window, APP_CMD_NOTE_FIRST + offset);
    edit_key_release = 1;
    app_command(app_window, APP_CMD_NOTE_FIRST + offset);
    edit_key_release = 0;
}

double rms(const std::vector<int16_t> &x, size_t from, size_t n) {
    double sum = 0.0;
    for (size_t i = from; i < from + n && i < x.size(); i++) sum += (double)x[i] * x[i];
    return std::sqrt(sum / (double)n);
}

TEST(MusicianSession, ANewSongWithAWavSoundsAtItsPitchAndIsNeverSilent) {
    const std::string dir = test_temp_dir("musician");
    setenv("HOME", dir.c_str(), 1);
    ASSERT_EQ(test_app_start("musician-settings"), 1);
    const double hz = 441.0; // 100 frames a cycle at 44100
    const std::string wav = test_sine_wav(dir, hz, 44100);
    ASSERT_FALSE(wav.empty());

    // New, then Plugins > Add sampler: the sampler is selected and plays into the Master.
    plat_headless_answer(PLAT_IDYES);
    app_command(app_window, APP_CMD_NEW);
    plat_headless_clear_answers();
    app_command(app_window, APP_CMD_ADD_SAMPLER);
    ASSERT_EQ(plug_get_count(), 2);
    EXPECT_EQ(song_sel_plugin, 1);
    EXPECT_EQ(plug_connected(plug_at(1), plug_at(0)), 1);

    // Sampler > Load instrument, the WAV named in the dialog.
    TestDialogKeys k;
    k.type(wav).key(PLAT_VK_RETURN).arm();
    app_command(app_window, APP_CMD_LOAD_INSTRUMENT);
    pump();
    Instrument &inst = smp_instruments[0];
    ASSERT_EQ(inst.sample_count, 1);
    Sample *s = inst.samples[0];
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->length, 44100);
    EXPECT_EQ(s->relative_note, 28);
    EXPECT_EQ(s->finetune, 100.0f);

    // Record on; C-4 on row 0 of track 0; a paste of the pattern clipboard, never filled,
    // changes nothing; a note off on row 10 of track 0; C-5 on row 10 of track 20.
    app_command(app_window, APP_CMD_RECORD);
    ASSERT_EQ(edit_record, 1);
    note_key(0);
    EXPECT_EQ(song_cur_row, 1);
    app_command(app_window, APP_CMD_PASTE_PATTERN);
    Pattern *p = song_current_pattern();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(song_cell_get(p, 0, 0).note, 49);
    for (int32_t r = 1; r < 64; r++) EXPECT_TRUE(song_cell_is_empty(song_cell_get(p, 0, r))) << "row " << r;
    for (int32_t r = 1; r < 10; r++) app_command(app_window, APP_CMD_ROW_DOWN);
    ASSERT_EQ(song_cur_row, 10);
    // instrument 01 (empty) takes track 0's voice from row 10 on: that track falls silent
    app_command(app_window, APP_CMD_NEXT_INSTRUMENT);
    note_key(0);
    app_command(app_window, APP_CMD_PREV_INSTRUMENT);
    app_command(app_window, APP_CMD_ROW_UP);
    for (int32_t t = 0; t < 20; t++) app_command(app_window, APP_CMD_NEXT_TRACK);
    ASSERT_EQ(edit_cursor_track(), 20);
    note_key(12);
    p = song_current_pattern();
    EXPECT_EQ(song_cell_get(p, 20, 10).note, 61);
    EXPECT_EQ(song_cell_get(p, 20, 10).plugin, 1);
    EXPECT_EQ(song_cell_get(p, 20, 10).instrument, 0);
    EXPECT_EQ(song_cell_get(p, 0, 10).instrument, 1);

    // Sampler > Edit instrument: in the sample editor the whole sample is selected and the
    // Forward loop takes it, so the note holds as long as the song runs.
    app_command(app_window, APP_CMD_EDIT_INSTRUMENT);
    pump();
    ASSERT_NE(smp_editor_dialog(), nullptr);
    ASSERT_EQ(smp_editor_current_sample(), s);
    ASSERT_EQ(smp_editor_action(SMP_ED_SELECT_ALL), 1);
    ASSERT_EQ(smp_editor_set_loop_type(SMP_LOOP_FORWARD), 1);
    EXPECT_EQ(s->loop_type, SMP_LOOP_FORWARD);
    EXPECT_EQ(s->loop_start, 0);
    EXPECT_EQ(s->loop_end, 44100);
    EXPECT_TRUE(plat_dialog_checked(smp_editor_dialog(), RES_SMP_LOOP_FORWARD));
    smp_editor_close();

    const std::string song = dir + "/first.q4s";
    ASSERT_EQ(file_cmd_save_path(app_window, song.c_str()), 1);
    test_app_shutdown();

    // 2.6 s of the song: rows of 0.12 s (tempo 125, 6 ticks a row); the player reads row 0
    // when its first row has passed, so row 0 sounds from 0.12 s and row 10 from 1.32 s.
    std::vector<int16_t> left = test_render_left(song, 2.6);
    ASSERT_GE(left.size(), (size_t)(2.5 * 44100));
    const double first = test_cycles_per_sample(left, 8820, 44100) * 44100.0;
    const double second = test_cycles_per_sample(left, 63504, 44100) * 44100.0;
    EXPECT_NEAR(first, hz, hz * 0.005) << "C-4 plays the WAV at its own rate";
    EXPECT_NEAR(second, 2.0 * hz, hz * 0.01) << "C-5 on track 20, an octave up";
    // every 50 ms from the first note on sounds (it fades in over its first tick)
    for (size_t from = 6615; from + 2205 <= (size_t)(2.55 * 44100); from += 2205)
        EXPECT_GT(rms(left, from, 2205), 1000.0) << "silent at " << (double)from / 44100.0 << " s";
}

} // namespace
