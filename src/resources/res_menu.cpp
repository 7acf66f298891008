// Menu 600: the five popups the main screen's buttons open.
#include "resources/res.h"

// An entry with null text becomes a separator; res_menu_load tests the text, not the id.
static const ResMenuItem res_file_items[] = {
    {"New", 200}, {"Load", 210}, {"Save", 220}, {"Save As", 221}, {nullptr, 0}, {"Help", 230}, {"Exit", 300},
};
static const ResMenuItem res_plugins_items[] = {
    {"Add sampler", 3105}, {"Add plug-in...", 3112}, {"Add custom plugin", 3100}, {"Delete plugin", 3101},
    {nullptr, 0},          {"Plug-in editor", 3110}, {"Bypass plug-in", 3111},
};
static const ResMenuItem res_options_items[] = {
    {"Configuration", 3103},
};
static const ResMenuItem res_edit_items[] = {
    {"Interpolate commands", 3104}, {nullptr, 0},
    {"Cut block", 4020},   {"Copy block", 4021},   {"Paste block", 4022},   {nullptr, 0},
    {"Cut track", 4014},   {"Copy track", 4015},   {"Paste track", 4016},   {nullptr, 0},
    {"Cut pattern", 4017}, {"Copy pattern", 4018}, {"Paste pattern", 4019},
};
static const ResMenuItem res_sampler_items[] = {
    {"Clear instrument", 3109}, {"Load instrument", 3106}, {"Edit instrument", 3108},
};

#define RES_COUNT(a) ((int32_t)(sizeof(a) / sizeof((a)[0])))

// The order counts: res_menu_load appends the popups in this order and fetches them back by
// position, so popups[1] is Plugins.
const ResMenuPopup res_menu_main[RES_MENU_POPUPS] = {
    {"&File", res_file_items, RES_COUNT(res_file_items)},
    {"&Plugins", res_plugins_items, RES_COUNT(res_plugins_items)},
    {"&Options", res_options_items, RES_COUNT(res_options_items)},
    {"&Edit", res_edit_items, RES_COUNT(res_edit_items)},
    {"&Sampler", res_sampler_items, RES_COUNT(res_sampler_items)},
};

// The menu and its popups live for the whole run: made once, handed out again on a second
// load.
static PlatMenu *res_main_menu;

// Clears the caller's array before any check, so an unknown id or a failed menu creation leaves
// null pointers rather than stale ones.
int32_t res_menu_load(int32_t id, PlatMenu *popups[RES_MENU_POPUPS]) {
    for (int32_t i = 0; i < RES_MENU_POPUPS; i++) popups[i] = nullptr;
    if (id != RES_MENU_MAIN) return 0;
    // Only the first successful call builds the menu; later calls skip to the lookup and hand out
    // the same popups.
    if (!res_main_menu) {
        PlatMenu *menu = plat_menu_create();
        if (!menu) return 0;
        for (const ResMenuPopup &p : res_menu_main) {
            PlatMenu *sub = plat_menu_create();
            if (!sub) break;
            for (int32_t k = 0; k < p.count; k++)
                if (p.items[k].text) plat_menu_append(sub, PLAT_MF_STRING, (uintptr_t)p.items[k].id, p.items[k].text);
                else plat_menu_append(sub, PLAT_MF_SEPARATOR, 0, nullptr);
            // For a popup entry the submenu pointer travels in the argument that carries the
            // command id for a plain item, hence the cast.
            plat_menu_append(menu, PLAT_MF_POPUP, (uintptr_t)sub, p.title);
        }
        res_main_menu = menu;
    }
    // Counts the popups found while storing them. With four of five the result is 0, though those
    // four stay in the caller's array.
    int32_t made = 0;
    for (int32_t i = 0; i < RES_MENU_POPUPS; i++) made += (popups[i] = plat_menu_submenu(res_main_menu, i)) != nullptr;
    return made == RES_MENU_POPUPS;
}
