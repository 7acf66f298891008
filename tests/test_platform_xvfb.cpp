// Menus and message boxes in real SDL windows under a virtual X server (run through xvfb-run),
// driven by xdotool through the X server: a menu opened over the window and one in a window of
// its own, each chosen with the mouse, and a message box answered with a key.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_internal.h"

namespace {

std::vector<uint32_t> g_commands;

intptr_t grey_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == PLAT_WM_PAINT) {
        PlatSurface *s = plat_begin_paint(w, nullptr);
        PlatRect r = {0, 0, 800, 600};
        if (s) plat_fill_rect_color(s, &r, PLAT_RGB(90, 90, 90));
        plat_end_paint(w);
        return 0;
    }
    if (msg == PLAT_WM_COMMAND) g_commands.push_back(PLAT_LOWORD(wp));
    return plat_def_window_proc(w, msg, wp, lp);
}

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// What the hook saw while the modal loop ran: where to click, and the pixels shown.
struct Seen {
    std::atomic<int32_t> ready{0};
    int32_t turns = 0;
    uint32_t start = 0;
    PlatWindow *owner = nullptr;
    std::atomic<int32_t> x{0}, y{0};
    uint32_t shown = 0;
    PlatWindow *host = nullptr;
};
Seen g_seen;
std::atomic<int32_t> g_done{0}; // the modal loop has ended

// A loop that input never reached ends with Esc after 8 s, so the test fails instead of hanging.
bool give_up() {
    if (plat_ticks_ms() - g_seen.start < 8000) return false;
    plat_headless_key(g_seen.owner, PLAT_VK_ESCAPE, 1);
    plat_headless_key(g_seen.owner, PLAT_VK_ESCAPE, 0);
    g_seen.start = plat_ticks_ms();
    return true;
}

void menu_hook(void *) {
    if (give_up() || g_seen.ready) return;
    // A few turns first, so the X server has shown the menu before the pointer comes.
    if (++g_seen.turns < 20) return;
    PlatRect r;
    if (!plat_menu_item_screen_rect(0, 1, &r)) return;
    g_seen.host = plat_menu_level_window(0);
    PlatRect hr;
    plat_window_rect(g_seen.host, &hr);
    PlatSurface *s = plat_surface_create(hr.right - hr.left, hr.bottom - hr.top);
    plat_window_read_presented(g_seen.host, s);
    g_seen.shown = plat_get_pixel(s, r.left - hr.left + 3, (r.top + r.bottom) / 2 - hr.top);
    plat_surface_destroy(s);
    g_seen.x = (r.left + r.right) / 2;
    g_seen.y = (r.top + r.bottom) / 2;
    g_seen.ready = 1;
}

void box_hook(void *) {
    if (give_up()) return;
    if (!g_seen.ready && plat_box_window() && ++g_seen.turns >= 20) g_seen.ready = 1;
}

