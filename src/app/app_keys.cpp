/*
 * Builds the key reference dialog from the key bindings in kbd_table, so the list shows the keys
 * as they are bound when the dialog opens. app_key_reference turns each binding into an
 * AppKeyLine, taking the key's label from app_key_name, the description from app_command_action
 * and the command's word from the keyboard module. app_show_keys runs the dialog, and its
 * procedure formats these lines with app_key_line_text to fill the list box. The bindings are only
 * read here; the wording of the actions is held in this code, apart from app_command, so a change
 * to what a command does needs its text changed too.
 */
#include "app/app_keys.h"

#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/app_commands.h"
#include "keyboard/kbd.h"
#include "resources/res_dialog.h"

// Writes a label such as "Ctrl+Z" for key code 90 with PLAT_FCONTROL. The bare key name is built
// first in a local buffer, then the modifiers are put before it in the fixed order Ctrl, Alt,
// Shift. A result longer than the buffer is cut and still terminated.
void app_key_name(int32_t vk, int32_t modifiers, char *buf, int32_t size) {
    // Must come before the casts below: a negative size turned into size_t would become a huge
    // limit.
    if (size <= 0) return;
    char key[24];
    // Windows virtual-key codes that the ranges below don't cover. The punctuation names follow
    // the US layout, so another keyboard may print other characters on those keys.
    static const struct {
        int32_t vk;
        const char *name;
    } named[] = {
        {8, "Backspace"},    {9, "Tab"},         {13, "Enter"},        {20, "Caps Lock"},   {27, "Esc"},
        {32, "Space"},       {33, "Page Up"},    {34, "Page Down"},    {35, "End"},         {36, "Home"},
        {37, "Left"},        {38, "Up"},         {39, "Right"},        {40, "Down"},        {45, "Insert"},
        {46, "Delete"},      {106, "Num *"},     {107, "Num +"},       {109, "Num -"},      {110, "Num ."},
        {111, "Num /"},      {160, "Left Shift"}, {161, "Right Shift"}, {162, "Left Ctrl"}, {163, "Right Ctrl"},
        {164, "Left Alt"},   {165, "Right Alt"}, {186, ";"},           {187, "="},          {188, ","},
        {189, "-"},          {190, "."},         {191, "/"},           {192, "`"},          {219, "["},
        {220, "\\"},         {221, "]"},         {222, "'"},           {226, "< (left of Z)"},
    };
    // Empty means "no name found yet"; the fallback after the table search tests for it.
    key[0] = 0;
    // Digit and letter key codes equal their ASCII characters, so the code prints as itself: 65
    // gives "A". The next ranges count from their first key: 98 gives "Num 2", 116 gives "F5".
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) std::snprintf(key, sizeof key, "%c", (char)vk);
    else if (vk >= 96 && vk <= 105) std::snprintf(key, sizeof key, "Num %d", vk - 96);
    else if (vk >= 112 && vk <= 135) std::snprintf(key, sizeof key, "F%d", vk - 111);
    // No code in the table falls in the ranges above (106 to 111 lie between the number pad's
    // digits and F1), so a name already set is not overwritten.
    for (const auto &n : named)
        if (n.vk == vk) std::snprintf(key, sizeof key, "%s", n.name);
    // A code with no name still gets a distinct label: 108 shows as "key 108".
    if (!key[0]) std::snprintf(key, sizeof key, "key %d", vk);
    std::snprintf(buf, (size_t)size, "%s%s%s%s", (modifiers & PLAT_FCONTROL) ? "Ctrl+" : "",
                  (modifiers & PLAT_FALT) ? "Alt+" : "", (modifiers & PLAT_FSHIFT) ? "Shift+" : "", key);
}

