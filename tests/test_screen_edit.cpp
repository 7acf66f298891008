// Editing on the main screen with the mouse, headless, through the real window procedure and
// app_command: the plugin panels' wheels, buttons and page buttons on a plugin with hundreds
// of parameters, the automation envelope's points drawn, dragged and deleted in the "env"
// view with its buttons, undo and redo of those edits, and the view's pixels: the curve, the
// points and the row marker following the player.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_commands.h"
#include "screen/env_view.h"
#include "base/mem.h"
#include "edit/edit.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "resources/res.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "screen_support.h"
#include "support.h"

namespace {

using Main = TestMainScreen;
Main &main_screen() {
    static bool tools = false;
    Main &m = test_main_screen(scr_window_proc);
    if (!tools) env_view_create_tools();
    tools = true;
    return m;
}

void pump() { test_pump(); }

Sprite *nth(const char *name, int32_t n = 0) { return test_nth(app_screen, name, n); }

std::string text_of(const Sprite *s) {
    char buf[SPR_TEXT_SIZE];
    spr_get_text(s, buf, sizeof buf);
    return buf;
}

void press_at(int32_t x, int32_t y, int32_t button = 0) { test_mouse_press(app_window, x, y, button); }
void release_at(int32_t x, int32_t y, int32_t button = 0) {
    test_mouse_release(app_window, x, y, button);
    scr_repeat_join();
}
void move_to(int32_t x, int32_t y) { test_mouse_move(app_window, x, y); }
void click_at(int32_t x, int32_t y) { test_click_at(app_window, x, y); }
void click(const char *name, int32_t n = 0) {
    Sprite *s = nth(name, n);
    ASSERT_NE(s, nullptr) << name;
    click_at(s->x + s->width / 2, s->y + s->height / 2);
}
// Turns a wheel sprite by dragging it sideways, as a musician does.
void drag_wheel(Sprite *s, int32_t dx) {
    int32_t x = s->x + s->width / 2, y = s->y + s->height / 2;
    press_at(x, y);
    move_to(x + dx, y);
    release_at(x + dx, y);
}
int32_t cmd(int32_t id) { return app_command(app_window, id); }

// A generator with hundreds of parameters: wheels, every seventh a push button, every
// eleventh neither.
constexpr int32_t MANY = 300;
PluginParam g_desc[MANY];
char g_names[MANY][16];
float g_values[MANY];
int32_t g_presses[MANY];

int32_t kind_of(int32_t k) { return k % 11 == 10 ? Q4_PARAM_HIDDEN : (k % 7 == 6 ? Q4_PARAM_BUTTON : Q4_PARAM_WHEEL); }
int32_t many_set(Plugin *, int32_t k, float v) {
    if (k >= 0 && k < MANY) g_values[k] = v;
    return 1;
}
float many_get(Plugin *, int32_t k) { return k >= 0 && k < MANY ? g_values[k] : 0.0f; }
const char *many_text(Plugin *, int32_t k) {
    static char buf[32];
    std::snprintf(buf, sizeof buf, "v%d=%.2f", k, k >= 0 && k < MANY ? g_values[k] : 0.0f);
    return buf;
}
int32_t many_command(Plugin *, int32_t code, int32_t) {
    if (code >= Q4_CMD_BUTTON && code < Q4_CMD_BUTTON + MANY) g_presses[code - Q4_CMD_BUTTON]++;
    return 1;
}
int32_t many_work(Plugin *p, float *, float *, int32_t) {
    p->rendered = 1;
    return 1;
}
int32_t many_init(Plugin *p) {
    p->type = Q4_TYPE_GENERATOR;
    p->name = mem_strdup("Many");
    p->active = 1;
    for (int32_t k = 0; k < MANY; k++) {
        std::snprintf(g_names[k], sizeof g_names[k], "P%03d", k);
        g_desc[k] = PluginParam{g_names[k], g_names[k], 0.0f, 10.0f, kind_of(k), 1};
        p->params[k] = &g_desc[k];
        g_values[k] = (float)(k % 10);
        g_presses[k] = 0;
    }
    p->param_count = MANY;
    p->set_param = many_set;
    p->get_param = many_get;
    p->param_text = many_text;
    return 1;
}
int32_t add_many() {
    Plugin *p = plug_new_record();
    p->path = mem_strdup("test:many");
    p->init = many_init;
    p->command = many_command;
    p->work = many_work;
    return plug_add_prepared(p) ? plug_get_count() - 1 : -1;
}

class ScreenEdit : public ::testing::Test {
protected:
    Main &m = main_screen();
    void SetUp() override {
        test_screen_reset();
        song_sel_plugin = 0;
        // a New song leaves the Master's envelopes as they are
        for (int32_t pat = 0; pat < SONG_PATTERNS; pat++)
            if (AutomationEnvelope *e = plug_envelope(plug_at(0), 0, pat)) {
                auto_clear(e);
                e->enabled = 0;
            }
        edit_undo_clear();
        plug_panels_refresh();
    }
    void TearDown() override { plug_master_volume = 1.0f; }
    void select(int32_t plugin) {
        song_sel_plugin = plugin;
        plug_panels_refresh();
    }
    // A generator whose first parameter's envelopes in patterns 0 and 1, the two entries of
    // the order list, are *e0 and *e1; its control parameter.
    int32_t two_envelopes(AutomationEnvelope **e0, AutomationEnvelope **e1) {
        int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 0.5f);
        song_order_length = 2;
        song_order[0] = 0;
        song_order[1] = 1;
        song_set_current_pattern(1);
        song_set_current_pattern(0);
        *e0 = plug_envelope(plug_at(src), 0, 0);
        *e1 = plug_envelope(plug_at(src), 0, 1);
        return plug_find_cparam(plug_at(src), 0);
    }
};

