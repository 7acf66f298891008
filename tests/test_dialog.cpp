// The dialog engine and the file dialog on the headless backend: templates laid out from dialog
// units, keys and clicks scripted into the queue from the modal hook, each control's calls, the
// file dialog's name rules and folders walked on a real folder tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/plat_internal.h"
#include "support.h"

namespace {

// Steps run one per turn of a modal loop; when they run out and nothing is queued the hook goes,
// so the loop ends with its default.
struct Script {
    // The index is not reset by arm(), so a Script is good for one run. A test that runs a second
    // dialog assigns a fresh Script first, which replaces the steps and puts the index back to 0.
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    static void hook(void *user) {
        // The user pointer is the Script that arm() registered. The peek below passes 0 and leaves
        // the message queued, so the hook can test for pending input without taking it from the
        // dialog.
        Script *s = (Script *)user;
        PlatMsg m;
        if (plat_peek_message(&m, 0)) return; // the last step's input is still being taken
        // The index moves on before the step is called, so a hook call made from within a step
        // would go on to the following one instead of repeating it. A step must not add steps
        // itself, since growing the vector could move the function that is running.
        if (s->next < s->steps.size()) s->steps[s->next++]();
        else plat_headless_set_modal_hook(nullptr, nullptr);
    }
    // The hook keeps this raw address, so the Script must stay where it is for as long as a modal
    // loop may call it. The registration ends when the steps run out, when another Script is
    // armed, or in TearDown.
    void arm() { plat_headless_set_modal_hook(&Script::hook, this); }
    // Looked up afresh at the time a step runs, because the active dialog can pass from its
    // owner's window to one of its own during a drag.
    PlatWindow *win() { return plat_dialog_window(plat_dialog_active()); }
    // Press and release are queued in one step, and the hook starts no further step until both
    // have been taken. The step holds a pointer to this Script, so copying a Script that has such
    // steps leaves them tied to the source object.
    void key(int32_t vk) {
        steps.push_back([this, vk] {
            plat_headless_key(win(), vk, 1);
            plat_headless_key(win(), vk, 0);
        });
    }
    // The modifier goes down first and comes up last, so the key's press and release both fall
    // while it is held.
    void chord(int32_t mod, int32_t vk) {
        steps.push_back([this, mod, vk] {
            plat_headless_key(win(), mod, 1);
            plat_headless_key(win(), vk, 1);
            plat_headless_key(win(), vk, 0);
            plat_headless_key(win(), mod, 0);
        });
    }
    // These are character events without key presses, so they exercise text entry and not the key
    // handling. The cast keeps a byte above 127 from turning negative where char is signed.
    void type(const std::string &text) {
        steps.push_back([this, text] {
            for (char c : text) plat_headless_char(win(), (unsigned char)c);
        });
    }
    // A left click on the middle of a control.
    void click(int32_t id, bool dbl = false) {
        // The rectangle is asked for when the step runs, not when the script is written, since no
        // dialog exists yet at that time.
        steps.push_back([this, id, dbl] {
            PlatDialog *d = plat_dialog_active();
            PlatRect r{};
            plat_dialog_item_rect(d, id, &r);
            click_at(d, (r.left + r.right) / 2, (r.top + r.bottom) / 2, dbl);
        });
    }
    // Converts a client point to screen coordinates and then to the window's own, because the
    // window may be the owner with the dialog drawn somewhere inside it. A negative y lands in the
    // caption. The double-click flag goes with the press alone.
    static void click_at(PlatDialog *d, int32_t x, int32_t y, bool dbl = false) {
        PlatPoint p = plat_dialog_client_to_screen(d, x, y);
        PlatWindow *w = plat_dialog_window(d);
        PlatRect wr{};
        plat_window_rect(w, &wr);
        plat_headless_mouse_button(w, 0, 1, p.x - wr.left, p.y - wr.top, dbl ? 1 : 0);
        plat_headless_mouse_button(w, 0, 0, p.x - wr.left, p.y - wr.top, 0);
    }
    void then(std::function<void()> f) { steps.push_back(std::move(f)); }
    // The pointer at a screen point, reported by window w as a backend would (1x): a move, or
    // the left button going down or up there.
    static void at(PlatWindow *w, PlatPoint p, int32_t what) {
        PlatRect r{};
        plat_window_rect(w, &r);
        // Zero in what means a move, a positive value a press and a negative one a release.
        if (what == 0) plat_headless_mouse_move(w, p.x - r.left, p.y - r.top);
        else plat_headless_mouse_button(w, 0, what > 0 ? 1 : 0, p.x - r.left, p.y - r.top, 0);
    }
    // The left button pressed on the active dialog's client point (x, y) (negative y: the
    // caption), moved by (dx, dy) in four steps and released; the events come from the window
    // the press was in, as the pointer's grab keeps them there.
    void drag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
        // The start point and window become known when the first step runs, long after drag() has
        // returned. The steps capture by value, so they share these two through the pointers: the
        // first fills them and the later ones read them.
        auto from = std::make_shared<PlatPoint>();
        auto w = std::make_shared<PlatWindow *>();
        steps.push_back([=] {
            PlatDialog *d = plat_dialog_active();
            *from = plat_dialog_client_to_screen(d, x, y);
            *w = plat_dialog_window(d);
            // The window is held for the whole drag instead of being looked up again, so the
            // events keep coming from the same place even if the dialog changes windows on the
            // way.
            at(*w, *from, 1);
        });
        // Multiplying before dividing makes the last move land on the full distance. For dx = -70
        // the offsets are -17, -35, -52 and -70, the fractions being cut towards zero.
        for (int32_t k = 1; k <= 4; k++)
            steps.push_back([=] { at(*w, PlatPoint{from->x + dx * k / 4, from->y + dy * k / 4}, 0); });
        // Released at the point of the last move, so the release itself adds no distance.
        steps.push_back([=] { at(*w, PlatPoint{from->x + dx, from->y + dy}, -1); });
    }
};

// The values tie the template's items to the calls and notifications in the tests. ID_OK has a
// further role: a command from it makes test_proc end the dialog.
enum {
    ID_LABEL = 100, ID_NAME = 101, ID_RO = 102, ID_CHECK = 103, ID_R1 = 104, ID_R2 = 105, ID_R3 = 106,
    ID_LIST = 107, ID_COMBO = 108, ID_SPIN = 109, ID_OFF = 110, ID_OK = 111, ID_OTHER = 112, ID_GROUP = 113,
    ID_NARROW = 114,
};

// The columns are kind, id, text, left, top, width, height and style, with the measures in dialog
// units. The order matters: Tab visits the controls in this order, and the radio buttons from the
// GROUPSTART one on form a group in which one is chosen.
const PlatDlgItem test_items[] = {
    {PLAT_CTL_STATIC, ID_LABEL, "Name", 4, 4, 30, 9, 0},
    {PLAT_CTL_EDIT, ID_NAME, "", 36, 4, 80, 12, 0},
    {PLAT_CTL_EDIT, ID_RO, "fixed", 36, 20, 40, 12, PLAT_CS_READONLY},
    {PLAT_CTL_GROUP, ID_GROUP, "Kind", 120, 2, 70, 50, 0},
    {PLAT_CTL_CHECK, ID_CHECK, "&Loud", 4, 36, 40, 10, 0},
    {PLAT_CTL_RADIO, ID_R1, "One", 124, 12, 40, 10, PLAT_CS_GROUPSTART},
    {PLAT_CTL_RADIO, ID_R2, "Two", 124, 24, 40, 10, 0},
    {PLAT_CTL_RADIO, ID_R3, "Three", 124, 36, 40, 10, 0},
    {PLAT_CTL_LIST, ID_LIST, "", 4, 56, 100, 40, PLAT_CS_SORT},
    {PLAT_CTL_COMBO, ID_COMBO, "", 110, 56, 80, 50, PLAT_CS_SORT},
    {PLAT_CTL_VSCROLL, ID_SPIN, "", 80, 20, 9, 12, 0},
    {PLAT_CTL_BUTTON, ID_OFF, "Off", 4, 100, 40, 14, PLAT_CS_DISABLED},
    {PLAT_CTL_DEFBUTTON, ID_OK, "OK", 100, 100, 40, 14, 0},
    {PLAT_CTL_BUTTON, ID_OTHER, "Other", 146, 100, 40, 14, 0},
    {PLAT_CTL_EDIT, ID_NARROW, "", 4, 120, 20, 12, PLAT_CS_NOHSCROLL},
};
// The size is 200 by 140 dialog units, and the item count comes from the array, so adding an item
// needs no change here. The layout test does repeat the numbers of the size and of the OK button.
const PlatDlgTemplate test_tpl = {"Test dialog", "Helv", 8, 200, 140, test_items,
                                  (int32_t)(sizeof test_items / sizeof test_items[0])};