struct Xvfb : ::testing::Test {
    PlatWindow *w = nullptr;
    PlatMenu *menu = nullptr;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (the xvfb-run registration runs this)";
        if (!have_xdotool()) GTEST_SKIP() << "xdotool not installed";
        ASSERT_EQ(plat_init(PLAT_SDL), 1);
        w = plat_window_create("q4 modal e2e", 800, 600, grey_proc, nullptr);
        ASSERT_NE(w, nullptr);
        menu = plat_menu_create();
        plat_menu_append(menu, PLAT_MF_STRING, 11, "&Load");
        plat_menu_append(menu, PLAT_MF_STRING, 12, "&Save");
        plat_menu_append(menu, PLAT_MF_SEPARATOR, 0, nullptr);
        plat_menu_append(menu, PLAT_MF_STRING, 13, "E&xit");
        plat_menu_append(menu, PLAT_MF_STRING, 14, "&Zoom");
        pump(30);
        g_commands.clear();
        arm_seen();
    }
    void TearDown() override {
        plat_headless_set_modal_hook(nullptr, nullptr);
        plat_menu_destroy(menu);
        plat_shutdown();
    }
    void arm_seen() {
        g_seen.ready = 0;
        g_seen.turns = 0;
        g_seen.start = plat_ticks_ms();
        g_seen.owner = w;
    }
    void pump(int rounds) {
        PlatMsg m;
        for (int i = 0; i < rounds; i++) {
            while (plat_peek_message(&m, 1))
                if (m.message != PLAT_WM_QUIT) plat_dispatch_message(&m);
            plat_sleep_ms(5);
        }
    }
    // Runs xdotool from another thread once the modal loop's hook has seen what it needs.
    // An X server under load now and then drops a synthetic event meant for a window just
    // mapped: the action is tried again while the loop has not ended.
    std::thread later(std::string (*cmd)()) {
        g_done = 0;
        return std::thread([cmd] {
            for (int i = 0; i < 1000 && !g_seen.ready; i++) plat_sleep_ms(5);
            for (int attempt = 0; attempt < 3 && !g_done; attempt++) {
                std::string c = cmd();
                if (std::system(c.c_str()) != 0) std::printf("failed: %s\n", c.c_str());
                for (int i = 0; i < 400 && !g_done; i++) plat_sleep_ms(5);
            }
        });
    }
    void finish(std::thread &t) {
        g_done = 1;
        t.join();
    }
    static std::string click_item() {
        return "timeout 10 xdotool mousemove --sync " + std::to_string(g_seen.x.load()) + " " + std::to_string(g_seen.y.load()) +
               " sleep 0.1 click 1";
    }
};

TEST_F(Xvfb, AMenuOverTheWindowIsChosenWithTheMouse) {
    PlatRect wr;
    plat_window_rect(w, &wr);
    plat_headless_set_modal_hook(menu_hook, nullptr);
    std::thread t = later(click_item);
    int32_t id = plat_menu_track(menu, wr.left + 200, wr.top + 150, w);
    finish(t);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(g_seen.host, w);
    // The menu was on screen: read back from the renderer, where the item is.
    EXPECT_TRUE(g_seen.shown == PLAT_UI_BG || g_seen.shown == PLAT_UI_HILITE) << std::hex << g_seen.shown;
    pump(5);
    EXPECT_EQ(g_commands, std::vector<uint32_t>{12});
}

TEST_F(Xvfb, AMenuLeavingTheWindowOpensInAWindowOfItsOwn) {
    PlatRect wr;
    plat_window_rect(w, &wr);
    plat_headless_set_modal_hook(menu_hook, nullptr);
    std::thread t = later(click_item);
    int32_t id = plat_menu_track(menu, wr.left - 60, wr.top + 150, w);
    finish(t);
    EXPECT_EQ(id, 12);
    EXPECT_NE(g_seen.host, w);
    EXPECT_TRUE(g_seen.shown == PLAT_UI_BG || g_seen.shown == PLAT_UI_HILITE) << std::hex << g_seen.shown;
    pump(5);
    EXPECT_EQ(g_commands, std::vector<uint32_t>{12});
}

TEST_F(Xvfb, AMessageBoxIsAnsweredWithAKey) {
    plat_headless_set_modal_hook(box_hook, nullptr);
    std::thread t = later([] {
        return std::string("timeout 10 xdotool search --sync --name '^q4 modal e2e$' windowfocus --sync sleep 0.1 key n");
    });
    int32_t a = plat_message_box(w, "Save the song first?", "q4 tracker", PLAT_MB_YESNO | PLAT_MB_ICONQUESTION);
    finish(t);
    EXPECT_EQ(a, PLAT_IDNO);
    arm_seen();
    std::thread t2 = later([] {
        return std::string("timeout 10 xdotool search --sync --name '^q4 modal e2e$' windowfocus --sync sleep 0.1 key Return");
    });
    a = plat_message_box(w, "Save the song first?", "q4 tracker", PLAT_MB_YESNO | PLAT_MB_ICONQUESTION);
    finish(t2);
    EXPECT_EQ(a, PLAT_IDYES); // Enter: the default button
}

