// q4-docs: the guide's generated parts, made by the tracker itself on the headless backend, so
// that they never go stale: the pictures (the main screen with a demo song, the same with its
// areas numbered, the menus, the dialogs, the sampler editor) and the key reference table made
// from keyft2.cfg.
//
//   q4-docs RUNTIME_FOLDER DOCS_FOLDER     writes DOCS_FOLDER/img/*.png and the key table of
//                                          DOCS_FOLDER/guide.md
//   q4-docs --icon OUT.png                 the program's icon, for the desktop entry
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/app_keys.h"
#include "app/smp_editor.h"
#include "sampler/smp_instrument.h"
#include "base/trace.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "plugins/plug_cparam.h"
#include "plugins/plug_panel.h"
#include "png_write.h"
#include "resources/res.h"
#include "screen/scr.h"
#include "shell/shell.h"
#include "skin/spr.h"
#include "song/song.h"

static std::string docs_img;
static int docs_failed = 0;

static void docs_write(const PlatSurface *s, const char *name) {
    std::string path = docs_img + "/" + name;
    if (!s || !tool_png_write(s, path.c_str())) {
        std::fprintf(stderr, "q4-docs: cannot write %s\n", path.c_str());
        docs_failed = 1;
        return;
    }
    std::printf("q4-docs: %s\n", path.c_str());
}

// What the main window shows now, dialogs drawn over it included.
static PlatSurface *docs_grab() {
    PlatSurface *s = plat_surface_create(800, 600);
    if (!s) return nullptr;
    if (!plat_window_read_presented(app_window, s)) plat_window_read_pixels(app_window, s);
    return s;
}

// The main window with a window of its own (a modeless dialog) drawn where it stands over it.
static PlatSurface *docs_grab_with(PlatWindow *popup) {
    PlatSurface *s = docs_grab();
    PlatRect main{}, r{};
    if (!s || !popup || !plat_window_rect(app_window, &main) || !plat_window_rect(popup, &r)) return s;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    PlatSurface *p = plat_surface_create(w, h);
    if (p && plat_window_read_pixels(popup, p)) plat_blit(s, r.left - main.left, r.top - main.top, p, 0, 0, w, h);
    plat_surface_destroy(p);
    return s;
}

// A few turns of the main loop: the redraw and whatever a dialog just opened draws.
static void docs_settle() {
    for (int i = 0; i < 20; i++) {
        app_idle_count = 0;
        app_redraw();
        PlatMsg m;
        while (plat_peek_message(&m, 0)) {
            plat_get_message(&m);
            plat_dispatch_message(&m);
        }
        plat_sleep_ms(2);
    }
}

// ---------------------------------------------------------------------------------------------
// The main screen with its areas numbered; the guide's table says what each number is.

struct DocsArea {
    int number;
    PlatRect r;
};

static PlatRect docs_sprite_rect(const char *name, int32_t pad) {
    Sprite *s = spr_find_by_name(app_screen, name);
    if (!s) return PlatRect{0, 0, 0, 0};
    return PlatRect{s->x - pad, s->y - pad, s->x + s->width + pad, s->y + s->height + pad};
}

static PlatRect docs_union(std::initializer_list<const char *> names, int32_t pad) {
    PlatRect u{0, 0, 0, 0};
    for (const char *n : names) {
        PlatRect r = docs_sprite_rect(n, pad);
        if (r.right <= r.left) continue;
        if (u.right <= u.left) {
            u = r;
            continue;
        }
        if (r.left < u.left) u.left = r.left;
        if (r.top < u.top) u.top = r.top;
        if (r.right > u.right) u.right = r.right;
        if (r.bottom > u.bottom) u.bottom = r.bottom;
    }
    return u;
}

