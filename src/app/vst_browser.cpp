// The plug-in browser (Plugins > Add plug-in): every library of the plug-in folders with its
// name, vendor, kind, file and the check's verdict, filtered by what is typed; the scan runs a
// library per idle turn of the dialog, with a bar showing how far it got.
#include "app/vst_browser.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/file_cmd.h"
#include "resources/res_dialog.h"
#include "vst/vst.h"

namespace {

// State of one run of the dialog, kept on the stack of vst_browser_run and handed to proc as the
// user pointer. A list row is an index into shown, and shown gives the scan entry, so a row number
// must go through shown before it reaches vst_scan_entry.
struct Browser {
    bool scanning;
    std::vector<int32_t> shown; // scan entries in list order
    int32_t chosen;             // scan entry to add, -1 none
};

// The default also takes in entries not tried yet, but line_of returns before asking for their
// verdict.
const char *verdict(const VstScanEntry *e) {
    switch (e->kind) {
    case VST_CHECK_VST: return "ok";
    case VST_CHECK_MODULE: return "q4 module";
    default: return "refused";
    }
}

// What the list shows of an entry, and what the filter looks in.
std::string line_of(const VstScanEntry *e) {
    char text[900];
    // An entry counts as tried when the check accepted it or left a message; neither means the
    // scan has not reached it.
    bool known = e->kind == VST_CHECK_VST || e->kind == VST_CHECK_MODULE || e->message[0];
    if (!known) {
        std::snprintf(text, sizeof text, "%s  (not tried yet)", e->file);
        return text;
    }
    const char *category = e->kind == VST_CHECK_MODULE ? "module" : (e->synth ? "synth" : "effect");
    // Empty fields get a placeholder so the columns keep their places: a refused library without a
    // name reads "? | - | - | file | refused". Since the filter searches this same text, typing
    // "refused" lists the refused ones.
    std::snprintf(text, sizeof text, "%s | %s | %s | %s | %s", e->name[0] ? e->name : "?", e->vendor[0] ? e->vendor : "-",
                  e->kind == VST_CHECK_VST || e->kind == VST_CHECK_MODULE ? category : "-", e->file, verdict(e));
    return text;
}

bool matches(const std::string &line, const char *filter) {
    if (!filter[0]) return true;
    std::string a = line, b = filter;
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 are where
    // char is signed.
    for (char &c : a) c = (char)std::tolower((unsigned char)c);
    for (char &c : b) c = (char)std::tolower((unsigned char)c);
    return a.find(b) != std::string::npos;
}

// Rebuilds the list from the scan entries that pass the filter, with shown refilled in step so
// that both have the same rows.
void fill(PlatDialog *d, Browser *b) {
    char filter[128] = "";
    plat_dialog_get_text(d, RES_VSTB_FILTER, filter, sizeof filter);
    int32_t keep = plat_dialog_list_selection(d, RES_VSTB_LIST);
    // The selection is remembered as a scan entry, read before the list and shown are cleared,
    // because its row moves with the filter: entry 7 may go from row 7 to row 0. An entry filtered
    // out leaves nothing selected.
    int32_t keep_entry = keep >= 0 && keep < (int32_t)b->shown.size() ? b->shown[(size_t)keep] : -1;
    plat_dialog_list_clear(d, RES_VSTB_LIST);
    b->shown.clear();
    int32_t select = -1;
    for (int32_t i = 0; i < vst_scan_total(); i++) {
        std::string line = line_of(vst_scan_entry(i));
        if (!matches(line, filter)) continue;
        if (i == keep_entry) select = (int32_t)b->shown.size();
        b->shown.push_back(i);
        plat_dialog_list_add(d, RES_VSTB_LIST, line.c_str());
    }
    if (select >= 0) plat_dialog_list_select(d, RES_VSTB_LIST, select);
}

// The total includes the refused ones, so 12 libraries with 2 refused read "12 plug-ins, 2
// refused".
void status(PlatDialog *d, Browser *b) {
    char text[160];
    int32_t total = vst_scan_total(), known = vst_scan_known(), refused = 0;
    for (int32_t i = 0; i < total; i++)
        if (vst_scan_entry(i)->kind != VST_CHECK_VST && vst_scan_entry(i)->kind != VST_CHECK_MODULE &&
            vst_scan_entry(i)->message[0])
            refused++;
    if (b->scanning)
        std::snprintf(text, sizeof text, "Scanning %d of %d...", known, total);
    else
        std::snprintf(text, sizeof text, "%d plug-ins, %d refused", total, refused);
    plat_dialog_set_text(d, RES_VSTB_STATUS, text);
    // The bar is drawn only on PLAT_WM_PAINT, so new progress needs a repaint.
    plat_dialog_invalidate(d);
}

void detail(PlatDialog *d, Browser *b) {
    int32_t sel = plat_dialog_list_selection(d, RES_VSTB_LIST);
    const VstScanEntry *e = sel >= 0 && sel < (int32_t)b->shown.size() ? vst_scan_entry(b->shown[(size_t)sel]) : nullptr;
    char text[1200] = "";
    if (e && e->kind != VST_CHECK_VST && e->kind != VST_CHECK_MODULE && e->message[0])
        std::snprintf(text, sizeof text, "Refused: %s", e->message);
    else if (e)
        std::snprintf(text, sizeof text, "%s", e->path);
    plat_dialog_set_text(d, RES_VSTB_DETAIL, text);
}

void accept(PlatDialog *d, Browser *b) {
    int32_t sel = plat_dialog_list_selection(d, RES_VSTB_LIST);
    if (sel < 0 || sel >= (int32_t)b->shown.size()) return;
    const VstScanEntry *e = vst_scan_entry(b->shown[(size_t)sel]);
    // A refused entry explains itself and leaves the dialog open. One not tried yet has no message
    // and passes.
    if (e->kind != VST_CHECK_VST && e->kind != VST_CHECK_MODULE && e->message[0]) {
        char text[1200];
        std::snprintf(text, sizeof text, "The plug-in \"%s\" cannot be added:\n%s", e->file, e->message);
        plat_message_box(plat_dialog_window(d), text, APP_CAPTION, PLAT_MB_OK | PLAT_MB_ICONWARNING);
        return;
    }
    b->chosen = b->shown[(size_t)sel];
    plat_dialog_end(d, 1);
}

void paint_bar(PlatDialog *d) {
    PlatRect r;
    PlatSurface *s = plat_dialog_surface(d);
    if (!s || !plat_dialog_item_rect(d, RES_VSTB_BAR, &r)) return;
    int32_t total = vst_scan_total(), known = vst_scan_known();
    PlatRect in = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    plat_fill_rect_color(s, &in, PLAT_RGB(255, 255, 255));
    if (total > 0) {
        PlatRect done = in;
        // Multiplied in 64 bits before dividing: 5 of 20 known in a bar 200 wide fills 50 pixels.
        // The total is above 0 here.
        done.right = in.left + (int32_t)((int64_t)(in.right - in.left) * known / total);
        plat_fill_rect_color(s, &done, PLAT_RGB(40, 120, 200));
    }
}

intptr_t proc(PlatDialog *d, uint32_t msg, uintptr_t wparam, intptr_t) {
    Browser *b = (Browser *)plat_dialog_user(d);
    switch (msg) {
    case PLAT_WM_INITDIALOG:
        vst_scan_begin();
        b->scanning = true;
        fill(d, b);
        status(d, b);
        plat_dialog_set_focus(d, RES_VSTB_FILTER);
        return 1;
    case PLAT_WM_DLGIDLE:
        // One library is checked per idle turn, so typing and Cancel still work during the scan.
        // The list is rebuilt only when the known count is a multiple of 8 and once at the end,
        // while the status line follows each step.
        if (!b->scanning) return 1;
        if (!vst_scan_step()) {
            b->scanning = false;
            fill(d, b);
        } else if (vst_scan_known() % 8 == 0) {
            fill(d, b);
        }
        status(d, b);
        return 1;
    case PLAT_WM_PAINT: paint_bar(d); return 1;
    case PLAT_WM_COMMAND: {
        const int32_t id = PLAT_LOWORD(wparam), code = PLAT_HIWORD(wparam);
        if (id == RES_VSTB_FILTER && code == PLAT_EN_CHANGE) {
            fill(d, b);
            detail(d, b);
            return 1;
        }
        if (id == RES_VSTB_LIST && code == PLAT_LBN_SELCHANGE) {
            detail(d, b);
            return 1;
        }
        if ((id == RES_VSTB_LIST && code == PLAT_LBN_DBLCLK) || id == RES_VSTB_ADD || id == PLAT_IDOK) {
            accept(d, b);
            return 1;
        }
        if (id == RES_VSTB_CANCEL || id == PLAT_IDCANCEL) {
            plat_dialog_end(d, 0);
            return 1;
        }
        return 0;
    }
    case PLAT_WM_CLOSE: plat_dialog_end(d, 0); return 1;
    default: return 0;
    }
}

} // namespace

int32_t vst_browser_run(PlatWindow *owner) {
    Browser b{false, {}, -1};
    // Cancel and closing leave chosen at -1; accept sets it before ending the dialog.
    if (!plat_dialog_run(owner, &res_dialog_vst_browser, proc, &b) || b.chosen < 0) return 0;
    const VstScanEntry *e = vst_scan_entry(b.chosen);
    // The song keeps only the file's name: the loader finds it in the same folders.
    return e ? file_cmd_add_vst_path(owner, e->file) : 0;
}