// The X windows below the root in stacking order as xwininfo lists them, top first (decimal ids).
std::vector<std::string> x_stacking() {
    std::vector<std::string> ids;
    FILE *f = popen("xwininfo -root -children 2>/dev/null", "r");
    if (!f) return ids;
    char buf[512];
    while (fgets(buf, sizeof buf, f)) {
        const char *hex = std::strstr(buf, "0x");
        if (!hex || buf[0] != ' ') continue;
        ids.push_back(std::to_string(std::strtoull(hex, nullptr, 16)));
    }
    pclose(f);
    return ids;
}
std::string g_main_id, g_editor_id;
std::atomic<int32_t> g_main_above{-1};
// 1 when the main window lies above the editor, 0 below, -1 when either is missing.
int32_t main_above_editor() {
    std::vector<std::string> order = x_stacking();
    int32_t main_at = -1, editor_at = -1;
    for (size_t i = 0; i < order.size(); i++) {
        if (order[i] == g_main_id) main_at = (int32_t)i;
        if (order[i] == g_editor_id) editor_at = (int32_t)i;
    }
    return main_at >= 0 && editor_at >= 0 ? main_at < editor_at : -1;
}
void above_hook(void *) {
    if (give_up()) return;
    if (g_seen.ready || !plat_box_window() || ++g_seen.turns < 20) return;
    g_main_above = main_above_editor();
    g_seen.ready = 1;
}

TEST_F(Xvfb, AMessageBoxOverTheWindowIsNotHiddenBehindAPlugInsEditor) {
    // An editor window opened after the main window lies over it.
    PlatNativeWindow *editor = plat_native_window_create("q4 editor e2e", 500, 400);
    ASSERT_NE(editor, nullptr);
    pump(20);
    g_editor_id = std::to_string(plat_native_window_id(editor));
    FILE *f = popen("xdotool search --name '^q4 modal e2e$' 2>/dev/null", "r");
    char buf[64] = "";
    if (f) {
        if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
        pclose(f);
    }
    g_main_id = std::to_string(std::strtoull(buf, nullptr, 10));
    EXPECT_EQ(main_above_editor(), 0) << "the editor covers the main window before the box";
    plat_headless_set_modal_hook(above_hook, nullptr);
    std::thread t = later([] {
        return std::string("timeout 10 xdotool search --sync --name '^q4 modal e2e$' windowfocus --sync sleep 0.1 key n");
    });
    int32_t a = plat_message_box(w, "Save the song first?", "q4 tracker", PLAT_MB_YESNO | PLAT_MB_ICONQUESTION);
    finish(t);
    EXPECT_EQ(a, PLAT_IDNO);
    EXPECT_EQ(g_main_above, 1) << "main " << g_main_id << ", editor " << g_editor_id;
    plat_native_window_destroy(editor);
}

std::vector<intptr_t> g_clicks;
intptr_t click_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == PLAT_WM_LBUTTONDOWN) g_clicks.push_back(lp);
    return grey_proc(w, msg, wp, lp);
}