// ---------------------------------------------------------------------------------------------
// Plugin panels

TEST_F(ScreenEdit, PageButtonsAndTheMouseWheelScrollHundredsOfParameters) {
    int32_t many = add_many();
    ASSERT_GT(many, 0);
    select(many);
    const int32_t rows = scr_param_slots;
    ASSERT_GT(rows, 2);
    ASSERT_NE(nth("vpd"), nullptr) << "the default skin has page buttons";
    Sprite *w0 = nth("v00", 0);
    struct Case { const char *how; const char *button; int32_t notches; int32_t first; } cases[] = {
        {"page down", "vpd", 0, rows},
        {"page down again", "vpd", 0, 2 * rows},
        {"page up", "vpu", 0, rows},
        {"wheel toward the user over the rows", nullptr, -1, rows + (rows / 2 < 1 ? 1 : rows / 2)},
        {"wheel over a page button", "wheel:vpu", 1, rows},
        {"page up at the top", "vpu", 0, 0},
        {"page up past the top", "vpu", 0, 0},
    };
    for (const Case &c : cases) {
        if (c.button && !strncmp(c.button, "wheel:", 6)) {
            Sprite *b = nth(c.button + 6);
            move_to(b->x + 2, b->y + 2);
            plat_headless_wheel(app_window, c.notches * PLAT_WHEEL_DELTA);
            pump();
        } else if (c.button) {
            click(c.button);
        } else {
            move_to(w0->x + 2, w0->y + 2);
            plat_headless_wheel(app_window, c.notches * PLAT_WHEEL_DELTA);
            pump();
        }
        ASSERT_EQ((int32_t)plug_panel_first_param, c.first) << c.how;
        for (int32_t i = 0; i < rows; i++) {
            int32_t k = c.first + i;
            Sprite *d = nth("d00", i), *v = nth("v00", i), *b = nth("b00", i);
            if (kind_of(k) == Q4_PARAM_HIDDEN) {
                EXPECT_EQ(text_of(d), " ") << c.how << ", row " << i;
                EXPECT_TRUE(shared_get(nth("bt0", i)->visible)) << c.how << ", row " << i;
                continue;
            }
            EXPECT_EQ(text_of(d), g_names[k]) << c.how << ", row " << i;
            EXPECT_EQ(text_of(nth("p00", i)), many_text(nullptr, k)) << c.how << ", row " << i;
            EXPECT_EQ(shared_get(v->visible), kind_of(k) == Q4_PARAM_WHEEL ? 1 : 0) << c.how << ", row " << i;
            EXPECT_EQ(shared_get(b->visible), kind_of(k) == Q4_PARAM_BUTTON ? 1 : 0) << c.how << ", row " << i;
            if (kind_of(k) == Q4_PARAM_WHEEL) {
                EXPECT_FLOAT_EQ(spr_value(v), g_values[k]) << c.how << ", row " << i;
            }
        }
    }
    // held, the page button runs down the whole list and stops at its end
    Sprite *down = nth("vpd");
    press_at(down->x + 2, down->y + 2);
    for (int32_t i = 0; i < 800 && plug_panel_first_param != MANY - rows; i++) plat_sleep_ms(10);
    release_at(down->x + 2, down->y + 2);
    EXPECT_EQ((int32_t)plug_panel_first_param, MANY - rows);
    EXPECT_EQ(text_of(nth("d00", rows - 1)), g_names[MANY - 1]);
}

