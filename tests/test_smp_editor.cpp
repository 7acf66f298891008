// The sampler editor as the musician meets it: the tracker started headless, "Edit instrument"
// opening dialog 1005, the mouse scripted on its keyboard and envelope areas, its arrows and
// check boxes pressed, "Add" answered in the file dialog with real WAV files; every change
// checked in the Instrument record and on the dialog's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "app/smp_editor.h"
#include "edit/edit.h"
#include "shell/shell.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/plug.h"
#include "resources/res_sampler.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"
#include "sampler/smp_sample_edit.h"
#include "vst/vst.h"
#include "support.h"

namespace {

// A 22050 Hz sawtooth of n frames as a 16-bit mono WAV.
std::vector<uint8_t> wav_bytes(int32_t frames, const char *magic = "RIFF") {
    std::vector<int16_t> pcm((size_t)frames);
    // Each tooth is 64 samples long and climbs from -12800 to 12400 in steps of 400, so the values
    // stay well inside 16 bits.
    for (int32_t i = 0; i < frames; i++) pcm[(size_t)i] = (int16_t)((i % 64) * 400 - 12800);
    // The magic goes into the file's first tag; passing something other than "RIFF" gives a file
    // that differs only in its header, which the failing import below relies on.
    return test_wav_bytes(pcm, 22050, magic);
}

// Binary mode keeps the bytes as they are, since a text-mode stream on Windows would widen each
// 0x0A byte and shift the WAV data.
void write_file(const std::string &path, const std::vector<uint8_t> &b) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)b.data(), (std::streamsize)b.size());
}


uint32_t px(PlatColor c) { return plat_color_to_pixel(c); }
// Averages two pixels channel by channel, rounding down, so 255 and 0 give 127. Only the low 24
// bits are combined and the top byte comes out 0, so the result can equal a surface pixel only if
// that has a zero top byte too.
uint32_t blend(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int s = 0; s < 24; s += 8) r |= ((((a >> s) & 255) + ((b >> s) & 255)) / 2) << s;
    return r;
}

// The application is started once for the whole suite, while each test gets instrument slot 7
// emptied and a fresh editor. The mouse helpers find the dialog through smp_editor_dialog(), so
// open() has to succeed before they are called.
struct SamplerEditor : ::testing::Test {
    static inline bool started = false;
    // Index of the sampler plugin in the plugin list; -1 until it has been added, which the check
    // in SetUp turns into a failure.
    static inline int32_t sampler = -1;
    std::string dir;
    Instrument *inst = nullptr;
    static void SetUpTestSuite() {
        if (started) return;
        started = test_app_start("smp-editor-config") == 1;
        // The plugin just added is the last in the list, hence count minus one.
        if (started && plug_add_sampler()) sampler = plug_get_count() - 1;
    }
    static void TearDownTestSuite() {
        if (!started) return;
        test_app_shutdown();
        started = false;
    }
    // Selects the sampler and instrument 7 before any dialog opens, because the editor takes its
    // instrument from smp_current_instrument at that moment. One test changes that global to 8, so
    // it is set again here every time.
    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_GE(sampler, 1);
        song_sel_plugin = sampler;
        dir = test_temp_dir("smp-editor");
        // Answers queued by an earlier test would otherwise be consumed by the next dialog to
        // appear.
        plat_headless_clear_answers();
        smp_current_instrument = 7;
        inst = &smp_instruments[7];
        smp_clear_instrument(inst);
        // The keymap and the sustain and loop settings are zeroed by hand, so each test starts
        // from known values whatever the previous one left in the slot.
        for (int32_t k = 0; k < SMP_KEYS; k++) inst->keymap[k] = 0;
        for (auto &e : inst->envelopes) {
            e.sustain = e.looped = 0;
            e.sustain_point = e.loop_start = e.loop_end = 0;
        }
    }
    // Runs after a failed assertion too, so an editor left open is closed before the next test.
    // The modal hook is removed before pumping, so that messages still queued cannot reach a
    // script whose test has ended.
    void TearDown() override {
        smp_editor_close();
        plat_headless_set_modal_hook(nullptr, nullptr);
        pump();
    }
    // Loads n samples into slots 0 to n-1 of the instrument. Sample i has 200 + i frames, so its
    // length identifies it later: 201 means sample 1. A failed ASSERT here leaves only this
    // helper, not the calling test.
    void add_samples(int32_t n) {
        for (int32_t i = 0; i < n; i++) {
            auto b = wav_bytes(200 + i);
            char name[32];
            std::snprintf(name, sizeof name, "s%d.wav", i);
            ASSERT_EQ(wav_load_memory(b.data(), (int64_t)b.size(), name, inst, i), 1);
        }
        // The count is set here, after the loop, so it covers exactly the slots that have been
        // filled.
        inst->sample_count = n;
    }
    // Goes through the application command rather than calling the editor directly, then pumps so
    // the dialog is ready for input. If an editor is already open, the dialog returned is that
    // one, still on its old instrument.
    PlatDialog *open() {
        app_command(app_window, APP_CMD_EDIT_INSTRUMENT);
        pump();
        return smp_editor_dialog();
    }
    // Dispatches what is queued and stops when the queue is empty. The limit of 500 keeps a window
    // that goes on posting to itself from hanging the test.
    static void pump() {
        PlatMsg m;
        for (int i = 0; i < 500 && plat_peek_message(&m, 1); i++) plat_dispatch_message(&m);
    }
    // Mouse input at a pixel of the dialog's client area, through its window.
    static void at(int32_t x, int32_t y, const std::function<void(PlatWindow *, int32_t, int32_t)> &f) {
        // The headless mouse calls take positions relative to the window's top left corner,
        // whereas the tests think in client pixels. The point therefore goes from client to
        // screen, and then the window's screen origin is subtracted, which accounts for the title
        // bar and borders.
        PlatDialog *d = smp_editor_dialog();
        ASSERT_NE(d, nullptr);
        PlatPoint p = plat_dialog_client_to_screen(d, x, y);
        PlatWindow *w = plat_dialog_window(d);
        PlatRect wr{};
        plat_window_rect(w, &wr);
        f(w, p.x - wr.left, p.y - wr.top);
        // Pumping after each event lets the editor finish reacting before the next event or check.
        pump();
    }
    static void move(int32_t x, int32_t y) {
        at(x, y, [](PlatWindow *w, int32_t a, int32_t b) { plat_headless_mouse_move(w, a, b); });
    }
    // In which, 0 is the left button and 1 the right; down is 1 for a press and 0 for a release.
    static void button(int32_t which, int32_t down, int32_t x, int32_t y) {
        at(x, y, [=](PlatWindow *w, int32_t a, int32_t b) { plat_headless_mouse_button(w, which, down, a, b, 0); });
    }
    // The pointer is moved first, as with a real mouse, so the hover is already on the target when
    // the button goes down.
    static void click(int32_t which, int32_t x, int32_t y) {
        move(x, y);
        button(which, 1, x, y);
        button(which, 0, x, y);
    }
    // The middle of a key, in its lower (white) or upper part.
    static PlatPoint key_point(int32_t k, bool upper = false) {
        // An octave is 70 pixels wide. Key 40 is the fifth key of the fourth octave, so its x is
        // the keyboard's left edge + 210 + the offset of key 4 + 2. Shape 1 is a black key and is
        // entered one pixel further in.
        int32_t x = SMP_KEYBOARD_LEFT + 70 * (k / 12) + res_key_offset(k % 12) + (res_key_shape(k % 12) == 1 ? 3 : 2);
        // Black keys exist only in the upper part, so they get the upper row whatever the caller
        // asks; a white key is hit at 50 pixels down, below the black ones.
        return PlatPoint{x, SMP_KEYBOARD_TOP + (upper || res_key_shape(k % 12) == 1 ? 10 : 50)};
    }
    // The buffer starts zeroed, so a control that yields nothing reads as an empty string.
    static std::string text(int32_t id) {
        char b[256] = {};
        plat_dialog_get_text(smp_editor_dialog(), id, b, sizeof b);
        return b;
    }
    // Reads the dialog's surface as it stands and forces no redraw, so the action being checked
    // must already have been pumped.
    static uint32_t pixel(int32_t x, int32_t y) { return plat_get_pixel(plat_dialog_surface(smp_editor_dialog()), x, y); }
    // Client pixel of an envelope point given in graph pixels.
    static PlatPoint env(int32_t x, int32_t y) { return PlatPoint{SMP_ENV_ORIGIN_X + x, SMP_ENV_ORIGIN_Y - y}; }
};

