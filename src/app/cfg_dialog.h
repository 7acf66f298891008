// The configuration dialog (960) and the text dialog (900).
#pragma once
#include <cstdint>

#include "platform/plat.h"
#include "shell/shell.h"

// The text the text dialog last accepted.
extern char cfg_text[256];

// Dialog 960 is shown modeless; each call opens one more (cfg_dialog_open in app_pending.h).
intptr_t cfg_dialog_proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t lparam);
void cfg_dialog_fill(PlatDialog *d);
// The output device list's first entry, for the system's default device.
#define CFG_DEFAULT_DEVICE "Default device"

// The text dialog's modes (TEXT_RENAME_PLUGIN, TEXT_RENAME_INSTRUMENT) are the shell's.
intptr_t text_dialog_proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Runs dialog 900 modally over the owner; 1 when accepted with OK.
intptr_t text_dialog_run(PlatWindow *owner, int32_t mode);
