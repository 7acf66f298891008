// Song model, player, render callback and the memory manager.
#include <gtest/gtest.h>

#include <random>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "support.h"

// Every allocation of the process is counted, so a render that allocates shows up even when
// it bypasses the memory manager.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<int64_t> g_news{0};
// Replaces the global allocator for the whole test program, so allocations by standard containers
// are counted too. A request for zero bytes is raised to one because malloc(0) may return null,
// which would be taken here for exhausted memory. Relaxed ordering is enough since the counter
// guards no other data.
void *operator new(size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Blocks from the operator new above come from malloc, so both the plain and the sized form have
// to hand them to free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

struct Engine : ::testing::Test {
    // The song, player and plugin state is global, so each test begins from a reset. The screen is
    // removed after tests that did not install one as well.
    void SetUp() override { test_engine_reset(); }
    void TearDown() override { test_scr_remove(); }
};

// Renders n frames and returns them as (left, right) pairs.
std::vector<std::pair<int16_t, int16_t>> render(int32_t n) {
    // One 32-bit word is one stereo frame, with left in the low half and right in the high half.
    // The cast to int16_t brings the sign back: a half of 0xFFFB reads as -5.
    std::vector<uint32_t> buf(n);
    mix_render(buf.data(), n);
    std::vector<std::pair<int16_t, int16_t>> out;
    for (uint32_t w : buf) out.push_back({(int16_t)(w & 0xFFFF), (int16_t)(w >> 16)});
    return out;
}

void set_cell(int32_t pattern, int32_t track, int32_t row, int32_t note, int32_t plugin, int32_t instrument,
              int32_t command) {
    // The cell takes its values in the order note, plugin, instrument, command. The tests pass
    // instrument 255 and command 0xFF00 for a cell that carries neither.
    song_cell_set(song_pattern(pattern), track, row, PatternCell{note, plugin, instrument, command});
}

// Runs ticks until the player has processed `rows` rows (counted by song_pattern_dirty).
void run_ticks(int32_t n) {
    // n counts ticks, not rows. A row lasts song_tpb ticks, so n equals the number of rows just
    // when song_tpb is 1.
    for (int32_t i = 0; i < n; i++) play_tick();
}

} // namespace

// ---- memory ----

TEST(Memory, BlocksAreZeroedWithSlackAndCounted) {
    // Starts the byte counters from zero; the exact totals below depend on it.
    mem_start();
    unsigned char *b = (unsigned char *)mem_alloc(0);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b[i], 0);
    void *c = mem_alloc(4096);
    // Each block is charged 16 bytes beyond its requested size: 0 + 16 for the first and 4096 + 16
    // for the second, 4128 in all.
    EXPECT_EQ(mem_allocated_bytes(), 16 + 4096 + 16);
    EXPECT_EQ(mem_not_freed_bytes(), 16 + 4096 + 16);
    mem_free(c);
    mem_free(nullptr);
    // Freeing c takes its 4112 bytes off and leaves the 16 of b, while freeing null changes
    // nothing. The allocated total is cumulative and does not go down.
    EXPECT_EQ(mem_not_freed_bytes(), 16);
    EXPECT_EQ(mem_allocated_bytes(), 16 + 4096 + 16);
    mem_free(b);
}

TEST(Memory, ReportFormat) {
    mem_start();
    // With its slack the block counts 3145744 bytes, a little over 3072 kb, and the report drops
    // the fraction.
    void *big = mem_alloc(3 * 1024 * 1024);
    testing::internal::CaptureStdout();
    mem_report();
    std::string out = testing::internal::GetCapturedStdout();
    // The space after \xFE is part of the text and also ends the hex escape; a hex digit there
    // would be read into the same character.
    EXPECT_EQ(out, "\xFE Allocated mem = 3072 kb\n\xFE Memory not freed = 3072 kb\n");
    mem_free(big);
    mem_start();
    testing::internal::CaptureStdout();
    mem_report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\xFE Allocated mem = 0 kb\n\xFE Memory not freed = 0 kb\n");
}

// ---- song model ----

