// The plugin panels on the default skin's main screen (headless): captions, parameter rows,
// connection rows and what turning their wheels does to the plugin and the graph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app.h"
#include "base/audio_thread.h"
#include "player/play.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_panel.h"
#include "sampler/smp_instrument.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "support.h"

namespace {

// Built once for the whole test program: the static pointer makes every later call return the same
// screen at once, so state left by one test has to be cleared by the fixture and not here.
Screen *panel_screen() {
    static Screen *screen;
    if (screen) return screen;
    test_engine_reset();
    plat_init(PLAT_HEADLESS);
    PlatWindow *w = plat_window_create("q4", 800, 600, scr_window_proc, nullptr);
    spr_init();
    char old[4096];
    plat_get_cwd(old, sizeof old);
    // The skin is opened by its bare name, so the working directory moves to the skins folder. It
    // is put back only after scr_build has run, and the saved path is restored so that later tests
    // see the directory they started in.
    plat_set_cwd((std::string(Q4_RUN_DIR) + "/skins").c_str());
    screen = spr_create_screen(w, 800, 600, "screen.sdl");
    screen->on_wheel_changed = scr_on_wheel_changed;
    screen->on_slider_changed = scr_on_slider_changed;
    scr_build(screen);
    plat_set_cwd(old);
    scr_install_link(screen);
    test_install_app_shell();
    // The tests reach the window and screen through these globals: row() searches app_screen, and
    // the mouse helpers send their input to app_window.
    app_window = w;
    app_screen = screen;
    return screen;
}

// The n-th sprite of that name, counted from 0. A sprite found under another name counts as no
// row, so asking for one row past the last gives nullptr.
Sprite *row(const char *name, int32_t n) {
    Sprite *s = spr_find_nth(app_screen, name, n);
    return s && !strcmp(s->name, name) ? s : nullptr;
}

std::string text(Sprite *s) {
    char buf[1024];
    spr_get_text(s, buf, sizeof buf);
    return buf;
}

// A missing sprite counts as hidden, so a check that row 4 is not visible also holds on a skin
// with exactly four parameter rows.
bool visible(Sprite *s) { return s && shared_get(s->visible); }

// The screen is shared between tests while the engine is reset before each one. Plugins added by a
// test therefore number from 1 again, with the Master in slot 0.
class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        panel_screen();
        test_engine_reset();
        smp_current_instrument = 0;
        // A fatal failure here keeps the test body from running, so a skin with too few rows stops
        // at this point instead of passing null sprites to text().
        ASSERT_GE(scr_param_slots, 4);
        ASSERT_GE(scr_conn_slots, 2);
    }
    // song_sel_plugin is set directly, so the panels have to be refreshed by hand before their
    // sprites are read.
    void select(int32_t i) {
        song_sel_plugin = i;
        plug_panels_refresh();
    }
};

} // namespace

TEST_F(Panel, MasterShowsItsVolumeAndNoConnections) {
    select(0);
    EXPECT_EQ(text(scr_spr_md0), "M: [00] Master");
    Sprite *w = row("v00", 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(visible(w));
    EXPECT_EQ(text(row("d00", 0)), "Master Volume");
    EXPECT_FLOAT_EQ(w->min, 0.0f);
    EXPECT_FLOAT_EQ(w->max, 5.0f);
    // The wheel works in the parameter's own units, here 0 to 5, so its value is compared with
    // get_param without any scaling.
    EXPECT_FLOAT_EQ(spr_value(w), plug_at(0)->get_param(plug_at(0), 0));
    // The Master has a single parameter. From row 1 on, the wheel is hidden, bt0 shows in its
    // place and the caption is a single space.
    for (int32_t i = 1; i < scr_param_slots; i++) {
        EXPECT_FALSE(visible(row("v00", i))) << i;
        EXPECT_TRUE(visible(row("bt0", i))) << i;
        EXPECT_EQ(text(row("d00", i)), " ") << i;
    }
    EXPECT_FALSE(visible(scr_spr_samback));
    for (int32_t j = 0; j < scr_conn_slots; j++) {
        EXPECT_FALSE(visible(row("v01", j))) << j;
        EXPECT_TRUE(visible(row("bt1", j))) << j;
        EXPECT_EQ(text(row("d01", j)), " ") << j;
    }
}

TEST_F(Panel, SamplerListsItsDestinationsAndTheirConnections) {
    int32_t s = test_add_plugin(3, 0.0f);
    int32_t fx = test_add_plugin(2, 0.0f);
    plug_connect(s, 0);
    plug_set_volume(s, 0, 0.5f);
    plug_set_pan(s, 0, 0.25f);
    std::snprintf(smp_instruments[0].name, sizeof smp_instruments[0].name, "piano");
    select(s);
    EXPECT_EQ(text(scr_spr_md0), "S: [01] Sampler");
    EXPECT_EQ(text(scr_spr_sd0), "00: piano");
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_TRUE(visible(row("v00", i))) << i;
        EXPECT_EQ(text(row("p00", i)), "x") << i;
    }
    EXPECT_EQ(text(row("d00", 1)), "Feedback");
    EXPECT_FALSE(visible(row("v00", 4)));
    EXPECT_EQ(text(row("d01", 0)), "[00] Master");
    EXPECT_EQ(text(row("d01", 1)), "[02] Effect");
    // plug_set_pan takes the wheel's scale, where 0.5 is the centre. The text counts 256 steps
    // across it: (0.5 - 0.25) * 256 = 64 to the left.
    EXPECT_EQ(text(row("p01", 0)), "50%  L64");
    EXPECT_EQ(text(row("p01", 1)), "not connected");
    EXPECT_FLOAT_EQ(spr_value(row("v01", 0)), 0.5f);
    EXPECT_FLOAT_EQ(spr_value(row("pa1", 0)), 0.25f);
    // A destination without an edge still gets a row, its volume wheel at 0 and its pan wheel at
    // the centre.
    EXPECT_FLOAT_EQ(spr_value(row("v01", 1)), 0.0f);
    EXPECT_FLOAT_EQ(spr_value(row("pa1", 1)), 0.5f);
    EXPECT_TRUE(visible(row("bt1", 2)));
    // The refresh leaves the graph as the wheels show it.
    EXPECT_EQ(plug_input_slot(s, 0), 0);
    EXPECT_EQ(plug_input_slot(s, fx), -1);
}