// What the procedure saw.
struct Seen {
    // Pairs are kept in order of arrival, which lets tests compare whole sequences and not just
    // totals.
    std::vector<std::pair<int32_t, int32_t>> commands; // id, notification
    std::vector<std::pair<int32_t, int32_t>> scrolls;  // code, id
    std::vector<PlatPoint> moves;                      // mouse moves in client pixels
    std::vector<PlatPoint> moved;                      // the client's screen origin after a move
    int32_t inits = 0, paints = 0;
    // Off by default, so a press on the free area is taken without holding the mouse. The capture
    // test turns it on.
    bool capture_on_press = false;
    // Runs inside the dialog's initialisation, before the first scripted step, and is the place to
    // fill lists, set limits or choose the first focus. It may be left empty.
    std::function<void(PlatDialog *)> on_init;
};

// Records what arrives in the Seen passed as the dialog's user pointer, which is used without a
// null check, so a dialog with this procedure must be given one. It returns 1 for what it has
// dealt with and 0 for the rest.
intptr_t test_proc(PlatDialog *d, uint32_t msg, uintptr_t wp, intptr_t lp) {
    Seen *s = (Seen *)plat_dialog_user(d);
    switch (msg) {
    case PLAT_WM_INITDIALOG:
        s->inits++;
        if (s->on_init) s->on_init(d);
        return 1;
    case PLAT_WM_PAINT: {
        s->paints++;
        // Custom drawing over the controls: a red square in the free corner.
        PlatRect r = {190, 150, 200, 160};
        // These are client pixels, not dialog units. With a 13-pixel cell the buttons begin at 100
        // * 13 / 8 = 162, so the square's rows from 150 to 160 end above them.
        plat_fill_rect_color(plat_dialog_surface(d), &r, PLAT_RGB(255, 0, 0));
        return 1;
    }
    case PLAT_WM_COMMAND:
        // Recorded before the dialog is ended, so the press that closes it is the last entry in
        // the list.
        s->commands.push_back({PLAT_LOWORD(wp), PLAT_HIWORD(wp)});
        // The notification code is not looked at: whichever command comes from ID_OK ends the
        // dialog. The result 42 tells tests that this button closed it and not a cancel or a
        // scripted end.
        if (PLAT_LOWORD(wp) == ID_OK) {
            plat_dialog_end(d, 42);
            return 1;
        }
        return 0;
    // The pair is code first and id second, the other way round from commands.
    case PLAT_WM_VSCROLL: s->scrolls.push_back({(int32_t)wp, (int32_t)lp}); return 1;
    case PLAT_WM_LBUTTONDOWN:
        if (s->capture_on_press) plat_dialog_capture(d, 1);
        return 1;
    case PLAT_WM_LBUTTONUP: plat_dialog_capture(d, 0); return 1;
    // The coordinates are unpacked as signed values, since a captured mouse can be left of or
    // above the client, as with x = 190 - 300 = -110 in the capture test.
    case PLAT_WM_MOUSEMOVE: s->moves.push_back({PLAT_GET_X_LPARAM(lp), PLAT_GET_Y_LPARAM(lp)}); return 1;
    // Recorded but answered with 0, as a message the procedure merely watches.
    case PLAT_WM_DLGMOVE: s->moved.push_back({PLAT_GET_X_LPARAM(lp), PLAT_GET_Y_LPARAM(lp)}); return 0;
    default: return 0;
    }
}

// Googletest builds a new fixture for each test, so script and seen start empty. As members they
// outlive the modal loop that holds pointers to them.
struct Dialogs : ::testing::Test {
    PlatWindow *owner = nullptr;
    Script script;
    Seen seen;
    void SetUp() override {
        ASSERT_EQ(plat_init(PLAT_HEADLESS), 1);
        // The drag test relies on this size: its limits are reckoned from 1024 and 768.
        plat_headless_set_screen_size(1024, 768);
        owner = plat_window_create("owner", 800, 600, plat_def_window_proc, nullptr);
        ASSERT_NE(owner, nullptr);
        // The messages left by creating the window are taken here. Otherwise the hook would find
        // them pending and hold back the first step.
        PlatMsg m;
        while (plat_peek_message(&m, 1)) plat_dispatch_message(&m);
    }
    void TearDown() override {
        // The hook points into this fixture, so it is taken away before the platform is shut down
        // and the fixture destroyed.
        plat_headless_set_modal_hook(nullptr, nullptr);
        plat_shutdown();
    }
    // Arms the script first, because plat_dialog_run does not return until the dialog has ended.
    // The result is the value given to plat_dialog_end, or the loop's default when the steps run
    // out.
    intptr_t run() {
        script.arm();
        return plat_dialog_run(owner, &test_tpl, test_proc, &seen);
    }
};

TEST_F(Dialogs, TemplatesAreLaidOutInPixelsFromTheFontsBaseUnits) {
    // The checks sit inside a step because the dialog and its surface exist only while the modal
    // loop runs.
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        int32_t bx = 0, by = 0;
        plat_dialog_base_units(d, &bx, &by);
        // An 8-point face at 96 dots per inch: a 13-pixel cell.
        EXPECT_EQ(by, 13);
        // The width depends on the average of the face's letters, so a range is accepted, and the
        // sums below use the measured value.
        EXPECT_GE(bx, 5);
        EXPECT_LE(bx, 8);
        int32_t w = 0, h = 0;
        plat_dialog_client_size(d, &w, &h);
        // Four horizontal units make one base width and eight vertical units one base height. With
        // a 13-pixel cell, 140 units come to 1820 / 8 = 227 pixels.
        EXPECT_EQ(w, 200 * bx / 4);
        EXPECT_EQ(h, 140 * by / 8);
        PlatRect r{};
        // A failed ASSERT leaves just this lambda. The plat_dialog_end at its end is then skipped,
        // and the loop finishes through the hook once no steps remain.
        ASSERT_TRUE(plat_dialog_item_rect(d, ID_OK, &r));
        EXPECT_EQ(r.left, 100 * bx / 4);
        EXPECT_EQ(r.top, 100 * by / 8);
        EXPECT_EQ(r.right, 140 * bx / 4);
        // The edge is converted as a whole, not as a top plus a converted height. With a 13-pixel
        // cell, 114 * 13 / 8 gives 185, while 162 for the top plus 22 for the height would give
        // 184.
        EXPECT_EQ(r.bottom, 114 * by / 8);
        // The button is drawn there, the procedure's own drawing over the controls.
        PlatSurface *s = plat_dialog_surface(d);
        // The button's corner pixel must differ from the one diagonally outside it, which pins the
        // drawn edge to the computed rectangle.
        EXPECT_NE(plat_get_pixel(s, r.left, r.top), plat_get_pixel(s, r.left - 1, r.top - 1));
        EXPECT_EQ(plat_get_pixel(s, r.left - 1, r.top - 1), plat_get_pixel(s, 1, h - 2)); // background
        // This is the middle of the red square that test_proc paints from (190, 150) to (200,
        // 160).
        EXPECT_EQ(plat_get_pixel(s, 195, 155), 0xFF0000u);
        // and the dialog is shown over its owner, centred.
        PlatSurface *shown = plat_surface_create(800, 600);
        // Reads what the owner presents, not the dialog's own surface, which shows that the dialog
        // was drawn into the owner's picture.
        plat_window_read_presented(owner, shown);
        PlatPoint p = plat_dialog_client_to_screen(d, 195, 155);
        PlatRect wr{};
        plat_window_rect(owner, &wr);
        EXPECT_EQ(plat_get_pixel(shown, p.x - wr.left, p.y - wr.top), 0xFF0000u);
        plat_surface_destroy(shown);
        // Any value other than the 42 of the OK button would do. Getting it back from run() shows
        // that the result passes through unchanged.
        plat_dialog_end(d, 7);
    });
    EXPECT_EQ(run(), 7);
    EXPECT_EQ(seen.inits, 1);
    EXPECT_GT(seen.paints, 0);
}