TEST_F(Engine, NewSongDefaults) {
    // Values away from the defaults are set first, and pattern 7 is made and filled, so the checks
    // fail if song_new leaves any of them behind.
    song_tpb = 9;
    song_order_length = 3;
    song_cur_pos = 2;
    song_cell_set(song_pattern(7), 3, 3, PatternCell{50, 1, 2, 0x0102});
    song_new();
    for (int i = 0; i < SONG_PATTERNS; i++) EXPECT_EQ(song_pattern_is_default(i), 1) << i;
    // An empty slot counts as a default pattern. Checking the pointers after the previous loop
    // also shows that asking does not make a pattern.
    for (int i = 0; i < SONG_PATTERNS; i++) EXPECT_EQ(song_patterns[i].load(), nullptr);
    EXPECT_EQ(song_order_length, 1);
    EXPECT_EQ(song_order[0], 0);
    EXPECT_EQ(song_bpm, 125);
    EXPECT_EQ(song_tpb, 4);
    EXPECT_EQ(song_cur_pos, 0);
    EXPECT_EQ(plug_get_count(), 1);
}

TEST_F(Engine, PatternAllocationAndDefaultState) {
    ASSERT_EQ(song_patterns[5].load(), nullptr);
    song_cur_pattern = 5;
    // Slot 5 was empty just above; asking for the current pattern makes it.
    Pattern *p = song_current_pattern();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rows, 64);
    EXPECT_TRUE(song_cell_is_empty(p->cells[0]));
    // The cells have room for SONG_ROWS rows whatever `rows` says, so the very last cell exists
    // although the pattern is 64 rows long.
    EXPECT_TRUE(song_cell_is_empty(p->cells[SONG_TRACKS * SONG_ROWS - 1]));
    EXPECT_EQ(song_pattern_is_default(5), 1);
    song_set_rows(p, 16);
    // A changed length alone stops a pattern from being default, even with all its cells empty.
    EXPECT_EQ(song_pattern_is_default(5), 0);
    song_set_rows(p, 64);
    EXPECT_EQ(song_pattern_is_default(5), 1);
    // Rows beyond `rows` keep their contents while the pattern is shorter.
    set_cell(5, 0, 40, 30, 1, 0, 0xFF00);
    song_set_rows(p, 16);
    song_set_rows(p, 64);
    EXPECT_EQ(song_cell_get(p, 0, 40).note, 30);
    // The length is back at 64, so it is the surviving note in row 40 that makes the pattern
    // differ from a default one.
    EXPECT_EQ(song_pattern_is_default(5), 0);
}

TEST_F(Engine, HighestOrderedPattern) {
    int32_t order[] = {3, 0, 7, 7};
    for (int i = 0; i < 4; i++) song_order[i] = order[i];
    song_order[4] = 200; // beyond the length: not counted
    song_order_length = 4;
    EXPECT_EQ(song_highest_ordered_pattern(), 7);
    // The old entries 0, 7, 7 and 200 still lie behind entry 0 and must not count once the length
    // is 1.
    song_order_length = 1;
    song_order[0] = 0;
    EXPECT_EQ(song_highest_ordered_pattern(), 0);
}

// ---- tempo ----

TEST_F(Engine, TickLengths) {
    struct {
        int32_t bpm, frames;
    } cases[] = {{125, 882}, {120, 918}, {60, 1837}, {180, 612}, {255, 432}, {59, 1837}, {10, 1837}};
    // A tick is 44100 * 2.5 / bpm frames with the fraction dropped: 110250 / 125 = 882, and 110250
    // / 120 = 918.75 gives 918. Tempos below 60 are raised to 60 first, so 59 and 10 give the same
    // 1837 as 60.
    for (auto c : cases) {
        play_set_bpm(c.bpm);
        EXPECT_EQ(play_samples_to_tick, c.frames) << c.bpm;
        EXPECT_EQ(play_get_bpm(), c.bpm < 60 ? 60 : c.bpm);
    }
}

TEST_F(Engine, TempoDisplayRepaintsOnlyOnChange) {
    test_scr_install();
    play_set_bpm(130);
    // Each call is logged, and `mark` tells whether the value changed. This second 130 gives mark
    // 0, while the 20 below is clamped to 60 and gives mark 1.
    play_set_bpm(130);
    play_set_bpm(20);
    auto &log = test_scr_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].name, "bpmv");
    EXPECT_EQ(log[0].text, "130");
    EXPECT_EQ(log[0].mark, 1);
    EXPECT_EQ(log[1].mark, 0);
    EXPECT_EQ(log[2].text, "60");
    EXPECT_EQ(log[2].mark, 1);
}

