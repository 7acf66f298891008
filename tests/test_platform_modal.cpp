// Popup menus, message boxes and their modal loop on the headless backend, through the real
// message path: input scripted into the queue from the modal hook, the choice arriving as a
// command message or the box's answer, the pixels read from what the window presents.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_internal.h"

namespace {

// A global because the window procedure has no user pointer to reach the fixture through.
// commands() reads it without clearing it, so a test that tracks several menus clears it before
// each one, or earlier ids would be counted again.
std::vector<PlatMsg> g_got; // what the owner's procedure received

intptr_t owner_proc(PlatWindow *w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    g_got.push_back(PlatMsg{w, msg, wp, lp, 0, {0, 0}});
    return plat_def_window_proc(w, msg, wp, lp);
}

// Steps run one per turn of the modal loop; when they run out the hook goes, so the headless
// loop ends with its default.
struct Script {
    // Steps usually capture the test's locals by reference, and the hook holds a pointer to the
    // Script itself, so both must outlive the modal loop that runs them.
    std::vector<std::function<void()>> steps;
    // Advanced before the step is called. arm() does not reset it: a Script used for a second loop
    // needs next set back to 0 by hand.
    size_t next = 0;
    bool ran_out = false; // the loop went on past the last step (so it ended by its default)
    // Static so that it can be passed as a plain callback; arm() hands over this, which comes back
    // as user.
    static void hook(void *user) {
        Script *s = (Script *)user;
        PlatMsg m;
        // One step per call, whether or not earlier input is still queued. After the last step the
        // queue is peeked with 0, which leaves the message for the loop, so the hook stays until
        // the last scripted input has been taken.
        if (s->next < s->steps.size()) s->steps[s->next++]();
        else if (!plat_peek_message(&m, 0)) { // the loop has used up what was scripted
            s->ran_out = true;
            plat_headless_set_modal_hook(nullptr, nullptr);
        }
    }
    void arm() { plat_headless_set_modal_hook(&Script::hook, this); }
};

// Every id is nonzero because plat_menu_track answers 0 when nothing was chosen.
enum { ID_OPEN = 101, ID_SAVE = 102, ID_GRAYED = 103, ID_EXIT = 104, ID_FIRST = 201, ID_SECOND = 202 };

// Gives each test a headless 1024 x 768 screen, an 800 x 600 owner and one menu. The tests address
// items by position: 0 Open, 1 Save, 2 the separator, 3 Grayed, 4 the submenu (First at 0, Second
// at 1), 5 Exit. Inserting an item shifts those numbers in the tests.
struct Menus : ::testing::Test {
    PlatWindow *w = nullptr;
    PlatMenu *menu = nullptr;
    PlatRect wr{};
    void SetUp() override {
        ASSERT_EQ(plat_init(PLAT_HEADLESS), 1);
        plat_headless_set_screen_size(1024, 768);
        w = plat_window_create("owner", 800, 600, owner_proc, nullptr);
        ASSERT_NE(w, nullptr);
        // The owner's screen rectangle is read once here. The pointer helpers subtract it to turn
        // screen points into owner coordinates, so a test that moved the owner would have to read
        // it again.
        plat_window_rect(w, &wr);
        menu = plat_menu_create();
        PlatMenu *sub = plat_menu_create();
        plat_menu_append(sub, PLAT_MF_STRING, ID_FIRST, "&First");
        plat_menu_append(sub, PLAT_MF_STRING, ID_SECOND, "&Second");
        plat_menu_append(menu, PLAT_MF_STRING, ID_OPEN, "&Open");
        plat_menu_append(menu, PLAT_MF_STRING, ID_SAVE, "&Save\tCtrl+S");
        plat_menu_append(menu, PLAT_MF_SEPARATOR, 0, nullptr);
        plat_menu_append(menu, PLAT_MF_GRAYED, ID_GRAYED, "&Grayed");
        // For a popup the id parameter carries the submenu's pointer. The parent owns the submenu
        // from here on, which is why TearDown destroys just the parent.
        plat_menu_append(menu, PLAT_MF_POPUP, (uintptr_t)sub, "Sub&menu");
        plat_menu_append(menu, PLAT_MF_CHECKED, ID_EXIT, "E&xit");
        // Window creation may leave messages behind; they are dispatched and then forgotten, so
        // g_got starts with what the test itself causes.
        drain();
        g_got.clear();
    }
    void TearDown() override {
        // A menu that ended by a choice leaves its hook armed, pointing at a Script on the test's
        // stack that is gone by now. It is removed before anything else is torn down.
        plat_headless_set_modal_hook(nullptr, nullptr);
        plat_menu_destroy(menu);
        plat_shutdown();
    }
    void drain() {
        PlatMsg m;
        // The bound keeps a queue that refills while it is dispatched from hanging the test.
        for (int i = 0; i < 1000 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
    }
    // The commands the owner got, after the loop's posted messages are taken.
    std::vector<uint32_t> commands() {
        drain();
        std::vector<uint32_t> ids;
        for (const PlatMsg &m : g_got)
            if (m.message == PLAT_WM_COMMAND) {
                // A menu command carries its id in the low word and zeros elsewhere, the Win32
                // form that tells a menu's command from a control's or an accelerator's.
                EXPECT_EQ(PLAT_HIWORD(m.wparam), 0);
                EXPECT_EQ(m.lparam, 0);
                ids.push_back(PLAT_LOWORD(m.wparam));
            }
        return ids;
    }
    // Pointer actions at a screen point (through the owner: its messages carry the screen point).
    void move(PlatPoint p) { plat_headless_mouse_move(w, p.x - wr.left, p.y - wr.top); }
    // Press and release at the same point, with no move queued before them, so a click does not
    // depend on an earlier hover.
    void click(PlatPoint p) {
        plat_headless_mouse_button(w, 0, 1, p.x - wr.left, p.y - wr.top, 0);
        plat_headless_mouse_button(w, 0, 0, p.x - wr.left, p.y - wr.top, 0);
    }
    // A point of an item where nothing but its background is drawn.
    static PlatPoint blank(int32_t level, int32_t pos) {
        // The item's level must be open when this is called. The rectangle starts as zeros so a
        // failed lookup still yields a defined point; EXPECT is used because ASSERT needs a
        // function that returns void.
        PlatRect r{};
        EXPECT_EQ(plat_menu_item_screen_rect(level, pos, &r), 1);
        return PlatPoint{r.left + 3, (r.top + r.bottom) / 2};
    }
    static PlatPoint centre(int32_t level, int32_t pos) {
        PlatRect r{};
        EXPECT_EQ(plat_menu_item_screen_rect(level, pos, &r), 1);
        return PlatPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Queues the press and the release; nothing acts on them until a loop takes them.
    void key(int32_t vk) {
        plat_headless_key(w, vk, 1);
        plat_headless_key(w, vk, 0);
    }
    // The pixel the screen shows at a screen point, from the window that shows the open menu.
    static uint32_t shown_at(PlatWindow *host, PlatPoint p) {
        // The copy has the host's size and its origin at the host's corner, so the same call works
        // for a menu drawn over the owner and for one in its own window. The point must lie inside
        // the host.
        PlatRect r;
        plat_window_rect(host, &r);
        PlatSurface *s = plat_surface_create(r.right - r.left, r.bottom - r.top);
        plat_window_read_presented(host, s);
        uint32_t px = plat_get_pixel(s, p.x - r.left, p.y - r.top);
        plat_surface_destroy(s);
        return px;
    }
};

TEST_F(Menus, HoverHighlightsAndAClickChoosesAndPostsTheCommand) {
    Script s;
    uint32_t hot = 0, cold = 0, before = 0;
    PlatWindow *host = nullptr;
    s.steps = {
        [&] {
            host = plat_menu_level_window(0);
            // Read before the move is queued, while no item is lit. The lit colour is read one
            // step later, because the loop has to take the move and present again first.
            before = shown_at(host, blank(0, 1));
            move(centre(0, 1));
        },
        [&] {
            hot = shown_at(host, blank(0, 1));
            cold = shown_at(host, blank(0, 0));
            click(centre(0, 1));
        },
    };
    s.arm();
    EXPECT_EQ(plat_menu_track(menu, wr.left + 100, wr.top + 80, w), ID_SAVE);
    EXPECT_EQ(host, w); // inside the owner: drawn over its surface
    EXPECT_EQ(before, (uint32_t)PLAT_UI_BG);
    EXPECT_EQ(hot, (uint32_t)PLAT_UI_HILITE);
    EXPECT_EQ(cold, (uint32_t)PLAT_UI_BG);
    // The choice is reported twice, as the return value above and as a posted command, and the two
    // must agree.
    EXPECT_EQ(commands(), std::vector<uint32_t>{ID_SAVE});
    // Closed: the owner shows its own surface again where the menu was.
    EXPECT_EQ(shown_at(w, PlatPoint{wr.left + 110, wr.top + 90}), 0u);
    // The clicks went to the menu, not to the owner.
    for (const PlatMsg &m : g_got) EXPECT_FALSE(m.message >= PLAT_WM_MOUSEMOVE && m.message <= PLAT_WM_MOUSEWHEEL);
}

TEST_F(Menus, ClickOutsideCancelsAndSeparatorsAndGrayedItemsChooseNothing) {
    struct Case {
        const char *what;
        std::function<void(Menus &)> act;
    };
    // An answer of 0 fits both a menu closed by the input and one that stayed open until the
    // script ran out; the cases do not tell these apart. In the last case the release lands at
    // (100, 80) in the owner, exactly where the menu opens, with no press before it.
    const Case cases[] = {
        {"click outside", [](Menus &t) { t.click(PlatPoint{t.wr.left + 600, t.wr.top + 500}); }},
        {"click on the separator", [](Menus &t) {
             PlatRect r;
             plat_menu_item_screen_rect(0, 2, &r);
             t.click(PlatPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
         }},
        {"click on the grayed item", [](Menus &t) { t.click(centre(0, 3)); }},
        {"the release of the opening press, unmoved",
         [](Menus &t) { plat_headless_mouse_button(t.w, 0, 0, 100, 80, 0); }},
    };
    for (const Case &c : cases) {
        g_got.clear();
        Script s;
        s.steps = {[&] { c.act(*this); }};
        s.arm();
        EXPECT_EQ(plat_menu_track(menu, wr.left + 100, wr.top + 80, w), 0) << c.what;
        EXPECT_TRUE(commands().empty()) << c.what;
    }
}

TEST_F(Menus, KeysWalkItemsSkippingSeparatorsAndEnterSubmenus) {
    struct Case {
        const char *what;
        // Virtual-key codes, which for letters are the capitals whatever the label's case. After M
        // opens the submenu, S means its Second and not the parent's Save: the deepest open level
        // gets the letter.
        std::vector<int32_t> keys;
        int32_t id;
    };
    // The walk can be traced by position. Three Downs from none go 0, 1, 3, over the separator at
    // 2, and Return on the grayed item chooses nothing. Four Ups go 5, 4, 3, 1, which is Save. Up,
    // Up, Right, Left ends back on 4, so one more Up reaches the grayed 3.
    const Case cases[] = {
        {"down to the first item", {PLAT_VK_DOWN, PLAT_VK_RETURN}, ID_OPEN},
        {"down past the separator", {PLAT_VK_DOWN, PLAT_VK_DOWN, PLAT_VK_DOWN, PLAT_VK_RETURN}, 0}, // grayed
        {"up from none is the last", {PLAT_VK_UP, PLAT_VK_RETURN}, ID_EXIT},
        {"up wraps", {PLAT_VK_DOWN, PLAT_VK_UP, PLAT_VK_RETURN}, ID_EXIT},
        {"separator skipped going up", {PLAT_VK_UP, PLAT_VK_UP, PLAT_VK_UP, PLAT_VK_UP, PLAT_VK_RETURN}, ID_SAVE},
        {"enter opens the submenu on its first item",
         {PLAT_VK_UP, PLAT_VK_UP, PLAT_VK_RETURN, PLAT_VK_DOWN, PLAT_VK_RETURN}, ID_SECOND},
        {"right opens, left closes one level",
         {PLAT_VK_UP, PLAT_VK_UP, PLAT_VK_RIGHT, PLAT_VK_LEFT, PLAT_VK_UP, PLAT_VK_RETURN}, 0}, // on the grayed item
        {"escape closes one level at a time", {PLAT_VK_UP, PLAT_VK_UP, PLAT_VK_RIGHT, PLAT_VK_ESCAPE, PLAT_VK_DOWN,
                                               PLAT_VK_RETURN}, ID_EXIT},
        {"escape on the menu cancels", {PLAT_VK_DOWN, PLAT_VK_ESCAPE, PLAT_VK_RETURN}, 0},
        {"shortcut letter", {'S'}, ID_SAVE},
        {"shortcut into the submenu", {'M', 'S'}, ID_SECOND},
        {"shortcut of a grayed item does nothing", {'G', PLAT_VK_ESCAPE}, 0},
        {"a letter no item has", {'Q', 'X'}, ID_EXIT},
    };
    for (const Case &c : cases) {
        g_got.clear();
        // Keys queued before the menu opens are its input too; with no hook the loop ends once
        // they are used up.
        for (int32_t k : c.keys) key(k);
        EXPECT_EQ(plat_menu_track(menu, wr.left + 100, wr.top + 80, w), c.id) << c.what;
        std::vector<uint32_t> want;
        if (c.id) want.push_back((uint32_t)c.id);
        // commands() also empties the queue of keys the menu did not use, such as the Return after
        // the cancelling Escape, which would otherwise be input to the next case's menu.
        EXPECT_EQ(commands(), want) << c.what;
        drain();
    }
}

TEST_F(Menus, HoverOpensTheSubmenuAndAClickThereChooses) {
    Script s;
    s.steps = {
        [&] { move(centre(0, 4)); },
        [&] {
            PlatRect r;
            // Level 1 has a rectangle only once the hover of the previous step has been handled. A
            // failed ASSERT here leaves this step alone; the next one still runs.
            ASSERT_EQ(plat_menu_item_screen_rect(1, 0, &r), 1); // the submenu is open
            PlatRect p;
            plat_menu_item_screen_rect(0, 4, &p);
            // The submenu may overlap its parent's right edge by up to 8 pixels.
            EXPECT_GE(r.left, p.right - 8); // beside its item
            move(centre(1, 1));
        },
        [&] { click(centre(1, 1)); },
    };
    s.arm();
    EXPECT_EQ(plat_menu_track(menu, wr.left + 100, wr.top + 80, w), ID_SECOND);
    EXPECT_EQ(commands(), std::vector<uint32_t>{ID_SECOND});
}

TEST_F(Menus, ShortcutLettersAreUnderlined) {
    // The same text three times: the marks only add a line under their letter.
    PlatMenu *m = plat_menu_create();
    plat_menu_append(m, PLAT_MF_STRING, 1, "Open");
    plat_menu_append(m, PLAT_MF_STRING, 2, "&Open");
    plat_menu_append(m, PLAT_MF_STRING, 3, "Op&en");
    // For each item, how many pixels its mark adds and the leftmost of them; -1 means none found
    // yet. Entry 0 is the unmarked item the others are compared with.
    int32_t line[3] = {}, first[3] = {-1, -1, -1};
    Script s;
    s.steps = {[&] {
        const int32_t fh = plat_font_height(plat_ui_font(0));
        PlatSurface *shot = plat_surface_create(800, 600);
        plat_window_read_presented(w, shot);
        PlatRect r[3];
        for (int32_t i = 0; i < 3; i++) plat_menu_item_screen_rect(0, i, &r[i]);
        for (int32_t i = 1; i < 3; i++) {
            const int32_t dy = r[i].top - r[0].top;
            // The pixel row of the mark, fh - 2 below the top of text centred in a 22 pixel item.
            // With a font height of 16 that is 3 + 14 = 17 pixels below the item's top.
            // Subtracting wr.top turns it into a row of the owner's surface, where this menu is
            // drawn.
            const int32_t y = r[0].top + (22 - fh) / 2 + fh - 2 - wr.top;
            for (int32_t x = r[0].left - wr.left; x < r[0].right - wr.left; x++) {
                bool plain = plat_get_pixel(shot, x, y) == PLAT_UI_TEXT;
                bool marked = plat_get_pixel(shot, x, y + dy) == PLAT_UI_TEXT;
                // Letter strokes crossing this row appear in both items and cancel out, leaving
                // just the underline.
                if (marked && !plain) {
                    line[i]++;
                    if (first[i] < 0) first[i] = x;
                }
            }
        }
        plat_surface_destroy(shot);
    }};
    s.arm();
    // No step chooses anything, so the menu ends when the script runs out and its answer is of no
    // interest.
    plat_menu_track(m, wr.left + 50, wr.top + 50, w);
    plat_menu_destroy(m);
    EXPECT_GE(line[1], 5);         // under the O
    EXPECT_GE(line[2], 4);         // under the e
    EXPECT_GT(first[2], first[1]); // further right
}

TEST_F(Menus, AMenuThatWouldLeaveTheOwnerGetsAWindowOfItsOwn) {
    PlatWindow *host = nullptr;
    uint32_t px = 0;
    PlatRect r{};
    Script s;
    s.steps = {
        [&] {
            host = plat_menu_level_window(0);
            plat_window_rect(host, &r);
            // Input still goes through the owner, in coordinates counted from the owner's corner,
            // though the menu has a window of its own.
            move(centre(0, 0));
        },
        [&] {
            px = shown_at(host, blank(0, 0));
            click(centre(0, 0));
        },
    };
    s.arm();
    EXPECT_EQ(plat_menu_track(menu, wr.left - 50, wr.top + 100, w), ID_OPEN);
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host, w);
    EXPECT_EQ(r.left, wr.left - 50); // where it was asked
    EXPECT_EQ(r.top, wr.top + 100);
    EXPECT_EQ(px, (uint32_t)PLAT_UI_HILITE);
    EXPECT_EQ(commands(), std::vector<uint32_t>{ID_OPEN});
    // Kept on the screen near its right edge.
    s.steps = {[&] {
        plat_window_rect(plat_menu_level_window(0), &r);
        key(PLAT_VK_ESCAPE);
    }};
    // After the first run next is 2, past the single new step; without the reset the hook would
    // never run it.
    s.next = 0;
    s.arm();
    // This corner leaves 4 x 8 pixels of screen, so the menu has to be shifted left and up to fit.
    EXPECT_EQ(plat_menu_track(menu, 1020, 760, w), 0);
    EXPECT_LE(r.right, 1024);
    EXPECT_LE(r.bottom, 768);
}

TEST_F(Menus, TheLoopPresentsOtherThreadsBlitsAndDispatchesWhatIsNotInput) {
    PlatSurface *red = plat_surface_create(20, 20);
    PlatRect all = {0, 0, 20, 20};
    plat_fill_rect_color(red, &all, PLAT_RGB(255, 0, 0));
    // Atomic because the drawing thread sets it and the main thread reads it. The other captured
    // counters are touched by the hook's steps alone, which run on the main thread.
    std::atomic<int> blitted{0};
    int turns_seen_red = -1, turns = 0;
    uint32_t menu_px = 0;
    Script s;
    std::thread other;
    s.steps.push_back([&] {
        plat_post_message(w, PLAT_WM_USER + 5, 1, 2);
        // The redraw thread draws while the main thread is in the menu.
        other = std::thread([&] {
            // Drawn well away from the menu, which opens at (100, 80), so both can be sampled in
            // one presented picture.
            plat_window_blit(w, 700, 500, red, 0, 0, 20, 20);
            blitted = 1;
        });
    });
    // These turns are the time limit. If the red never shows, they run out, the menu ends by
    // default and turns_seen_red stays -1, so the test fails instead of hanging.
    for (int i = 0; i < 2000; i++)
        s.steps.push_back([&] {
            turns++;
            // Testing blitted first spares a readback of the whole window on each turn before the
            // thread has drawn. The sampled point is the middle of the 20 x 20 square.
            if (turns_seen_red < 0 && blitted && shown_at(w, PlatPoint{wr.left + 710, wr.top + 510}) == 0xFF0000u) {
                turns_seen_red = turns;
                menu_px = shown_at(w, PlatPoint{wr.left + 101, wr.top + 81});
                key(PLAT_VK_ESCAPE);
            }
        });
    s.arm();
    EXPECT_EQ(plat_menu_track(menu, wr.left + 100, wr.top + 80, w), 0);
    // Must come before red is destroyed and before the captured locals go out of scope, since the
    // thread uses them.
    other.join();
    EXPECT_GT(turns_seen_red, 0); // shown while the menu was still open
    EXPECT_EQ(menu_px, (uint32_t)PLAT_UI_BG); // and the menu with it
    bool user = false;
    for (const PlatMsg &m : g_got) user |= m.message == PLAT_WM_USER + 5 && m.wparam == 1 && m.lparam == 2;
    EXPECT_TRUE(user); // dispatched by the menu's loop
    plat_surface_destroy(red);
}

TEST_F(Menus, NothingScriptedCancelsAndAQuitEndsTheMenuAndStaysForTheMainLoop) {
    EXPECT_EQ(plat_menu_track(menu, wr.left + 10, wr.top + 10, w), 0);
    Script s;
    // Down and Return would choose Open if the menu outlived the quit, so the answer 0 shows that
    // the quit ended it first.
    s.steps = {[] { plat_post_quit(3); }, [&] { key(PLAT_VK_DOWN); }, [&] { key(PLAT_VK_RETURN); }};
    s.arm();
    EXPECT_EQ(plat_menu_track(menu, wr.left + 10, wr.top + 10, w), 0);
    PlatMsg m;
    bool quit = false;
    // The menu's loop must leave the quit in the queue with its exit code 3, or the program's main
    // loop would never learn of it.
    for (int i = 0; i < 100 && plat_peek_message(&m, 1); i++) quit |= m.message == PLAT_WM_QUIT && m.wparam == 3;
    EXPECT_TRUE(quit);
}

// Runs without plat_init: building and querying a menu needs no window or backend.
TEST(PlatMenu, ItemsCountSubmenusAndRefusals) {
    PlatMenu *m = plat_menu_create();
    PlatMenu *sub = plat_menu_create();
    EXPECT_EQ(plat_menu_append(m, PLAT_MF_STRING, 1, "&One"), 1);
    EXPECT_EQ(plat_menu_append(m, PLAT_MF_POPUP, (uintptr_t)sub, "&Sub"), 1);
    // A popup without a submenu is refused and adds nothing, so the count below stays at 2.
    EXPECT_EQ(plat_menu_append(m, PLAT_MF_POPUP, 0, "no submenu"), 0);
    EXPECT_EQ(plat_menu_append(nullptr, PLAT_MF_STRING, 1, "x"), 0);
    EXPECT_EQ(plat_menu_count(m), 2);
    EXPECT_EQ(plat_menu_submenu(m, 1), sub);
    // A plain item and a position past the end both answer null.
    EXPECT_EQ(plat_menu_submenu(m, 0), nullptr);
    EXPECT_EQ(plat_menu_submenu(m, 5), nullptr);
    // 300 appends against a limit of 256: the last 44 are dropped and the earlier items stay.
    for (int i = 0; i < 300; i++) plat_menu_append(sub, PLAT_MF_STRING, (uintptr_t)i, "item");
    EXPECT_EQ(plat_menu_count(sub), 256); // bounded
    // The letter after the mark comes back as a capital, to match key codes. A doubled & is a
    // literal one and a trailing & marks nothing, so both give 0.
    EXPECT_EQ(plat_ui_shortcut("Sub&menu"), 'M');
    EXPECT_EQ(plat_ui_shortcut("R&&B"), 0);
    EXPECT_EQ(plat_ui_shortcut("trailing&"), 0);
    plat_menu_destroy(m); // and its submenu
}

// ---------------------------------------------------------------------------------------------
// Message boxes

using Boxes = Menus;

// Boxes is another name for the Menus fixture, so these tests get the same owner and helpers under
// their own suite name.
TEST_F(Boxes, KeysAndClicksAnswerAndNothingScriptedKeepsTheRule) {
    struct Case {
        const char *what;
        uint32_t flags;
        std::function<void(Boxes &)> act;
        int32_t answer;
    };
    // The returned function keeps its own copy of the key list, because the parameter is gone by
    // the time the table is used.
    auto keys = [](std::vector<int32_t> ks) {
        return [ks](Boxes &t) {
            for (int32_t k : ks) t.key(k);
        };
    };
    // Button 0 is Yes, or OK on a box with one button, and 1 is No. The rectangle is looked up
    // when the step runs, as there is none before the box is open.
    auto click_button = [](int32_t i) {
        return [i](Boxes &t) {
            PlatRect r;
            ASSERT_EQ(plat_box_button_screen_rect(i, &r), 1);
            t.click(PlatPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        };
    };
    const uint32_t yn = PLAT_MB_YESNO | PLAT_MB_ICONQUESTION, ok = PLAT_MB_OK | PLAT_MB_ICONWARNING;
    // Right, Left, Space goes Yes, No, Yes and then presses the focused button. With no input a
    // Yes/No box answers No although Enter takes Yes, while an OK box answers OK.
    const Case cases[] = {
        {"Enter takes the default, Yes", yn, keys({PLAT_VK_RETURN}), PLAT_IDYES},
        {"Esc is No", yn, keys({PLAT_VK_ESCAPE}), PLAT_IDNO},
        {"Y", yn, keys({'Y'}), PLAT_IDYES},
        {"N", yn, keys({'N'}), PLAT_IDNO},
        {"Tab moves to No", yn, keys({PLAT_VK_TAB, PLAT_VK_RETURN}), PLAT_IDNO},
        {"Right and Left move between the buttons", yn, keys({PLAT_VK_RIGHT, PLAT_VK_LEFT, PLAT_VK_SPACE}), PLAT_IDYES},
        {"other keys do nothing", yn, keys({'Q', PLAT_VK_DOWN, 'Y'}), PLAT_IDYES},
        {"click on Yes", yn, click_button(0), PLAT_IDYES},
        {"click on No", yn, click_button(1), PLAT_IDNO},
        {"Esc on an OK box is OK", ok, keys({PLAT_VK_ESCAPE}), PLAT_IDOK},
        {"click on OK", ok, click_button(0), PLAT_IDOK},
        {"nothing scripted: No", yn, [](Boxes &) {}, PLAT_IDNO},
        {"nothing scripted: OK", ok, [](Boxes &) {}, PLAT_IDOK},
        {"a click outside does nothing", yn, [](Boxes &t) { t.click(PlatPoint{t.wr.left + 5, t.wr.top + 5}); },
         PLAT_IDNO},
    };
    for (const Case &c : cases) {
        Script s;
        s.steps = {[&] { c.act(*this); }};
        s.arm();
        // The headless box also prints its caption and text; capturing around each call checks
        // that it prints them exactly once.
        testing::internal::CaptureStdout();
        EXPECT_EQ(plat_message_box(w, "Save the song?", "q4 tracker", c.flags), c.answer) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[q4 tracker] Save the song?\n") << c.what;
        EXPECT_EQ(plat_box_window(), nullptr) << c.what; // closed
        // Answered by the input itself, not by the default once the script ran out.
        const bool by_default = std::string(c.what).rfind("nothing", 0) == 0 || std::string(c.what).find("outside") != std::string::npos;
        // by_default is derived from the case's label: one that starts with "nothing" or contains
        // "outside" is expected to end by the default. Rewording a label can therefore change what
        // is expected of its case.
        EXPECT_EQ(s.ran_out, by_default) << c.what;
        drain();
    }
}

TEST_F(Boxes, APressReleasedOffItsButtonAnswersNothing) {
    Script s;
    bool still_open = false;
    PlatPoint yes{}, no{};
    s.steps = {
        [&] {
            PlatRect r;
            plat_box_button_screen_rect(0, &r);
            yes = PlatPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            plat_box_button_screen_rect(1, &r);
            no = PlatPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            // Pressed on Yes, dragged to No and released there: Yes lost the release and No never
            // had the press, so neither may answer.
            plat_headless_mouse_button(w, 0, 1, yes.x - wr.left, yes.y - wr.top, 0);
            plat_headless_mouse_move(w, no.x - wr.left, no.y - wr.top);
            plat_headless_mouse_button(w, 0, 0, no.x - wr.left, no.y - wr.top, 0);
        },
        [&] {
            still_open = plat_box_window() != nullptr;
            // Queued behind the mouse messages, so a wrong No from the release would be taken
            // first and the box would not answer Yes.
            key('Y');
        },
    };
    s.arm();
    testing::internal::CaptureStdout();
    EXPECT_EQ(plat_message_box(w, "Really?", "q4", PLAT_MB_YESNO), PLAT_IDYES);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(still_open);
}

TEST_F(Boxes, TheCaptionMovesTheBoxAndItsButtonsGoAlong) {
    // what is 0 for a move, 1 for a press and -1 for a release. The window's rectangle is read on
    // each call because the box may have changed windows or place since the last one.
    auto mouse = [&](PlatWindow *via, PlatPoint p, int what) {
        PlatRect r{};
        plat_window_rect(via, &r);
        if (what == 0) plat_headless_mouse_move(via, p.x - r.left, p.y - r.top);
        else plat_headless_mouse_button(via, 0, what > 0, p.x - r.left, p.y - r.top, 0);
    };
    // Pressed on the caption and moved by (dx, dy), through the window the box is shown in.
    PlatRect box0{}, box1{}, box2{}, no{};
    PlatWindow *host1 = nullptr, *host2 = nullptr;
    auto drag = [&](int32_t dx, int32_t dy) {
        PlatRect b{};
        plat_box_screen_rect(&b);
        PlatWindow *via = plat_box_window();
        // 30 right and 8 down from the box's corner, which lies on the caption and clear of the
        // buttons.
        PlatPoint p{b.left + 30, b.top + 8};
        mouse(via, p, 1);
        // A stop halfway makes the drag two moves. The box must follow the distance from the press
        // point: adding up both full offsets would carry it 150 instead of 100.
        mouse(via, PlatPoint{p.x + dx / 2, p.y + dy / 2}, 0);
        mouse(via, PlatPoint{p.x + dx, p.y + dy}, 0);
        mouse(via, PlatPoint{p.x + dx, p.y + dy}, -1);
    };
    Script s;
    s.steps = {
        [&] {
            plat_box_screen_rect(&box0);
            // drag() just queues messages. The empty steps that follow give the loop turns to
            // handle them before the box is measured.
            drag(-100, -50);
        },
        [] {}, [] {}, [] {},
        [&] {
            plat_box_screen_rect(&box1);
            host1 = plat_box_window();
            // A centred box of width W has its right edge at 400 + W/2 in the owner. After -100
            // and +600 it is at 900 + W/2, past the 800 wide owner whatever W is.
            drag(600, 0); // off the owner's right edge
        },
        [] {}, [] {}, [] {},
        [&] {
            plat_box_screen_rect(&box2);
            host2 = plat_box_window();
            // No, where it is now.
            plat_box_button_screen_rect(1, &no);
            PlatPoint p{(no.left + no.right) / 2, (no.top + no.bottom) / 2};
            // Sent through the window that now shows the box, at the button's new place; a hit
            // area left behind at the old place would miss this click.
            mouse(host2, p, 1);
            mouse(host2, p, -1);
        },
    };
    s.arm();
    testing::internal::CaptureStdout();
    EXPECT_EQ(plat_message_box(w, "Save the song?", "q4", PLAT_MB_YESNO), PLAT_IDNO);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(s.ran_out) << "answered by the click on No, not by the default";
    EXPECT_EQ(box1.left, box0.left - 100);
    EXPECT_EQ(box1.top, box0.top - 50);
    EXPECT_EQ(host1, w) << "drawn over the owner while it fits";
    EXPECT_EQ(box2.left, box1.left + 600);
    EXPECT_EQ(box2.top, box1.top);
    ASSERT_NE(host2, nullptr);
    EXPECT_NE(host2, w) << "a window of its own past the owner's edge";
    // The buttons keep their 16 pixel margin from the box's right edge after both drags.
    EXPECT_EQ(no.right, box2.right - 16);
}

TEST_F(Boxes, DrawnOverTheOwnerCentredOrInAWindowOfItsOwn) {
    PlatWindow *host = nullptr;
    uint32_t button = 0;
    PlatRect br{};
    Script s;
    s.steps = {[&] {
        host = plat_box_window();
        plat_box_button_screen_rect(0, &br);
        // One pixel inside the button's corner, where its edge colour shows and no text is drawn.
        button = shown_at(host, PlatPoint{br.left + 1, br.top + 1});
        key(PLAT_VK_RETURN);
    }};
    s.arm();
    testing::internal::CaptureStdout();
    // A long text wraps inside the box, which still fits the 800 x 600 owner.
    std::string text;
    // About 1230 characters, far more than one line of the owner could hold.
    for (int i = 0; i < 30; i++) text += "The song has changed since it was saved. ";
    EXPECT_EQ(plat_message_box(w, text.c_str(), "q4", PLAT_MB_OK | PLAT_MB_ICONSTOP), PLAT_IDOK);
    EXPECT_EQ(host, w);
    // Centred: the OK button sits right of the middle, below it.
    EXPECT_GT(br.left, wr.left + 400);
    EXPECT_LT(br.right, wr.right);
    EXPECT_EQ(button, (uint32_t)PLAT_UI_HILITE); // the focused default button's edge
    // Without an owner: a window of its own, centred on the screen.
    s.steps = {[&] {
        host = plat_box_window();
        key(PLAT_VK_ESCAPE);
    }};
    // The Script is used again, so it has to start from its first step.
    s.next = 0;
    s.arm();
    EXPECT_EQ(plat_message_box(nullptr, "No sound device.", "q4", PLAT_MB_OK), PLAT_IDOK);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(host, nullptr);
    EXPECT_NE(host, w);
    // Scripted answers still come first, without a loop.
    plat_headless_answer(PLAT_IDYES);
    plat_headless_set_modal_hook(nullptr, nullptr);
    testing::internal::CaptureStdout();
    // With no hook and no input a Yes/No box would answer No, so Yes can only come from the
    // scripted answer.
    EXPECT_EQ(plat_message_box(w, "x", "y", PLAT_MB_YESNO), PLAT_IDYES);
    testing::internal::GetCapturedStdout();
}

} // namespace
