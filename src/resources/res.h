// The program's resources as data: menu 600 with its five popups, and icon 500.
#pragma once
#include <cstdint>

#include "platform/plat.h"

struct PlatMenu;

// One item of a popup: a command, or a separator (id 0, no text).
struct ResMenuItem {
    const char *text;
    int32_t id;
};
struct ResMenuPopup {
    const char *title; // with the & before its shortcut letter
    const ResMenuItem *items;
    int32_t count;
};
#define RES_MENU_MAIN 600
#define RES_MENU_POPUPS 5
#define RES_ICON_MAIN 500

// Menu 600: File, Plugins, Options, Edit, Sampler.
extern const ResMenuPopup res_menu_main[RES_MENU_POPUPS];

// Builds menu 600 and hands out its popups in order; 1 when all five were made. The popups
// belong to the menu, which lives for the whole run.
int32_t res_menu_load(int32_t id, PlatMenu *popups[RES_MENU_POPUPS]);
// Icon 500 as a new 32 x 32 picture (the caller owns it); none for another id.
PlatSurface *res_icon_load(int32_t id);