TEST_F(Xvfb, AZoomedWindowShowsBlocksAndDividesThePointer) {
    PlatWindow *z = plat_window_create("q4 zoom e2e", 300, 200, click_proc, nullptr);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(plat_window_set_zoom(z, 2), 1);
    PlatSurface *pic = plat_surface_create(300, 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 300; x++) plat_set_pixel(pic, x, y, ((uint32_t)x << 16) | ((uint32_t)y << 8) | 0x40);
    pump(20);
    plat_window_blit(z, 0, 0, pic, 0, 0, 300, 200);
    PlatSurface *shown = plat_surface_create(600, 400);
    ASSERT_EQ(plat_window_read_presented(z, shown), 1);
    int32_t wrong = 0;
    for (int y = 0; y < 400; y += 3)
        for (int x = 0; x < 600; x += 3) wrong += plat_get_pixel(shown, x, y) != plat_get_pixel(pic, x / 2, y / 2);
    EXPECT_EQ(wrong, 0);
    PlatRect r;
    plat_window_rect(z, &r);
    EXPECT_EQ(r.right - r.left, 600);
    g_clicks.clear();
    std::string cmd = "timeout 10 xdotool mousemove --sync " + std::to_string(r.left + 2 * 50 + 1) + " " +
                      std::to_string(r.top + 2 * 30 + 1) + " sleep 0.1 click 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (int i = 0; i < 200 && g_clicks.empty(); i++) pump(1);
    ASSERT_EQ(g_clicks.size(), 1u);
    EXPECT_EQ(PLAT_GET_X_LPARAM(g_clicks[0]), 50);
    EXPECT_EQ(PLAT_GET_Y_LPARAM(g_clicks[0]), 30);
    plat_surface_destroy(shown);
    plat_surface_destroy(pic);
    plat_window_destroy(z);
}

// A blit shows only what it copied, the rest of the window staying as the last present left
// it, at 1x and zoomed; a paint shows it all again.
TEST_F(Xvfb, ABlitShowsItsPieceAndKeepsTheRest) {
    PlatWindow *z = plat_window_create("q4 pieces e2e", 300, 200, click_proc, nullptr);
    ASSERT_NE(z, nullptr);
    PlatSurface *pic = plat_surface_create(300, 200), *dot = plat_surface_create(40, 30);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 300; x++) plat_set_pixel(pic, x, y, ((uint32_t)x << 16) | ((uint32_t)y << 8) | 0x40);
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) plat_set_pixel(dot, x, y, 0x00FF80);
    for (int32_t zoom : {1, 2}) {
        ASSERT_EQ(plat_window_set_zoom(z, zoom), 1);
        pump(20);
        plat_window_blit(z, 0, 0, pic, 0, 0, 300, 200);
        plat_window_blit(z, 100, 50, dot, 0, 0, 40, 30);
        plat_window_hold_present(z, 1);
        plat_window_blit(z, 10, 150, dot, 0, 0, 40, 30);
        plat_window_blit(z, 250, 20, dot, 0, 0, 40, 30);
        plat_window_hold_present(z, 0);
        PlatSurface *shown = plat_surface_create(300 * zoom, 200 * zoom);
        ASSERT_EQ(plat_window_read_presented(z, shown), 1);
        auto inside = [](int32_t x, int32_t y, int32_t l, int32_t t) { return x >= l && x < l + 40 && y >= t && y < t + 30; };
        int32_t wrong = 0;
        for (int y = 0; y < 200 * zoom; y += 2)
            for (int x = 0; x < 300 * zoom; x += 2) {
                const int32_t cx = x / zoom, cy = y / zoom;
                const bool d = inside(cx, cy, 100, 50) || inside(cx, cy, 10, 150) || inside(cx, cy, 250, 20);
                wrong += (plat_get_pixel(shown, x, y) & 0xFFFFFF) != (d ? 0x00FF80u : plat_get_pixel(pic, cx, cy));
            }
        EXPECT_EQ(wrong, 0) << "zoom " << zoom;
        plat_surface_destroy(shown);
    }
    plat_surface_destroy(dot);
    plat_surface_destroy(pic);
    plat_window_destroy(z);
}

std::vector<PlatMsg> g_keys;
intptr_t key_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == PLAT_WM_KEYDOWN || msg == PLAT_WM_CHAR) g_keys.push_back(PlatMsg{w, msg, wp, lp, 0, {0, 0}});
    return grey_proc(w, msg, wp, lp);
}