// ---- player ----

TEST_F(Engine, FirstRowIsProcessedWhenTheCounterWraps) {
    int32_t s = test_add_plugin(1, 0.0f);
    set_cell(0, 0, 0, 49, s, 255, 0xFF00);
    // Starting to play leaves the tick counter as it is, so the first row waits until the counter
    // wraps at song_tpb, which is 6 after the reset.
    play_tick_counter = 2;
    play_start_pattern();
    TestPlugLog *l = test_log(s);
    int32_t ticks = 0;
    // The limit of 20 ticks ends the loop if no command ever arrives.
    while (l->cmd_count == 0 && ticks < 20) {
        play_tick();
        ticks++;
    }
    EXPECT_EQ(ticks, 4); // counter 2 -> 3, 4, 5, 0
    ASSERT_EQ(l->cmd_count, 1);
    EXPECT_EQ(l->cmd_code[0], Q4_CMD_NOTE_ON);
    // A note is sent as its cell value less one, here 49 - 1. The track goes in the upper 16 bits
    // and is 0.
    EXPECT_EQ(l->cmd_value[0], 48);
    // The row counter moves on as soon as a row is processed, so it already names the next row to
    // play.
    EXPECT_EQ(song_cur_row, 1);
    // The next row comes song_tpb ticks later.
    run_ticks(5);
    EXPECT_EQ(song_cur_row, 1);
    run_ticks(1);
    EXPECT_EQ(song_cur_row, 2);
}

TEST_F(Engine, TpbOneAndOneRowPattern) {
    int32_t s = test_add_plugin(1, 0.0f);
    song_set_rows(song_pattern(0), 1);
    set_cell(0, 2, 0, 13, s, 255, 0xFF00);
    song_tpb = 3;
    play_start_pattern();
    run_ticks(9);
    TestPlugLog *l = test_log(s);
    EXPECT_EQ(l->cmd_count, 3); // the single row plays on every third tick
    // Track 2 in the upper half and note 13 - 1 = 12 in the lower.
    EXPECT_EQ(l->cmd_value[2], (2 << 16) + 12);
    song_tpb = 1;
    run_ticks(4);
    // With one tick per row the four further ticks each play the single row again: 3 + 4 = 7.
    EXPECT_EQ(l->cmd_count, 7);
}

TEST_F(Engine, SongModeWrapsTheOrderList) {
    // The pairs are pattern and row count: entry 0 is pattern 2 with 2 rows, entry 1 is pattern 5
    // with 3 rows.
    test_set_order({{2, 2}, {5, 3}});
    song_tpb = 1;
    // Song mode starts from the current position, not from the top of the list, so the first rows
    // come from pattern 5.
    song_cur_pos = 1;
    play_start_song();
    play_tick(); // row 0 of pattern 5
    play_tick(); // row 1
    EXPECT_EQ(song_cur_pattern, 5);
    // Cleared just before the wrap, so the 1 found below was set by that tick.
    song_order_dirty = 0;
    play_tick(); // row 2, the last: on to entry 0
    EXPECT_EQ(song_cur_pos, 0);
    EXPECT_EQ(song_cur_pattern, 2);
    EXPECT_EQ(song_cur_row, 0);
    EXPECT_EQ(song_order_dirty, 1);
    run_ticks(2);
    EXPECT_EQ(song_cur_pos, 1);
    EXPECT_EQ(song_cur_pattern, 5);
}

TEST_F(Engine, SongPassesCountReturnsToTheFirstEntry) {
    test_set_order({{0, 1}, {1, 1}});
    song_tpb = 1;
    // The passes are compared with the count at the start, so the test does not rely on the
    // counter being zero.
    int32_t start = play_song_passes;
    play_start_song();
    play_tick(); // entry 0 -> 1
    EXPECT_EQ(play_song_passes, start);
    play_tick(); // entry 1 -> 0: a whole pass
    EXPECT_EQ(play_song_passes, start + 1);
    play_tick();
    play_tick();
    EXPECT_EQ(play_song_passes, start + 2);
    // pattern mode never counts a pass
    play_start_pattern();
    run_ticks(4);
    EXPECT_EQ(play_song_passes, start + 2);
}