TEST_F(Dialogs, TabWalksTheControlsThatTakeTheFocusAndEnterPressesTheDefaultButton) {
    std::vector<int32_t> focus, text_input;
    // Adds a step that notes the focus and whether text input is on. Being a step of its own, it
    // runs after the messages of the key before it have been taken.
    auto note = [&] {
        script.then([&] {
            focus.push_back(plat_dialog_focus(plat_dialog_active()));
            text_input.push_back(plat_text_input_active());
        });
    };
    note();
    // Nine Tabs lead from the name field to the Other button, and the Shift+Tab after them steps
    // back to OK. With the note taken before the first key that makes eleven entries.
    for (int i = 0; i < 9; i++) {
        script.key(PLAT_VK_TAB);
        note();
    }
    script.chord(PLAT_VK_SHIFT, PLAT_VK_TAB);
    note();
    // The focus is put back on the edit so that Enter comes from a control that is not a button.
    // The 42 then shows that the default button was pressed for it.
    script.then([&] { plat_dialog_set_focus(plat_dialog_active(), ID_NAME); });
    script.key(PLAT_VK_RETURN);
    EXPECT_EQ(run(), 42);
    // Labels, group boxes, arrows and the disabled button are skipped; Tab wraps round.
    std::vector<int32_t> want = {ID_NAME, ID_RO, ID_CHECK, ID_R1, ID_R2, ID_R3, ID_LIST, ID_COMBO, ID_OK, ID_OTHER, ID_OK};
    EXPECT_EQ(focus, want);
    // Characters are asked for only while the editable field has the focus, and not after.
    std::vector<int32_t> chars = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The read-only edit, second in the walk, takes the focus but gives 0 here, since it accepts
    // no typing.
    EXPECT_EQ(text_input, chars);
    EXPECT_EQ(plat_text_input_active(), 0);
    ASSERT_FALSE(seen.commands.empty());
    EXPECT_EQ(seen.commands.back(), std::make_pair((int32_t)ID_OK, (int32_t)PLAT_BN_CLICKED));
}

TEST_F(Dialogs, EscapeAndTheCloseBoxCancel) {
    script.key(PLAT_VK_ESCAPE);
    EXPECT_EQ(run(), PLAT_IDCANCEL);
    // Built apart from the fixture's script and assigned over it, which also starts its index at
    // 0. It holds only a then() step, so the copy keeps no pointer to this local object.
    Script close;
    close.then([&] {
        PlatDialog *d = plat_dialog_active();
        int32_t w = 0;
        // The height is not wanted, and a null pointer is accepted in its place.
        plat_dialog_client_size(d, &w, nullptr);
        Script::click_at(d, w - 12, -11); // the caption's close box
    });
    script = close;
    EXPECT_EQ(run(), PLAT_IDCANCEL);
}

TEST_F(Dialogs, EditsTakeTextWithACaretASelectionAndALimit) {
    std::string got, ro, narrow;
    // The limit is set during initialisation, so it already holds for the first typed character.
    seen.on_init = [](PlatDialog *d) { plat_dialog_edit_limit(d, ID_NAME, 8); };
    script.type("bassline!");
    script.key(PLAT_VK_BACK);
    script.key(PLAT_VK_HOME);
    // The backspace has left seven characters, so this one brings the field back to its limit of
    // eight and is still accepted.
    script.type("X");
    // The caret stands just after the X, so the selection covers "basslin". The y replaces it and
    // the z is added behind.
    script.chord(PLAT_VK_SHIFT, PLAT_VK_END);
    script.type("yz");
    script.then([&] {
        char b[64];
        // Read within a step because the controls' text is gone once run() has returned.
        plat_dialog_get_text(plat_dialog_active(), ID_NAME, b, sizeof b);
        got = b;
        // Moving the focus at the end of this step sends the characters of the next one to the
        // read-only field.
        plat_dialog_set_focus(plat_dialog_active(), ID_RO);
    });
    script.type("qq");
    script.key(PLAT_VK_BACK);
    script.then([&] {
        char b[64];
        plat_dialog_get_text(plat_dialog_active(), ID_RO, b, sizeof b);
        ro = b;
        plat_dialog_set_focus(plat_dialog_active(), ID_NARROW);
    });
    // Forty wide letters are far more than fit: the field is 20 units wide, which is at most 40
    // pixels for a base width of up to 8.
    script.type(std::string(40, 'W'));
    script.then([&] {
        char b[64];
        plat_dialog_get_text(plat_dialog_active(), ID_NARROW, b, sizeof b);
        narrow = b;
        plat_dialog_end(plat_dialog_active(), 1);
    });
    run();
    // Eight characters at most ("bassline", the '!' refused), the last taken back, an X typed
    // before it all, then everything after the X replaced.
    EXPECT_EQ(got, "Xyz");
    EXPECT_EQ(ro, "fixed");
    EXPECT_FALSE(narrow.empty());
    EXPECT_LT(narrow.size(), 10u) << "a narrow field without scrolling takes only what fits";
    int changes = 0;
    for (auto &c : seen.commands)
        if (c.first == ID_NAME && c.second == PLAT_EN_CHANGE) changes++;
    // Just a lower bound is checked, so the test does not fix how many notifications a replaced
    // selection sends.
    EXPECT_GE(changes, 3);
}