TEST_F(Xvfb, CharactersOnlyWhileTextInputIsOn) {
    PlatWindow *k = plat_window_create("q4 keys e2e", 200, 100, key_proc, nullptr);
    ASSERT_NE(k, nullptr);
    pump(20);
    auto press = [&](const char *key) {
        g_keys.clear();
        std::string cmd = std::string("timeout 10 xdotool search --sync --name '^q4 keys e2e$' windowfocus --sync key ") + key;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        for (int i = 0; i < 200 && g_keys.empty(); i++) pump(1);
        pump(10);
    };
    press("a");
    ASSERT_FALSE(g_keys.empty());
    EXPECT_EQ(g_keys[0].message, PLAT_WM_KEYDOWN);
    EXPECT_EQ(g_keys[0].wparam, (uintptr_t)'A');
    for (const PlatMsg &m : g_keys) EXPECT_NE(m.message, PLAT_WM_CHAR); // no text input: no characters
    plat_text_input(k, 1);
    press("a");
    bool chr = false;
    for (const PlatMsg &m : g_keys) chr |= m.message == PLAT_WM_CHAR && m.wparam == (uintptr_t)'a';
    EXPECT_TRUE(chr);
    plat_text_input(k, 0);
    plat_window_destroy(k);
}

TEST_F(Xvfb, NoteKeysComeFromKeyPositionsOnAnyLayout) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap not installed";
    PlatWindow *k = plat_window_create("q4 layout e2e", 200, 100, key_proc, nullptr);
    ASSERT_NE(k, nullptr);
    pump(20);
    // French AZERTY: the letter a sits where a US keyboard has Q, z where it has W, and the
    // digits need Shift.
    ASSERT_EQ(std::system("setxkbmap fr"), 0);
    pump(10);
    struct Row {
        const char *keysym;
        int32_t vk;
    };
    const Row rows[] = {{"a", 'Q'}, {"z", 'W'}, {"q", 'A'}, {"w", 'Z'}, {"m", PLAT_VK_OEM_1}, {"ampersand", '1'}};
    for (const Row &r : rows) {
        g_keys.clear();
        std::string cmd = std::string("timeout 10 xdotool search --sync --name '^q4 layout e2e$' windowfocus --sync key ") + r.keysym;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        for (int i = 0; i < 200 && g_keys.empty(); i++) pump(1);
        ASSERT_FALSE(g_keys.empty()) << r.keysym;
        EXPECT_EQ(g_keys[0].wparam, (uintptr_t)r.vk) << r.keysym;
    }
    std::system("setxkbmap us");
    plat_window_destroy(k);
}

// The letters of menus and boxes are the layout's: on a German keyboard Z and Y trade places, so
// the key a US keyboard labels Y chooses "&Zoom" and the one it labels Z answers Yes.
TEST_F(Xvfb, MenuAndBoxLettersFollowTheKeyboardLayout) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap not installed";
    ASSERT_EQ(std::system("setxkbmap de"), 0);
    pump(10);
    PlatRect wr;
    plat_window_rect(w, &wr);
    plat_headless_set_modal_hook(menu_hook, nullptr);
    std::thread t = later([] {
        return std::string("timeout 10 xdotool search --sync --name '^q4 modal e2e$' windowfocus --sync sleep 0.1 key z");
    });
    int32_t id = plat_menu_track(menu, wr.left + 200, wr.top + 150, w);
    finish(t);
    EXPECT_EQ(id, 14);
    arm_seen();
    plat_headless_set_modal_hook(box_hook, nullptr);
    std::thread t2 = later([] {
        return std::string("timeout 10 xdotool search --sync --name '^q4 modal e2e$' windowfocus --sync sleep 0.1 key y");
    });
    int32_t a = plat_message_box(w, "Save the song first?", "q4 tracker", PLAT_MB_YESNO | PLAT_MB_ICONQUESTION);
    finish(t2);
    std::system("setxkbmap us");
    EXPECT_EQ(a, PLAT_IDYES);
}

} // namespace
