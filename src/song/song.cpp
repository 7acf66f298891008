/*
 * Holds the song's patterns, its order list and the edit position as globals. Pattern slots start
 * null and are filled on first request through song_pattern, which publishes a finished pattern
 * atomically. The player's lookup reads the same slots but substitutes a shared empty pattern
 * instead of creating one.
 */
#include "song/song.h"

#include <cstring>

#include "base/mem.h"

std::atomic<Pattern *> song_patterns[SONG_PATTERNS];
Relaxed<int32_t> song_order[256];
Relaxed<int32_t> song_order_length{1};
Relaxed<int32_t> song_bpm{125};
Relaxed<int32_t> song_tpb{6};
Relaxed<int32_t> song_lpb{4};
Relaxed<int32_t> song_track_count{32};
char song_text1[128];
char song_text2[1024];
int32_t song_format_version = 0x41;

Relaxed<int32_t> song_cur_pos;
Relaxed<int32_t> song_cur_pattern;
Relaxed<int32_t> song_cur_row;
Relaxed<int32_t> song_track_scroll;
Relaxed<int32_t> song_cursor_column;
Relaxed<int32_t> song_edit_octave{4};
Relaxed<int32_t> song_edit_step{1};
Relaxed<int32_t> song_sel_plugin;

Relaxed<int32_t> song_pattern_dirty;
Relaxed<int32_t> song_order_dirty;
Relaxed<int32_t> song_automation_dirty;

int32_t song_rows(const Pattern *p) { return shared_get(p->rows); }
void song_set_rows(Pattern *p, int32_t rows) { shared_set(p->rows, rows); }

// Cells lie track by track: track 2, row 5 is at 2 * SONG_ROWS + 5. Neither index is checked, so
// callers must stay in range.
PatternCell song_cell_get(const Pattern *p, int32_t track, int32_t row) {
    const PatternCell &c = p->cells[track * SONG_ROWS + row];
    return PatternCell{shared_get(c.note), shared_get(c.plugin), shared_get(c.instrument),
                       shared_get(c.command)};
}

void song_cell_set(Pattern *p, int32_t track, int32_t row, const PatternCell &v) {
    PatternCell &c = p->cells[track * SONG_ROWS + row];
    shared_set(c.note, v.note);
    shared_set(c.plugin, v.plugin);
    shared_set(c.instrument, v.instrument);
    shared_set(c.command, v.command);
}

// Empties all SONG_ROWS rows, not just the 64 in use, so lengthening the pattern later uncovers
// only empty cells.
static void song_clear_cells(Pattern *p) {
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < SONG_ROWS; r++) song_cell_set(p, t, r, song_empty_cell);
    song_set_rows(p, 64);
}

// An out-of-range number selects pattern 0; the result is null only when a new pattern cannot be
// allocated.
Pattern *song_pattern(int32_t n) {
    if (n < 0 || n >= SONG_PATTERNS) n = 0;
    Pattern *p = song_patterns[n].load(std::memory_order_acquire);
    if (p) return p;
    p = (Pattern *)mem_alloc((int32_t)sizeof(Pattern));
    if (!p) return nullptr;
    song_clear_cells(p);
    // Only the thread that creates the pattern stores it; a fully cleared pattern is
    // published, so the other thread never sees half of one. Should both threads create
    // the same slot at once, the loser releases its copy.
    Pattern *expected = nullptr;
    // On failure the exchange writes the winner's pointer into expected, so both threads return
    // the same pattern.
    if (!song_patterns[n].compare_exchange_strong(expected, p, std::memory_order_acq_rel)) {
        mem_free(p);
        return expected;
    }
    return p;
}

Pattern *song_current_pattern() { return song_pattern(song_cur_pattern); }

// The player's stand-in for a slot no one has made yet: what song_pattern would make.
static struct SongEmptyPattern {
    Pattern p;
    SongEmptyPattern() { song_clear_cells(&p); }
} song_empty_pattern;

const Pattern *song_pattern_to_play(int32_t n) {
    if (n < 0 || n >= SONG_PATTERNS) n = 0;
    const Pattern *p = song_patterns[n].load(std::memory_order_acquire);
    return p ? p : &song_empty_pattern.p;
}

void song_make_named_patterns() {
    int32_t n = song_order_length;
    // The 256 limit keeps the walk inside the array even if the stored length is larger.
    for (int32_t i = 0; i < n && i < 256; i++) song_pattern(song_order[i]);
    song_pattern(song_cur_pattern);
}

void song_set_order_entry(int32_t pos, int32_t pattern) {
    if (pos < 0 || pos >= 256) return;
    // Made first, so the player never sees an entry naming a pattern that is not there.
    song_pattern(pattern);
    // The number is stored as given; an out-of-range one plays as pattern 0 because the lookups
    // map it there.
    song_order[pos] = pattern;
}

void song_set_current_pattern(int32_t pattern) {
    song_pattern(pattern);
    song_cur_pattern = pattern;
}

// Clears in place, so pointers already held to the pattern stay valid.
void song_pattern_clear(int32_t n) {
    Pattern *p = song_pattern(n);
    if (p) song_clear_cells(p);
}

// Looks without creating: a missing or out-of-range slot counts as default. An empty pattern whose
// length is not 64 does not.
int32_t song_pattern_is_default(int32_t n) {
    if (n < 0 || n >= SONG_PATTERNS) return 1;
    Pattern *p = song_patterns[n].load(std::memory_order_acquire);
    if (!p) return 1;
    if (song_rows(p) != 64) return 0;
    for (int32_t t = 0; t < SONG_TRACKS; t++)
        for (int32_t r = 0; r < SONG_ROWS; r++)
            if (!song_cell_is_empty(song_cell_get(p, t, r))) return 0;
    return 1;
}

// Only entries within the order length count: orders 3, 7, 2, 9 with length 3 give 7. An empty
// order gives 0.
int32_t song_highest_ordered_pattern() {
    int32_t hi = 0;
    int32_t n = song_order_length;
    for (int32_t i = 0; i < n && i < 256; i++)
        if (song_order[i] > hi) hi = song_order[i];
    return hi;
}