TEST_F(SamplerEditor, ControlsAreLaidOutAsTheirTableSays) {
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(res_dlg_sampler.title, "q4 sampler (preview)");
    EXPECT_STREQ(res_dlg_sampler.font, "Helv");
    EXPECT_EQ(res_dlg_sampler.points, 8);
    int32_t bx = 0, by = 0, w = 0, h = 0;
    plat_dialog_base_units(d, &bx, &by);
    plat_dialog_client_size(d, &w, &h);
    EXPECT_EQ(w, 482 * bx / 4);
    EXPECT_EQ(h, 355 * by / 8);
    // The dialog face's base units, as Windows' "Helv" has them, put the pixel-placed keyboard
    // and envelope areas in the gaps the template leaves for them.
    EXPECT_EQ(bx, 6);
    EXPECT_EQ(by, 13);
    auto rect = [&](int32_t id) {
        PlatRect r{};
        plat_dialog_item_rect(d, id, &r);
        return r;
    };
    EXPECT_LE(rect(RES_SMP_ADD).bottom, SMP_KEYBOARD_TOP);
    EXPECT_LE(rect(RES_SMP_LIST).right, SMP_KEYBOARD_RIGHT);
    for (int32_t id : {RES_SMP_TAB_VOLUME, RES_SMP_TAB_LFO, RES_SMP_ENABLED}) {
        EXPECT_GE(rect(id).top, SMP_KEYBOARD_BOTTOM) << id;
        EXPECT_LE(rect(id).bottom, SMP_ENV_TOP) << id;
    }
    for (int32_t id : {RES_SMP_SUSTAIN_ARROWS, RES_SMP_LOOP_START_ARROWS, RES_SMP_LOOP_END_ARROWS, RES_SMP_SUSTAIN,
                       RES_SMP_LOOPED, RES_SMP_LOOP_START, RES_SMP_LOOP_END})
        EXPECT_LE(rect(id).right, SMP_ENV_LEFT) << id;
    PlatRect g = rect(RES_SMP_ENV_GROUP);
    EXPECT_TRUE(g.left <= SMP_ENV_LEFT && g.right >= SMP_ENV_RIGHT && g.top <= SMP_ENV_TOP && g.bottom >= SMP_ENV_BOTTOM);
    EXPECT_GE(rect(RES_SMP_SAMPLE_VIEW).top, SMP_ENV_BOTTOM);
    // The sample editor's controls lie in its group, below the waveform and its scroll arrows.
    const PlatRect sg = rect(RES_SMP_SAMPLE_GROUP);
    for (int32_t id : {RES_SMP_LOOP_OFF, RES_SMP_LOOP_PINGPONG, RES_SMP_SAMPLE_LOOP_END, RES_SMP_SELECTION, RES_SMP_CUT,
                       RES_SMP_SHOW_ALL}) {
        EXPECT_GE(rect(id).top, rect(RES_SMP_SAMPLE_SCROLL).bottom) << id;
        EXPECT_TRUE(rect(id).left >= sg.left && rect(id).right <= sg.right && rect(id).bottom <= sg.bottom) << id;
    }
    struct Row {
        int32_t id, kind;
        const char *text;
        int16_t x, y, cx, cy;
    };
    const Row rows[] = {
        {1045, PLAT_CTL_RADIO, "Volume", 66, 150, 39, 10},
        {1055, PLAT_CTL_RADIO, "Pan", 104, 150, 39, 10},
        {1065, PLAT_CTL_RADIO, "Filter", 142, 150, 39, 10},
        {1075, PLAT_CTL_RADIO, "Lfo", 181, 150, 39, 10},
        {1085, PLAT_CTL_CHECK, "Enabled", 12, 150, 40, 10},
        {1095, PLAT_CTL_CHECK, "Sustain", 12, 166, 40, 10},
        {1115, PLAT_CTL_CHECK, "Looped", 12, 191, 40, 10},
        {112, PLAT_CTL_STATIC, "Start", 12, 204, 17, 12},
        {113, PLAT_CTL_STATIC, "End", 12, 222, 15, 12},
        {1145, PLAT_CTL_EDIT, "0", 30, 204, 21, 12},
        {1155, PLAT_CTL_EDIT, "1", 30, 221, 21, 12},
        {1165, PLAT_CTL_EDIT, "0", 30, 178, 21, 12},
        {119, PLAT_CTL_GROUP, "Envelope editor", 9, 139, 467, 105},
        {3200, PLAT_CTL_VSCROLL, "", 52, 180, 9, 10},
        {3201, PLAT_CTL_VSCROLL, "", 52, 205, 9, 10},
        {3202, PLAT_CTL_VSCROLL, "", 52, 222, 9, 10},
        {1265, PLAT_CTL_BUTTON, "Add", 12, 81, 40, 12},
        {129, PLAT_CTL_FRAME, "", 13, 255, 456, 55},
        {130, PLAT_CTL_GROUP, "Sample editor", 9, 244, 466, 108},
        {3203, PLAT_CTL_HSCROLL, "", 433, 312, 36, 8},
        {1255, PLAT_CTL_LIST, "", 10, 28, 217, 55},
        {3204, PLAT_CTL_EDIT, "none", 233, 28, 32, 12},
        {3205, PLAT_CTL_VSCROLL, "", 266, 29, 9, 10},
        {3206, PLAT_CTL_VSCROLL, "", 275, 29, 9, 10},
        {3300, PLAT_CTL_STATIC, "Base note", 233, 20, 39, 8},
        {1300, PLAT_CTL_RADIO, "Off", 13, 323, 26, 10},
        {1301, PLAT_CTL_RADIO, "Forward", 41, 323, 40, 10},
        {1302, PLAT_CTL_RADIO, "Ping-pong", 83, 323, 48, 10},
        {1303, PLAT_CTL_STATIC, "Loop", 136, 324, 20, 8},
        {1304, PLAT_CTL_EDIT, "", 158, 322, 44, 12},
        {1305, PLAT_CTL_STATIC, "to", 205, 324, 10, 8},
        {1306, PLAT_CTL_EDIT, "", 216, 322, 44, 12},
        {1307, PLAT_CTL_STATIC, "no sample", 266, 324, 203, 8},
        {1310, PLAT_CTL_BUTTON, "Cut", 13, 336, 28, 12},
        {1311, PLAT_CTL_BUTTON, "Copy", 44, 336, 30, 12},
        {1312, PLAT_CTL_BUTTON, "Paste", 77, 336, 30, 12},
        {1313, PLAT_CTL_BUTTON, "Clear", 110, 336, 30, 12},
        {1314, PLAT_CTL_BUTTON, "Reverse", 143, 336, 38, 12},
        {1315, PLAT_CTL_BUTTON, "Normalise", 184, 336, 44, 12},
        {1316, PLAT_CTL_BUTTON, "Fade in", 231, 336, 36, 12},
        {1317, PLAT_CTL_BUTTON, "Fade out", 270, 336, 40, 12},
        {1318, PLAT_CTL_BUTTON, "Loop it", 313, 336, 36, 12},
        {1319, PLAT_CTL_BUTTON, "All", 352, 336, 24, 12},
        {1320, PLAT_CTL_BUTTON, "Zoom out", 379, 336, 40, 12},
    };
    ASSERT_EQ(res_dlg_sampler.count, (int32_t)(sizeof rows / sizeof rows[0]));
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        const PlatDlgItem *it = nullptr;
        for (int32_t i = 0; i < res_dlg_sampler.count; i++)
            if (res_dlg_sampler.items[i].id == r.id) it = &res_dlg_sampler.items[i];
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->kind, r.kind);
        if (r.kind == PLAT_CTL_EDIT) {
            EXPECT_TRUE(it->style & PLAT_CS_READONLY);
        }
        PlatRect pr{};
        ASSERT_TRUE(plat_dialog_item_rect(d, r.id, &pr));
        EXPECT_EQ(pr.left, r.x * bx / 4);
        EXPECT_EQ(pr.top, r.y * by / 8);
        EXPECT_EQ(pr.right, (r.x + r.cx) * bx / 4);
        EXPECT_EQ(pr.bottom, (r.y + r.cy) * by / 8);
        if (r.kind != PLAT_CTL_LIST) {
            EXPECT_EQ(text(r.id), r.text);
        }
    }
    // An instrument without samples: the placeholder line, no base note, Volume shown.
    ASSERT_EQ(plat_dialog_list_count(d, RES_SMP_LIST), 1);
    char line[64];
    plat_dialog_list_text(d, RES_SMP_LIST, 0, line, sizeof line);
    EXPECT_STREQ(line, "no samples loaded...");
    EXPECT_EQ(plat_dialog_list_selection(d, RES_SMP_LIST), -1);
    EXPECT_TRUE(plat_dialog_checked(d, RES_SMP_TAB_VOLUME));
    EXPECT_EQ(smp_editor_instrument, inst);
    // One editor at a time.
    smp_current_instrument = 8;
    app_command(app_window, APP_CMD_EDIT_INSTRUMENT);
    EXPECT_EQ(smp_editor_dialog(), d);
    EXPECT_EQ(smp_editor_instrument, inst);
    // Escape closes it as Cancel; then it opens again.
    plat_headless_key(plat_dialog_window(d), PLAT_VK_ESCAPE, 1);
    plat_headless_key(plat_dialog_window(d), PLAT_VK_ESCAPE, 0);
    pump();
    EXPECT_FALSE(plat_dialog_alive(d));
    EXPECT_EQ(smp_editor_open, 0);
    EXPECT_NE(open(), nullptr);
    EXPECT_EQ(smp_editor_instrument, &smp_instruments[8]);
}