TEST_F(Engine, PatternModeRepeatsThePattern) {
    song_order[0] = 0;
    song_order[1] = 1;
    song_order_length = 2;
    song_set_rows(song_pattern(0), 2);
    song_tpb = 1;
    play_start_pattern();
    // Five ticks play rows 0, 1, 0, 1, 0, which leaves row 1 next. The second order entry is there
    // to show that pattern mode does not move on to it.
    run_ticks(5);
    EXPECT_EQ(song_cur_pos, 0);
    EXPECT_EQ(song_cur_pattern, 0);
    EXPECT_EQ(song_cur_row, 1);
}

TEST_F(Engine, CellsBecomeCommands) {
    int32_t src = test_add_plugin(1, 0.0f); // 1
    int32_t smp = test_add_plugin(3, 0.0f); // 2
    ASSERT_EQ(src, 1);
    ASSERT_EQ(smp, 2);
    // An expected value is the track shifted left by 16 plus the low part: the instrument as
    // stored for code 12, the note less one for code 10. Note 50 on track 4 thus gives (4 << 16) +
    // 49. For tempo commands the low byte is the tempo, so 0x8FB4 gives 180 and 0x8F0A, which is
    // 10, is raised to 60.
    struct Case {
        int32_t track, note, plugin, instrument, command;
        std::vector<std::pair<int32_t, int32_t>> src_cmds, smp_cmds; // expected (code, value)
        int32_t bpm_after;
    } cases[] = {
        // note off for the track's voice
        {3, 127, 1, 255, 0xFF00, {{11, 3 << 16}}, {}, 125},
        // a sampler gets the instrument before the note
        {4, 50, 2, 7, 0xFF00, {}, {{12, (4 << 16) + 7}, {10, (4 << 16) + 49}}, 125},
        // 0x83 changes a parameter without the note
        {0, 50, 1, 255, 0x8340, {}, {}, 125},
        // note 1 sends nothing
        {0, 1, 1, 255, 0xFF00, {}, {}, 125},
        // tempo commands, clamped at 60
        {0, 0, 1, 255, 0x8F3C, {}, {}, 60},
        {0, 0, 1, 255, 0x8F0A, {}, {}, 60},
        {0, 0, 1, 255, 0x8FB4, {}, {}, 180},
        // the tempo command needs no plugin
        {0, 0, 0, 255, 0x8F78, {}, {}, 120},
        // a plugin beyond the list
        {1, 50, 9, 255, 0xFF00, {}, {}, 125},
        // track 20 is stored but never played
        {20, 50, 1, 255, 0xFF00, {}, {}, 125},
    };
    for (auto &c : cases) {
        // Reset for each case, since the command logs and the tempo would carry over. The plugins
        // are then added in the same order because the cases name them by index 1 and 2.
        test_engine_reset();
        ASSERT_EQ(test_add_plugin(1, 0.0f), 1);
        ASSERT_EQ(test_add_plugin(3, 0.0f), 2);
        song_tpb = 1;
        set_cell(0, c.track, 0, c.note, c.plugin, c.instrument, c.command);
        play_start_pattern();
        play_tick();
        // A failed ASSERT leaves just this lambda, before the loop could read past the expected
        // commands; the test itself goes on with the next check.
        auto check = [&](int32_t idx, const std::vector<std::pair<int32_t, int32_t>> &want) {
            TestPlugLog *l = test_log(idx);
            ASSERT_EQ(l->cmd_count, (int32_t)want.size()) << "cell note " << c.note << " cmd " << std::hex << c.command;
            for (size_t i = 0; i < want.size(); i++) {
                EXPECT_EQ(l->cmd_code[i], want[i].first);
                EXPECT_EQ(l->cmd_value[i], want[i].second);
            }
        };
        check(1, c.src_cmds);
        check(2, c.smp_cmds);
        EXPECT_EQ(song_bpm, c.bpm_after) << std::hex << c.command;
    }
}