TEST_F(ScreenEdit, ScrolledRowsActOnTheParametersTheyShow) {
    int32_t many = add_many();
    select(many);
    for (int32_t i = 0; i < 100 / scr_param_slots; i++) click("vpd");
    int32_t first = plug_panel_first_param;
    ASSERT_GT(first, 50);
    // find a row with a wheel, one with a button
    int32_t wr = -1, br = -1;
    for (int32_t i = 0; i < scr_param_slots; i++) {
        if (wr < 0 && kind_of(first + i) == Q4_PARAM_WHEEL) wr = i;
        if (br < 0 && kind_of(first + i) == Q4_PARAM_BUTTON) br = i;
    }
    ASSERT_GE(wr, 0);
    ASSERT_GE(br, 0);
    float before_row = g_values[wr];
    drag_wheel(nth("v00", wr), 30);
    EXPECT_GT(g_values[first + wr], (float)((first + wr) % 10));
    EXPECT_FLOAT_EQ(g_values[first + wr], spr_value(nth("v00", wr)));
    EXPECT_FLOAT_EQ(g_values[wr], before_row) << "the parameter of the unscrolled row is untouched";
    EXPECT_EQ(text_of(nth("p00", wr)), many_text(nullptr, first + wr));
    // pressing a row's name makes the parameter it shows current, the caption names it
    click("d00", wr);
    EXPECT_EQ((int32_t)plug_cur_cparam, plug_find_cparam(plug_at(many), first + wr));
    char want[64];
    std::snprintf(want, sizeof want, "[%02X] (%02X) Many :: %s", many, first + wr, g_names[first + wr]);
    EXPECT_EQ(text_of(scr_spr_pd0), want);
    // a row's push button sends 100 + the parameter it shows
    click("b00", br);
    EXPECT_EQ(g_presses[first + br], 1);
    EXPECT_EQ(g_presses[br], 0);
}

TEST_F(ScreenEdit, ConnectionWheelsDraggedByTheMouseAndConnectionRowsScrolled) {
    int32_t n = scr_conn_slots + 3;
    std::vector<int32_t> fx;
    for (int32_t i = 0; i < n; i++) fx.push_back(test_add_plugin(Q4_TYPE_EFFECT, 0.0f));
    int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 0.5f);
    plug_connect(src, 0);
    plug_connect(src, fx[0]);
    plug_set_volume(src, fx[0], 0.7f);
    select(src);
    // the Master's row: the pan follows the drag while the button is still held
    Sprite *pan = nth("pa1", 0);
    int32_t x = pan->x + pan->width / 2, y = pan->y + pan->height / 2;
    press_at(x, y);
    move_to(x - 64, y);
    int32_t k = plug_input_slot(src, 0);
    ASSERT_GE(k, 0);
    EXPECT_LT(plug_at(0)->input_pan[k], 1.0f);
    EXPECT_FLOAT_EQ(plug_at(0)->input_pan[k], 2.0f * spr_value(pan));
    release_at(x - 64, y);
    char want[64];
    plug_panel_connection_text(plug_at(0), plug_input_slot(src, 0), want, sizeof want);
    EXPECT_EQ(text_of(nth("p01", 0)), want);
    EXPECT_NE(strstr(want, "100%  L"), nullptr) << want;
    // its volume dragged down to nothing removes the edge
    drag_wheel(nth("v01", 0), -400);
    EXPECT_LT(plug_input_slot(src, 0), 0);
    EXPECT_EQ(text_of(nth("p01", 0)), "not connected");

    // to the last destinations with the page button: the edge out of sight stays
    click("cpd");
    int32_t first = plug_panel_first_connection;
    EXPECT_EQ(first, n + 1 - scr_conn_slots);
    std::snprintf(want, sizeof want, "[%02X] Effect", fx[first - 1]);
    EXPECT_EQ(text_of(nth("d01", 0)), want);
    plug_panels_refresh();
    ASSERT_GE(plug_input_slot(src, fx[0]), 0);
    EXPECT_FLOAT_EQ(plug_at(fx[0])->input_volume[plug_input_slot(src, fx[0])], 0.7f);
    // turning up the first row shown connects the destination it shows, no other
    drag_wheel(nth("v01", 0), 30);
    int32_t kf = plug_input_slot(src, fx[first - 1]);
    ASSERT_GE(kf, 0);
    EXPECT_FLOAT_EQ(plug_at(fx[first - 1])->input_volume[kf], spr_value(nth("v01", 0)));
    EXPECT_LT(plug_input_slot(src, fx[1]), 0);
    click("cpu");
    EXPECT_EQ((int32_t)plug_panel_first_connection, 0);
    EXPECT_EQ(text_of(nth("d01", 0)), "[00] Master");
}

