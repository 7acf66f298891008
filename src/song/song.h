// The one song: pattern slots, order list, tempo, texts and the edit/play position.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/relaxed.h"

#define SONG_TRACKS 32
#define SONG_ROWS 256
#define SONG_PATTERNS 256
#define SONG_PLAYED_TRACKS 16

// The format's numbers in a cell.
#define SONG_NOTE_OFF 127      // note: stops the track's voice (notes proper are 1..96)
#define SONG_NO_INSTRUMENT 255 // instrument: none
#define SONG_NO_COMMAND 0xFF00 // command: none (not "parameter 255, value 0")
// The player's own command bytes; any other command byte is the index of a parameter of the
// cell's plugin, and these two are offered to the plugin as that parameter too.
#define SONG_CMD_NO_NOTE 0x83 // the cell's note is not played
#define SONG_CMD_TEMPO 0x8F   // the value byte becomes the tempo

struct PatternCell {
    int32_t note;       // 0 none, 1..96 note (sent as note - 1), 127 note off
    int32_t plugin;     // plugin list index, 0 none
    int32_t instrument; // 0..255, 255 none
    int32_t command;    // low 16 bits: high byte command, low byte value; 0xFF00 none
};

struct Pattern {
    int32_t rows;                                // rows in use, 1..255
    PatternCell cells[SONG_TRACKS * SONG_ROWS]; // track-major: 256 rows of track 0, then track 1...
};

inline constexpr PatternCell song_empty_cell{0, 0, SONG_NO_INSTRUMENT, SONG_NO_COMMAND};

// Pattern slots are published with release and read with acquire.
extern std::atomic<Pattern *> song_patterns[SONG_PATTERNS];
extern Relaxed<int32_t> song_order[256];
extern Relaxed<int32_t> song_order_length;
extern Relaxed<int32_t> song_bpm;
extern Relaxed<int32_t> song_tpb;
extern Relaxed<int32_t> song_lpb;
extern Relaxed<int32_t> song_track_count;
extern char song_text1[128];
extern char song_text2[1024];
extern int32_t song_format_version;

extern Relaxed<int32_t> song_cur_pos;
extern Relaxed<int32_t> song_cur_pattern;
extern Relaxed<int32_t> song_cur_row;
extern Relaxed<int32_t> song_track_scroll;
extern Relaxed<int32_t> song_cursor_column;
extern Relaxed<int32_t> song_edit_octave;
extern Relaxed<int32_t> song_edit_step;
extern Relaxed<int32_t> song_sel_plugin;

extern Relaxed<int32_t> song_pattern_dirty;
extern Relaxed<int32_t> song_order_dirty;
extern Relaxed<int32_t> song_automation_dirty;

// The pattern in slot n (a bad n means 0), made empty (64 rows) when the slot holds none.
// GUI thread only: making one allocates.
Pattern *song_pattern(int32_t n);
Pattern *song_current_pattern();
// What the player reads: the pattern in slot n, or while none is made there a shared empty
// one of 64 rows (which sounds the same). Any thread; never allocates; never written.
const Pattern *song_pattern_to_play(int32_t n);
// Makes the patterns the order list names and the current pattern, so the player finds
// them made. The GUI thread calls it whenever it changes the order list or the current
// pattern (song_set_order_entry and song_set_current_pattern do) and after loading a song.
void song_make_named_patterns();
void song_set_order_entry(int32_t pos, int32_t pattern);
void song_set_current_pattern(int32_t pattern);
void song_pattern_clear(int32_t n);
int32_t song_pattern_is_default(int32_t n);
int32_t song_highest_ordered_pattern();

// A pattern's rows, read whole.
int32_t song_rows(const Pattern *p);
void song_set_rows(Pattern *p, int32_t rows);
// Cells are four words that both threads touch; these read and write each word whole.
PatternCell song_cell_get(const Pattern *p, int32_t track, int32_t row);
void song_cell_set(Pattern *p, int32_t track, int32_t row, const PatternCell &c);
inline bool song_cell_is_empty(const PatternCell &c) {
    return c.note == 0 && c.plugin == 0 && c.instrument == SONG_NO_INSTRUMENT && c.command == SONG_NO_COMMAND;
}
