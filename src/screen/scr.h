// The main screen: the window procedure of the main window (mouse, keys, the held-button
// repeat), the controls and layout made from the skin's layout elements, and the pattern and
// order list views drawn into the screen's back buffer.
#pragma once
#include <cstdint>

#include "base/relaxed.h"
#include "platform/plat.h"
#include "skin/spr.h"

// ---- Input dispatch
// Globals shared with the repeat worker and the redraw threads are read and written whole.
extern std::atomic<Sprite *> scr_captured; // the sprite pressed with the left button; none between presses
extern Relaxed<int32_t> scr_button_down;    // 1 from a left or right press until its release
extern Relaxed<int32_t> scr_repeating;      // 1 while the repeat worker runs
extern int32_t scr_mouse_x, scr_mouse_y;    // pointer of the last mouse message (client pixels)
extern int32_t scr_prev_x, scr_prev_y;      // the position before it; 0 after a press or release
extern int32_t scr_move_dx, scr_move_dy;    // pointer movement since the last press or release
extern int32_t scr_drag_anchor_track, scr_drag_anchor_row; // cell where a mouse selection began

// The main window's procedure.
intptr_t scr_window_proc(PlatWindow *window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Body of the thread started on every left press: repeats a held button's action, faster
// and faster, until the release.
void scr_repeat_worker(void *arg);
// The wait before the n-th repetition of a held button (n from 1), after the first 100 ms:
// 100 ms for ten repetitions, then 80, 60 and 40 ms for ten each, then 20 ms.
int32_t scr_repeat_delay(int32_t n);
// Waits until the repeat worker of the last press has ended (shutdown and tests).
void scr_repeat_join();
// Runs the action of a sprite name for the given moment (the dispatch's own table; exposed
// so that other code can press a control by name).
enum : int32_t { SCR_ON_PRESS = 1, SCR_ON_CLICK = 2, SCR_ON_REPEAT = 4 };
void scr_sprite_action(PlatWindow *window, Sprite *sprite, int32_t when);

// Opens a popup menu at a screen position, owned by the window; the choice arrives as a
// command message.
struct PlatMenu;
void scr_track_popup(PlatMenu *menu, int32_t x, int32_t y, PlatWindow *owner);
// The text dialog that renames the selected plugin (mode 1) or the current instrument (mode 2).
void scr_rename_dialog(PlatWindow *owner, int32_t mode);

// ---- Layout (set once by scr_build)
extern int32_t scr_param_slots, scr_conn_slots;
extern int32_t scr_pat_left, scr_pat_top;
extern int32_t scr_visible_rows;
extern int32_t scr_char_gap, scr_line_gap;
extern int32_t scr_font_height;
extern int32_t scr_track_width, scr_row_height;
extern int32_t scr_pat_width, scr_pat_height;
extern int32_t scr_pat_half;
extern PlatColor scr_colour_text, scr_colour_cursor_line, scr_colour_beat, scr_colour_back,
    scr_colour_cursor, scr_colour_block;
extern int32_t scr_order_x, scr_order_y, scr_order_lines, scr_order_half;
// Automation envelope view: coordinate space ("env") and area ("envback"), and the rectangle
// repainted around it.
extern int32_t scr_env_w, scr_env_h;
extern int32_t scr_env_left, scr_env_top, scr_env_width, scr_env_height;
extern PlatRect scr_env_repaint;

// The first sprite of each name, for other code that updates them often; none when the skin
// lacks it.
extern Sprite *scr_spr_background, *scr_spr_bpmv, *scr_spr_tpbv, *scr_spr_lpbv, *scr_spr_addv,
    *scr_spr_plenv, *scr_spr_asw, *scr_spr_samback, *scr_spr_b00, *scr_spr_bt0, *scr_spr_v00,
    *scr_spr_d00, *scr_spr_p00, *scr_spr_v01, *scr_spr_bt1, *scr_spr_pa1, *scr_spr_ba1,
    *scr_spr_d01, *scr_spr_p01, *scr_spr_system, *scr_spr_seq, *scr_spr_seqn, *scr_spr_pat,
    *scr_spr_chn, *scr_spr_num, *scr_spr_play, *scr_spr_playp, *scr_spr_rec, *scr_spr_pd0,
    *scr_spr_md0, *scr_spr_sd0;

// Finds the layout elements of the loaded skin and makes the grids of controls and the
// position holders of the views. Once, right after the skin is loaded. Refuses (spr_fatal)
// a skin without the "System" font or the pattern view's layout elements.
void scr_build(Screen *screen);
// Value displays of the song settings.
void scr_show_add();
void scr_show_tpb();
void scr_show_lpb();
// When the current pattern's rows changed since last shown: keeps the cursor inside it,
// shows the new count and marks the pattern view dirty.
void scr_show_plen();
// Shows or hides "samback", the cover of the parameter rows (plugins with panels of their
// own). Hidden, what it covered is drawn again at the next redraw.
void scr_show_samback(int32_t show);
// The screen's wheel callback: parameter and connection wheels of the plugin panels.
int32_t scr_on_wheel_changed(Screen *screen, Sprite *sprite);
// The slider callback of the main screen: nothing to do.
int32_t scr_on_slider_changed(Screen *screen, Sprite *sprite);
// Position holders of the pattern view.
void scr_add_cell_boxes(Screen *screen, int32_t track, int32_t line);
void scr_add_track_header(Screen *screen, int32_t track);
void scr_add_row_numbers(Screen *screen, int32_t line);
// Makes the engine's screen calls (ScrLink) act on this screen.
void scr_install_link(Screen *screen);

// ---- Pattern and order list views (on the redraw's thread)
// Pointer mapping results of scr_pointer_to_cell.
extern int32_t scr_ptr_x, scr_ptr_y, scr_ptr_track, scr_ptr_row;
// Draws the pattern view into the screen's back buffer when song_pattern_dirty is 1, then
// copies the view's rectangle to the window (none: no copy).
void scr_draw_pattern(PlatWindow *window, Screen *screen);
// The most rows the pattern and order views show (the skin asks for its number).
#define SCR_LINES_MAX 128
// When the view follows the row by one, the rows it drew are moved and only the rows that
// change are drawn (1, the start); 0 draws every row each time (tests compare the two).
void scr_view_allow_moves(int32_t on);
// Draws the order list view when song_order_dirty is 1 and asks the window to repaint it.
void scr_draw_order(Screen *screen);
int32_t scr_in_block(int32_t track, int32_t row);
void scr_pointer_to_cell(int32_t x, int32_t y);
// Display texts: "C-3", "off", "---"; buf holds at least 4 bytes.
void scr_note_text(int32_t note, char *buf);

// ---- Title bar status: the octave ("octv") and the output peak meters ("meter")
// Both are optional in a skin. They run on the thread that redraws, under the redraw.
#define SCR_METER_FLOOR_DB -48.0f      // the bar's left end
#define SCR_METER_LOUD_DB -6.0f        // above this the bar takes the warning colour
#define SCR_METER_FALL_DB_PER_S 24.0f  // how fast a shown peak falls back
#define SCR_METER_CLIP_HOLD_MS 1000u   // a clip mark stays lit this long after the last clip
#define SCR_METER_CLIP_W 8             // clip mark width in pixels
enum : uint32_t {
    SCR_METER_BACK = 0x0D0F12,
    SCR_METER_LEVEL = 0x49A9E3,
    SCR_METER_LOUD = 0xE3B349,
    SCR_METER_CLIP = 0xE34949,
    SCR_METER_IDLE = 0x3A2C21,
};
inline PlatColor scr_meter_colour(uint32_t rgb) { return PLAT_RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
struct ScrMeterChannel {
    float level_db = SCR_METER_FLOOR_DB; // shown level
    uint32_t clip_until_ms = 0;
    int32_t clip_held = 0;
    int32_t shown_px = -1, shown_clip = -1; // what the back buffer holds
};
extern ScrMeterChannel scr_meters[2]; // left, right
// Puts the current octave into "octv" when it changed (drawn with the sprites).
void scr_status_texts(Screen *screen);
// Takes the render's peaks and draws the meters into the back buffer when what they show
// changed (always when force is 1, after sprites were drawn over them); 1 when drawn, with
// the meters' rectangle in area. now_ms: the clock the clip marks are held by.
int32_t scr_status_meters(Screen *screen, uint32_t now_ms, int32_t force, PlatRect *area);
void scr_status_reset(); // a new screen: nothing shown yet
// 1 while the status has something to show: a new octave, peaks the render left, a level
// still falling back or a clip mark still lit (the redraw does not rest then).
int32_t scr_status_waiting();