TEST_F(ScreenEdit, CaptionsFollowRenamesInstrumentsAndDeletions) {
    int32_t fx = test_add_plugin(Q4_TYPE_EFFECT, 0.0f);
    int32_t src = test_add_plugin(Q4_TYPE_SAMPLER, 0.5f);
    select(src);
    EXPECT_EQ(text_of(scr_spr_md0), "S: [02] Sampler");
    plug_set_name(plug_at(src), "Drums");
    smp_current_instrument = 0x1A;
    std::snprintf(smp_instruments[0x1A].name, sizeof smp_instruments[0x1A].name, "Kick");
    click("mp"); // to the effect and back by the panel's own buttons
    EXPECT_EQ(text_of(scr_spr_md0), "E: [01] Effect");
    click("mn");
    EXPECT_EQ(text_of(scr_spr_md0), "S: [02] Drums");
    EXPECT_EQ(text_of(scr_spr_sd0), "1A: Kick");
    EXPECT_EQ(text_of(nth("d01", 1)), "[01] Effect");
    smp_current_instrument = 0;
    smp_instruments[0x1A].name[0] = 0;
    // the effect deleted: the sampler moves up and has one destination left
    plug_delete(fx);
    song_sel_plugin = 1;
    plug_panels_refresh();
    EXPECT_EQ(text_of(scr_spr_md0), "S: [01] Drums");
    EXPECT_TRUE(shared_get(nth("v01", 0)->visible));
    EXPECT_FALSE(shared_get(nth("v01", 1)->visible));
    EXPECT_EQ(text_of(nth("d01", 1)), " ");
}

TEST_F(ScreenEdit, RefreshRemovesAnEdgeWithoutVolume) {
    // possible from a song file: the wheel at 0 stands for no edge
    int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 0.5f);
    plug_connect(src, 0);
    plug_set_volume(src, 0, 0.0f);
    select(src);
    EXPECT_LT(plug_input_slot(src, 0), 0);
    EXPECT_EQ(text_of(nth("p01", 0)), "not connected");
}

// ---------------------------------------------------------------------------------------------
// The envelope view

struct Pt { int32_t x; float y; };

std::vector<Pt> points_of(const AutomationEnvelope *e) {
    std::vector<Pt> v;
    for (AutomationPoint *p = e ? e->first : nullptr; p; p = p->next) v.push_back({p->x, p->y});
    return v;
}

::testing::AssertionResult has_points(const AutomationEnvelope *e, const std::vector<Pt> &want) {
    std::vector<Pt> got = points_of(e);
    std::string g;
    for (const Pt &p : got) g += "(" + std::to_string(p.x) + "," + std::to_string((int)p.y) + ")";
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "points " << g;
    int32_t i = 0;
    for (AutomationPoint *p = e->first; p; p = p->next, i++) {
        if (p->x != want[i].x || p->y != want[i].y) return ::testing::AssertionFailure() << "points " << g;
        // placed in the envelope's own coordinates too
        if (p->pos != p->x * 256 / scr_env_w || p->value != p->y / (float)scr_env_h)
            return ::testing::AssertionFailure() << "point " << i << " pos " << p->pos << " value " << p->value;
    }
    return ::testing::AssertionSuccess();
}

// The window pixel of a point in the view, y counted up from the base as the points are.
int32_t env_px(int32_t x) { return scr_env_left + x; }
int32_t env_py(float y) { return scr_env_top + (int32_t)(scr_env_h - y); }