TEST_F(Dialogs, ChecksRadiosButtonsAndArrows) {
    std::vector<int32_t> radios;
    int32_t check_after_space = -1, check_after_click = -1;
    // One radio button starts out checked, so the later click on the third must both set that one
    // and clear this one.
    seen.on_init = [](PlatDialog *d) { plat_dialog_check(d, ID_R1, 1); };
    script.then([&] { plat_dialog_set_focus(plat_dialog_active(), ID_CHECK); });
    script.key(PLAT_VK_SPACE);
    script.then([&] { check_after_space = plat_dialog_checked(plat_dialog_active(), ID_CHECK); });
    script.click(ID_CHECK);
    script.then([&] { check_after_click = plat_dialog_checked(plat_dialog_active(), ID_CHECK); });
    script.click(ID_R3);
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        radios = {plat_dialog_checked(d, ID_R1), plat_dialog_checked(d, ID_R2), plat_dialog_checked(d, ID_R3)};
    });
    script.click(ID_OFF); // disabled: nothing
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        PlatRect r{};
        plat_dialog_item_rect(d, ID_SPIN, &r);
        // The two clicks fall near the top and bottom edges, one in each arrow. With a 13-pixel
        // cell the control spans rows 32 to 52, so they land at 33 and 50, on either side of the
        // middle.
        Script::click_at(d, (r.left + r.right) / 2, r.top + 1);
        Script::click_at(d, (r.left + r.right) / 2, r.bottom - 2);
    });
    script.then([] {});
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        // The same button is clicked before and after this call. The expected list holds a single
        // press of it, so the click on the disabled button must have sent none.
        plat_dialog_enable(d, ID_OFF, 1);
        EXPECT_EQ(plat_dialog_enabled(d, ID_OFF), 1);
    });
    script.click(ID_OFF);
    script.click(ID_OK);
    EXPECT_EQ(run(), 42);
    EXPECT_EQ(check_after_space, 1);
    EXPECT_EQ(check_after_click, 0);
    EXPECT_EQ(radios, (std::vector<int32_t>{0, 0, 1}));
    std::vector<std::pair<int32_t, int32_t>> clicks;
    for (auto &c : seen.commands)
        if (c.second == PLAT_BN_CLICKED) clicks.push_back(c);
    // The entries were filtered on the clicked notification, whose code is the 0 written here. The
    // two entries for the check box are the space key and the mouse click.
    std::vector<std::pair<int32_t, int32_t>> want = {{ID_CHECK, 0}, {ID_CHECK, 0}, {ID_R3, 0}, {ID_OFF, 0}, {ID_OK, 0}};
    EXPECT_EQ(clicks, want);
    std::vector<std::pair<int32_t, int32_t>> scrolls = {{PLAT_SB_LINEUP, ID_SPIN}, {PLAT_SB_LINEDOWN, ID_SPIN}};
    EXPECT_EQ(seen.scrolls, scrolls);
}

TEST_F(Dialogs, ListsAndCombosSortSelectScrollAndNotify) {
    std::vector<std::string> order;
    int32_t sel_keys = -2, top_after = -1, combo_sel = -2, count = 0;
    std::string combo_text;
    seen.on_init = [](PlatDialog *d) {
        // The names are added out of order, and the style flag on the list has to sort them as
        // they arrive.
        const char *names[] = {"kick", "Bass", "snare", "hat", "clap", "tom", "ride", "crash", "perc", "zap"};
        for (const char *n : names) plat_dialog_list_add(d, ID_LIST, n);
        plat_dialog_list_add(d, ID_COMBO, "SDL output");
        plat_dialog_list_add(d, ID_COMBO, "Null output");
        // Indexes count the sorted order, so 0 is "Null output" although it was added second. The
        // later pick of "SDL output" is therefore a change from 0 to 1.
        plat_dialog_list_select(d, ID_COMBO, 0);
    };
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        count = plat_dialog_list_count(d, ID_LIST);
        char b[32];
        for (int i = 0; i < count; i++) {
            plat_dialog_list_text(d, ID_LIST, i, b, sizeof b);
            order.push_back(b);
        }
        plat_dialog_set_focus(d, ID_LIST);
    });
    // Four keys give the four selection changes checked at the end. End goes to the last of the
    // ten entries, index 9, and Up then leaves 8.
    script.key(PLAT_VK_DOWN);
    script.key(PLAT_VK_DOWN);
    script.key(PLAT_VK_END);
    script.key(PLAT_VK_UP);
    script.then([&] {
        sel_keys = plat_dialog_list_selection(plat_dialog_active(), ID_LIST);
        top_after = plat_dialog_list_top(plat_dialog_active(), ID_LIST);
    });
    script.click(ID_COMBO); // drops the list
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        PlatRect r{};
        // Below the field come 1 pixel of edge and 15 for the first entry, and 7 more reach the
        // middle of the second. A change of line height in the engine has to be followed here.
        plat_dialog_item_rect(d, ID_COMBO, &r);
        // the second entry of the dropped list, below the field
        Script::click_at(d, r.left + 10, r.bottom + 1 + 15 + 7);
    });
    script.then([&] {
        char b[32];
        combo_sel = plat_dialog_list_selection(plat_dialog_active(), ID_COMBO);
        plat_dialog_get_text(plat_dialog_active(), ID_COMBO, b, sizeof b);
        combo_text = b;
        plat_dialog_end(plat_dialog_active(), 1);
    });
    run();
    EXPECT_EQ(order, (std::vector<std::string>{"Bass", "clap", "crash", "hat", "kick", "perc", "ride", "snare", "tom", "zap"}));
    EXPECT_EQ(sel_keys, 8);
    // The list is 40 units high, 65 pixels with a 13-pixel cell. That is room for four lines of
    // 15, so entry 8 cannot be seen without scrolling.
    EXPECT_GT(top_after, 0) << "the list scrolled to keep the selection in view";
    EXPECT_EQ(combo_sel, 1);
    EXPECT_EQ(combo_text, "SDL output");
    int selchanges = 0;
    for (auto &c : seen.commands)
        if (c.first == ID_LIST && c.second == PLAT_LBN_SELCHANGE) selchanges++;
    EXPECT_EQ(selchanges, 4);
}

TEST_F(Dialogs, TheProcedureCapturesTheMouseInItsOwnArea) {
    seen.capture_on_press = true;
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        // The start point lies on the free area where no control takes the press, so the procedure
        // gets it and captures the mouse.
        PlatPoint p = plat_dialog_client_to_screen(d, 190, 150);
        PlatRect wr{};
        plat_window_rect(owner, &wr);
        // All four events are queued in one step, before the dialog handles the first. The capture
        // must therefore take effect as the messages are handled and not as they are sent.
        plat_headless_mouse_button(owner, 0, 1, p.x - wr.left, p.y - wr.top, 0);
        plat_headless_mouse_move(owner, p.x - wr.left - 300, p.y - wr.top); // far outside
        plat_headless_mouse_button(owner, 0, 0, p.x - wr.left - 300, p.y - wr.top, 0);
        plat_headless_mouse_move(owner, p.x - wr.left - 300, p.y - wr.top + 1); // released: not seen
    });
    // Empty steps do nothing but give the dialog further turns of its loop before it is ended.
    script.then([] {});
    script.then([] {});
    script.then([] {});
    script.then([&] { plat_dialog_end(plat_dialog_active(), 1); });
    run();
    // One move and not two: the first is seen far outside the dialog thanks to the capture, and
    // the one after the release is not.
    ASSERT_EQ(seen.moves.size(), 1u);
    EXPECT_EQ(seen.moves[0].x, 190 - 300);
    EXPECT_EQ(seen.moves[0].y, 150);
}