// The slots of a grid: every sprite of those names.
static PlatRect docs_all_of(std::initializer_list<const char *> names, int32_t pad) {
    PlatRect u{0, 0, 0, 0};
    for (Sprite *s = app_screen->first; s; s = s->next) {
        bool named = false;
        for (const char *n : names) named = named || std::strcmp(s->name, n) == 0;
        if (!named || !s->visible) continue;
        PlatRect r{s->x - pad, s->y - pad, s->x + s->width + pad, s->y + s->height + pad};
        if (u.right <= u.left) u = r;
        if (r.left < u.left) u.left = r.left;
        if (r.top < u.top) u.top = r.top;
        if (r.right > u.right) u.right = r.right;
        if (r.bottom > u.bottom) u.bottom = r.bottom;
    }
    return u;
}

static void docs_label(PlatSurface *s, const PlatFont *f, const DocsArea &a) {
    const PlatColor c = PLAT_RGB(255, 200, 0);
    PlatPen *pen = plat_pen_create(PLAT_PS_SOLID, 2, c);
    PlatRect r = a.r;
    if (r.left < 1) r.left = 1;
    if (r.top < 1) r.top = 1;
    if (r.right > 798) r.right = 798;
    if (r.bottom > 598) r.bottom = 598;
    PlatPoint box[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    plat_polyline(s, pen, box, 5);
    plat_pen_destroy(pen);
    char n[8];
    std::snprintf(n, sizeof n, "%d", a.number);
    PlatSize e = plat_text_extent(f, n);
    PlatRect tag{r.left, r.top, r.left + e.cx + 6, r.top + e.cy + 2};
    plat_fill_rect_color(s, &tag, c);
    plat_text_draw(s, f, n, r.left + 3, r.top + 1, PLAT_RGB(0, 0, 0), c, 1);
}

static void docs_main_areas(const PlatSurface *main) {
    PlatSurface *s = plat_surface_create(800, 600);
    if (!s) return;
    plat_blit(s, 0, 0, main, 0, 0, 800, 600);
    const PlatRect pattern{scr_pat_left - 20, scr_pat_top - 4, scr_pat_left + scr_pat_width + 18,
                           scr_pat_top + (scr_visible_rows + 1) * scr_row_height + 2};
    const PlatRect order{scr_order_x - 4, scr_order_y - 4, scr_order_x + 44, scr_order_y + scr_order_lines * scr_font_height + 4};
    const DocsArea areas[] = {
        {1, docs_union({"file", "plugins", "options", "sampler"}, 2)},
        {2, docs_union({"play", "playp", "stop", "rec"}, 2)},
        {3, docs_union({"bpmv", "bpmm", "bpmp", "tpbv", "tpbm", "tpbp", "lpbv", "lpbm", "lpbp", "addv", "addm", "addp",
                        "plenv", "plenm", "plenp"}, 2)},
        {4, order},
        {5, docs_union({"pup", "pdn", "pinc", "pdec", "pins", "pdel"}, 2)},
        {6, docs_union({"md0", "mn", "mp"}, 2)},
        {7, docs_union({"sd0", "sn", "sp"}, 2)},
        {8, docs_all_of({"v00", "b00", "d00", "p00"}, 2)},
        {9, docs_all_of({"v01", "pa1", "d01", "p01"}, 2)},
        {10, docs_union({"pd0", "pn", "pp", "asw", "ale", "ari", "acp", "apa", "acl"}, 2)},
        {11, PlatRect{scr_env_left - 4, scr_env_top - 4, scr_env_left + scr_env_width + 4, scr_env_top + scr_env_height + 4}},
        {12, pattern},
        {13, docs_union({"mini", "exit"}, 2)},
    };
    PlatFont *f = plat_font_create("DejaVu Sans", 14, 700, 0);
    for (const DocsArea &a : areas)
        if (a.r.right > a.r.left) docs_label(s, f, a);
    plat_font_destroy(f);
    docs_write(s, "main-areas.png");
    plat_surface_destroy(s);
}

// ---------------------------------------------------------------------------------------------
// Modal dialogs and menus: drawn on a turn of their own loop, then closed.

struct DocsModal {
    const char *file;
    int turns;
    int done;
};

static void docs_modal_hook(void *user) {
    DocsModal *m = (DocsModal *)user;
    if (++m->turns < 4) return;
    PlatSurface *s = docs_grab();
    docs_write(s, m->file);
    plat_surface_destroy(s);
    m->done = 1;
    plat_headless_set_modal_hook(nullptr, nullptr);
    // Esc ends dialogs and menus alike
    PlatDialog *d = plat_dialog_active();
    if (d) plat_dialog_end(d, PLAT_IDCANCEL);
    else plat_headless_key(app_window, 27, 1), plat_headless_key(app_window, 27, 0);
}

static void docs_modal(const char *file, void (*open)()) {
    DocsModal m{file, 0, 0};
    plat_headless_set_modal_hook(docs_modal_hook, &m);
    open();
    plat_headless_set_modal_hook(nullptr, nullptr);
    if (!m.done) {
        std::fprintf(stderr, "q4-docs: %s did not open\n", file);
        docs_failed = 1;
    }
    docs_settle();
}

static void docs_open_keys() { app_command(app_window, APP_CMD_HELP); }
static void docs_open_load() { app_command(app_window, APP_CMD_LOAD); }
// Opened as the screen's buttons open them: below the button, in screen coordinates.
static void docs_open_menu_at(int32_t index, int32_t x, int32_t y) {
    PlatRect r{};
    plat_window_rect(app_window, &r);
    if (app_popup_menus[index]) plat_menu_track(app_popup_menus[index], r.left + x, r.top + y, app_window);
}
static void docs_open_menu(int32_t index, const char *sprite) {
    Sprite *b = spr_find_by_name(app_screen, sprite);
    if (b) docs_open_menu_at(index, b->x, b->y + b->height);
}
static void docs_open_file_menu() { docs_open_menu(0, "file"); }
static void docs_open_plugins_menu() { docs_open_menu(1, "plugins"); }
static void docs_open_sampler_menu() { docs_open_menu(4, "sampler"); }
static void docs_open_edit_menu() { docs_open_menu_at(3, scr_pat_left + 150, scr_pat_top + 60); }

// A modeless dialog: opened, drawn by the loop, pictured, closed.
static void docs_modeless(const char *file, int32_t command) {
    app_command(app_window, command);
    docs_settle();
    // The sample editor with something to show: a selection, and a forward loop over it.
    if (Sample *s = command == APP_CMD_EDIT_INSTRUMENT ? smp_editor_current_sample() : nullptr) {
        smp_editor_select(s->length / 5, s->length * 2 / 5);
        smp_editor_action(SMP_ED_LOOP_SELECTION);
        smp_editor_select(s->length / 2, s->length * 3 / 4);
        docs_settle();
    }
    PlatDialog *open = plat_dialog_active();
    PlatSurface *s = docs_grab_with(open ? plat_dialog_window(open) : nullptr);
    docs_write(s, file);
    plat_surface_destroy(s);
    if (open && open != smp_editor_dialog()) plat_dialog_destroy(open);
    smp_editor_close();
    docs_settle();
}

// ---------------------------------------------------------------------------------------------
// The key reference as a Markdown table, from the file the tracker reads.


static void docs_md_cell(std::string &out, const char *text) {
    for (const char *p = text; *p; p++) {
        if (*p == '|' || *p == '\\' || *p == '`' || *p == '*' || *p == '_' || *p == '<' || *p == '[' || *p == ']')
            out += '\\';
        out += *p;
    }
}

// The table goes into the guide between its two marker lines, so the guide always shows the
// bindings of the file it describes.
static int docs_keys(const std::string &guide) {
    static AppKeyLine lines[APP_KEY_LINES];
    const int32_t n = app_key_reference(lines, APP_KEY_LINES);
    std::string table = "\n| Key | Action | Command in keyft2.cfg |\n|---|---|---|\n";
    for (int32_t i = 0; i < n; i++) {
        table += "| ";
        docs_md_cell(table, lines[i].key);
        table += " | ";
        docs_md_cell(table, lines[i].action);
        table += " | `";
        table += lines[i].name;
        table += "` (";
        table += std::to_string(lines[i].command);
        table += ") |\n";
    }
    table += "\n";
    std::string text;
    {
        FILE *f = std::fopen(guide.c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "q4-docs: cannot read %s\n", guide.c_str());
            return 0;
        }
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        std::fclose(f);
    }
    const size_t begin = text.find("<!-- keys begin");
    const size_t begin_end = begin == std::string::npos ? begin : text.find("-->", begin);
    const size_t end = begin_end == std::string::npos ? begin_end : text.find("<!-- keys end -->", begin_end);
    if (end == std::string::npos) {
        std::fprintf(stderr, "q4-docs: %s has no <!-- keys begin ... --> and <!-- keys end --> lines\n", guide.c_str());
        return 0;
    }
    text.replace(begin_end + 4, end - (begin_end + 4), table);
    FILE *f = std::fopen(guide.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "q4-docs: cannot write %s\n", guide.c_str());
        return 0;
    }
    std::printf("q4-docs: %s (%d keys)\n", guide.c_str(), (int)n);
    return n > 0;
}