TEST_F(Engine, ParameterCommandScalesTheValue) {
    int32_t e = test_add_plugin(2, 0.0f); // Gain 0..2
    song_tpb = 1;
    // The high byte picks the parameter and the low byte is its value, with 255 as the top of the
    // range: 0xFF gives 2.0 and 0x80 gives 2.0 * 128 / 255, about 1.004.
    set_cell(0, 0, 0, 0, e, 255, 0x00FF);
    set_cell(0, 0, 1, 0, e, 255, 0x0080);
    play_start_pattern();
    play_tick();
    EXPECT_FLOAT_EQ(test_log(e)->params[0], 2.0f);
    play_tick();
    EXPECT_FLOAT_EQ(test_log(e)->params[0], (float)(2.0 * 128 / 255.0));
    // A parameter the plugin does not have is ignored.
    set_cell(0, 0, 2, 0, e, 255, 0x0940);
    // The command names parameter 9, so parameter 0 has to keep the value from the row before.
    play_tick();
    EXPECT_FLOAT_EQ(test_log(e)->params[0], (float)(2.0 * 128 / 255.0));
}

TEST_F(Engine, EnabledEnvelopeWinsOverPatternCommands) {
    int32_t e = test_add_plugin(2, 0.0f);
    AutomationEnvelope *env = plug_envelope(plug_at(e), 0, 0);
    ASSERT_NE(env, nullptr);
    // The envelope asks for a quarter of the range while the cell asks for the full range on the
    // same parameter, so the result shows which one won.
    auto_insert_normalised(env, 0, 0.25f);
    env->enabled = 1;
    song_tpb = 1;
    set_cell(0, 0, 0, 0, e, 255, 0x00FF);
    play_start_pattern();
    play_tick();
    EXPECT_FLOAT_EQ(test_log(e)->params[0], 0.5f); // 0.25 of 0..2 from the envelope
    env->enabled = 0;
    // Goes back to the row with the command, so that the same cell is played again with the
    // envelope off.
    song_cur_row = 0;
    play_tick();
    EXPECT_FLOAT_EQ(test_log(e)->params[0], 2.0f);
}

TEST_F(Engine, AutomationFollowsThePosition) {
    int32_t e = test_add_plugin(2, 0.0f);
    AutomationEnvelope *env = plug_envelope(plug_at(e), 0, 0);
    // Two points make a straight line from 0 to 1 over 0..255, so the normalised value at i is i /
    // 255.
    auto_insert_normalised(env, 0, 0.0f);
    auto_insert_normalised(env, 255, 1.0f);
    env->enabled = 1;
    song_set_rows(song_pattern(0), 4);
    song_tpb = 2;
    // With two ticks per row, a counter of 1 wraps on the first tick. That tick plays row 0 and
    // leaves row 1, tick 0, which is position 2.
    play_tick_counter = 1;
    play_start_pattern();
    std::vector<float> seen;
    for (int i = 0; i < 8; i++) {
        play_tick();
        seen.push_back(test_log(e)->params[0]);
    }
    // positions after each tick: row*2+tick = 2,3,4,5,6,7,0,1 of 8 -> i = pos*255/8
    int pos[] = {2, 3, 4, 5, 6, 7, 0, 1};
    // The envelope index is an integer division: position 3 gives 3 * 255 / 8 = 95, so the
    // parameter is 2 * 95 / 255, about 0.745.
    for (int k = 0; k < 8; k++) EXPECT_NEAR(seen[k], 2.0f * (pos[k] * 255 / 8) / 255.0f, 1e-5) << k;
    // Not playing: nothing is applied.
    play_playing = 0;
    // 9 lies outside the 0..2 range of the parameter, so any value applied by the tick would show.
    test_log(e)->params[0] = 9.0f;
    play_tick();
    EXPECT_FLOAT_EQ(test_log(e)->params[0], 9.0f);
}

TEST_F(Engine, TickHooksRunInListOrderUnlessSuspended) {
    int32_t a = test_add_plugin(1, 0.0f, true);
    int32_t b = test_add_plugin(1, 0.0f, true);
    run_ticks(3);
    EXPECT_EQ(test_log(a)->ticks, 3);
    EXPECT_EQ(test_log(b)->ticks, 3);
    // Suspending stops the rows as well as the tick hooks. With one tick per row the cell would be
    // played at once, yet no command arrives and the row stays at 0.
    play_suspended = 1;
    set_cell(0, 0, 0, 40, a, 255, 0xFF00);
    song_tpb = 1;
    play_start_pattern();
    run_ticks(2);
    play_suspended = 0;
    EXPECT_EQ(test_log(a)->ticks, 3);
    EXPECT_EQ(test_log(a)->cmd_count, 0);
    EXPECT_EQ(song_cur_row, 0);
}