TEST_F(Dialogs, ModelessDialogsTakeInputThroughTheMessageLoopAndClose) {
    // Creation returns at once, with the initialisation already done, as the count of 1 below
    // shows. No hook is armed, and the test pumps the queue itself.
    PlatDialog *d = plat_dialog_create(owner, &test_tpl, test_proc, &seen);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(plat_dialog_active(), d);
    EXPECT_EQ(seen.inits, 1);
    PlatWindow *w = plat_dialog_window(d);
    ASSERT_NE(w, nullptr);
    // A modeless dialog has its own window from the start, while a modal one that fits is drawn
    // over its owner.
    ASSERT_NE(w, owner);
    // Takes at most 100 messages, so a message that keeps being posted again cannot hang the test.
    auto pump = [] {
        PlatMsg m;
        for (int i = 0; i < 100 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
    };
    plat_dialog_set_focus(d, ID_NAME);
    plat_headless_char(w, 'a');
    plat_headless_char(w, 'b');
    pump();
    char b[16];
    plat_dialog_get_text(d, ID_NAME, b, sizeof b);
    EXPECT_STREQ(b, "ab");
    Script::click_at(d, 0, 0); // nothing there
    PlatRect r{};
    plat_dialog_item_rect(d, ID_OTHER, &r);
    Script::click_at(d, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    pump();
    ASSERT_FALSE(seen.commands.empty());
    EXPECT_EQ(seen.commands.back().first, ID_OTHER);
    // The Other button sends its command but test_proc does not end the dialog for it, so the
    // dialog must still be there.
    EXPECT_TRUE(plat_dialog_alive(d));
    plat_headless_key(w, PLAT_VK_ESCAPE, 1);
    plat_headless_key(w, PLAT_VK_ESCAPE, 0);
    pump();
    // The handle is asked about after the dialog has closed, so plat_dialog_alive has to cope with
    // one that no longer stands for a dialog.
    EXPECT_FALSE(plat_dialog_alive(d)) << "Cancel closes a modeless dialog";
    EXPECT_EQ(plat_dialog_active(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Moving by the caption

TEST_F(Dialogs, TheCaptionMovesTheDialogByTheDragAndItsControlsGoAlong) {
    PlatPoint before{}, after{};
    PlatWindow *host = nullptr;
    // The starting values differ from the expected ones, so the test fails if the step that reads
    // the pixels does not run.
    uint32_t old_place = 1, new_place = 0, frame_pixel = 0;
    int32_t w = 0, h = 0;
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        before = plat_dialog_client_to_screen(d, 0, 0);
        plat_dialog_client_size(d, &w, &h);
    });
    // The caption lies above the client, so its points have a negative y. It takes up most of the
    // 22 pixels there, and -11 is about the middle.
    script.drag(60, -11, -70, -45); // the caption, left of its close box
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        after = plat_dialog_client_to_screen(d, 0, 0);
        host = plat_dialog_window(d);
        // What the owner shows: its own black client where the dialog's bottom right was, the
        // dialog's frame where it is now.
        PlatSurface *shown = plat_surface_create(800, 600);
        plat_window_read_presented(owner, shown);
        PlatRect wr{};
        plat_window_rect(owner, &wr);
        // The point is 3 pixels inside the old bottom right corner. With the dialog moved 70 left
        // and 45 up it lies outside, and the owner's own picture must show there again.
        old_place = plat_get_pixel(shown, before.x + w - 3 - wr.left, before.y + h - 3 - wr.top);
        new_place = plat_get_pixel(shown, before.x - 70 + w - 3 - wr.left, before.y - 45 + h - 3 - wr.top);
        // One pixel left of the new client area is the frame's left edge, which is a single pixel
        // wide.
        frame_pixel = plat_get_pixel(shown, before.x - 70 - 1 - wr.left, before.y - 45 - wr.top);
        plat_surface_destroy(shown);
    });
    // A click where the OK button is now, reckoned from where the dialog was and the drag.
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        PlatRect r{};
        plat_dialog_item_rect(d, ID_OK, &r);
        PlatPoint p{before.x - 70 + (r.left + r.right) / 2, before.y - 45 + (r.top + r.bottom) / 2};
        Script::at(owner, p, 1);
        Script::at(owner, p, -1);
    });
    EXPECT_EQ(run(), 42) << "the OK button is pressed at its new place";
    EXPECT_EQ(after.x, before.x - 70);
    EXPECT_EQ(after.y, before.y - 45);
    // With the whole dialog still inside the owner there is no need for a window of its own.
    EXPECT_EQ(host, owner) << "still drawn over the owner, where it fits";
    EXPECT_EQ(old_place, 0u) << "no trail left where the dialog was";
    EXPECT_EQ(new_place, (uint32_t)PLAT_UI_BG);
    EXPECT_EQ(frame_pixel, (uint32_t)PLAT_UI_BORDER);
    ASSERT_FALSE(seen.moved.empty());
    // The last reported origin must match the final position. How many moves were reported on the
    // way is left open.
    EXPECT_EQ(seen.moved.back().x, after.x);
    EXPECT_EQ(seen.moved.back().y, after.y);
    // The drag pressed no control on its way.
    for (auto &c : seen.commands) EXPECT_EQ(c.first, ID_OK);
}

TEST_F(Dialogs, ADialogDraggedOffItsOwnerGetsAWindowOfItsOwnThatStaysWithinReach) {
    PlatPoint before{};
    PlatRect out{}, low{}, high{};
    PlatWindow *host_out = nullptr;
    uint32_t owner_there = 1;
    int32_t fw = 0;
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        before = plat_dialog_client_to_screen(d, 0, 0);
        plat_dialog_client_size(d, &fw, nullptr);
        // One pixel on either side turns the client's width into that of the whole window, which
        // the limit at the left edge is reckoned from.
        fw += 2; // the frame's edges
    });
    script.drag(60, -11, 300, 200); // past the owner's bottom-right corner
    script.then([&] {
        host_out = plat_dialog_window(plat_dialog_active());
        plat_window_rect(host_out, &out);
        PlatSurface *shown = plat_surface_create(800, 600);
        plat_window_read_presented(owner, shown);
        PlatRect wr{};
        plat_window_rect(owner, &wr);
        // A point inside the dialog's old area, read from the owner after the dialog has gone to
        // its own window.
        owner_there = plat_get_pixel(shown, before.x + 20 - wr.left, before.y + 20 - wr.top);
        plat_surface_destroy(shown);
    });
    script.drag(60, -11, 5000, 5000); // would leave the screen at the bottom right
    script.then([&] { plat_window_rect(plat_dialog_window(plat_dialog_active()), &low); });
    script.drag(60, -11, -5000, -5000); // and at the top left
    script.then([&] { plat_window_rect(plat_dialog_window(plat_dialog_active()), &high); });
    script.then([&] {
        // The close box, still on the screen, still closes.
        PlatWindow *w = plat_dialog_window(plat_dialog_active());
        // The same close box as at client point (w - 12, -11) in the Escape test, now reckoned
        // from the window's corner: the frame is 1 pixel wide at the right and the client starts
        // 22 below the top.
        PlatPoint p{high.right - 13, high.top + 11};
        Script::at(w, p, 1);
        Script::at(w, p, -1);
    });
    EXPECT_EQ(run(), PLAT_IDCANCEL);
    ASSERT_NE(host_out, nullptr);
    EXPECT_NE(host_out, owner);
    // The window starts 1 pixel left of the client and 22 above it, so the client's old origin
    // less these, plus the drag, gives the window's corner.
    EXPECT_EQ(out.left, before.x - 1 + 300);
    EXPECT_EQ(out.top, before.y - 22 + 200);
    EXPECT_EQ(owner_there, 0u) << "the owner no longer shows the dialog that left it";
    // The caption stays on the 1024 x 768 screen: its top row, and 48 pixels of its width.
    EXPECT_EQ(low.left, 1024 - 48);
    EXPECT_EQ(low.top, 768 - 22);
    // The right edge is held at 48, so the left one is off the screen by the rest of the width.
    EXPECT_EQ(high.left, 48 - fw);
    EXPECT_EQ(high.top, 0);
    EXPECT_EQ(high.right, 48);
}