// The program's icon as a PNG, for the desktop entry of an installed tracker.
static int docs_icon(const char *path) {
    plat_init(PLAT_HEADLESS);
    PlatSurface *icon = res_icon_load(RES_ICON_MAIN);
    const int ok = icon && tool_png_write(icon, path);
    plat_surface_destroy(icon);
    plat_shutdown();
    if (!ok) std::fprintf(stderr, "q4-docs: cannot write %s\n", path);
    return ok ? 0 : 1;
}

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--icon") == 0) return docs_icon(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: q4-docs RUNTIME_FOLDER DOCS_FOLDER | q4-docs --icon OUT.png\n");
        return 2;
    }
    std::error_code ec;
    const std::string run = std::filesystem::absolute(argv[1], ec).string();
    const std::string docs = std::filesystem::absolute(argv[2], ec).string();
    docs_img = docs + "/img";
    std::filesystem::create_directories(docs_img, ec);
    // Settings of its own: the pictures show the defaults, and the user's settings stay as they are.
    std::string config = (std::filesystem::temp_directory_path(ec) / ("q4-docs-" + std::to_string(getpid()))).string();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // the tracker's trace lines are not what make docs reports
    trace_set_output(nullptr);
    AppOptions o{};
    o.backend = PLAT_HEADLESS;
    o.start_folder = run.c_str();
    if (!app_start(&o)) {
        std::fprintf(stderr, "q4-docs: the tracker did not start from %s\n", run.c_str());
        return 1;
    }
    if (!docs_keys(docs + "/guide.md")) docs_failed = 1;
    if (!app_load_song_argument((run + "/songs/demo1.q4s").c_str())) docs_failed = 1;
    // The first sampler selected, so that the panel shows its parameters and connections.
    song_sel_plugin = plug_get_count() > 1 ? 1 : 0;
    // Order entry 1 (pattern 01, which has an envelope of the automation entry shown) and the
    // cursor a few rows down, so that the view is full.
    song_cur_pos = song_order_length > 1 ? 1 : 0;
    song_cur_pattern = song_order[song_cur_pos];
    song_cur_row = 16;
    plug_cur_cparam = plug_cparam_count > 7 ? 7 : 0;
    plug_cparam_caption();
    app_redraw_pause();
    plug_panels_refresh();
    app_redraw_resume();
    song_pattern_dirty = song_order_dirty = song_automation_dirty = 1;
    docs_settle();

    PlatSurface *main = docs_grab();
    docs_write(main, "main.png");
    if (main) docs_main_areas(main);
    plat_surface_destroy(main);

    docs_modal("menu-file.png", docs_open_file_menu);
    docs_modal("menu-plugins.png", docs_open_plugins_menu);
    docs_modal("menu-sampler.png", docs_open_sampler_menu);
    docs_modal("menu-edit.png", docs_open_edit_menu);
    docs_modal("keys.png", docs_open_keys);
    docs_modal("load.png", docs_open_load);
    docs_modeless("configuration.png", APP_CMD_CONFIGURATION);
    docs_modeless("sampler-editor.png", APP_CMD_EDIT_INSTRUMENT);

    plat_headless_answer(PLAT_IDNO);
    app_shutdown();
    std::filesystem::remove_all(config, ec);
    return docs_failed;
}
