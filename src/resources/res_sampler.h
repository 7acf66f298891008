// The sampler editor's resources as data: dialog 1005 and the keyboard pictures 1215 (the
// 560 x 62 keyboard), 1225 (marked key shapes) and 1235 (hovered key shapes).
#pragma once
#include <cstdint>

#include "platform/plat.h"

#define RES_DLG_SAMPLER 1005
#define RES_BMP_KEYBOARD 1215
#define RES_BMP_KEYS_MARKED 1225
#define RES_BMP_KEYS_HOVER 1235

// Control ids of dialog 1005.
enum {
    RES_SMP_TAB_VOLUME = 1045,
    RES_SMP_TAB_PAN = 1055,
    RES_SMP_TAB_FILTER = 1065,
    RES_SMP_TAB_LFO = 1075,
    RES_SMP_ENABLED = 1085,
    RES_SMP_SUSTAIN = 1095,
    RES_SMP_LOOPED = 1115,
    RES_SMP_START_LABEL = 112,
    RES_SMP_END_LABEL = 113,
    RES_SMP_LOOP_START = 1145,
    RES_SMP_LOOP_END = 1155,
    RES_SMP_SUSTAIN_POINT = 1165,
    RES_SMP_ENV_GROUP = 119,
    RES_SMP_SUSTAIN_ARROWS = 3200,
    RES_SMP_LOOP_START_ARROWS = 3201,
    RES_SMP_LOOP_END_ARROWS = 3202,
    RES_SMP_ADD = 1265,
    RES_SMP_SAMPLE_VIEW = 129,
    RES_SMP_SAMPLE_GROUP = 130,
    RES_SMP_SAMPLE_SCROLL = 3203,
    RES_SMP_LIST = 1255,
    RES_SMP_BASE_NOTE = 3204,
    RES_SMP_BASE_ARROWS = 3205,
    RES_SMP_OCTAVE_ARROWS = 3206,
    RES_SMP_BASE_LABEL = 3300,
    // The sample editor area: the loop type, the loop points, what is selected, and the edits.
    RES_SMP_LOOP_OFF = 1300,
    RES_SMP_LOOP_FORWARD = 1301,
    RES_SMP_LOOP_PINGPONG = 1302,
    RES_SMP_SAMPLE_LOOP_LABEL = 1303,
    RES_SMP_SAMPLE_LOOP_START = 1304,
    RES_SMP_SAMPLE_LOOP_TO = 1305,
    RES_SMP_SAMPLE_LOOP_END = 1306,
    RES_SMP_SELECTION = 1307,
    RES_SMP_CUT = 1310,
    RES_SMP_COPY = 1311,
    RES_SMP_PASTE = 1312,
    RES_SMP_CLEAR = 1313,
    RES_SMP_REVERSE = 1314,
    RES_SMP_NORMALISE = 1315,
    RES_SMP_FADE_IN = 1316,
    RES_SMP_FADE_OUT = 1317,
    RES_SMP_LOOP_SELECTION = 1318,
    RES_SMP_SELECT_ALL = 1319,
    RES_SMP_SHOW_ALL = 1320,
};

// Key shapes in the strips 1225 and 1235, 10 pixels wide each.
enum { RES_KEY_SHAPE_W = 10, RES_KEYBOARD_W = 560, RES_KEYBOARD_H = 62, RES_KEYBOARD_UPPER = 32 };
// The colours the pictures use (COLORREF), for the tests and the editor.
#define RES_KEY_WHITE PLAT_RGB(236, 236, 228)
#define RES_KEY_BLACK PLAT_RGB(28, 28, 32)
#define RES_KEY_EDGE PLAT_RGB(96, 96, 104)
#define RES_KEY_MARK PLAT_RGB(224, 120, 40)
#define RES_KEY_HOVER PLAT_RGB(80, 170, 255)

extern const PlatDlgTemplate res_dlg_sampler;

// A new picture of bitmap 1215, 1225 or 1235 (the caller owns it); none for another id.
PlatSurface *res_bitmap_load(int32_t id);
// The x offset of semitone 0..11 in an octave of the keyboard picture, and which of the four
// key shapes it uses (0 white with a black key on its right, 1 black, 2 white between two
// black keys, 3 white with a black key on its left).
int32_t res_key_offset(int32_t semitone);
int32_t res_key_shape(int32_t semitone);
