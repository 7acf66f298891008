/*
 * Holds the layouts of four dialogs as constant tables: text entry, the plug-in browser, the
 * configuration and the key list. Each one pairs an array of controls with a template that gives
 * the title, font and outer size and points at the array. The arrays stay private to the file, so
 * other code reaches them through the templates alone.
 */
#include "resources/res_dialog.h"

// Counts at compile time, so a control added to an array reaches its template without a second
// edit. It needs a true array: a pointer would give a wrong number.
#define RES_COUNT(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))

static const PlatDlgItem res_text_items[] = {
    {PLAT_CTL_EDIT, RES_TEXT_EDIT, "", 6, 6, 136, 12, PLAT_CS_NOHSCROLL},
    {PLAT_CTL_DEFBUTTON, RES_TEXT_OK, "OK", 142, 6, 40, 14, 0},
};
// The bottom row must share the width without overlap: bar 6 to 126, status 132 to 242, Add 246 to
// 288, Cancel 292 to 334, which is also the list's right edge (6 + 328).
static const PlatDlgItem res_vst_browser_items[] = {
    {PLAT_CTL_STATIC, 0, "&Filter:", 6, 8, 30, 10, 0},
    {PLAT_CTL_EDIT, RES_VSTB_FILTER, "", 38, 6, 200, 12, PLAT_CS_NOHSCROLL},
    {PLAT_CTL_LIST, RES_VSTB_LIST, "", 6, 22, 328, 150, 0},
    {PLAT_CTL_STATIC, RES_VSTB_DETAIL, "", 6, 176, 328, 20, 0},
    {PLAT_CTL_FRAME, RES_VSTB_BAR, "", 6, 200, 120, 10, 0},
    {PLAT_CTL_STATIC, RES_VSTB_STATUS, "", 132, 200, 110, 10, 0},
    {PLAT_CTL_DEFBUTTON, RES_VSTB_ADD, "&Add", 246, 198, 42, 14, 0},
    {PLAT_CTL_BUTTON, RES_VSTB_CANCEL, "Cancel", 292, 198, 42, 14, 0},
};
const PlatDlgTemplate res_dialog_vst_browser = {"Add plug-in", "Helv", 8, 340, 218, res_vst_browser_items,
                                                RES_COUNT(res_vst_browser_items)};

const PlatDlgTemplate res_dialog_text = {"Enter text", "Helv", 8, 187, 25, res_text_items, RES_COUNT(res_text_items)};

// Each spin control starts where its read-only field ends: 18 + 32 = 50 for the rate, 63 + 36 = 99
// for the latency. Move or widen them together.
static const PlatDlgItem res_config_items[] = {
    {PLAT_CTL_GROUP, 109, "Sample output", 11, 13, 114, 67, 0},
    {PLAT_CTL_STATIC, 108, "Soundcard driver", 17, 24, 56, 9, 0},
    {PLAT_CTL_COMBO, RES_CFG_DRIVERS, "", 17, 33, 100, 35, PLAT_CS_SORT},
    {PLAT_CTL_STATIC, 106, "Sample rate", 17, 48, 43, 9, 0},
    {PLAT_CTL_EDIT, RES_CFG_RATE, "", 18, 57, 32, 12, PLAT_CS_READONLY},
    {PLAT_CTL_VSCROLL, RES_CFG_RATE_SPIN, "", 50, 57, 9, 12, 0},
    {PLAT_CTL_STATIC, 107, "Latency", 63, 48, 34, 9, 0},
    {PLAT_CTL_EDIT, RES_CFG_LATENCY, "", 63, 57, 36, 12, PLAT_CS_READONLY},
    {PLAT_CTL_VSCROLL, RES_CFG_LATENCY_SPIN, "", 99, 57, 9, 12, 0},
    {PLAT_CTL_GROUP, 112, "Midi output", 129, 13, 108, 67, 0},
    {PLAT_CTL_STATIC, 111, "Midi device", 133, 23, 56, 9, 0},
    {PLAT_CTL_COMBO, RES_CFG_MIDI, "", 133, 33, 100, 35, PLAT_CS_SORT},
    {PLAT_CTL_DEFBUTTON, RES_CFG_APPLY, "Apply", 151, 89, 40, 14, PLAT_CS_DISABLED},
    {PLAT_CTL_BUTTON, RES_CFG_CANCEL, "Cancel", 197, 89, 40, 14, 0},
    {PLAT_CTL_GROUP, 115, "Audio output", 11, 108, 226, 42, 0},
    {PLAT_CTL_STATIC, 113, "Output device", 17, 119, 56, 9, 0},
    {PLAT_CTL_COMBO, RES_CFG_DEVICE, "", 17, 128, 130, 60, 0},
    {PLAT_CTL_STATIC, 114, "Buffer size", 153, 119, 56, 9, 0},
    {PLAT_CTL_COMBO, RES_CFG_BUFFER, "", 153, 128, 78, 60, 0},
};
const PlatDlgTemplate res_dialog_config = {"Configuration (preview)", "Helv", 8, 247, 158, res_config_items,
                                           RES_COUNT(res_config_items)};

// A fixed-pitch face, so that the key, the action and the command name stand in columns.
static const PlatDlgItem res_keys_items[] = {
    {PLAT_CTL_STATIC, 983, "Key            Action                                     Command in keyft2.cfg", 6, 4, 330, 9, 0},
    {PLAT_CTL_LIST, RES_KEYS_LIST, "", 6, 14, 340, 230, 0},
    {PLAT_CTL_DEFBUTTON, RES_KEYS_CLOSE, "Close", 306, 248, 40, 14, 0},
};
const PlatDlgTemplate res_dialog_keys = {"Keys", "DejaVu Sans Mono", 8, 352, 266, res_keys_items,
                                         RES_COUNT(res_keys_items)};