// Where the mouse goes for view coordinates (x, y up from the bottom).
int32_t mouse_x(int32_t x) { return nth("env")->x + x; }
int32_t mouse_y(float y) { return nth("env")->y + scr_env_h - (int32_t)y; }

TEST_F(ScreenEdit, EnvelopePointsDrawnDraggedAndDeletedByTheMouseAndUndone) {
    plug_cur_cparam = 0; // the Master's volume
    AutomationEnvelope *e = auto_current_envelope();
    ASSERT_NE(e, nullptr);
    const int32_t H = scr_env_h;
    enum Act { PRESS, DRAG, RELEASE, RIGHT };
    struct Step { Act act; int32_t x; int32_t y; std::vector<Pt> after; } steps[] = {
        {PRESS, 40, 30, {{40, 30}}},
        {DRAG, 60, 50, {{60, 50}}},
        {RELEASE, 60, 50, {{60, 50}}},
        {PRESS, 120, 80, {{60, 50}, {120, 80}}},
        // kept 3 pixels right of its neighbour, and inside the view
        {DRAG, 10, H + 40, {{60, 50}, {63, (float)H}}},
        {RELEASE, 10, H + 40, {{60, 50}, {63, (float)H}}},
        // a press near a point moves it instead of adding one
        {PRESS, 58, 20, {{58, 20}, {63, (float)H}}},
        {RELEASE, 58, 20, {{58, 20}, {63, (float)H}}},
        {PRESS, 200, 1, {{58, 20}, {63, (float)H}, {200, 1}}},
        // dragged out of the view, the point stays at its edge
        {DRAG, 400, -30, {{58, 20}, {63, (float)H}, {scr_env_w - 2, 0}}},
        {RELEASE, 400, -30, {{58, 20}, {63, (float)H}, {scr_env_w - 2, 0}}},
        // the right button deletes the point near the pointer, and only that
        {RIGHT, 64, 5, {{58, 20}, {scr_env_w - 2, 0}}},
        {RIGHT, 150, 5, {{58, 20}, {scr_env_w - 2, 0}}},
    };
    std::vector<std::vector<Pt>> history = {{}}; // the points after each recorded edit
    for (const Step &s : steps) {
        int32_t mx = mouse_x(s.x), my = mouse_y((float)s.y);
        switch (s.act) {
        case PRESS: press_at(mx, my); break;
        case DRAG: move_to(mx, my); break;
        case RELEASE: release_at(mx, my); break;
        case RIGHT:
            press_at(mx, my, 1);
            release_at(mx, my, 1);
            break;
        }
        EXPECT_TRUE(has_points(e, s.after)) << "after the step to " << s.x << "," << s.y;
        EXPECT_EQ(song_automation_dirty, 1);
        if (s.act == RELEASE || (s.act == RIGHT && s.x == 64)) history.push_back(s.after);
    }
    // envelope values follow the points: the Master's volume is 0..5
    EXPECT_FLOAT_EQ(e->values[0], 5.0f * 20.0f / (float)H);

    // each gesture is one step back, and forward again
    ASSERT_EQ((int32_t)history.size(), 6);
    for (int32_t i = (int32_t)history.size() - 2; i >= 0; i--) {
        song_automation_dirty = 0;
        cmd(APP_CMD_UNDO);
        EXPECT_TRUE(has_points(e, history[i])) << "undo to edit " << i;
        EXPECT_EQ(song_automation_dirty, 1) << "an undone edit is redrawn at once";
    }
    EXPECT_EQ(edit_undo(), 0) << "nothing left to undo";
    for (size_t i = 1; i < history.size(); i++) {
        cmd(APP_CMD_REDO);
        EXPECT_TRUE(has_points(e, history[i])) << "redo to edit " << i;
    }
    EXPECT_FLOAT_EQ(e->values[0], 5.0f * 20.0f / (float)H);
}