TEST_F(Panel, ConnectionWheelsChangeTheGraphAtOnce) {
    int32_t s = test_add_plugin(3, 0.0f);
    int32_t fx = test_add_plugin(2, 0.0f);
    select(s);
    // Raising a volume wheel from 0 makes the edge; its pan wheel moves the pan.
    spr_set_value(app_screen, row("v01", 1), 0.8f);
    // The slot indexes the input arrays of the destination, not of the source, and -1 means there
    // is no edge. It is looked up again after each turn of the pan wheel.
    int32_t k = plug_input_slot(s, fx);
    ASSERT_GE(k, 0);
    EXPECT_FLOAT_EQ(plug_at(fx)->input_volume[k], 0.8f);
    EXPECT_EQ(text(row("p01", 1)), "80%  center");
    // The edge stores twice the wheel's value, so 1.0 is the centre: wheel 0.75 gives pan 1.5 and
    // the text (0.75 - 0.5) * 256 = R64. The volume stays at 80% throughout.
    struct Case {
        float wheel, pan;
        const char *text;
    } cases[] = {{0.75f, 1.5f, "80%  R64"}, {0.25f, 0.5f, "80%  L64"}, {0.5f, 1.0f, "80%  center"}, {1.0f, 2.0f, "80%  R128"}};
    for (const Case &c : cases) {
        spr_set_value(app_screen, row("pa1", 1), c.wheel);
        k = plug_input_slot(s, fx);
        ASSERT_GE(k, 0);
        EXPECT_FLOAT_EQ(plug_at(fx)->input_pan[k], c.pan) << c.wheel;
        EXPECT_EQ(text(row("p01", 1)), c.text) << c.wheel;
    }
    // The other row was not touched by the turn.
    EXPECT_EQ(plug_input_slot(s, 0), -1);
    // Lowering it to 0 removes the edge.
    spr_set_value(app_screen, row("v01", 1), 0.0f);
    EXPECT_EQ(plug_input_slot(s, fx), -1);
    EXPECT_EQ(text(row("p01", 1)), "not connected");
    // Selecting another plugin does not carry the wheels over to it.
    spr_set_value(app_screen, row("v01", 0), 1.0f);
    ASSERT_GE(plug_input_slot(s, 0), 0);
    int32_t g = test_add_plugin(1, 0.0f);
    select(g);
    EXPECT_EQ(plug_input_slot(g, 0), -1);
    EXPECT_EQ(plug_input_slot(g, fx), -1);
    EXPECT_EQ(text(scr_spr_md0), "G: [03] Source");
}

TEST_F(Panel, ParameterWheelAndValueTexts) {
    int32_t s = test_add_plugin(1, 0.0f);
    select(s);
    spr_set_value(app_screen, row("v00", 2), 0.7f);
    EXPECT_FLOAT_EQ(test_log(s)->params[2].load(), 0.7f);
    // A parameter changed on the audio thread is shown by the next redraw.
    spr_set_text(row("p00", 0), "old", 1);
    audio_thread_enter();
    // Between enter and leave this thread counts as the audio thread, so the call must leave the
    // sprite's text alone. The marker "old" survives until the flush, made outside that section,
    // writes the new value.
    plug_panel_values();
    audio_thread_leave();
    EXPECT_EQ(text(row("p00", 0)), "old");
    plug_panel_values_flush();
    EXPECT_EQ(text(row("p00", 0)), "x");
}