// Pins the borders of the key areas. Eight octaves of 70 pixels end at x 577, with 578 outside,
// and row 221 is the last one inside. The black keys end after row 191: at x 24 that row still
// gives key 1, while row 192 gives key 0.
TEST_F(SamplerEditor, KeysUnderThePointer) {
    struct Case {
        int32_t x, y, key;
    } cases[] = {
        {18, 170, -1},  {19, 170, 0},   {22, 170, 1},  {22, 200, 0},  {28, 191, 2},  {28, 192, 2},  {24, 192, 0},
        {32, 170, 3},   {32, 200, 2},   {40, 170, 4},  {48, 170, 5},  {48, 200, 5},  {87, 170, 11},
        {88, 170, 12},  {577, 221, 95}, {578, 200, -1}, {300, 160, -1}, {300, 222, -1}, {24, 191, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(smp_editor_key_at(c.x, c.y), c.key) << c.x << "," << c.y;
}

TEST_F(SamplerEditor, ClicksBuildTheKeymapOfTheSelectedSampleAndPlayTheKey) {
    add_samples(2);
    // Set before the dialog opens, since the marks are worked out from the keymap at that point.
    for (int32_t k = 60; k < 72; k++) inst->keymap[k] = 1;
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(plat_dialog_list_count(d, RES_SMP_LIST), 2);
    char line[64];
    plat_dialog_list_text(d, RES_SMP_LIST, 1, line, sizeof line);
    EXPECT_STREQ(line, "01: s1.wav");
    // Sample 0 at first: every key outside 60..71 is marked.
    for (int32_t k = 0; k < 96; k++) EXPECT_EQ(smp_editor_marks[k], k < 60 || k >= 72 ? 1 : 0) << k;
    // The list's second line, clicked.
    PlatRect lr{};
    plat_dialog_item_rect(d, RES_SMP_LIST, &lr);
    int32_t line_h = 0;
    {
        int32_t bx, by;
        plat_dialog_base_units(d, &bx, &by);
        // A list line is taken as the font height plus 2, so 15 pixels with a base height of 13.
        line_h = by + 2;
    }
    // Aims at the middle of the second line: 1 pixel of border, one full line of 15 and half a
    // line, 7, make 23 pixels below the list's top.
    click(0, lr.left + 20, lr.top + 1 + line_h + line_h / 2);
    ASSERT_EQ(smp_editor_sample, 1);
    for (int32_t k = 0; k < 96; k++) EXPECT_EQ(smp_editor_marks[k], k >= 60 && k < 72 ? 1 : 0) << k;
    // Marks drawn in the marked colour; others white; black keys black.
    PlatPoint m60 = key_point(60), w59 = key_point(59), b61 = key_point(61);
    move(300, 60); // off the keyboard: no hover
    EXPECT_EQ(pixel(m60.x, m60.y), px(RES_KEY_MARK));
    EXPECT_EQ(pixel(w59.x, w59.y), px(RES_KEY_WHITE));
    EXPECT_EQ(pixel(b61.x, b61.y), px(RES_KEY_MARK));
    EXPECT_EQ(pixel(key_point(73).x, key_point(73).y), px(RES_KEY_BLACK));
    // A left click marks a key for sample 1 and plays it on the selected plugin.
    SamplerState *st = smp_state_of(plug_at(sampler));
    ASSERT_NE(st, nullptr);
    // Cleared first, so that an active voice afterwards can only come from the click.
    st->voices[0].active = 0;
    PlatPoint k40 = key_point(40);
    click(0, k40.x, k40.y);
    EXPECT_EQ(inst->keymap[40], 1);
    EXPECT_EQ(st->voices[0].instrument, inst);
    EXPECT_EQ(st->voices[0].active, 1);
    EXPECT_EQ(st->voices[0].length, 201) << "the key plays sample 1";
    // A right click unmarks: the key goes back to sample 0.
    click(1, m60.x, m60.y);
    EXPECT_EQ(inst->keymap[60], 0);
    // The neighbouring key keeps its sample, so the right click touched one key and not the whole
    // range.
    EXPECT_EQ(inst->keymap[61], 1);
    // Painting across keys with the left button held.
    PlatPoint a = key_point(24), b = key_point(28);
    move(a.x, a.y);
    button(0, 1, a.x, a.y);
    // Steps of 2 pixels are narrower than a key, so the pointer reports a position on every white
    // key it passes. The y stays in the lower part, where keys 25 and 27 cannot be hit.
    for (int32_t x = a.x; x <= b.x; x += 2) move(x, a.y);
    button(0, 0, b.x, a.y);
    for (int32_t k : {24, 26, 28}) EXPECT_EQ(inst->keymap[k], 1) << k; // white keys under the lower row
    EXPECT_EQ(inst->keymap[25], 0) << "a black key's lower part is the white key's";
    EXPECT_EQ(inst->keymap[29], 0);
    // Selecting sample 0 marks every key mapped to 0, then closing keeps the map.
    click(0, lr.left + 20, lr.top + 1 + line_h / 2);
    ASSERT_EQ(smp_editor_sample, 0);
    // Key 60 was released to sample 0 by the right click, whereas 61 and 24 still belong to sample
    // 1, so only 60 is marked now.
    EXPECT_EQ(smp_editor_marks[60], 1);
    EXPECT_EQ(smp_editor_marks[61], 0);
    EXPECT_EQ(smp_editor_marks[24], 0);
    // Closing must not write anything stale over the map: key 40 came from a click and key 62 from
    // before the dialog opened, and both have to survive.
    smp_editor_close();
    EXPECT_EQ(inst->keymap[40], 1);
    EXPECT_EQ(inst->keymap[62], 1);
}

TEST_F(SamplerEditor, TheHoveredKeyIsBlendedAtHalf) {
    add_samples(2);
    for (int32_t k = 60; k < 72; k++) inst->keymap[k] = 1;
    ASSERT_NE(open(), nullptr);
    // Covers the three face colours a hover can be mixed with: 62 is an unmarked white key, 63 an
    // unmarked black one, and 12 is marked because it maps to sample 0, the one selected at first.
    PlatPoint white = key_point(62), black = key_point(63), marked = key_point(12);
    ASSERT_EQ(smp_editor_marks[12], 1);
    ASSERT_EQ(smp_editor_marks[62], 0);
    move(white.x, white.y);
    EXPECT_EQ(smp_editor_hover_key, 62);
    EXPECT_EQ(pixel(white.x, white.y), blend(px(RES_KEY_WHITE), px(RES_KEY_HOVER)));
    move(black.x, black.y);
    EXPECT_EQ(pixel(black.x, black.y), blend(px(RES_KEY_BLACK), px(RES_KEY_HOVER)));
    // The key left behind has to be repainted in its plain colour, not just the new one drawn.
    EXPECT_EQ(pixel(white.x, white.y), px(RES_KEY_WHITE)) << "one key hovered at a time";
    move(marked.x, marked.y);
    EXPECT_EQ(pixel(marked.x, marked.y), blend(px(RES_KEY_MARK), px(RES_KEY_HOVER)));
    move(300, 100); // leaving the keyboard takes the hover away
    EXPECT_EQ(pixel(marked.x, marked.y), px(RES_KEY_MARK));
    EXPECT_EQ(pixel(black.x, black.y), px(RES_KEY_BLACK));
    EXPECT_EQ(inst->keymap[62], 1) << "hovering alone changes nothing";
    EXPECT_EQ(inst->keymap[12], 0);
}

TEST_F(SamplerEditor, OneSampleMapsEveryKeyAndKeysCannotBeUnmarked) {
    add_samples(1);
    // Points at a sample that does not exist, so the check covers a stale map entry as well as the
    // right click.
    inst->keymap[30] = 5;
    ASSERT_NE(open(), nullptr);
    PlatPoint k = key_point(30);
    click(1, k.x, k.y);
    // A key always maps to some sample, with 0 as the fallback. With a single sample that leaves
    // nothing else to map to, so the unmarked key ends up marked again.
    for (int32_t i = 0; i < 96; i++) {
        EXPECT_EQ(inst->keymap[i], 0) << i;
        EXPECT_EQ(smp_editor_marks[i], 1) << i;
    }
}

TEST_F(SamplerEditor, BaseNoteArrowsStepByOneAndByAnOctaveWithinLimits) {
    struct {
        int32_t rn;
        const char *name;
    } names[] = {{0, "C-4"}, {1, "C#4"}, {47, "B-7"}, {-48, "C-0"}, {-49, "---"}, {48, " "}, {-2000000000, "---"}, {11, "B-4"}};
    for (auto &n : names) EXPECT_STREQ(smp_editor_note_name(n.rn), n.name) << n.rn;

    add_samples(2);
    inst->samples[0]->relative_note = 0;
    inst->samples[1]->relative_note = 0;
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(RES_SMP_BASE_NOTE), "C-4") << "sample 0 selected at first";
    plat_dialog_list_select(d, RES_SMP_LIST, 1);
    plat_dialog_click(d, RES_SMP_LIST, 0); // no effect on a list; the selection is made by input:
    PlatRect lr{};
    plat_dialog_item_rect(d, RES_SMP_LIST, &lr);
    int32_t bx, by;
    plat_dialog_base_units(d, &bx, &by);
    plat_dialog_list_select(d, RES_SMP_LIST, 0);
    click(0, lr.left + 20, lr.top + 1 + (by + 2) + (by + 2) / 2);
    ASSERT_EQ(smp_editor_sample, 1);
    Sample *s = inst->samples[1];
    plat_dialog_click(d, RES_SMP_BASE_ARROWS, 0);
    EXPECT_EQ(s->relative_note, 1);
    EXPECT_EQ(text(RES_SMP_BASE_NOTE), "C#4");
    for (int i = 0; i < 5; i++) plat_dialog_click(d, RES_SMP_OCTAVE_ARROWS, 0);
    EXPECT_EQ(s->relative_note, 47);
    EXPECT_EQ(text(RES_SMP_BASE_NOTE), "B-7");
    plat_dialog_click(d, RES_SMP_BASE_ARROWS, 0);
    EXPECT_EQ(s->relative_note, 47) << "the up arrow at 47 leaves 47";
    for (int i = 0; i < 9; i++) plat_dialog_click(d, RES_SMP_OCTAVE_ARROWS, 1);
    EXPECT_EQ(s->relative_note, -48);
    EXPECT_EQ(text(RES_SMP_BASE_NOTE), "C-0");
    plat_dialog_click(d, RES_SMP_BASE_ARROWS, 1);
    EXPECT_EQ(s->relative_note, -48);
    EXPECT_EQ(inst->samples[0]->relative_note, 0) << "only the selected sample";
    // The arrows by mouse: the upper half of 3205 is up.
    PlatRect ar{};
    plat_dialog_item_rect(d, RES_SMP_BASE_ARROWS, &ar);
    click(0, (ar.left + ar.right) / 2, ar.top + 1);
    EXPECT_EQ(s->relative_note, -47);
}

TEST_F(SamplerEditor, EnvelopesAreDrawnWithTheMouseIntoTheirOwnRecords) {
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    Envelope &vol = inst->envelopes[SMP_ENV_VOLUME];
    ASSERT_EQ(vol.point_count, 0);
    // The first point always sits at tick 0; the second where it was put.
    PlatPoint p0 = env(40, 124), p1 = env(303, 62);
    // The graph maps 606 pixels to 324 ticks and 124 pixels to the value 1.0. The second point at
    // (303, 62) thus becomes tick 162 and value 0.5, while the first is placed at x 40 but stored
    // at tick 0.
    click(0, p0.x, p0.y);
    click(0, p1.x, p1.y);
    ASSERT_EQ(vol.point_count, 2);
    EXPECT_EQ(vol.points[0].tick, 0);
    EXPECT_FLOAT_EQ(vol.points[0].value, 1.0f);
    EXPECT_EQ(vol.points[1].tick, 162);
    EXPECT_FLOAT_EQ(vol.points[1].value, 0.5f);
    // A third point between them, then dragged left stops 3 pixels after the first.
    PlatPoint p2 = env(150, 31);
    move(p2.x, p2.y);
    // A press on an empty spot both inserts a point and starts dragging it, so there are three
    // points before the button is released. Pixel 150 gives tick 80, rounded down.
    button(0, 1, p2.x, p2.y);
    ASSERT_EQ(vol.point_count, 3);
    EXPECT_EQ(vol.points[1].tick, 150 * 324 / 606);
    move(SMP_ENV_ORIGIN_X - 50, p2.y - 200); // far outside: held by the capture
    button(0, 0, SMP_ENV_ORIGIN_X - 50, p2.y - 200);
    // The drag is clamped in both directions: x stops at pixel 3, which is tick 1 after rounding
    // down, and y stops at the top, which is value 1.0.
    EXPECT_EQ(vol.points[1].tick, 3 * 324 / 606);
    EXPECT_FLOAT_EQ(vol.points[1].value, 1.0f);
    EXPECT_EQ(vol.points[2].tick, 162) << "the neighbour stays";
    // Dragging the first point moves it only up and down.
    PlatPoint f = env(1, 124);
    move(f.x, f.y);
    // The press lands one pixel beside the point at x 0 and still grabs it instead of inserting a
    // new one. The 100 pixels of sideways movement are then ignored.
    button(0, 1, f.x, f.y);
    move(f.x + 100, env(0, 20).y);
    button(0, 0, f.x + 100, env(0, 20).y);
    EXPECT_EQ(vol.points[0].tick, 0);
    EXPECT_FLOAT_EQ(vol.points[0].value, 20.0f / 124.0f);
    // Drawn: the line, the point squares.
    EXPECT_EQ(pixel(p1.x, p1.y), px(SMP_ENV_POINT_COLOR));
    // This is the last point, so no line continues to its right and the pixel just past the square
    // has to be background.
    EXPECT_EQ(pixel(p1.x + 2, p1.y), 0u) << "squares are 4 pixels";
    EXPECT_EQ(pixel(SMP_ENV_LEFT + 1, SMP_ENV_TOP + 1), 0u) << "the area is black";
    // A point on the segment from the second point (3, 124) to (303, 62), away from squares.
    {
        // Halfway between x 3 and x 303 the height has dropped by half of 62, so y is 93.
        int32_t x = 153, y = 124 - (int32_t)((x - 3) * 62 / 300);
        PlatPoint on = env(x, y);
        bool hit = false;
        // One row either way is accepted, because the exact row depends on how the line drawing
        // rounds.
        for (int32_t dy = -1; dy <= 1; dy++) hit |= pixel(on.x, on.y + dy) == px(SMP_ENV_LINE_COLOR);
        EXPECT_TRUE(hit);
    }
    // Sustain on point 1 and a loop 1..2, by check box and arrows, drawn dotted.
    plat_dialog_click(d, RES_SMP_SUSTAIN, 0);
    EXPECT_EQ(vol.sustain, 1);
    plat_dialog_click(d, RES_SMP_SUSTAIN_ARROWS, 0);
    EXPECT_EQ(vol.sustain_point, 1);
    EXPECT_EQ(text(RES_SMP_SUSTAIN_POINT), "1");
    // Three points have indices 0 to 2, so the extra presses must stop at 2.
    for (int i = 0; i < 5; i++) plat_dialog_click(d, RES_SMP_SUSTAIN_ARROWS, 0);
    EXPECT_EQ(vol.sustain_point, 2) << "at most the last point";
    plat_dialog_click(d, RES_SMP_SUSTAIN_ARROWS, 1);
    plat_dialog_click(d, RES_SMP_LOOPED, 0);
    EXPECT_EQ(vol.looped, 1);
    EXPECT_EQ(vol.loop_start, 0);
    EXPECT_EQ(vol.loop_end, 1) << "an empty loop was opened to one point when shown";
    // The first press takes the end to 2, the last point, and the second has nowhere to go.
    plat_dialog_click(d, RES_SMP_LOOP_END_ARROWS, 0);
    plat_dialog_click(d, RES_SMP_LOOP_END_ARROWS, 0);
    EXPECT_EQ(vol.loop_end, 2);
    // The start may not reach the end: it goes to 1 and then stays there, since 2 would make the
    // loop empty. The down press on the end below is held for the same reason.
    plat_dialog_click(d, RES_SMP_LOOP_START_ARROWS, 0);
    plat_dialog_click(d, RES_SMP_LOOP_START_ARROWS, 0);
    EXPECT_EQ(vol.loop_start, 1) << "below the loop end";
    plat_dialog_click(d, RES_SMP_LOOP_END_ARROWS, 1);
    EXPECT_EQ(vol.loop_end, 2) << "above the loop start";
    EXPECT_EQ(text(RES_SMP_LOOP_START), "1");
    EXPECT_EQ(text(RES_SMP_LOOP_END), "2");
    plat_dialog_click(d, RES_SMP_ENABLED, 0);
    EXPECT_EQ(vol.enabled, 1);
    {
        // Dotted lines over the whole height at the sustain point (1) and the loop end (2).
        auto column = [&](int32_t x, PlatColor c) {
            int32_t n = 0;
            for (int32_t y = SMP_ENV_TOP; y < SMP_ENV_BOTTOM; y++) n += pixel(x, y) == px(c);
            return n;
        };
        EXPECT_GT(column(SMP_ENV_ORIGIN_X + 303, SMP_ENV_LOOP_COLOR), 40);
        // Point 1, at x 3, is both the sustain point and the loop start, so the two lines share a
        // column and the later one covers the other.
        EXPECT_GT(column(SMP_ENV_ORIGIN_X + 3, SMP_ENV_LOOP_COLOR), 40) << "the loop's line is drawn after the sustain's";
        EXPECT_EQ(column(SMP_ENV_ORIGIN_X + 0, SMP_ENV_SUSTAIN_COLOR), 0);
        plat_dialog_click(d, RES_SMP_SUSTAIN_ARROWS, 1);
        EXPECT_EQ(vol.sustain_point, 0);
        EXPECT_GT(column(SMP_ENV_ORIGIN_X + 0, SMP_ENV_SUSTAIN_COLOR), 40);
        plat_dialog_click(d, RES_SMP_SUSTAIN, 0);
        EXPECT_EQ(vol.sustain, 0);
        EXPECT_EQ(column(SMP_ENV_ORIGIN_X + 0, SMP_ENV_SUSTAIN_COLOR), 0) << "no sustain line once off";
    }
    // A right click deletes the point under it; deleting the first makes the next the first.
    PlatPoint del = env(303, 0);
    // The click is at the bottom of the graph although the point is at half height: a point is
    // found by its x alone.
    click(1, del.x, del.y);
    ASSERT_EQ(vol.point_count, 2);
    // Point 0 is removed; the one at x 3 is too far off to be hit and becomes the new first point.
    // It moves to tick 0 and keeps its value of 1.0.
    click(1, env(0, 0).x, env(0, 0).y);
    ASSERT_EQ(vol.point_count, 1);
    EXPECT_EQ(vol.points[0].tick, 0);
    EXPECT_FLOAT_EQ(vol.points[0].value, 1.0f);
    // Each tab edits its own envelope, and shows its own settings.
    Envelope &filter = inst->envelopes[SMP_ENV_FILTER];
    ASSERT_EQ(filter.point_count, 0);
    plat_dialog_click(d, RES_SMP_TAB_FILTER, 0);
    EXPECT_EQ(smp_editor_tab, 2);
    // The box was ticked for the volume envelope, so finding it clear shows that the controls were
    // reloaded from the filter's record.
    EXPECT_FALSE(plat_dialog_checked(d, RES_SMP_ENABLED));
    EXPECT_FALSE(plat_dialog_checked(d, RES_SMP_TAB_VOLUME));
    click(0, env(10, 100).x, env(10, 100).y);
    click(0, env(200, 10).x, env(200, 10).y);
    EXPECT_EQ(filter.point_count, 2);
    EXPECT_EQ(vol.point_count, 1);
    EXPECT_EQ(inst->envelopes[SMP_ENV_PANNING].point_count, 0);
    EXPECT_EQ(pixel(env(303, 124).x, env(303, 124).y), 0u) << "the volume points are not shown";
    plat_dialog_click(d, RES_SMP_TAB_LFO, 0);
    click(0, env(5, 5).x, env(5, 5).y);
    EXPECT_EQ(inst->envelopes[SMP_ENV_LFO].point_count, 1);
    plat_dialog_click(d, RES_SMP_TAB_VOLUME, 0);
    EXPECT_TRUE(plat_dialog_checked(d, RES_SMP_ENABLED));
    // The editor works on one point list shared by the tabs. Coming back to Volume must reload its
    // single point without disturbing the two stored for the filter.
    EXPECT_EQ(pl_count(), 1);
    EXPECT_EQ(filter.point_count, 2);
}

TEST_F(SamplerEditor, PointListRules) {
    // Uses the editor's global point list directly, with no dialog open.
    pl_new();
    EditorPoint *a = pl_insert_pixel(50, 10); // the first goes to x 0
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 0);
    EXPECT_EQ(a->tick, 0);
    EditorPoint *c = pl_insert_pixel(303, 62);
    // Inserted last but linked in by position: tick 100 is pixel 187, between 0 and 303, and a
    // value of 0.25 is 31 pixels high.
    EditorPoint *b = pl_insert_value(100, 0.25f);
    EXPECT_EQ(c->tick, 162);
    EXPECT_FLOAT_EQ(c->value, 0.5f);
    EXPECT_EQ(b->x, 100 * 606 / 324);
    EXPECT_EQ(b->y, 31);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(smp_editor_points.tail, c);
    // The search returns the point after which a new one at this x would be linked. Position 200
    // lies behind b at 187, while nothing lies before 0.
    EXPECT_EQ(pl_find_after(200), b);
    EXPECT_EQ(pl_find_after(0), nullptr);
    // A point is hit from less than 3 pixels away: 305 is 2 from c and finds it, 306 is 3 away and
    // does not.
    EXPECT_EQ(pl_find_near(305), c);
    EXPECT_EQ(pl_find_near(306), nullptr);
    pl_move(a, 40, 7);
    EXPECT_EQ(a->x, 0);
    // Once the head is deleted, its successor must take over the rule that the first point sits at
    // x 0 and tick 0.
    pl_delete(a);
    EXPECT_EQ(smp_editor_points.head, b);
    EXPECT_EQ(b->x, 0);
    EXPECT_EQ(b->tick, 0);
    // Stored values of any size become pixels without overflow.
    EditorPoint *huge = pl_insert_value(2000000000, 1.0e30f);
    ASSERT_NE(huge, nullptr);
    // 2000000000 * 606 does not fit in 32 bits; a wrapped product could come out negative or zero.
    EXPECT_GT(huge->x, 0);
    pl_clear();
    EXPECT_EQ(smp_editor_points.head, nullptr);
    EXPECT_EQ(smp_editor_points.tail, nullptr);
    EXPECT_EQ(pl_count(), 0);
}