TEST_F(Engine, StopSendsThirtyTwoNoteOffsToEveryPlugin) {
    int32_t a = test_add_plugin(1, 0.0f);
    int32_t e = test_add_plugin(2, 0.0f);
    test_scr_install();
    play_start_song();
    play_stop();
    // Both the generator and the effect get one note off per voice 0..31, with the voice in the
    // upper 16 bits, whether or not a note was sounding.
    for (int32_t idx : {a, e}) {
        TestPlugLog *l = test_log(idx);
        ASSERT_EQ(l->cmd_count, 32);
        for (int v = 0; v < 32; v++) {
            EXPECT_EQ(l->cmd_code[v], Q4_CMD_NOTE_OFF);
            EXPECT_EQ(l->cmd_value[v], v << 16);
        }
    }
    EXPECT_EQ(play_playing, 0);
    EXPECT_EQ(play_song_mode, 0);
    auto &log = test_scr_log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].name, "play");
    EXPECT_EQ(log[0].mark, 1);
    EXPECT_EQ(log[1].name, "playp");
    EXPECT_EQ(log[1].mark, 0);
}

// ---- render callback ----

TEST_F(Engine, ChunksNeverCrossATick) {
    int32_t s = test_add_plugin(1, 0.0f, true);
    ASSERT_EQ(plug_connect(s, 0), 1);
    // Puts the next tick 100 frames away, so that it falls inside the request.
    play_samples_to_tick = 100;
    test_clear_logs();
    render(512);
    TestPlugLog *l = test_log(s);
    std::vector<int32_t> ev(l->events, l->events + l->event_count);
    // Positive entries are frames rendered and -1 is the tick hook. The first chunk stops at the
    // tick after 100 frames; the remaining 412 are split into 256 and 156 because a chunk holds at
    // most 256.
    EXPECT_EQ(ev, (std::vector<int32_t>{100, -1, 256, 156}));
    // The tick loaded a new count of 882, and the 412 frames after it have been taken off.
    EXPECT_EQ(play_samples_to_tick, 882 - 412);
}

TEST_F(Engine, SilenceGivesOnlyZeroOrOne) {
    bool saw_one = false;
    // Dither between 0 and 1 is added before rounding, so silence comes out as 0 or 1 and not as a
    // negative value.
    for (auto [l, r] : render(4096)) {
        EXPECT_TRUE(l == 0 || l == 1) << l;
        EXPECT_TRUE(r == 0 || r == 1) << r;
        saw_one |= l == 1 || r == 1;
    }
    // Without dither the output would be all zeros and still pass the loop, so at least one 1 is
    // required.
    EXPECT_TRUE(saw_one);
}

TEST_F(Engine, ClippingAtFullScale) {
    struct {
        float level;
        int16_t want;
    } cases[] = {{40000.0f, 32767}, {-40000.0f, -32767}, {-32768.0f, -32767}, {32767.0f, 32767}};
    // The limits are symmetric, so -32768 is not produced even for an input of exactly that level.
    // At 32767 the added dither must not push the sample past the top, where it would wrap to a
    // negative value.
    for (auto c : cases) {
        test_engine_reset();
        int32_t s = test_add_plugin(1, c.level);
        plug_connect(s, 0);
        for (auto [l, r] : render(300)) {
            EXPECT_EQ(l, c.want);
            EXPECT_EQ(r, c.want);
        }
    }
}

TEST_F(Engine, DitherStates) {
    // Each call steps the state first and returns the new state divided by 2^31: 0x13E59771 gives
    // about 0.1554.
    mix_dither_seed = 0x16BA2118u;
    double a = mix_dither_next();
    EXPECT_EQ(mix_dither_seed, 0x13E59771u);
    EXPECT_NEAR(a, 0.1554, 1e-4);
    double b = mix_dither_next();
    EXPECT_EQ(mix_dither_seed, 0x3F4C1956u);
    EXPECT_NEAR(b, 0.4945, 1e-4);
}