TEST_F(ScreenEdit, EnabledEnvelopeTurnsTheSelectedPluginsWheelWhileDrawing) {
    plug_cur_cparam = 0;
    select(0);
    AutomationEnvelope *e = auto_current_envelope();
    click("asw");
    ASSERT_EQ((int32_t)e->enabled, 1);
    int32_t mx = mouse_x(100), my = mouse_y((float)scr_env_h / 2);
    press_at(mx, my);
    EXPECT_FLOAT_EQ(spr_value(nth("v00", 0)), 2.5f);
    EXPECT_FLOAT_EQ(plug_at(0)->get_param(plug_at(0), 0), 2.5f);
    move_to(mx + 10, mouse_y((float)scr_env_h));
    EXPECT_FLOAT_EQ(plug_at(0)->get_param(plug_at(0), 0), 5.0f);
    release_at(mx + 10, mouse_y((float)scr_env_h));
    // switched off, drawing leaves the parameter alone
    click("asw");
    ASSERT_EQ((int32_t)e->enabled, 0);
    press_at(mouse_x(200), mouse_y(0.0f));
    release_at(mouse_x(200), mouse_y(0.0f));
    EXPECT_FLOAT_EQ(plug_at(0)->get_param(plug_at(0), 0), 5.0f);
}

// The envelope buttons, each undone and redone through the commands.
TEST_F(ScreenEdit, EnvelopeButtonsEditAndAreUndone) {
    AutomationEnvelope *e0 = nullptr, *e1 = nullptr;
    int32_t c0 = two_envelopes(&e0, &e1);
    ASSERT_TRUE(e0 && e1);
    auto_insert(e0, 10, 20.0f);
    auto_insert(e0, 100, 90.0f);
    auto_insert(e1, 30, 60.0f);
    auto_insert(e1, 200, 5.0f);
    struct Case {
        const char *button;
        int32_t pos; // order position the button is pressed at
        std::vector<Pt> before0, after0, before1, after1;
        int32_t enabled_after;
    } cases[] = {
        {"asw", 0, {{10, 20}, {100, 90}}, {{10, 20}, {100, 90}}, {{30, 60}, {200, 5}}, {{30, 60}, {200, 5}}, 1},
        // pattern 1's start takes the height of pattern 0's end, and its end that of the start
        {"ale", 1, {{10, 20}, {100, 90}}, {{10, 20}, {100, 90}}, {{30, 60}, {200, 5}}, {{30, 90}, {200, 5}}, 0},
        {"ari", 1, {{10, 20}, {100, 90}}, {{10, 20}, {100, 90}}, {{30, 60}, {200, 5}}, {{30, 60}, {200, 20}}, 0},
        {"acl", 0, {{10, 20}, {100, 90}}, {}, {{30, 60}, {200, 5}}, {{30, 60}, {200, 5}}, 0},
        // copied in pattern 0, pasted over pattern 1
        {"apa", 1, {{10, 20}, {100, 90}}, {{10, 20}, {100, 90}}, {{30, 60}, {200, 5}}, {{10, 20}, {100, 90}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        song_cur_pos = 0;
        song_set_current_pattern(0);
        plug_cur_cparam = c0;
        plug_cparam_caption();
        if (!strcmp(c.button, "apa")) click("acp");
        song_cur_pos = c.pos;
        song_set_current_pattern(song_order[c.pos]);
        plug_cparam_caption();
        ASSERT_TRUE(has_points(e0, c.before0));
        ASSERT_TRUE(has_points(e1, c.before1));
        int32_t depth = edit_undo_depth();
        click(c.button);
        EXPECT_TRUE(has_points(e0, c.after0));
        EXPECT_TRUE(has_points(e1, c.after1));
        EXPECT_EQ((int32_t)auto_current_envelope()->enabled, c.enabled_after);
        EXPECT_EQ(edit_undo_depth(), depth + 1) << "one step in the history";
        // undone from another parameter: the view comes back to the edited one
        plug_cur_cparam = 0;
        cmd(APP_CMD_UNDO);
        EXPECT_TRUE(has_points(e0, c.before0));
        EXPECT_TRUE(has_points(e1, c.before1));
        EXPECT_EQ((int32_t)auto_current_envelope()->enabled, 0);
        EXPECT_EQ((int32_t)plug_cur_cparam, c0);
        EXPECT_EQ(shared_get(scr_spr_asw->value), 0.0f) << "the switch shows the envelope's state";
        cmd(APP_CMD_REDO);
        EXPECT_TRUE(has_points(e0, c.after0));
        EXPECT_TRUE(has_points(e1, c.after1));
        EXPECT_EQ((int32_t)auto_current_envelope()->enabled, c.enabled_after);
        cmd(APP_CMD_UNDO);
        if (shared_get(scr_spr_asw->value) != 0.0f) spr_set_switch(scr_spr_asw, 0);
    }
}

// The idle thread redraws the view while this thread handles a long stream of messages; it
// walks the current envelope's points. Every change of them made by the mouse, the envelope
// buttons and the history must hold that redraw out.
TEST_F(ScreenEdit, EveryEnvelopeEditHoldsTheIdleRedrawOut) {
    AutomationEnvelope *e0 = nullptr, *e1 = nullptr;
    int32_t c0 = two_envelopes(&e0, &e1);
    ASSERT_TRUE(e0 && e1);
    for (int32_t x = 10; x < 250; x += 20) auto_insert(e0, x, (float)(x % 70));
    auto_insert(e1, 30, 60.0f);
    auto_insert(e1, 200, 5.0f);
    plug_cur_cparam = c0;
    plug_cparam_caption();
    click("acp"); // the clipboard for the paste
    auto at = [](int32_t pos) {
        song_cur_pos = pos;
        song_set_current_pattern(song_order[pos]);
        plug_cparam_caption();
    };
    struct Case {
        const char *what;
        std::function<void()> act;
    } cases[] = {
        {"a long drag",
         [] {
             press_at(mouse_x(15), mouse_y(10.0f));
             for (int32_t i = 0; i < 200; i++) move_to(mouse_x(5 + i % 250), mouse_y((float)(i % scr_env_h)));
             release_at(mouse_x(40), mouse_y(20.0f));
         }},
        {"a new point", [] { click_at(mouse_x(245), mouse_y(30.0f)); }},
        {"points deleted",
         [] {
             for (int32_t x = 50; x < 250; x += 20) {
                 press_at(mouse_x(x), mouse_y(5.0f), 1);
                 release_at(mouse_x(x), mouse_y(5.0f), 1);
             }
         }},
        {"join to the previous", [&] {
             at(1);
             click("ale");
         }},
        {"join to the next", [&] {
             at(1);
             click("ari");
         }},
        {"paste", [&] {
             at(1);
             click("apa");
         }},
        {"clear", [&] {
             at(0);
             click("acl");
         }},
        {"undo", [] { for (int32_t i = 0; i < 30; i++) cmd(APP_CMD_UNDO); }},
        {"redo", [] { for (int32_t i = 0; i < 30; i++) cmd(APP_CMD_REDO); }},
    };
    {
        TestEnvelopeWatch watch;
        for (const Case &c : cases) {
            watch.reset();
            c.act();
            EXPECT_GT(watch.changes(), 0) << c.what << ": no points changed";
            EXPECT_EQ(watch.unheld(), 0) << c.what << ": changed points while the redraw could draw them";
        }
    }
    EXPECT_EQ(auto_point_count(e0), 0) << "cleared again by the redo";
    EXPECT_FALSE(app_redraw_held()) << "every hold ended";
}

TEST_F(ScreenEdit, ParameterButtonsWalkTheControlParametersAndNameThem) {
    int32_t src = test_add_plugin(Q4_TYPE_GENERATOR, 0.5f);
    plug_cur_cparam = 0;
    plug_cparam_caption();
    EXPECT_EQ(text_of(scr_spr_pd0), "[00] (00) Master :: Master Volume");
    click("pn");
    EXPECT_EQ((int32_t)plug_cur_cparam, 1);
    EXPECT_EQ(text_of(scr_spr_pd0), "[01] (00) Source :: Level");
    for (int32_t i = 0; i < 10; i++) click("pn");
    EXPECT_EQ((int32_t)plug_cur_cparam, plug_cparam_count - 1);
    EXPECT_EQ(text_of(scr_spr_pd0), "[01] (03) Source :: Other");
    for (int32_t i = 0; i < 10; i++) click("pp");
    EXPECT_EQ((int32_t)plug_cur_cparam, 0);
    (void)src;
}

// Pixels: the view's picture as the window shows it.
struct Window {
    PlatSurface *s = plat_surface_create(800, 600);
    Window() { plat_window_read_pixels(app_window, s); }
    ~Window() { plat_surface_destroy(s); }
    uint32_t at(int32_t x, int32_t y) const { return plat_get_pixel(s, x, y); }
};

constexpr uint32_t MARKER = 0x707070, CURVE = 0xE0E0C0, NODE = 0xF0F0F0;

int32_t marker_x(int32_t row, int32_t rows) { return row * scr_env_width / rows + scr_env_left; }

// The dotted marker: three pixels on, three off, from the top of the view (but for the line
// of the curve, drawn over it).
::testing::AssertionResult marker_at(const Window &w, int32_t x, int32_t curve_y = -1) {
    for (int32_t y = 0; y < scr_env_height; y++) {
        if (scr_env_top + y == curve_y) continue;
        bool on = y % 6 < 3;
        uint32_t px = w.at(x, scr_env_top + y), back = plat_get_pixel(app_screen->back_buffer, x, scr_env_top + y);
        if (on && px != MARKER) return ::testing::AssertionFailure() << "no marker at " << x << "," << y;
        if (!on && px != back) return ::testing::AssertionFailure() << "gap not the picture at " << x << "," << y;
    }
    return ::testing::AssertionSuccess();
}
::testing::AssertionResult clean_at(const Window &w, int32_t x, int32_t curve_y) {
    for (int32_t y = 0; y < scr_env_height; y++)
        if (scr_env_top + y != curve_y && w.at(x, scr_env_top + y) != plat_get_pixel(app_screen->back_buffer, x, scr_env_top + y))
            return ::testing::AssertionFailure() << "column " << x << " differs at " << y;
    return ::testing::AssertionSuccess();
}

TEST_F(ScreenEdit, RowMarkerFollowsThePlayerAndTheCurveShowsThePoints) {
    plug_cur_cparam = 0;
    AutomationEnvelope *e = auto_current_envelope();
    const int32_t y = 40;
    press_at(mouse_x(20), mouse_y((float)y));
    release_at(mouse_x(20), mouse_y((float)y));
    press_at(mouse_x(220), mouse_y((float)y));
    release_at(mouse_x(220), mouse_y((float)y));
    ASSERT_EQ(auto_point_count(e), 2);
    ASSERT_EQ(song_automation_dirty, 1);
    env_view_redraw(app_window, app_screen);
    EXPECT_EQ(song_automation_dirty, 0);
    {
        Window w;
        EXPECT_TRUE(marker_at(w, marker_x(0, 64)));
        // the curve between the points, and the points' squares
        for (int32_t x = 30; x < 210; x += 37) EXPECT_EQ(w.at(env_px(x), env_py((float)y)), CURVE) << x;
        for (int32_t dx = -2; dx < 2; dx++)
            for (int32_t dy = -2; dy < 2; dy++) {
                EXPECT_EQ(w.at(env_px(20) + dx, env_py((float)y) + dy), NODE);
                EXPECT_EQ(w.at(env_px(220) + dx, env_py((float)y) + dy), NODE);
            }
        EXPECT_NE(w.at(env_px(20) + 2, env_py((float)y) - 3), NODE);
        // the back buffer stays the picture without them
        EXPECT_NE(plat_get_pixel(app_screen->back_buffer, env_px(100), env_py((float)y)), CURVE);
    }

    // scripted playback: the marker moves with the played row, the last one taken away
    Pattern *p = song_current_pattern();
    ASSERT_EQ(song_rows(p), 64);
    play_start_pattern();
    std::vector<uint32_t> buf(512);
    int32_t last = -1, crossed = 0;
    for (int32_t step = 0; step < 4; step++) {
        for (int32_t i = 0; i < 40; i++) mix_render(buf.data(), 512);
        int32_t row = song_cur_row;
        ASSERT_NE(row, last) << "the player has moved";
        ASSERT_EQ(song_pattern_dirty, 1);
        scr_draw_pattern(app_window, app_screen);
        Window w;
        EXPECT_TRUE(marker_at(w, marker_x(row, 64), env_py((float)y))) << "row " << row;
        if (last >= 0 && marker_x(last, 64) != marker_x(row, 64)) {
            EXPECT_TRUE(clean_at(w, marker_x(last, 64), env_py((float)y))) << "the marker of row " << last << " is gone";
            if (marker_x(last, 64) > env_px(22) && marker_x(last, 64) < env_px(218)) {
                EXPECT_EQ(w.at(marker_x(last, 64), env_py((float)y)), CURVE) << "the curve drawn again over it";
                crossed++;
            }
        }
        // the curve is drawn again over the restored column
        EXPECT_EQ(w.at(env_px(100), env_py((float)y)), CURVE);
        last = row;
    }
    play_stop();
    EXPECT_GT(crossed, 0) << "the marker has crossed the curve";
    EXPECT_EQ(env_view_last_x, marker_x(last, 64));
}

} // namespace
