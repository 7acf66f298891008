// Dialogs 900 (text) and 960 (configuration) as templates in dialog units.
#pragma once
#include "platform/plat.h"

#define RES_DIALOG_TEXT 900
#define RES_DIALOG_CONFIG 960
#define RES_DIALOG_KEYS 980

enum {
    RES_TEXT_OK = 901,
    RES_TEXT_EDIT = 902,
    RES_CFG_DRIVERS = 961,
    RES_CFG_RATE = 962,
    RES_CFG_RATE_SPIN = 963,
    RES_CFG_LATENCY = 964,
    RES_CFG_LATENCY_SPIN = 965,
    RES_CFG_MIDI = 966,
    RES_CFG_APPLY = 967,
    RES_CFG_CANCEL = 968,
    // Below the original controls: the output device and the buffer layout.
    RES_CFG_DEVICE = 969,
    RES_CFG_BUFFER = 970,
    // The key reference (Help): one line per binding, in a list that scrolls.
    RES_KEYS_LIST = 981,
    RES_KEYS_CLOSE = 982,
};

// The plug-in browser (Plugins > Add plug-in).
enum {
    RES_VSTB_FILTER = 1101,
    RES_VSTB_LIST = 1102,
    RES_VSTB_STATUS = 1103,
    RES_VSTB_BAR = 1104,
    RES_VSTB_DETAIL = 1105,
    RES_VSTB_ADD = 1106,
    RES_VSTB_CANCEL = 1107,
};
extern const PlatDlgTemplate res_dialog_vst_browser;

extern const PlatDlgTemplate res_dialog_text;
extern const PlatDlgTemplate res_dialog_config;
extern const PlatDlgTemplate res_dialog_keys;