TEST_F(Engine, ConversionOrderAndRounding) {
    // Right takes the first dither value, left the second; halves round to even.
    mix_dither_seed = 0x16BA2118u;
    // The input is interleaved, left before right, so frame 0 is 10.4 and -5.2.
    float in[4] = {10.4f, -5.2f, 0.5f - 0.1554f, 100.0f};
    uint32_t out[2];
    mix_to_pcm16(in, out, 2);
    // frame 0: right -5.2 + 0.1554 = -5.04 -> -5; left 10.4 + 0.4945 = 10.89 -> 11
    EXPECT_EQ((int16_t)(out[0] & 0xFFFF), 11);
    EXPECT_EQ((int16_t)(out[0] >> 16), -5);
}

// The eight-at-a-time conversions against the frame-by-frame one: every word and the dither
// state after it, on random levels with the awkward ones mixed in (clip limits, halves, NaN,
// infinities, the silence value), random states and every length of a few groups and tails.
TEST(Conversion, FastPathsGiveTheReferenceBits) {
    struct Path {
        const char *name;
        void (*fn)(const float *, uint32_t *, int32_t);
        bool available;
    } paths[] = {{"plain", mix_to_pcm16_plain, true}, {"avx2", mix_to_pcm16_avx2, mix_simd_avx2()}};
    const float special[] = {32767.0f, -32767.0f, 32766.5f, -32767.5f, 32767.4f, -32768.0f, 40000.0f, -40000.0f,
                             0.5f, -0.5f, 1.5f, 2.5f, -0.0f, 1.0e-7f, NAN, -NAN, INFINITY, -INFINITY, 1.0e30f,
                             -1.0e-40f};
    // The generator has a fixed seed, so a failing round comes up again on the next run.
    std::mt19937 rng(1218);
    std::vector<float> src(2 * 600);
    std::vector<uint32_t> want(600), got(600);
    for (const Path &p : paths) {
        // The AVX2 path can run only on a processor that has those instructions; elsewhere it is
        // skipped.
        if (!p.available) continue;
        for (int32_t round = 0; round < 400; round++) {
            for (float &x : src) {
                // A quarter of the samples are special values, a quarter are whole numbers or
                // exact halves from -35000 up to 35000, and the rest are spread evenly a little
                // past the clip limits.
                uint32_t k = rng() % 4;
                if (k == 0) x = special[rng() % (sizeof special / sizeof special[0])];
                else if (k == 1) x = (float)((int32_t)(rng() % 70000) - 35000) + 0.5f * (float)(rng() % 2);
                else x = std::uniform_real_distribution<float>(-33000.0f, 33000.0f)(rng);
            }
            // The first 40 rounds take lengths 1 to 40 in turn, which covers the tails after zero
            // to five groups of eight; later rounds take random lengths up to 600.
            int32_t n = round < 40 ? 1 + round : 1 + (int32_t)(rng() % 600);
            uint32_t seed = round == 0 ? 0x16BA2118u : (uint32_t)rng();
            mix_dither_seed = seed;
            mix_to_pcm16_reference(src.data(), want.data(), n);
            uint32_t seed_want = mix_dither_seed;
            // The reference run has moved the dither state, so the same seed is put back before
            // the other path converts the same input.
            mix_dither_seed = seed;
            // Wipes the results of the round before, so a word the path fails to write cannot
            // match by chance, and leaves a known value behind frame n.
            std::fill(got.begin(), got.end(), 0xDEADBEEFu);
            p.fn(src.data(), got.data(), n);
            // The state has to agree as well as the samples, because the next conversion continues
            // from it.
            ASSERT_EQ(mix_dither_seed, seed_want) << p.name << " round " << round << " n " << n;
            for (int32_t i = 0; i < n; i++)
                ASSERT_EQ(got[(size_t)i], want[(size_t)i]) << p.name << " round " << round << " frame " << i;
            // At the full 600 frames there is no word behind the last one to look at.
            if (n < (int32_t)got.size()) {
                EXPECT_EQ(got[(size_t)n], 0xDEADBEEFu) << "nothing written past n frames";
            }
        }
    }
}

