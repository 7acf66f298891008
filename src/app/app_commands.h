// Command ids handled by app_command. The popup menus, the keyboard configuration file
// (keyft2.cfg binds keys to these numbers) and the main screen all send them, so the numbers
// are part of the key file format and never change.
#pragma once
#include <cstdint>

enum AppCommand : int32_t {
    // File menu
    APP_CMD_NEW = 200,
    APP_CMD_LOAD = 210,
    APP_CMD_SAVE = 220,
    APP_CMD_SAVE_AS = 221,
    APP_CMD_HELP = 230, // the key reference (File menu, and any key keyft2.cfg binds to it)
    APP_CMD_EXIT = 300,

    // Plugins, Options, Edit and Sampler menus
    APP_CMD_ADD_CUSTOM_PLUGIN = 3100,
    APP_CMD_DELETE_PLUGIN = 3101,
    APP_CMD_NOT_IMPLEMENTED_A = 3102,
    APP_CMD_CONFIGURATION = 3103,
    APP_CMD_INTERPOLATE = 3104,
    APP_CMD_ADD_SAMPLER = 3105,
    APP_CMD_LOAD_INSTRUMENT = 3106,
    APP_CMD_NOT_IMPLEMENTED_B = 3107,
    APP_CMD_EDIT_INSTRUMENT = 3108,
    APP_CMD_CLEAR_INSTRUMENT = 3109,
    APP_CMD_PLUGIN_EDITOR = 3110,
    APP_CMD_BYPASS_PLUGIN = 3111,
    APP_CMD_BROWSE_PLUGINS = 3112,
    APP_CMD_NEXT_INSTRUMENT = 3210,
    APP_CMD_PREV_INSTRUMENT = 3211,

    // Block marks, clipboards and transposition
    APP_CMD_BLOCK_START = 4012,
    APP_CMD_BLOCK_END = 4013,
    APP_CMD_CUT_TRACK = 4014,
    APP_CMD_COPY_TRACK = 4015,
    APP_CMD_PASTE_TRACK = 4016,
    APP_CMD_CUT_PATTERN = 4017,
    APP_CMD_COPY_PATTERN = 4018,
    APP_CMD_PASTE_PATTERN = 4019,
    APP_CMD_CUT_BLOCK = 4020,
    APP_CMD_COPY_BLOCK = 4021,
    APP_CMD_PASTE_BLOCK = 4022,
    APP_CMD_TRACK_DOWN_PLUGIN = 4023,
    APP_CMD_TRACK_UP_PLUGIN = 4024,
    APP_CMD_TRACK_DOWN = 4025,
    APP_CMD_TRACK_UP = 4026,
    APP_CMD_PATTERN_DOWN_PLUGIN = 4027,
    APP_CMD_PATTERN_UP_PLUGIN = 4028,
    APP_CMD_PATTERN_DOWN = 4029,
    APP_CMD_PATTERN_UP = 4030,
    APP_CMD_BLOCK_DOWN_PLUGIN = 4031,
    APP_CMD_BLOCK_UP_PLUGIN = 4032,
    APP_CMD_BLOCK_DOWN = 4033,
    APP_CMD_BLOCK_UP = 4034,

    // Cursor movement
    APP_CMD_PREV_TRACK = 4035,
    APP_CMD_NEXT_TRACK = 4036,
    APP_CMD_NEXT_COLUMN = 4037,
    APP_CMD_PREV_COLUMN = 4038,
    APP_CMD_ROW_DOWN = 4039,
    APP_CMD_ROW_UP = 4040,
    APP_CMD_PAGE_UP = 4041,
    APP_CMD_PAGE_DOWN = 4042,
    APP_CMD_NEXT_PLUGIN = 4043,
    APP_CMD_PREV_PLUGIN = 4044,

    // Note keys: APP_CMD_NOTE_FIRST + offset, offsets 0..35 above the edit octave
    APP_CMD_NOTE_FIRST = 4045,
    APP_CMD_NOTE_LAST = 4080,

    APP_CMD_FIRST_ROW = 4081,
    APP_CMD_LAST_ROW = 4082,
    APP_CMD_INSERT_ROW = 4083,
    APP_CMD_DELETE_ROW = 4084,
    APP_CMD_CLEAR_CELL = 4085,
    APP_CMD_NOTHING_A = 4086,
    APP_CMD_NOTHING_B = 4087,

    // Selection gesture
    APP_CMD_SELECT_NEXT_TRACK = 4088,
    APP_CMD_SELECT_PREV_TRACK = 4089,
    APP_CMD_SELECT_DOWN = 4090,
    APP_CMD_SELECT_UP = 4091,
    APP_CMD_SELECT_PAGE_UP = 4092,
    APP_CMD_SELECT_PAGE_DOWN = 4093,

    // Octave: APP_CMD_OCTAVE_0 + octave (0..6)
    APP_CMD_OCTAVE_0 = 4094,
    APP_CMD_OCTAVE_6 = 4100,
    APP_CMD_OCTAVE_UP = 4101,
    APP_CMD_OCTAVE_DOWN = 4102,

    // Transport
    APP_CMD_PLAY_SONG = 4103,
    APP_CMD_PLAY_PATTERN = 4104,
    APP_CMD_STOP = 4105,
    APP_CMD_RECORD = 4106,

    // Edit step: APP_CMD_STEP_1 + step - 1 (1..8)
    APP_CMD_STEP_1 = 4107,
    APP_CMD_STEP_8 = 4114,

    APP_CMD_NOTE_OFF = 4115,
    // Edit step 0: entries stay on their row (a command's four digits typed on one row)
    APP_CMD_STEP_0 = 4116,

    // Ids no action uses, for digit keys that are not note keys: a hex digit key needs an id
    // of its own (edit_bind_digit_keys maps ids back to digits), so the key file binds such
    // keys to APP_CMD_DIGIT_ONLY_FIRST + digit.
    APP_CMD_DIGIT_ONLY_FIRST = 4120,
    APP_CMD_DIGIT_ONLY_LAST = 4135,

    // The edit history (keyft2.cfg binds Ctrl+Z and Ctrl+Y).
    APP_CMD_UNDO = 4200,
    APP_CMD_REDO = 4201,
};
