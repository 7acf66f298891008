// The key reference: what each binding of the loaded keyft2.cfg does, for the Help dialog and
// for the guide's key table (both made from the file, so a changed binding changes both).
#pragma once

#include <cstdint>

#include "platform/plat.h"

#define APP_KEY_LINES 512

struct AppKeyLine {
    char key[40];     // "Ctrl+F1", "Right Ctrl"
    char action[96];  // "Octave 0 for note entry"
    char name[40];    // the command's word in the file ("OCTAVE_0"), or its number
    int32_t command;
};

// The key's name on a US keyboard, with its modifiers (PLAT_FSHIFT, PLAT_FCONTROL, PLAT_FALT).
void app_key_name(int32_t vk, int32_t modifiers, char *buf, int32_t size);
// What a command does, in a few words ("" for an id no action uses).
void app_command_action(int32_t id, char *buf, int32_t size);
// The loaded bindings (kbd_table, in file order) as lines; returns how many.
int32_t app_key_reference(AppKeyLine *out, int32_t max);
// One line of the Help dialog's list: key, action and command name in columns.
void app_key_line_text(const AppKeyLine *line, char *buf, int32_t size);
// The Help command: the key reference in a scrollable list, until Close.
void app_show_keys(PlatWindow *owner);