TEST_F(Dialogs, AModelessDialogMovesByItsCaptionAndKeepsWorking) {
    PlatDialog *d = plat_dialog_create(owner, &test_tpl, test_proc, &seen);
    ASSERT_NE(d, nullptr);
    PlatWindow *w = plat_dialog_window(d);
    // Pumping after each event makes the dialog deal with it before the next arrives, as it would
    // with a real pointer.
    auto pump = [] {
        PlatMsg m;
        for (int i = 0; i < 100 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
    };
    PlatRect r0{}, r1{};
    plat_window_rect(w, &r0);
    // Forty pixels in and ten down is inside the caption, which lies in the 22 rows above the
    // client, and well away from the close box at its right end.
    PlatPoint grab{r0.left + 40, r0.top + 10};
    Script::at(w, grab, 1);
    pump();
    for (int k = 1; k <= 3; k++) {
        Script::at(w, PlatPoint{grab.x + 30 * k, grab.y + 20 * k}, 0);
        pump();
    }
    Script::at(w, PlatPoint{grab.x + 90, grab.y + 60}, -1);
    pump();
    plat_window_rect(w, &r1);
    EXPECT_EQ(r1.left, r0.left + 90);
    EXPECT_EQ(r1.top, r0.top + 60);
    ASSERT_FALSE(seen.moved.empty());
    EXPECT_EQ(seen.moved.back().x, r1.left + 1);
    EXPECT_EQ(seen.moved.back().y, r1.top + 22);
    // A capture left behind would keep sending the mouse to this window and spoil the clicks that
    // follow.
    EXPECT_EQ(plat_get_capture(), nullptr) << "the mouse is let go after the move";
    // A click on the check box where it is now toggles it.
    PlatRect c{};
    plat_dialog_item_rect(d, ID_CHECK, &c);
    // Built from the window's new corner, with 1 and 22 added to reach the client, so the control
    // must react at its moved place.
    PlatPoint p{r1.left + 1 + c.left + 5, r1.top + 22 + (c.top + c.bottom) / 2};
    Script::at(w, p, 1);
    Script::at(w, p, -1);
    pump();
    EXPECT_EQ(plat_dialog_checked(d, ID_CHECK), 1);
    // The wheel over its list scrolls the list, three entries a notch.
    for (int i = 0; i < 20; i++) plat_dialog_list_add(d, ID_LIST, ("entry " + std::to_string(100 + i)).c_str());
    PlatRect l{};
    plat_dialog_item_rect(d, ID_LIST, &l);
    // The wheel call carries no position, so this move first puts the pointer over the list.
    Script::at(w, PlatPoint{r1.left + 1 + (l.left + l.right) / 2, r1.top + 22 + (l.top + l.bottom) / 2}, 0);
    pump();
    EXPECT_EQ(plat_dialog_list_top(d, ID_LIST), 0);
    // A negative delta turns the wheel towards the end of the list, and one notch takes the top
    // from entry 0 to 3.
    plat_headless_wheel(w, -PLAT_WHEEL_DELTA);
    pump();
    EXPECT_EQ(plat_dialog_list_top(d, ID_LIST), 3);
    plat_headless_key(w, PLAT_VK_ESCAPE, 1);
    plat_headless_key(w, PLAT_VK_ESCAPE, 0);
    pump();
    EXPECT_FALSE(plat_dialog_alive(d));
}

// ---------------------------------------------------------------------------------------------
// Mnemonics

enum { M_LABEL = 300, M_EDIT, M_LOUD, M_ONE, M_TWO, M_PLAY, M_STOP, M_SHUFFLE, M_OFF, M_OK };
// The ampersand marks the letter that reaches the control. Stop and Shuffle share the S on purpose
// of the cycling case, and the label stands right before the edit because its letter leads to the
// control after it.
const PlatDlgItem mnemonic_items[] = {
    {PLAT_CTL_STATIC, M_LABEL, "&Name", 4, 4, 30, 9, 0},
    {PLAT_CTL_EDIT, M_EDIT, "", 36, 4, 80, 12, 0},
    {PLAT_CTL_CHECK, M_LOUD, "&Loud", 4, 20, 40, 10, 0},
    {PLAT_CTL_RADIO, M_ONE, "&One", 4, 34, 40, 10, PLAT_CS_GROUPSTART},
    {PLAT_CTL_RADIO, M_TWO, "t&wo", 4, 46, 40, 10, 0},
    {PLAT_CTL_BUTTON, M_PLAY, "&Play", 60, 20, 40, 14, 0},
    {PLAT_CTL_BUTTON, M_STOP, "&Stop", 60, 36, 40, 14, 0},
    {PLAT_CTL_CHECK, M_SHUFFLE, "&Shuffle", 60, 52, 50, 10, 0},
    {PLAT_CTL_BUTTON, M_OFF, "O&ff", 110, 20, 40, 14, PLAT_CS_DISABLED},
    {PLAT_CTL_DEFBUTTON, M_OK, "OK", 110, 52, 40, 14, 0},
};
const PlatDlgTemplate mnemonic_tpl = {"Mnemonics", "Helv", 8, 160, 70, mnemonic_items,
                                      (int32_t)(sizeof mnemonic_items / sizeof mnemonic_items[0])};

TEST_F(Dialogs, AltAndACaptionsLetterReachesItsControl) {
    // One keystroke of a case, sent with its modifier around it.
    struct Key {
        int32_t mod; // 0, PLAT_VK_MENU or PLAT_VK_CONTROL
        int32_t vk;
        char ch; // the character the key types, 0 for none
    };
    // One row of the table: the starting focus, the keys, and what must hold afterwards. The trail
    // needs one entry for each key, since the focus is noted after every one.
    struct Case {
        const char *what;
        int32_t start; // the focus before the keys
        std::vector<Key> keys;
        std::vector<int32_t> trail; // the focus after each key
        std::vector<int32_t> clicked;
        std::vector<int32_t> checked; // Loud, One, two, Shuffle
        const char *text;             // the edit's
    };
    const int32_t A = PLAT_VK_MENU;
    // The state in which no key has changed anything. The second value is 1 because each case
    // starts with the first radio button checked.
    const std::vector<int32_t> still = {0, 1, 0, 0};
    const Case cases[] = {
        {"Alt+L toggles the check box", M_EDIT, {{A, 'L', 0}}, {M_LOUD}, {M_LOUD}, {1, 1, 0, 0}, ""},
        {"Alt+L twice toggles it back", M_EDIT, {{A, 'L', 0}, {A, 'L', 0}}, {M_LOUD, M_LOUD}, {M_LOUD, M_LOUD}, still, ""},
        {"Alt+W chooses the radio button (a lower-case letter)", M_EDIT, {{A, 'W', 0}}, {M_TWO}, {M_TWO}, {0, 0, 1, 0}, ""},
        {"Alt+P presses the button", M_EDIT, {{A, 'P', 0}}, {M_PLAY}, {M_PLAY}, still, ""},
        {"Alt+N on the label goes to the edit after it", M_OK, {{A, 'N', 0}}, {M_EDIT}, {}, still, ""},
        {"a letter two controls share cycles and presses none", M_EDIT, {{A, 'S', 0}, {A, 'S', 0}, {A, 'S', 0}},
         {M_STOP, M_SHUFFLE, M_STOP}, {}, still, ""},
        {"a letter no control has does nothing", M_EDIT, {{A, 'Q', 0}}, {M_EDIT}, {}, still, ""},
        {"a disabled control's letter does nothing", M_PLAY, {{A, 'F', 0}}, {M_PLAY}, {}, still, ""},
        {"the letter alone types in the edit", M_EDIT, {{0, 'L', 'l'}}, {M_EDIT}, {}, still, "l"},
        {"Alt+letter types nothing in the edit", M_EDIT, {{A, 'L', 'l'}}, {M_LOUD}, {M_LOUD}, {1, 1, 0, 0}, ""},
        {"the letter alone works from a button", M_OK, {{0, 'P', 0}}, {M_PLAY}, {M_PLAY}, still, ""},
        {"the letter alone works from a check box", M_LOUD, {{0, 'W', 0}}, {M_TWO}, {M_TWO}, {0, 0, 1, 0}, ""},
        {"Ctrl+letter is no mnemonic", M_OK, {{PLAT_VK_CONTROL, 'P', 0}}, {M_OK}, {}, still, ""},
    };
    for (const Case &c : cases) {
        // A new record and a new script for each case keep the commands and steps of one from
        // reaching the next.
        Seen seen_here;
        seen_here.on_init = [&](PlatDialog *d) {
            plat_dialog_check(d, M_ONE, 1);
            plat_dialog_set_focus(d, c.start);
        };
        Script s;
        std::vector<int32_t> trail, checked;
        std::string text;
        for (const Key &k : c.keys) {
            // The key is copied into the step, while the script is taken by reference and outlives
            // the run.
            s.then([&s, k] {
                PlatWindow *w = s.win();
                if (k.mod) plat_headless_key(w, k.mod, 1);
                plat_headless_key(w, k.vk, 1);
                // The character comes after the key press and before the release, with the
                // modifier still held. The Alt case that carries an 'l' shows that it must not end
                // up in the edit.
                if (k.ch) plat_headless_char(w, k.ch);
                plat_headless_key(w, k.vk, 0);
                if (k.mod) plat_headless_key(w, k.mod, 0);
            });
            s.then([&] { trail.push_back(plat_dialog_focus(plat_dialog_active())); });
        }
        s.then([&] {
            PlatDialog *d = plat_dialog_active();
            for (int32_t id : {M_LOUD, M_ONE, M_TWO, M_SHUFFLE}) checked.push_back(plat_dialog_checked(d, id));
            char b[32];
            plat_dialog_get_text(d, M_EDIT, b, sizeof b);
            text = b;
            plat_dialog_end(d, 1);
        });
        s.arm();
        // The script ends the dialog with 1, so any other result means that a key closed it early
        // or the steps ran out first.
        EXPECT_EQ(plat_dialog_run(owner, &mnemonic_tpl, test_proc, &seen_here), 1) << c.what;
        std::vector<int32_t> clicked;
        for (auto &cmd : seen_here.commands)
            if (cmd.second == PLAT_BN_CLICKED) clicked.push_back(cmd.first);
        EXPECT_EQ(trail, c.trail) << c.what;
        EXPECT_EQ(clicked, c.clicked) << c.what;
        EXPECT_EQ(checked, c.checked) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST_F(Dialogs, TheMnemonicLetterIsUnderlinedInEveryKindOfCaption) {
    // The same controls with and without the mark: the pictures differ only by one row of
    // pixels under the marked letter.
    const int32_t kinds[] = {PLAT_CTL_STATIC, PLAT_CTL_GROUP, PLAT_CTL_BUTTON, PLAT_CTL_CHECK, PLAT_CTL_RADIO};
    for (int32_t kind : kinds) {
        // The two items differ in the ampersand alone, so a difference between the pictures can
        // come only from the mark.
        PlatDlgItem marked[] = {{kind, 1, "&Mute", 10, 10, 60, 20, 0}};
        PlatDlgItem plain[] = {{kind, 1, "Mute", 10, 10, 60, 20, 0}};
        PlatDlgTemplate a = {"u", "Helv", 8, 80, 40, marked, 1}, b = {"u", "Helv", 8, 80, 40, plain, 1};
        PlatSurface *pic[2] = {};
        const PlatDlgTemplate *tpl[2] = {&a, &b};
        for (int i = 0; i < 2; i++) {
            // No procedure and no user pointer are given, so the engine alone draws the picture.
            // It is read straight after creation without pumping messages.
            PlatDialog *d = plat_dialog_create(owner, tpl[i], nullptr, nullptr);
            ASSERT_NE(d, nullptr);
            PlatSurface *s = plat_dialog_surface(d);
            pic[i] = plat_surface_create(plat_surface_width(s), plat_surface_height(s));
            // The picture is copied because the dialog, and its surface with it, is gone before
            // the two are compared.
            plat_blit(pic[i], 0, 0, s, 0, 0, plat_surface_width(s), plat_surface_height(s));
            plat_dialog_destroy(d);
        }
        // The extremes start beyond any real column, so the first difference replaces both. If
        // nothing differs, the count stays 0 and the lower bound below fails.
        int32_t count = 0, row = -1, left = 1 << 30, right = -1;
        bool one_row = true, all_text = true;
        for (int32_t y = 0; y < plat_surface_height(pic[0]); y++)
            for (int32_t x = 0; x < plat_surface_width(pic[0]); x++)
                if (plat_get_pixel(pic[0], x, y) != plat_get_pixel(pic[1], x, y)) {
                    count++;
                    // The scan goes from top to bottom, so the first difference sets the row that
                    // the others must share.
                    if (row < 0) row = y;
                    one_row = one_row && y == row;
                    all_text = all_text && plat_get_pixel(pic[0], x, y) == (uint32_t)PLAT_UI_TEXT;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_TRUE(one_row) << "kind " << kind;
        EXPECT_TRUE(all_text) << "kind " << kind;
        // An M is 7 to 12 pixels wide in this face; the underline spans it, no more.
        EXPECT_GE(count, 6) << "kind " << kind;
        EXPECT_LE(count, 12) << "kind " << kind;
        // With the pixels all in one row, a span equal to their count means that the underline has
        // no gaps.
        EXPECT_EQ(right - left + 1, count) << "kind " << kind;
        plat_surface_destroy(pic[0]);
        plat_surface_destroy(pic[1]);
    }
}

// ---------------------------------------------------------------------------------------------
// The file dialog

struct FileDialogs : Dialogs {
    std::string dir;
    char path[4096] = {};
    PlatFileDialog fd{};
    void SetUp() override {
        // The base comes first, since it starts the platform and creates the owner that run_fd()
        // passes on.
        Dialogs::SetUp();
        dir = test_temp_dir("filedlg");
        // The parent folder is created along with it, so songs need not be made separately.
        std::filesystem::create_directories(dir + "/songs/old");
        std::filesystem::create_directories(dir + "/plugins");
        // The set mixes matching and other extensions, a name with none and a file one folder
        // down, so that filters have something to leave out.
        for (const char *f : {"songs/a.q4s", "songs/b.q4s", "songs/notes.txt", "songs/old/c.q4s", "plugins/fx.so",
                              "plugins/gen.dll", "plugins/readme"})
            std::ofstream(dir + "/" + f) << "x";
        fd.title = "Load q4 song";
        fd.filter_name = "q4 song (*.q4s)";
        fd.pattern = "*.q4s";
        fd.initial_name = "*.q4s";
        fd.default_ext = ".q4s";
        fd.folder = nullptr;
        fd.must_exist = 1;
        // The dialog writes its result into this member buffer, which starts empty. A test can
        // therefore tell a cancelled dialog by its still being empty.
        fd.path = path;
        fd.path_size = sizeof path;
    }
    std::string songs() { return dir + "/songs"; }
    // Reads the list of the active dialog, so it can be used only from a step, while the dialog is
    // open.
    std::vector<std::string> listed() {
        std::vector<std::string> v;
        PlatDialog *d = plat_dialog_active();
        char b[256];
        for (int i = 0; i < plat_dialog_list_count(d, PLAT_FD_LIST); i++) {
            plat_dialog_list_text(d, PLAT_FD_LIST, i, b, sizeof b);
            v.push_back(b);
        }
        return v;
    }
    // Gives 1 when a file was chosen and 0 when the dialog was cancelled.
    int32_t run_fd() {
        script.arm();
        return plat_file_dialog(owner, &fd);
    }
};

// A path as the system writes it: '\\' for '/' on Windows.
static std::string native(std::string p) {
#ifdef _WIN32
    for (char &c : p)
        if (c == '/') c = '\\';
#endif
    return p;
}

TEST_F(FileDialogs, NameRules) {
    std::string s = songs();
    // The kind says what a typed name comes to: 0 for nothing, 1 for a file, 2 for a folder and 3
    // for a pattern. A file gets 1 whether it exists or not, as with "tune", which is not among
    // the files created.
    struct Case {
        std::string typed;
        const char *ext;
        int32_t kind;
        std::string out;
    } cases[] = {
        {"tune", ".q4s", 1, s + "/tune.q4s"},           // a bare name gets the extension
        {"tune", "q4s", 1, s + "/tune.q4s"},            // given with or without its dot
        {"tune.xm", ".q4s", 1, s + "/tune.xm"},         // a name with an extension keeps it
        {"tune", "", 1, s + "/tune"},
        {"  a.q4s ", ".q4s", 1, s + "/a.q4s"},
        {"old", ".q4s", 2, s + "/old"},                 // a folder is walked into
        {"..", ".q4s", 2, dir},
        {"*.txt", ".q4s", 3, s + "/*.txt"},             // a pattern lists
        {dir + "/plugins/x", ".q4p", 1, dir + "/plugins/x.q4p"}, // a typed full path
        {"old/../b.q4s", ".q4s", 1, s + "/b.q4s"},
        {"", ".q4s", 0, ""},
    };
    for (const Case &c : cases) {
        char out[4096];
        const std::string &typed = c.typed;
        // Resolving needs no open dialog, only the current folder, the typed text and the default
        // extension.
        EXPECT_EQ(plat_file_dialog_resolve(s.c_str(), typed.c_str(), c.ext, out, sizeof out), c.kind) << typed;
        EXPECT_EQ(std::string(out), native(c.out)) << typed;
    }
}

TEST_F(FileDialogs, OpensWithTheNameSelectedSoATypedNameAndEnterChooseIt) {
    std::string s = songs();
    // The request keeps a pointer to the characters and no copy, so the string has to live until
    // run_fd() returns.
    fd.folder = s.c_str();
    std::vector<std::string> first;
    int32_t focus = 0, sel_a = -1, sel_b = -1;
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        first = listed();
        focus = plat_dialog_focus(d);
        plat_dialog_edit_selection(d, PLAT_FD_NAME, &sel_a, &sel_b);
    });
    // The initial "*.q4s" is selected, so the letter replaces it, and the default extension then
    // turns "b" into "b.q4s".
    script.type("b");
    script.key(PLAT_VK_RETURN);
    ASSERT_EQ(run_fd(), 1);
    EXPECT_EQ(std::string(path), native(s + "/b.q4s"));
    // The parent, the subfolder, then the matching files only.
    EXPECT_EQ(first, (std::vector<std::string>{"[..]", "[old]", "a.q4s", "b.q4s"}));
    EXPECT_EQ(focus, PLAT_FD_NAME);
    EXPECT_EQ(sel_a, 0);
    EXPECT_EQ(sel_b, 5); // "*.q4s" all selected
}

TEST_F(FileDialogs, OpenRefusesAMissingFileAndCancelGivesNothing) {
    std::string s = songs();
    fd.folder = s.c_str();
    // Taken before the dialog runs, so the check below counts only the boxes shown by this test.
    int32_t boxes = plat_message_box_count();
    bool still_open = false;
    script.type("missing");
    // The answer is set before Enter is sent, because the message box opens while that key is
    // being handled and no step could come in between.
    script.then([] { plat_headless_answer(PLAT_IDOK); });
    script.key(PLAT_VK_RETURN);
    // Noted after the box has been answered: a refused name must leave the dialog open, and the
    // Escape after it does the closing.
    script.then([&] { still_open = plat_dialog_active() != nullptr; });
    script.key(PLAT_VK_ESCAPE);
    EXPECT_EQ(run_fd(), 0);
    EXPECT_TRUE(still_open);
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    EXPECT_STREQ(path, "");
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingAFile) {
    std::string s = songs();
    fd.folder = s.c_str();
    fd.save = 1;
    fd.must_exist = 0;
    int32_t boxes = plat_message_box_count();
    // The default extension makes this "a.q4s", which exists, so the question is asked about the
    // completed name.
    script.type("a");
    script.then([] { plat_headless_answer(PLAT_IDNO); });
    script.key(PLAT_VK_RETURN); // No: the dialog stays
    script.then([&] { plat_dialog_set_text(plat_dialog_active(), PLAT_FD_NAME, "new"); });
    script.key(PLAT_VK_RETURN); // a new file: no question
    ASSERT_EQ(run_fd(), 1);
    EXPECT_EQ(std::string(path), native(s + "/new.q4s"));
    // Two Enters but one more box: the question came for the existing file and not for the new
    // one.
    EXPECT_EQ(plat_message_box_count(), boxes + 1);

    // The first script is used up, so an empty one is put in its place before steps are added for
    // the second run.
    Script yes;
    script = yes;
    script.type("a.q4s");
    script.then([] { plat_headless_answer(PLAT_IDYES); });
    script.key(PLAT_VK_RETURN);
    ASSERT_EQ(run_fd(), 1);
    EXPECT_EQ(std::string(path), native(s + "/a.q4s"));
}

TEST_F(FileDialogs, FoldersAreWalkedUpAndDownByListKeysTypedNamesAndTheUpButton) {
    std::string s = songs();
    fd.folder = s.c_str();
    std::vector<std::string> in_old, in_root, in_plugins;
    std::string folder_old;
    // The list has the focus but no key has been sent yet, so the first Down goes to the parent
    // entry and the second to the subfolder.
    script.then([&] { plat_dialog_set_focus(plat_dialog_active(), PLAT_FD_LIST); });
    script.key(PLAT_VK_DOWN); // [..]
    script.key(PLAT_VK_DOWN); // [old]
    script.key(PLAT_VK_RETURN);
    script.then([&] {
        char b[4096];
        plat_dialog_get_text(plat_dialog_active(), PLAT_FD_FOLDER, b, sizeof b);
        folder_old = b;
        in_old = listed();
    });
    // The first click leads from old to songs and the second from there to the root of the tree,
    // whose two folders are then listed.
    script.click(PLAT_FD_UP);
    script.click(PLAT_FD_UP);
    script.then([&] { in_root = listed(); });
    script.then([&] { plat_dialog_set_focus(plat_dialog_active(), PLAT_FD_NAME); });
    // A typed name that is a folder is entered on Enter and does not end the dialog, which the
    // steps after it depend on.
    script.type("plugins");
    script.key(PLAT_VK_RETURN);
    // Two patterns split by a semicolon are used together. They replace the "*.q4s" filter, and
    // the file without an extension is left out.
    script.then([&] { plat_dialog_set_text(plat_dialog_active(), PLAT_FD_NAME, "*.dll;*.so"); });
    script.key(PLAT_VK_RETURN);
    script.then([&] { in_plugins = listed(); });
    // A double click on a file chooses it.
    script.then([&] {
        PlatDialog *d = plat_dialog_active();
        PlatRect r{};
        plat_dialog_item_rect(d, PLAT_FD_LIST, &r);
        // The list's edge takes 1 pixel and the two lines above 15 each, so 7 more reach the
        // middle of the third.
        Script::click_at(d, r.left + 20, r.top + 1 + 15 * 2 + 7, true); // third line: gen.dll
    });
    ASSERT_EQ(run_fd(), 1);
    EXPECT_EQ(folder_old, native(s + "/old"));
    EXPECT_EQ(in_old, (std::vector<std::string>{"[..]", "c.q4s"}));
    EXPECT_EQ(in_root, (std::vector<std::string>{"[..]", "[plugins]", "[songs]"}));
    EXPECT_EQ(in_plugins, (std::vector<std::string>{"[..]", "fx.so", "gen.dll"}));
    EXPECT_EQ(std::string(path), native(dir + "/plugins/gen.dll"));
    // The folder reached in the end is handed back beside the path, though the dialog was opened
    // on another one.
    EXPECT_EQ(std::string(fd.folder_out), native(dir + "/plugins"));
}

} // namespace