TEST_F(Engine, LongRequestsAreRenderedInPieces) {
    int32_t s = test_add_plugin(1, 1000.0f);
    plug_connect(s, 0);
    const int32_t n = 30000; // more than the engine buffers hold at once
    // One word more than requested, to show that the render stops at n.
    std::vector<uint32_t> whole(n + 1, 0xDEADBEEF);
    mix_render(whole.data(), n);
    EXPECT_EQ(whole[n], 0xDEADBEEFu);
    // Equal output needs the same starting state for both renderings, the dither seed included,
    // and the reset has to bring it back.
    test_engine_reset();
    s = test_add_plugin(1, 1000.0f);
    plug_connect(s, 0);
    std::vector<uint32_t> parts(n);
    // Sixty calls of 500 frames have to give the same words as the single call, so no state may
    // depend on how the request is cut.
    for (int32_t at = 0; at < n; at += 500) mix_render(parts.data() + at, 500);
    whole.resize(n);
    EXPECT_EQ(whole, parts);
}

TEST_F(Engine, RenderAllocatesNothingOncePatternsExist) {
    int32_t s = test_add_plugin(3, 500.0f, true);
    int32_t e = test_add_plugin(2, 0.0f);
    plug_connect(s, e);
    plug_connect(e, 0);
    // Notes on every second row spread over tracks, a parameter command with each, and an envelope
    // below keep the player's different paths busy during the measurement.
    for (int r = 0; r < 64; r += 2) set_cell(0, r % 16, r, 40 + r % 12, s, 3, 0x0180);
    set_cell(0, 1, 8, 0, e, 255, 0x0040);
    AutomationEnvelope *env = plug_envelope(plug_at(e), 0, 0);
    auto_insert_normalised(env, 10, 0.2f);
    auto_insert_normalised(env, 200, 0.9f);
    env->enabled = 1;
    song_pattern(0);
    play_start_song();
    // The buffer is allocated before the counters are read, so it does not count against the
    // render.
    std::vector<uint32_t> buf(512);
    int64_t before = mem_alloc_calls();
    int64_t news = g_news.load();
    // 400 * 512 = 204800 frames are about 232 ticks, or 38 rows at 6 ticks each, so some 19 of the
    // notes are played.
    for (int i = 0; i < 400; i++) mix_render(buf.data(), 512);
    EXPECT_EQ(mem_alloc_calls(), before);
    EXPECT_EQ(g_news.load(), news);
    // Shows that notes really reached the plugin; a player standing still would allocate nothing
    // either.
    EXPECT_GT(test_log(s)->cmd_count, 10);
}

TEST_F(Engine, ThePlayerNeverMakesAPatternTheGuiThreadMakesThoseNamed) {
    // An order list naming patterns no one has made: the player plays them as the empty
    // 64-row pattern they would be, and leaves their slots alone.
    song_order[0] = 9;
    song_order[1] = 12;
    song_order_length = 2;
    song_tpb = 1;
    // The flags are set by hand because play_start_song would make the patterns named in the order
    // list, as the second half of the test shows.
    play_playing = 1;
    play_song_mode = 1;
    int64_t before = mem_alloc_calls();
    for (int32_t i = 0; i < 64; i++) play_tick();
    EXPECT_EQ(mem_alloc_calls(), before);
    EXPECT_EQ(song_patterns[9].load(), nullptr);
    EXPECT_EQ(song_patterns[12].load(), nullptr);
    EXPECT_EQ(song_cur_pos, 1); // 64 rows of pattern 9, then on to entry 1
    EXPECT_EQ(song_cur_pattern, 12);
    // A pattern that does not exist reads as 64 empty rows, and cells far beyond them, up to track
    // 31 and row 255, can be read too.
    EXPECT_EQ(song_rows(song_pattern_to_play(12)), 64);
    EXPECT_TRUE(song_cell_is_empty(song_cell_get(song_pattern_to_play(12), 31, 255)));

    // Starting to play, setting an entry or the current pattern makes what they name.
    play_start_song();
    EXPECT_NE(song_patterns[9].load(), nullptr);
    EXPECT_NE(song_patterns[12].load(), nullptr);
    // Entry 2 lies just past the two-entry list, and its pattern is made all the same.
    song_set_order_entry(2, 40);
    EXPECT_NE(song_patterns[40].load(), nullptr);
    EXPECT_EQ(song_order[2], 40);
    song_set_current_pattern(41);
    EXPECT_NE(song_patterns[41].load(), nullptr);
    EXPECT_EQ(song_cur_pattern, 41);
    // Once a pattern exists, the player gets the one in the slot and no longer the shared empty
    // one.
    EXPECT_EQ(song_pattern_to_play(41), song_patterns[41].load());
    play_stop();
}