TEST_F(SamplerEditor, AddLoadsAWavFileThroughTheFileDialog) {
    const std::string good = dir + "/kick.wav", bad = dir + "/broken.wav";
    write_file(good, wav_bytes(300));
    write_file(bad, wav_bytes(300, "RIFX"));
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    TestDialogKeys k;
    k.type(good).key(PLAT_VK_RETURN).arm();
    ASSERT_TRUE(plat_dialog_click(d, RES_SMP_ADD, 0));
    pump();
    ASSERT_EQ(inst->sample_count, 1);
    ASSERT_NE(inst->samples[0], nullptr);
    EXPECT_EQ(inst->samples[0]->length, 300);
    EXPECT_EQ(plat_dialog_list_count(d, RES_SMP_LIST), 1);
    char line[64];
    plat_dialog_list_text(d, RES_SMP_LIST, 0, line, sizeof line);
    EXPECT_STREQ(line, "00: kick.wav");
    EXPECT_EQ(plat_dialog_list_selection(d, RES_SMP_LIST), 0);
    EXPECT_EQ(text(RES_SMP_BASE_NOTE), "E-5") << "a 22050 Hz file: C-4 plays it at its rate";
    for (int32_t i = 0; i < 96; i++) EXPECT_EQ(smp_editor_marks[i], 1);
    // A second sample goes into the next slot and is selected.
    TestDialogKeys k2;
    k2.type(good).key(PLAT_VK_RETURN).arm();
    plat_dialog_click(d, RES_SMP_ADD, 0);
    pump();
    ASSERT_EQ(inst->sample_count, 2);
    EXPECT_EQ(smp_editor_sample, 1);
    EXPECT_EQ(plat_dialog_list_selection(d, RES_SMP_LIST), 1);
    // A bad file: the reader's message, nothing added.
    const int32_t boxes = plat_message_box_count();
    testing::internal::CaptureStdout();
    TestDialogKeys k3;
    k3.type(bad).key(PLAT_VK_RETURN).arm();
    plat_dialog_click(d, RES_SMP_ADD, 0);
    pump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(plat_message_box_count(), boxes + 1);
    EXPECT_NE(out.find("unknown format!"), std::string::npos) << out;
    EXPECT_EQ(inst->sample_count, 2);
    EXPECT_EQ(inst->samples[2], nullptr);
    EXPECT_EQ(plat_dialog_list_count(d, RES_SMP_LIST), 2);
    // Cancel: nothing.
    TestDialogKeys k4;
    k4.key(PLAT_VK_ESCAPE).arm();
    plat_dialog_click(d, RES_SMP_ADD, 0);
    pump();
    EXPECT_EQ(inst->sample_count, 2);
}

} // namespace