// Describes a command id in words. Runs of consecutive ids are worked out from their offset, the
// others are looked up in the table; an id found in neither gives an empty string, which the
// caller must handle.
void app_command_action(int32_t id, char *buf, int32_t size) {
    if (size <= 0) return;
    static const char *const notes[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static const char *const octaves[3] = {"the edit octave", "one octave up", "two octaves up"};
    static const char *const digits = "0123456789ABCDEF";
    if (id >= APP_CMD_NOTE_FIRST && id <= APP_CMD_NOTE_LAST) {
        // The offset runs from 0 to 35, three octaves of twelve notes, which keeps both indexes in
        // range. Id 4070 has offset 25: 25 % 12 = 1 and 25 / 12 = 2, so "Note C#, two octaves up".
        // Widening the note range needs more entries in octaves.
        int32_t o = id - APP_CMD_NOTE_FIRST;
        std::snprintf(buf, (size_t)size, "Note %s, %s", notes[o % 12], octaves[o / 12]);
        return;
    }
    if (id >= APP_CMD_OCTAVE_0 && id <= APP_CMD_OCTAVE_6) {
        std::snprintf(buf, (size_t)size, "Edit octave %d", id - APP_CMD_OCTAVE_0);
        return;
    }
    if (id >= APP_CMD_STEP_1 && id <= APP_CMD_STEP_8) {
        std::snprintf(buf, (size_t)size, "Edit step (add) %d", id - APP_CMD_STEP_1 + 1);
        return;
    }
    if (id >= APP_CMD_DIGIT_ONLY_FIRST && id <= APP_CMD_DIGIT_ONLY_LAST) {
        // The sixteen ids match the sixteen characters of digits: 4130 - 4120 = 10 gives "A".
        std::snprintf(buf, (size_t)size, "Hex digit %c (plugin, instrument, command)",
                      digits[id - APP_CMD_DIGIT_ONLY_FIRST]);
        return;
    }
    static const struct {
        int32_t id;
        const char *action;
    } actions[] = {
        {APP_CMD_NEW, "New song (asks first)"},
        {APP_CMD_LOAD, "Load a song"},
        {APP_CMD_SAVE, "Save the song"},
        {APP_CMD_SAVE_AS, "Save the song under a new name"},
        {APP_CMD_HELP, "This key reference"},
        {APP_CMD_EXIT, "Quit (asks whether to save)"},
        {APP_CMD_ADD_CUSTOM_PLUGIN, "Add a plug-in from the plugins folder"},
        {APP_CMD_DELETE_PLUGIN, "Delete the selected plugin"},
        {APP_CMD_CONFIGURATION, "Configuration dialog"},
        {APP_CMD_INTERPOLATE, "Interpolate the block's commands"},
        {APP_CMD_ADD_SAMPLER, "Add a sampler"},
        {APP_CMD_LOAD_INSTRUMENT, "Load an instrument (XI or WAV)"},
        {APP_CMD_EDIT_INSTRUMENT, "Sampler editor"},
        {APP_CMD_CLEAR_INSTRUMENT, "Clear the instrument"},
        {APP_CMD_NEXT_INSTRUMENT, "Next instrument"},
        {APP_CMD_PREV_INSTRUMENT, "Previous instrument"},
        {APP_CMD_BLOCK_START, "Block start at the cursor"},
        {APP_CMD_BLOCK_END, "Block end at the cursor"},
        {APP_CMD_CUT_TRACK, "Cut the track"},
        {APP_CMD_COPY_TRACK, "Copy the track"},
        {APP_CMD_PASTE_TRACK, "Paste the track"},
        {APP_CMD_CUT_PATTERN, "Cut the pattern"},
        {APP_CMD_COPY_PATTERN, "Copy the pattern"},
        {APP_CMD_PASTE_PATTERN, "Paste the pattern"},
        {APP_CMD_CUT_BLOCK, "Cut the block"},
        {APP_CMD_COPY_BLOCK, "Copy the block"},
        {APP_CMD_PASTE_BLOCK, "Paste the block at the cursor"},
        {APP_CMD_TRACK_DOWN_PLUGIN, "Track down a semitone (selected plugin)"},
        {APP_CMD_TRACK_UP_PLUGIN, "Track up a semitone (selected plugin)"},
        {APP_CMD_TRACK_DOWN, "Track down a semitone"},
        {APP_CMD_TRACK_UP, "Track up a semitone"},
        {APP_CMD_PATTERN_DOWN_PLUGIN, "Pattern down a semitone (selected plugin)"},
        {APP_CMD_PATTERN_UP_PLUGIN, "Pattern up a semitone (selected plugin)"},
        {APP_CMD_PATTERN_DOWN, "Pattern down a semitone"},
        {APP_CMD_PATTERN_UP, "Pattern up a semitone"},
        {APP_CMD_BLOCK_DOWN_PLUGIN, "Block down a semitone (selected plugin)"},
        {APP_CMD_BLOCK_UP_PLUGIN, "Block up a semitone (selected plugin)"},
        {APP_CMD_BLOCK_DOWN, "Block down a semitone"},
        {APP_CMD_BLOCK_UP, "Block up a semitone"},
        {APP_CMD_PREV_TRACK, "Previous track"},
        {APP_CMD_NEXT_TRACK, "Next track"},
        {APP_CMD_NEXT_COLUMN, "Cursor right (next column)"},
        {APP_CMD_PREV_COLUMN, "Cursor left (previous column)"},
        {APP_CMD_ROW_DOWN, "Row down"},
        {APP_CMD_ROW_UP, "Row up"},
        {APP_CMD_PAGE_UP, "Page up"},
        {APP_CMD_PAGE_DOWN, "Page down"},
        {APP_CMD_NEXT_PLUGIN, "Next plugin"},
        {APP_CMD_PREV_PLUGIN, "Previous plugin"},
        {APP_CMD_FIRST_ROW, "First row"},
        {APP_CMD_LAST_ROW, "Last row"},
        {APP_CMD_INSERT_ROW, "Insert a row"},
        {APP_CMD_DELETE_ROW, "Delete the row"},
        {APP_CMD_CLEAR_CELL, "Clear the cell"},
        {APP_CMD_SELECT_NEXT_TRACK, "Mark: next track"},
        {APP_CMD_SELECT_PREV_TRACK, "Mark: previous track"},
        {APP_CMD_SELECT_DOWN, "Mark: row down"},
        {APP_CMD_SELECT_UP, "Mark: row up"},
        {APP_CMD_SELECT_PAGE_UP, "Mark: page up"},
        {APP_CMD_SELECT_PAGE_DOWN, "Mark: page down"},
        {APP_CMD_OCTAVE_UP, "Edit octave up"},
        {APP_CMD_OCTAVE_DOWN, "Edit octave down"},
        {APP_CMD_PLAY_SONG, "Play the song"},
        {APP_CMD_PLAY_PATTERN, "Play the pattern (loop)"},
        {APP_CMD_STOP, "Stop"},
        {APP_CMD_RECORD, "Record (edit) switch"},
        {APP_CMD_NOTE_OFF, "Note off"},
        {APP_CMD_UNDO, "Undo"},
        {APP_CMD_REDO, "Redo"},
    };
    // The first match wins, so the order of the table doesn't matter as long as each id stands in
    // it once.
    for (const auto &a : actions)
        if (a.id == id) {
            std::snprintf(buf, (size_t)size, "%s", a.action);
            return;
        }
    buf[0] = 0;
}

// Fills out with one line per binding, in table order, and returns how many were written. A
// command bound to two keys gets two lines. Bindings beyond max are dropped without notice.
int32_t app_key_reference(AppKeyLine *out, int32_t max) {
    int32_t n = 0;
    for (int32_t i = 0; i < kbd_table_count && i < KBD_TABLE_SIZE && n < max; i++) {
        const PlatAccelEntry &e = kbd_table[i];
        AppKeyLine &l = out[n++];
        // Only the modifier bits are passed on; fVirt can carry other accelerator flags.
        app_key_name(e.key, e.fVirt & (PLAT_FSHIFT | PLAT_FCONTROL | PLAT_FALT), l.key, sizeof l.key);
        app_command_action(e.cmd, l.action, sizeof l.action);
        if (!l.action[0]) std::snprintf(l.action, sizeof l.action, "(nothing)");
        std::snprintf(l.name, sizeof l.name, "%s", kbd_command_word(i));
        // A binding without a command word shows the command's number instead, so the last column
        // is not left blank.
        if (!l.name[0]) std::snprintf(l.name, sizeof l.name, "%d", (int)e.cmd);
        l.command = e.cmd;
    }
    return n;
}

// Pads the key to 13 and the action to 42 characters, so in a fixed-width font the action starts
// at column 14 and the name at 57, counted from 0. These are minimum widths: a longer key such as
// "Ctrl+Backspace", 14 characters, pushes the rest of its line right by one instead of being cut.
void app_key_line_text(const AppKeyLine *line, char *buf, int32_t size) {
    if (size <= 0) return;
    // the fields are at most 39, 95 and 39 characters: a line fits 200 bytes
    std::snprintf(buf, (size_t)size, "%-13.39s %-42.95s %.39s", line->key, line->action, line->name);
}

static intptr_t app_keys_proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t) {
    switch (msg) {
    case PLAT_WM_INITDIALOG: {
        // Static to keep the whole array off the stack; it is filled afresh each time the dialog
        // is initialised, so nothing carries over from an earlier opening.
        static AppKeyLine lines[APP_KEY_LINES];
        const int32_t n = app_key_reference(lines, APP_KEY_LINES);
        char text[200];
        for (int32_t i = 0; i < n; i++) {
            app_key_line_text(&lines[i], text, sizeof text);
            plat_dialog_list_add(d, RES_KEYS_LIST, text);
        }
        // With no bindings the list gets this one line, so there is a row 0 for the selection
        // below.
        if (n == 0) plat_dialog_list_add(d, RES_KEYS_LIST, "keyft2.cfg binds no key");
        plat_dialog_list_select(d, RES_KEYS_LIST, 0);
        return 1;
    }
    case PLAT_WM_COMMAND:
        // The command id is in the low word of wparam. The close button and the cancel id end the
        // dialog alike, and app_show_keys ignores the result.
        if (PLAT_LOWORD(wparam) == RES_KEYS_CLOSE || PLAT_LOWORD(wparam) == PLAT_IDCANCEL) {
            plat_dialog_end(d, 1);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

void app_show_keys(PlatWindow *owner) { plat_dialog_run(owner, &res_dialog_keys, app_keys_proc, nullptr); }