TEST_F(Panel, NoPanelPluginAndMoreParametersThanRows) {
    int32_t s = test_add_plugin(3, 0.0f);
    // Only the type changes, so the caption's prefix turns from S to G while the name stays. The
    // refresh in select() then shows samback and hides the parameter rows.
    plug_at(s)->type = Q4_TYPE_GENERATOR_NOPANEL;
    select(s);
    EXPECT_TRUE(visible(scr_spr_samback));
    EXPECT_EQ(text(scr_spr_md0), "G: [01] Sampler");
    for (int32_t i = 0; i < scr_param_slots; i++) {
        EXPECT_FALSE(visible(row("v00", i))) << i;
        EXPECT_FALSE(visible(row("d00", i))) << i;
    }
    // A plugin with more parameters than rows shows the first rows.
    int32_t big = test_add_plugin(1, 0.0f);
    Plugin *p = plug_at(big);
    int32_t n = scr_param_slots + 3;
    // The added entries reuse the first four descriptors in turn (4 takes 0, 5 takes 1), and they
    // are filled in before param_count grows to cover them.
    for (int32_t k = 4; k < n; k++) p->params[k] = p->params[k % 4];
    p->param_count = n;
    select(big);
    EXPECT_FALSE(visible(scr_spr_samback));
    for (int32_t i = 0; i < scr_param_slots; i++) EXPECT_TRUE(visible(row("v00", i))) << i;
    EXPECT_EQ(row("v00", scr_param_slots), nullptr);
    p->param_count = 4;
}

TEST_F(Panel, WheelOverThePanelsScrollsTheirRows) {
    int32_t big = test_add_plugin(1, 0.0f);
    Plugin *p = plug_at(big);
    // Forty parameters, each named by its number.
    static PluginParam params[40];
    static char names[40][8];
    for (int32_t k = 0; k < 40; k++) {
        std::snprintf(names[k], sizeof names[k], "P%d", k);
        params[k].name = params[k].label = names[k];
        params[k].min = 0.0f;
        params[k].max = 1.0f;
        params[k].kind = 1;
        p->params[k] = &params[k];
    }
    p->param_count = 40;
    select(big);
    EXPECT_EQ(text(row("d00", 0)), "P0");
    Sprite *first = row("d00", 0);
    // One pixel inside the first caption, so the pointer is over the parameter panel. The wheel
    // takes effect only once the message loop below has dispatched it.
    plat_headless_mouse_move(app_window, first->x + 1, first->y + 1);
    plat_headless_wheel(app_window, -PLAT_WHEEL_DELTA);
    PlatMsg msg;
    while (plat_peek_message(&msg, 1)) plat_dispatch_message(&msg);
    // One notch moves the list by half the visible rows, at least one: 9 rows give a step of 4.
    int32_t step = scr_param_slots / 2 < 1 ? 1 : scr_param_slots / 2;
    EXPECT_EQ(plug_panel_first_param, step);
    EXPECT_EQ(text(row("d00", 0)), "P" + std::to_string(step));
    // The rows act on the parameters they show.
    static int32_t set_index;
    static float set_value;
    // A lambda converts to a plain function pointer only if it captures nothing, hence the static
    // variables it writes to.
    p->set_param = [](Plugin *, int32_t k, float v) -> int32_t {
        set_index = k, set_value = v;
        return 1;
    };
    spr_set_value(app_screen, row("v00", 1), 0.25f);
    // Row 1 acts on the first shown parameter plus one, so after a scroll of 4 it sets parameter
    // 5.
    EXPECT_EQ(set_index, step + 1);
    EXPECT_FLOAT_EQ(set_value, 0.25f);
    // Far down the list the last row shows the last parameter, and no further.
    for (int32_t i = 0; i < 40; i++) plug_panel_scroll(0, 1);
    // The scroll stops where the list fills the rows: with 10 rows the first parameter is 30 and
    // the last row shows P39.
    EXPECT_EQ(plug_panel_first_param, 40 - scr_param_slots);
    EXPECT_EQ(text(row("d00", scr_param_slots - 1)), "P39");
    plug_panel_scroll(0, -1000);
    EXPECT_EQ(plug_panel_first_param, 0);
    // Another plugin starts at its first row; the wheel elsewhere pages the pattern.
    plug_panel_scroll(0, 5);
    select(0);
    EXPECT_EQ(plug_panel_first_param, 0);
    song_cur_row = 0;
    song_lpb = 4;
    // This corner lies off the panels, so the same notch now moves the song cursor, from row 0 to
    // row 4 with song_lpb at 4.
    plat_headless_mouse_move(app_window, 1, 1);
    plat_headless_wheel(app_window, -PLAT_WHEEL_DELTA);
    while (plat_peek_message(&msg, 1)) plat_dispatch_message(&msg);
    EXPECT_EQ(song_cur_row, 4);
    p->param_count = 4;
}