namespace {

TEST_F(SamplerEditor, OkAndTheWindowsCloseBoxKeepTheChanges) {
    add_samples(2);
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    // Keys go to the control that has the focus, so the list needs it before the arrow key can
    // change the sample.
    plat_dialog_set_focus(d, RES_SMP_LIST);
    for (int i = 0; i < 2; i++) { // the keys choose a sample too
        plat_headless_key(plat_dialog_window(d), PLAT_VK_DOWN, 1);
        plat_headless_key(plat_dialog_window(d), PLAT_VK_DOWN, 0);
    }
    pump();
    ASSERT_EQ(smp_editor_sample, 1);
    PlatPoint k = key_point(50);
    click(0, k.x, k.y);
    testing::internal::CaptureStdout();
    // Return acts as OK here; the line it prints tells this way of closing from Escape or the
    // close box.
    plat_headless_key(plat_dialog_window(d), PLAT_VK_RETURN, 1);
    plat_headless_key(plat_dialog_window(d), PLAT_VK_RETURN, 0);
    pump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ok!!!\n"), std::string::npos) << out;
    EXPECT_FALSE(plat_dialog_alive(d));
    EXPECT_EQ(smp_editor_open, 0);
    EXPECT_EQ(inst->keymap[50], 1);
    const int32_t kept = inst->keymap[50];
    d = open();
    ASSERT_NE(d, nullptr);
    click(0, env(0, 60).x, env(0, 60).y);
    // Closing by the window message is a separate path from OK, and the point just drawn must
    // still be in the record afterwards.
    plat_send_message(plat_dialog_window(d), PLAT_WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(plat_dialog_alive(d));
    EXPECT_EQ(smp_editor_open, 0);
    EXPECT_EQ(inst->envelopes[SMP_ENV_VOLUME].point_count, 1);
    EXPECT_EQ(inst->keymap[50], kept);
    EXPECT_NE(open(), nullptr) << "opens again after closing";
}

} // namespace

namespace {

TEST_F(SamplerEditor, FollowsTheInstrumentWhenACommandChangesIt) {
    add_samples(2);
    Envelope &vol = inst->envelopes[SMP_ENV_VOLUME];
    vol.enabled = 1;
    vol.point_count = 3;
    // A stored point is written value first, then tick.
    vol.points[0] = {1.0f, 0};
    vol.points[1] = {0.5f, 50};
    vol.points[2] = {0.25f, 200};
    PlatDialog *d = open();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(pl_count(), 3);
    EXPECT_TRUE(plat_dialog_checked(d, RES_SMP_ENABLED));
    // "Clear instrument" while the editor is open: samples and points go, and the next point
    // drawn is the only one stored.
    app_command(app_window, APP_CMD_CLEAR_INSTRUMENT);
    // The list falls back to its single placeholder line, so a count of 1 here means no samples.
    EXPECT_EQ(plat_dialog_list_count(d, RES_SMP_LIST), 1);
    EXPECT_EQ(text(RES_SMP_BASE_NOTE), "none");
    EXPECT_EQ(pl_count(), 0);
    EXPECT_FALSE(plat_dialog_checked(d, RES_SMP_ENABLED));
    // The editor's own list must have been emptied along with the record; a stale one would have
    // stored four points here.
    click(0, env(100, 50).x, env(100, 50).y);
    EXPECT_EQ(vol.point_count, 1);
    // A keymap changed elsewhere is shown and not overwritten by the next key action.
    add_samples(2);
    for (int32_t k = 0; k < 12; k++) inst->keymap[k] = 1;
    // Moving the row does not alter the instrument. The samples and keymap were changed directly
    // in the record, and the editor catches up once a command has run.
    app_command(app_window, APP_CMD_ROW_DOWN);
    EXPECT_EQ(plat_dialog_list_count(d, RES_SMP_LIST), 2);
    EXPECT_EQ(smp_editor_marks[0], 0);
    EXPECT_EQ(smp_editor_marks[20], 1);
    PlatPoint k = key_point(40);
    // With sample 0 selected, an editor writing back marks taken before the change would return
    // keys 0 to 11 to sample 0.
    click(0, k.x, k.y);
    for (int32_t i = 0; i < 12; i++) EXPECT_EQ(inst->keymap[i], 1) << i;
}

} // namespace

namespace {

// The sample editor area: the waveform drawn from the selected sample, a selection dragged
// with the mouse, the wheel zooming about the pointer, the loop type chosen and its end
// dragged, the edits by button and by key, each undone and redone with the song's history.
struct SampleArea : SamplerEditor {
    Sample *s = nullptr;
    PlatRect wave{};
    void SetUp() override {
        SamplerEditor::SetUp();
        edit_undo_clear();
        smp_clip_clear();
        // A sine of 2000 frames, 200 frames a cycle, at half scale.
        std::vector<int16_t> pcm(2000);
        for (int32_t i = 0; i < 2000; i++) pcm[(size_t)i] = (int16_t)std::lround(16384.0 * std::sin(i * 2.0 * M_PI / 200.0));
        auto b = test_wav_bytes(pcm, 44100);
        ASSERT_EQ(wav_load_memory(b.data(), (int64_t)b.size(), "sine.wav", inst, 0), 1);
        inst->sample_count = 1;
        s = inst->samples[0];
        ASSERT_NE(open(), nullptr);
        ASSERT_TRUE(smp_editor_wave_rect(&wave));
    }
    void TearDown() override {
        SamplerEditor::TearDown();
        edit_undo_clear();
        smp_clip_clear();
    }
    int32_t count(PlatRect r, PlatColor c) const {
        int32_t n = 0;
        for (int32_t y = r.top; y < r.bottom; y++)
            for (int32_t x = r.left; x < r.right; x++) n += pixel(x, y) == px(c);
        return n;
    }
    static void drag(int32_t x0, int32_t y, int32_t x1) {
        move(x0, y);
        button(0, 1, x0, y);
        for (int32_t i = 1; i <= 4; i++) move(x0 + (x1 - x0) * i / 4, y);
        button(0, 0, x1, y);
    }
    static void key(int32_t vk, bool ctrl = false) {
        PlatWindow *w = plat_dialog_window(smp_editor_dialog());
        if (ctrl) plat_headless_key(w, PLAT_VK_CONTROL, 1);
        plat_headless_key(w, vk, 1);
        plat_headless_key(w, vk, 0);
        if (ctrl) plat_headless_key(w, PLAT_VK_CONTROL, 0);
        pump();
    }
};

TEST_F(SampleArea, TheWaveIsDrawnFromTheFramesInOneOrTwoLanes) {
    const int32_t width = wave.right - wave.left, height = wave.bottom - wave.top;
    ASSERT_GT(width, 600);
    EXPECT_EQ(text(RES_SMP_SAMPLE_GROUP), "Sample editor");
    double first = -1, frames = -1;
    smp_editor_view(&first, &frames);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(frames, 2000.0) << "a new sample is seen whole";
    EXPECT_EQ(text(RES_SMP_SELECTION), "at 0 of 2000 frames");
    EXPECT_TRUE(plat_dialog_checked(smp_editor_dialog(), RES_SMP_LOOP_OFF));
    // Ten cycles across the width: every column holds wave pixels, and the highest one of a
    // column at a crest is half-way between the middle and the top.
    int32_t empty = 0;
    for (int32_t x = wave.left; x < wave.right; x++) empty += count(PlatRect{x, wave.top, x + 1, wave.bottom}, SMP_WAVE_COLOR) == 0;
    EXPECT_EQ(empty, 0);
    const int32_t crest = smp_editor_x_of(50), mid = (wave.top + wave.bottom) / 2;
    int32_t top = wave.bottom;
    for (int32_t y = wave.top; y < wave.bottom; y++)
        if (pixel(crest, y) == px(SMP_WAVE_COLOR)) {
            top = y;
            break;
        }
    EXPECT_NEAR(top, mid - (height / 2 - 1) / 2, 2);
    // Nothing above the crests: the wave is no louder than its frames.
    EXPECT_EQ(count(PlatRect{wave.left, wave.top, wave.right, mid - height / 4 - 3}, SMP_WAVE_COLOR), 0);

    // A stereo sample (made by hand) shows its right channel, silent here, in a lane below.
    float *right = smp_alloc_sample_data(s->length);
    smp_edit_lock();
    s->data_right = right;
    s->stereo = 1;
    smp_edit_unlock();
    // the frames changed, as an edit would change them: the summary is made again
    float *left = s->data;
    SampleBody body{};
    ASSERT_EQ(smp_edit_make(s, SMP_EDIT_CLEAR, 1999, 2000, nullptr, &body), 1);
    smp_sample_swap_body(s, &body);
    smp_body_free(&body);
    (void)left;
    smp_editor_sync();
    pump();
    const int32_t lane = height / 2;
    // the left lane: every column, and crests a quarter of the lane above its middle
    EXPECT_GT(count(PlatRect{wave.left, wave.top, wave.right, wave.top + lane}, SMP_WAVE_COLOR), width);
    EXPECT_GT(count(PlatRect{wave.left, wave.top, wave.right, wave.top + lane / 2 - lane / 4 + 3}, SMP_WAVE_COLOR), 10);
    // the right lane: its middle line alone
    EXPECT_EQ(count(PlatRect{wave.left, wave.top + lane, wave.right, wave.bottom}, SMP_WAVE_COLOR), width);
}

TEST_F(SampleArea, TheMouseSelectsZoomsAndDragsTheLoop) {
    const int32_t y = (wave.top + wave.bottom) / 2 + 20;
    const int32_t x0 = wave.left + 100, x1 = wave.left + 300;
    drag(x0, y, x1);
    int32_t a = -1, b = -1;
    smp_editor_selection(&a, &b);
    EXPECT_EQ(a, smp_editor_frame_at(x0));
    EXPECT_EQ(b, smp_editor_frame_at(x1));
    EXPECT_NEAR(a, 100 * 2000 / (wave.right - wave.left), 1);
    EXPECT_GT(count(PlatRect{x0 + 1, wave.top, x1 - 1, wave.bottom}, SMP_WAVE_SELECTED_BG), 100);
    EXPECT_EQ(count(PlatRect{x1 + 2, wave.top, wave.right, wave.bottom}, SMP_WAVE_SELECTED_BG), 0);
    char want[96];
    std::snprintf(want, sizeof want, "%d..%d selected (%d of 2000)", a, b, b - a);
    EXPECT_EQ(text(RES_SMP_SELECTION), want);
    // Selecting is no change of the song.
    EXPECT_EQ(edit_undo_depth(), 0);

    // Forward: the loop takes the selection; its two lines show.
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_LOOP_FORWARD, 0));
    pump();
    EXPECT_EQ(s->loop_type, SMP_LOOP_FORWARD);
    EXPECT_EQ(s->loop_start, a);
    EXPECT_EQ(s->loop_end, b);
    EXPECT_EQ(text(RES_SMP_SAMPLE_LOOP_START), std::to_string(a));
    EXPECT_EQ(text(RES_SMP_SAMPLE_LOOP_END), std::to_string(b));
    EXPECT_GE(count(PlatRect{wave.left, wave.top, wave.right, wave.bottom}, SMP_WAVE_LOOP_COLOR), 2 * (wave.bottom - wave.top));
    EXPECT_EQ(edit_undo_depth(), 1);

    // The end dragged by its line to the right: one step for the whole drag.
    const int32_t end_x = smp_editor_x_of(s->loop_end) - 1, to = wave.left + 500;
    drag(end_x, y, to);
    EXPECT_EQ(s->loop_start, a);
    EXPECT_EQ(s->loop_end, smp_editor_frame_at(to));
    EXPECT_EQ(text(RES_SMP_SAMPLE_LOOP_END), std::to_string(s->loop_end));
    EXPECT_EQ(edit_undo_depth(), 2);
    smp_editor_selection(&a, &b);
    EXPECT_EQ(b, smp_editor_frame_at(x1)) << "dragging the loop leaves the selection";
    // The start cannot pass the end.
    drag(smp_editor_x_of(s->loop_start), y, wave.right - 2);
    EXPECT_EQ(s->loop_start, s->loop_end - 1);
    key('Z', true);
    EXPECT_EQ(s->loop_start, a);
    key('Z', true);
    EXPECT_EQ(s->loop_end, b);
    EXPECT_EQ(text(RES_SMP_SAMPLE_LOOP_END), std::to_string(b)) << "the undone loop is shown";
    // Ping-pong keeps the points; Off turns the loop off.
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_LOOP_PINGPONG, 0));
    pump();
    EXPECT_EQ(s->loop_type, SMP_LOOP_PINGPONG);
    EXPECT_EQ(s->loop_end, b);
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_LOOP_OFF, 0));
    pump();
    EXPECT_EQ(s->loop_type, SMP_LOOP_NONE);
    EXPECT_EQ(count(PlatRect{wave.left, wave.top, wave.right, wave.bottom}, SMP_WAVE_LOOP_COLOR), 0);

    // The wheel zooms in about the frame under the pointer, and out again.
    const int32_t at = wave.left + 400, under = smp_editor_frame_at(at);
    move(at, y);
    plat_headless_wheel(plat_dialog_window(smp_editor_dialog()), PLAT_WHEEL_DELTA);
    pump();
    double first = 0, frames = 0;
    smp_editor_view(&first, &frames);
    EXPECT_EQ(frames, 1000.0);
    EXPECT_NEAR(smp_editor_frame_at(at), under, 1);
    // The strip under the view scrolls it: dragged to its right end, the view shows the end.
    PlatRect strip{};
    ASSERT_TRUE(smp_editor_strip_rect(&strip));
    const int32_t thumb = strip.left + (int32_t)((first + frames / 2) / 2000.0 * (strip.right - strip.left));
    drag(thumb, (strip.top + strip.bottom) / 2, strip.right + 50);
    smp_editor_view(&first, &frames);
    EXPECT_EQ(first, 1000.0);
    move(at, y);
    plat_headless_wheel(plat_dialog_window(smp_editor_dialog()), -2 * PLAT_WHEEL_DELTA);
    pump();
    smp_editor_view(&first, &frames);
    EXPECT_EQ(frames, 2000.0) << "never more than the whole sample";
    EXPECT_EQ(first, 0.0);
}

TEST_F(SampleArea, EditsByButtonAndKeyAreStepsOfTheSongsHistory) {
    const std::vector<float> orig(s->data, s->data + s->length);
    auto same = [&](const std::vector<float> &v) {
        return s->length == (int32_t)v.size() && std::memcmp(s->data, v.data(), v.size() * sizeof(float)) == 0;
    };
    smp_sample_set_loop(s, SMP_LOOP_FORWARD, 1000, 1500);
    // Ctrl+X cuts the selection; the loop after it moves back with its frames.
    ASSERT_EQ(smp_editor_select(100, 300), 1);
    key('X', true);
    EXPECT_EQ(s->length, 1800);
    EXPECT_EQ(s->loop_start, 800);
    EXPECT_EQ(s->loop_end, 1300);
    EXPECT_EQ(s->data[100], orig[300]);
    EXPECT_EQ(text(RES_SMP_SELECTION), "at 100 of 1800 frames");
    double first = -1, frames = -1;
    smp_editor_view(&first, &frames);
    EXPECT_EQ(frames, 1800.0) << "the whole sample stays in view";
    // Ctrl+V puts it back where the cursor is: the frames are the file's again.
    key('V', true);
    EXPECT_TRUE(same(orig));
    EXPECT_EQ(s->loop_start, 1000);
    int32_t a = 0, b = 0;
    smp_editor_selection(&a, &b);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 300) << "the pasted frames are selected";
    smp_editor_view(&first, &frames);
    EXPECT_EQ(frames, 2000.0);
    // A zoomed view stays as it was.
    smp_editor_set_view(500.0, 400.0);
    key('Z', true);
    smp_editor_view(&first, &frames);
    EXPECT_EQ(first, 500.0);
    EXPECT_EQ(frames, 400.0);
    key('Y', true);
    // Delete clears them; Reverse, Normalise and the fades are buttons.
    key(PLAT_VK_DELETE);
    for (int32_t i = 100; i < 300; i++) ASSERT_EQ(s->data[i], 0.0f);
    EXPECT_EQ(s->length, 2000);
    ASSERT_EQ(smp_editor_select(0, 0), 1);
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_REVERSE, 0));
    pump();
    EXPECT_EQ(s->data[0], orig[1999]) << "nothing selected: the whole sample";
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_NORMALISE, 0));
    pump();
    float peak = 0;
    for (int32_t i = 0; i < s->length; i++) peak = std::max(peak, std::fabs(s->data[i]));
    EXPECT_FLOAT_EQ(peak, 32767.0f / 32768.0f);
    ASSERT_EQ(smp_editor_select(0, 10), 1);
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_FADE_IN, 0));
    pump();
    EXPECT_EQ(s->data[0], 0.0f);
    EXPECT_EQ(edit_undo_depth(), 6);
    EXPECT_EQ((int32_t)song_changed, 1);
    // Undone through the main window's key as well as the editor's: the file's frames again.
    for (int32_t i = 0; i < 3; i++) key('Z', true);
    for (int32_t i = 0; i < 3; i++) app_command(app_window, APP_CMD_UNDO);
    EXPECT_TRUE(same(orig));
    // Redone: the edits come back, all of them.
    for (int32_t i = 0; i < 6; i++) key('Y', true);
    EXPECT_EQ(s->data[0], 0.0f);
    EXPECT_EQ(s->length, 2000);
    // Copy and paste into the middle makes the sample longer by the copied frames.
    ASSERT_EQ(smp_editor_select(0, 50), 1);
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_COPY, 0));
    ASSERT_EQ(smp_editor_select(900, 900), 1);
    ASSERT_TRUE(plat_dialog_click(smp_editor_dialog(), RES_SMP_PASTE, 0));
    pump();
    EXPECT_EQ(s->length, 2050);
    EXPECT_EQ(s->loop_start, 1050);
}

} // namespace
