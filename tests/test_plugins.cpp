// The Master, the graph (add, delete, connect) and parameter automation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "support.h"

namespace {

struct Graph : ::testing::Test {
    void SetUp() override { test_engine_reset(); }
    void TearDown() override { test_scr_remove(); }
};

// Renders one block by calling the Master's work method on its own output buffers, so results are
// read from plug_at(0)->out_left and out_right. n must fit in those buffers.
void block(int32_t n = 64) {
    Plugin *m = plug_at(0);
    m->work(m, m->out_left, m->out_right, n);
}

// Asks which plug-ins the selected one may be connected to. The query takes no index but reads
// song_sel_plugin, so set that first; the indexes come back in ascending order in the cases below.
std::vector<int32_t> destinations() {
    int32_t out[Q4_MAX_PLUGINS];
    int32_t n = plug_destinations(out);
    return std::vector<int32_t>(out, out + n);
}

} // namespace

// ---- the Master ----

TEST_F(Graph, FreshMasterIsSilentTimesVolume) {
    EXPECT_EQ(plug_get_count(), 1);
    // With no inputs the block still holds the constant Q4_SILENCE rather than zero, and the
    // master volume scales it like any other signal.
    plug_master_volume = 3.0f;
    block(10);
    for (int i = 0; i < 10; i++) {
        EXPECT_FLOAT_EQ(plug_at(0)->out_left[i], 3.0f * Q4_SILENCE);
        EXPECT_FLOAT_EQ(plug_at(0)->out_right[i], 3.0f * Q4_SILENCE);
    }
    uint32_t bits;
    float s = Q4_SILENCE;
    std::memcpy(&bits, &s, 4);
    // Compares bits, since a float comparison with a tolerance would accept a slightly different
    // constant.
    EXPECT_EQ(bits, 0x33D6BF95u);
}

TEST_F(Graph, PanGainsAndVolume) {
    // Stored pan runs from 0 to 2 with 1 in the centre, and panning only lowers the opposite side:
    // left gain is min(1, 2 - pan), right gain min(1, pan). For pan 1.5 and volume 0.5, a source
    // of 1000 gives 1000 * 0.5 * 0.5 = 250 on the left and 1000 * 0.5 * 1 = 500 on the right.
    struct {
        float pan, vol, left, right;
    } cases[] = {{1.0f, 1.0f, 1000, 1000}, {0.0f, 1.0f, 1000, 0},   {2.0f, 1.0f, 0, 1000},
                 {0.5f, 1.0f, 1000, 500},  {1.5f, 0.5f, 250, 500}};
    for (auto c : cases) {
        // Each case starts from an empty graph; otherwise the earlier sources would stay connected
        // and add to the sum, and slot 0 would belong to the first of them.
        test_engine_reset();
        int32_t s = test_add_plugin(1, 1000.0f);
        plug_connect(s, 0);
        Plugin *m = plug_at(0);
        // Written straight into the slot, so this is the stored 0..2 scale and not the 0..1 that
        // plug_set_pan takes.
        m->input_pan[0] = c.pan;
        m->input_volume[0] = c.vol;
        block(8);
        EXPECT_NEAR(m->out_left[3], c.left, 1e-3) << c.pan;
        EXPECT_NEAR(m->out_right[3], c.right, 1e-3) << c.pan;
    }
}

TEST_F(Graph, MasterParameter) {
    Plugin *m = plug_at(0);
    ASSERT_EQ(m->param_count, 1);
    EXPECT_STREQ(m->params[0]->name, "Master Volume");
    EXPECT_FLOAT_EQ(m->params[0]->max, 5.0f);
    // The percentage is cut off, not rounded: 0.999 shows as 99%. That case has to stay last,
    // because the check after the loop expects its text to be left in the shared buffer.
    struct {
        float v;
        const char *text;
    } cases[] = {{0.5f, "50%"}, {5.0f, "500%"}, {1.0f, "100%"}, {0.999f, "99%"}};
    for (auto c : cases) {
        m->set_param(m, 0, c.v);
        EXPECT_FLOAT_EQ(m->get_param(m, 0), c.v);
        EXPECT_STREQ(m->param_text(m, 0), c.text);
    }
    m->set_param(m, 1, 4.0f); // other indexes are ignored
    EXPECT_FLOAT_EQ(m->get_param(m, 1), 0.0f);
    EXPECT_STREQ(m->param_text(m, 1), "99%"); // the shared text is left as it was
}

TEST_F(Graph, SharedSourceRendersOncePerBlock) {
    // The source reaches the Master by two paths, through the effect and directly, so a renderer
    // without a per-block check would call its work method twice a block.
    int32_t s = test_add_plugin(1, 100.0f);
    int32_t e = test_add_plugin(2, 0.0f);
    ASSERT_EQ(plug_connect(s, e), 1);
    ASSERT_EQ(plug_connect(e, 0), 1);
    ASSERT_EQ(plug_connect(s, 0), 1);
    test_clear_logs();
    for (int b = 0; b < 5; b++) block(32);
    EXPECT_EQ(test_log(s)->work_calls, 5);
    EXPECT_EQ(test_log(e)->work_calls, 5);
    // both consumers mixed the same block: 100 through the effect plus 100 directly
    EXPECT_NEAR(plug_at(0)->out_left[0], 200.0f, 1e-3);
}

TEST_F(Graph, EndOfBlockReachesEveryPluginOnce) {
    int32_t a = test_add_plugin(1, 1.0f);
    int32_t b = test_add_plugin(1, 1.0f); // not connected: not rendered, still told
    plug_connect(a, 0);
    test_clear_logs();
    block(16);
    block(16);
    EXPECT_EQ(test_log(a)->end_of_block, 2);
    EXPECT_EQ(test_log(b)->end_of_block, 2);
    EXPECT_EQ(test_log(b)->work_calls, 0);
    // The rendered mark must be back to 0 on each plug-in once the block ends, including the one
    // that was not connected.
    for (int i = 0; i < plug_get_count(); i++) EXPECT_EQ(plug_at(i)->rendered, 0);
}

TEST_F(Graph, DisabledInputIsSkipped) {
    int32_t a = test_add_plugin(1, 100.0f);
    plug_connect(a, 0);
    // Disabling leaves the edge in place; the Master passes over the input, so just the silence
    // constant remains.
    plug_at(a)->disabled = 1;
    test_clear_logs();
    block(4);
    EXPECT_EQ(test_log(a)->work_calls, 0);
    EXPECT_FLOAT_EQ(plug_at(0)->out_left[0], Q4_SILENCE);
}

// ---- adding and deleting ----

TEST_F(Graph, AddingPublishesAndRebuildsControlParameters) {
    int32_t before = plug_cparam_count;
    // Set to playing so that the check below can show that adding a plug-in stops playback.
    play_playing = 1;
    int32_t s = test_add_plugin(1, 0.0f);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(play_playing, 0);
    // The test plug-in has four parameters. Its records follow the ones already in the table, at
    // before to before + 3, each holding the plug-in index and the parameter index.
    EXPECT_EQ(plug_cparam_count, before + 4);
    EXPECT_EQ(plug_cparams[before].plugin_index, 1);
    EXPECT_EQ(plug_cparams[before + 3].param_index, 3);
    EXPECT_STREQ(plug_at(s)->path, "test:plugin");
    EXPECT_EQ(plug_at(s)->out_left[Q4_OUT_FRAMES - 1], 0.0f);
}

TEST_F(Graph, FullListRefusesTheNewPlugin) {
    while (plug_get_count() < Q4_MAX_PLUGINS) ASSERT_GE(test_add_plugin(1, 0.0f), 1);
    // The Master counts towards Q4_MAX_PLUGINS, so one fewer can be added. A refused add returns
    // -1 and leaves the count alone.
    EXPECT_EQ(test_add_plugin(1, 0.0f), -1);
    EXPECT_EQ(plug_get_count(), Q4_MAX_PLUGINS);
}

// Deleting index 2 moves plug-in 3 down to 2, and everything that refers to plug-ins by index has
// to follow: pattern cells, the selection and the control parameter table. Cells of the deleted
// plug-in are emptied, cells of lower indexes stay.
TEST_F(Graph, DeletionRenumbersCellsAndSelection) {
    for (int i = 0; i < 3; i++) test_add_plugin(i == 1 ? 2 : 1, 0.0f); // 1, 2 (effect), 3
    Pattern *p = song_pattern(4);
    song_set_rows(p, 16);
    song_cell_set(p, 0, 0, PatternCell{40, 3, 1, 0x0102});
    song_cell_set(p, 5, 200, PatternCell{41, 3, 1, 0xFF00}); // beyond rows: renumbered too
    song_cell_set(p, 1, 1, PatternCell{42, 2, 1, 0x0105});
    song_cell_set(p, 2, 2, PatternCell{43, 1, 1, 0xFF00});
    plug_connect(1, 2);
    plug_connect(3, 2);
    plug_connect(2, 0);
    // Keeps the record's address to show that the same record moves to the lower index.
    Plugin *third = plug_at(3);
    song_sel_plugin = 3;
    plug_cur_cparam = 5;
    ASSERT_EQ(plug_delete(2), 1);
    EXPECT_EQ(plug_get_count(), 3);
    EXPECT_EQ(plug_at(2), third);
    EXPECT_EQ(song_sel_plugin, 2);
    EXPECT_EQ(plug_cur_cparam, 0);
    EXPECT_EQ(song_cell_get(p, 0, 0).plugin, 2);
    EXPECT_EQ(song_cell_get(p, 5, 200).plugin, 2);
    EXPECT_TRUE(song_cell_is_empty(song_cell_get(p, 1, 1)));
    EXPECT_EQ(song_cell_get(p, 2, 2).plugin, 1);
    // no edge to the deleted effect is left
    EXPECT_EQ(plug_at(1)->output_count, 0);
    EXPECT_EQ(plug_at(2)->output_count, 0);
    EXPECT_EQ(plug_at(0)->input_count, 0);
    // One Master parameter plus four for each of the two plug-ins left.
    EXPECT_EQ(plug_cparam_count, 1 + 8);
    // When the selected plug-in is itself deleted, the selection ends on the Master.
    song_sel_plugin = 1;
    plug_delete(1);
    EXPECT_EQ(song_sel_plugin, 0);
}

TEST_F(Graph, DeletingOutsideTheListChangesNothing) {
    test_add_plugin(1, 0.0f);
    song_sel_plugin = 1;
    // Index 0 is the Master, which cannot be deleted; 2 is just past the end of a list of two. All
    // four calls report 1 although nothing is removed.
    for (int32_t n : {0, 2, 50, -1}) {
        EXPECT_EQ(plug_delete(n), 1);
        EXPECT_EQ(plug_get_count(), 2);
        EXPECT_EQ(song_sel_plugin, 1);
    }
}

TEST_F(Graph, DeletionReleasesWhatThePluginHeld) {
    // Measured before the plug-in exists, so the final comparison covers its record, its envelopes
    // and the point inserted below.
    int64_t held = mem_not_freed_bytes();
    int32_t s = test_add_plugin(1, 0.0f);
    AutomationEnvelope *env = plug_envelope(plug_at(s), 1, 3);
    auto_insert_normalised(env, 10, 0.5f);
    plug_delete(s);
    EXPECT_EQ(mem_not_freed_bytes(), held);
}

// ---- connections ----

TEST_F(Graph, ConnectReplacesTheReverseEdge) {
    int32_t a = test_add_plugin(2, 0.0f), b = test_add_plugin(2, 0.0f);
    ASSERT_EQ(plug_connect(b, a), 1);
    // A volume other than the default, so the checks below can tell a fresh edge from one that
    // inherited the old settings.
    plug_set_volume(b, a, 0.3f);
    // The reverse edge would make this a cycle, yet the call succeeds: a direct edge the other way
    // is removed first, while a longer path back is refused, as the next test shows.
    ASSERT_EQ(plug_connect(a, b), 1);
    EXPECT_FALSE(plug_connected(plug_at(b), plug_at(a)));
    EXPECT_TRUE(plug_connected(plug_at(a), plug_at(b)));
    // The slot is the source's position in the destination's input list, and it indexes
    // input_volume and input_pan as well.
    int32_t k = plug_input_slot(a, b);
    ASSERT_EQ(k, 0);
    EXPECT_FLOAT_EQ(plug_at(b)->input_volume[k], 1.0f);
    EXPECT_FLOAT_EQ(plug_at(b)->input_pan[k], 1.0f);
    EXPECT_EQ(plug_connect(a, b), 1); // existing edge
    EXPECT_EQ(plug_at(b)->input_count, 1);
}

TEST_F(Graph, ConnectionRulesAndLimits) {
    int32_t a = test_add_plugin(2, 0.0f), b = test_add_plugin(2, 0.0f), c = test_add_plugin(2, 0.0f);
    plug_connect(a, b);
    plug_connect(b, c);
    // a already reaches c through b, so the edge from c back to a is refused. Rendering pulls from
    // inputs and needs a graph without loops.
    EXPECT_EQ(plug_connect(c, a), 0); // would close a cycle
    EXPECT_EQ(plug_connect(a, a), 0);
    EXPECT_FALSE(plug_connected(plug_at(c), plug_at(a)));
    EXPECT_TRUE(plug_connected(plug_at(b), plug_at(c)));
    EXPECT_TRUE(plug_reaches(plug_at(a), plug_at(c)));
    EXPECT_FALSE(plug_reaches(plug_at(c), plug_at(a)));
    EXPECT_EQ(plug_connect(a, 9), 0);
    EXPECT_EQ(plug_disconnect(-1, a), 0);
    // Setting a volume needs an existing edge and returns 0 without one, whereas disconnecting two
    // valid plug-ins that are not joined counts as done.
    EXPECT_EQ(plug_set_volume(c, a, 0.5f), 0); // no edge
    EXPECT_EQ(plug_disconnect(c, a), 1);        // no edge: still 1
    // 16 inputs fill the list; the 17th is refused and nothing changes
    test_engine_reset();
    std::vector<int32_t> src;
    for (int i = 0; i < 17; i++) src.push_back(test_add_plugin(1, 1.0f));
    for (int i = 0; i < 16; i++) ASSERT_EQ(plug_connect(src[i], 0), 1);
    EXPECT_EQ(plug_connect(src[16], 0), 0);
    EXPECT_EQ(plug_at(0)->input_count, 16);
    // A refusal must not leave half an edge, so the source's output list is checked too.
    EXPECT_EQ(plug_at(src[16])->output_count, 0);
}

TEST_F(Graph, DisconnectKeepsTheOrder) {
    int32_t a = test_add_plugin(1, 1.0f), b = test_add_plugin(1, 2.0f), c = test_add_plugin(1, 3.0f);
    plug_connect(a, 0);
    plug_connect(b, 0);
    plug_connect(c, 0);
    plug_set_volume(c, 0, 0.25f);
    plug_set_pan(c, 0, 0.75f);
    // Removing the middle input closes the gap in inputs, input_volume and input_pan together. If
    // the arrays moved separately, c would end up with b's settings; here its 0.25 and its pan of
    // 0.75, stored as 1.5, arrive with it in slot 1.
    plug_disconnect(b, 0);
    Plugin *m = plug_at(0);
    ASSERT_EQ(m->input_count, 2);
    EXPECT_EQ(m->inputs[0], plug_at(a));
    EXPECT_EQ(m->inputs[1], plug_at(c));
    EXPECT_FLOAT_EQ(m->input_volume[1], 0.25f);
    EXPECT_FLOAT_EQ(m->input_pan[1], 1.5f);
}

TEST_F(Graph, VolumeAndPanClamp) {
    int32_t a = test_add_plugin(1, 1.0f);
    plug_connect(a, 0);
    // The same input goes to both setters. Each clamps it to 0..1, then pan is stored doubled:
    // 0.75 becomes pan 1.5 and volume 0.75, 2.0 becomes pan 2.0 and volume 1.0, and -1 becomes 0
    // for both.
    struct {
        float in, pan, vol;
    } cases[] = {{0.75f, 1.5f, 0.75f}, {2.0f, 2.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.5f}};
    for (auto c : cases) {
        EXPECT_EQ(plug_set_pan(a, 0, c.in), 1);
        EXPECT_EQ(plug_set_volume(a, 0, c.in), 1);
        EXPECT_FLOAT_EQ(plug_at(0)->input_pan[0], c.pan);
        EXPECT_FLOAT_EQ(plug_at(0)->input_volume[0], c.vol);
    }
}

TEST_F(Graph, Destinations) {
    int32_t s = test_add_plugin(3, 0.0f); // 1 sampler-like source
    int32_t e = test_add_plugin(2, 0.0f); // 2 effect
    int32_t f = test_add_plugin(2, 0.0f); // 3 effect feeding the source's chain
    plug_connect(s, e);
    plug_connect(e, 0);
    // The Master has no destinations, so the list is empty while it is selected.
    song_sel_plugin = 0;
    EXPECT_TRUE(destinations().empty());
    song_sel_plugin = e;
    EXPECT_EQ(destinations(), (std::vector<int32_t>{0, f}));
    song_sel_plugin = s;
    // A destination that is already connected stays on offer: e is listed although s feeds it.
    EXPECT_EQ(destinations(), (std::vector<int32_t>{0, e, f}));
    plug_connect(f, e);
    // f feeds e: e may no longer be offered to... f is fine, but nothing that reaches s is offered to s
    song_sel_plugin = e;
    // Now f reaches e, so offering f to e would allow a loop, and just the Master is left.
    EXPECT_EQ(destinations(), (std::vector<int32_t>{0}));
}

// ---- automation ----

namespace {
// Adds a free-standing envelope with the range 0 to 5 that belongs to no plug-in. The fixture owns
// it: its points are cleared before the envelope is deleted, and both happen before the base
// teardown.
struct Auto : Graph {
    AutomationEnvelope *env;
    void SetUp() override {
        Graph::SetUp();
        env = auto_envelope_init(nullptr);
        env->min = 0.0f;
        env->max = 5.0f;
        // The values table is computed from the points and the range, so it has to be rebuilt
        // after min and max are set by hand.
        auto_resample(env);
    }
    void TearDown() override {
        auto_clear(env);
        mem_delete(env);
        Graph::TearDown();
    }
    // Collects the x of each point by following next from first, so it shows list order, which
    // need not be ascending.
    std::vector<int32_t> xs() {
        std::vector<int32_t> v;
        for (AutomationPoint *p = env->first; p; p = p->next) v.push_back(p->x);
        return v;
    }
};
} // namespace

TEST_F(Auto, EmptyAndSinglePoint) {
    for (int i = 0; i < 256; i++) EXPECT_FLOAT_EQ(env->values[i], 0.0f);
    AutomationPoint *p = auto_insert_normalised(env, 100, 0.5f);
    // A single point holds for the whole pattern: 0 + 0.5 * 5 = 2.5. Without points the table
    // falls back to the minimum.
    for (int i = 0; i < 256; i++) EXPECT_FLOAT_EQ(env->values[i], 2.5f);
    auto_delete_point(env, p);
    EXPECT_EQ(env->first, nullptr);
    EXPECT_EQ(env->last, nullptr);
    for (int i = 0; i < 256; i++) EXPECT_FLOAT_EQ(env->values[i], 0.0f);
}

TEST_F(Auto, LinearRampAndHolds) {
    // No resample is needed here, because the inserts below rebuild the table with the new range.
    env->max = 1.0f;
    auto_insert_normalised(env, 0, 0.0f);
    auto_insert_normalised(env, 255, 1.0f);
    for (int i = 0; i < 256; i++) EXPECT_NEAR(env->values[i], i / 255.0f, 1e-5) << i;
    auto_clear(env);
    auto_insert_normalised(env, 50, 0.2f);
    auto_insert_normalised(env, 100, 0.7f);
    EXPECT_FLOAT_EQ(env->values[0], 0.2f);
    EXPECT_FLOAT_EQ(env->values[50], 0.2f);
    // Halfway between the points: 0.2 + (75 - 50) / (100 - 50) * 0.5 = 0.45. Before the first
    // point and after the last, the nearest point's value is held.
    EXPECT_NEAR(env->values[75], 0.45f, 1e-5);
    EXPECT_NEAR(env->values[100], 0.7f, 1e-5);
    EXPECT_NEAR(env->values[255], 0.7f, 1e-5);
}

TEST_F(Auto, InsertOrder) {
    // Points arrive out of order on purpose: the head, middle and tail insertions each have to
    // keep first, last and the prev and next links right.
    auto_insert(env, 50, 10);
    auto_insert(env, 10, 10);
    auto_insert(env, 30, 10);
    auto_insert(env, 90, 10);
    EXPECT_EQ(xs(), (std::vector<int32_t>{10, 30, 50, 90}));
    EXPECT_EQ(env->last->x, 90);
    EXPECT_EQ(env->first->prev, nullptr);
    EXPECT_EQ(env->last->next, nullptr);
    // an x equal to an existing point's puts the new point first
    auto_insert(env, 30, 99);
    EXPECT_EQ(xs(), (std::vector<int32_t>{30, 10, 30, 50, 90}));
    // The y of 99 tells the new point from the older one with the same x.
    EXPECT_FLOAT_EQ(env->first->y, 99);
    EXPECT_EQ(auto_point_count(env), 5);
    // values stay inside the range even with points out of order
    for (int i = 0; i < 256; i++) {
        EXPECT_GE(env->values[i], 0.0f);
        EXPECT_LE(env->values[i], 5.0f);
    }
}

TEST_F(Auto, SamePositionDoesNotDivideByZero) {
    auto_insert_normalised(env, 40, 0.2f);
    auto_insert_normalised(env, 40, 0.8f); // same x: goes first
    auto_insert_normalised(env, 80, 0.4f);
    // A NaN is the one value that differs from itself, so this catches a division by the zero
    // distance between the two points at 40.
    for (int i = 0; i < 256; i++) EXPECT_TRUE(env->values[i] == env->values[i]) << i;
    // The list is 40 (0.8), 40 (0.2), 80 (0.4), so the ramp starts from the second point: halfway
    // gives 0.3, times the range of 5.
    EXPECT_NEAR(env->values[60], 5.0f * 0.3f, 1e-4);
}

TEST_F(Auto, FindNearAndMove) {
    AutomationPoint *p = auto_insert(env, 100, 128);
    // The search reaches 2 pixels to either side, so 98 and 102 find the point at 100 and 103 does
    // not.
    EXPECT_EQ(auto_find_near(env, 102), p);
    EXPECT_EQ(auto_find_near(env, 98), p);
    EXPECT_EQ(auto_find_near(env, 103), nullptr);
    // Moving recomputes position and value from view coordinates, 64 / 256 = 0.25, and rebuilds
    // the table: 0.25 * 5 = 1.25.
    auto_move_point(env, p, 64, 64);
    EXPECT_EQ(p->pos, 64);
    EXPECT_FLOAT_EQ(p->value, 0.25f);
    EXPECT_FLOAT_EQ(env->values[0], 1.25f);
}

TEST_F(Auto, ViewCoordinatesFollowTheSkin) {
    // Positions always run over 256 steps whatever the view's size. With a width of 512, x 256 is
    // position 128 and position 200 is x 400; with a height of 100, y 50 is 0.5.
    auto_view_width = 512;
    auto_view_height = 100;
    AutomationPoint *p = auto_insert(env, 256, 50);
    EXPECT_EQ(p->pos, 128);
    EXPECT_FLOAT_EQ(p->value, 0.5f);
    AutomationPoint *q = auto_insert_normalised(env, 200, 0.25f);
    EXPECT_EQ(q->x, 400);
    EXPECT_FLOAT_EQ(q->y, 25.0f);
    // The view size is global, and the other tests' numbers rely on 256 by 256.
    auto_view_width = auto_view_height = 256;
}

namespace {
// An effect whose Gain (0..2) is the current control parameter, with envelopes in patterns.
int32_t setup_current(int32_t *cparam) {
    int32_t e = test_add_plugin(2, 0.0f);
    *cparam = plug_find_cparam(plug_at(e), 0);
    // The join, copy, paste and view operations take no envelope argument; they work on this
    // parameter in the pattern song_cur_pattern.
    plug_cur_cparam = *cparam;
    return e;
}
} // namespace

TEST_F(Graph, JoinPreviousAndNext) {
    int32_t cp;
    int32_t e = setup_current(&cp);
    song_order[0] = 1;
    song_order[1] = 2;
    song_order[2] = 3;
    song_order_length = 3;
    AutomationEnvelope *p1 = plug_envelope(plug_at(e), 0, 1), *p2 = plug_envelope(plug_at(e), 0, 2),
                       *p3 = plug_envelope(plug_at(e), 0, 3);
    auto_insert(p1, 10, 40);
    auto_insert(p1, 200, 77);
    auto_insert(p2, 5, 10);
    auto_insert(p2, 250, 20);
    auto_insert(p3, 0, 99);
    // The order position decides which neighbours are joined, the pattern which envelope is
    // edited, so the two are set to match.
    song_cur_pos = 1;
    song_cur_pattern = 2;
    // Copies the y of the previous pattern's last point, 77, to this envelope's first point. The x
    // stays at 5.
    auto_join_previous();
    EXPECT_FLOAT_EQ(p2->first->y, 77);
    EXPECT_EQ(p2->first->x, 5);
    auto_join_next();
    EXPECT_FLOAT_EQ(p2->last->y, 99);
    // from the first entry, the previous one is the last entry
    song_cur_pos = 0;
    song_cur_pattern = 1;
    auto_join_previous();
    EXPECT_FLOAT_EQ(p1->first->y, 99);
}

TEST_F(Graph, JoinWithOneEntryUsesItsOwnEnd) {
    int32_t cp;
    int32_t e = setup_current(&cp);
    AutomationEnvelope *env = plug_envelope(plug_at(e), 0, 0);
    auto_insert(env, 10, 40);
    auto_insert(env, 200, 120);
    // The previous entry wraps round to the only one, so the envelope's last y, 120, goes to its
    // own first point.
    auto_join_previous();
    EXPECT_FLOAT_EQ(env->first->y, 120);
    // an order list whose envelopes have no points changes nothing
    int32_t other = plug_find_cparam(plug_at(e), 1);
    plug_cur_cparam = other;
    auto_join_previous();
    EXPECT_EQ(plug_envelope(plug_at(e), 1, 0)->first, nullptr);
}

TEST_F(Graph, CopyAndPaste) {
    int32_t cp;
    int32_t e = setup_current(&cp);
    AutomationEnvelope *a = plug_envelope(plug_at(e), 0, 0);
    AutomationEnvelope *b = plug_envelope(plug_at(e), 0, 1);
    auto_paste(); // nothing copied yet: no change
    auto_insert(a, 10, 40);
    auto_insert(a, 100, 200);
    a->enabled = 1;
    auto_copy();
    auto_insert(b, 50, 50);
    // Paste goes to the current pattern, so switching it makes b the target. The point b already
    // had is replaced rather than merged.
    song_cur_pattern = 1;
    auto_paste();
    ASSERT_EQ(auto_point_count(b), 2);
    EXPECT_EQ(b->first->x, 10);
    EXPECT_FLOAT_EQ(b->last->y, 200);
    // The enabled switch is not part of the copy: a has it on and b stays off.
    EXPECT_EQ(b->enabled, 0);
    // The table is rebuilt over the Gain range: 40 / 256 * 2 = 0.3125, held from the start up to
    // the first point.
    EXPECT_NEAR(b->values[0], 2.0f * 40 / 256, 1e-5);
    EXPECT_NE(b->first, a->first); // copies, not shared points
}

TEST_F(Graph, Caption) {
    // Plugin 1 named Echo whose parameter 10 is Feedback.
    int32_t s = test_add_plugin(1, 0.0f);
    Plugin *p = plug_at(s);
    // Static because the plug-in keeps pointers to these records, not copies.
    static PluginParam params[11];
    static char fb[] = "Feedback", other[] = "x";
    for (int i = 0; i < 11; i++) {
        params[i] = PluginParam{i == 10 ? fb : other, other, 0.0f, 1.0f, 1, 0};
        p->params[i] = &params[i];
    }
    // The envelopes are released under the old parameter count and created again under the new
    // one, so the count must change between the two calls.
    plug_release_envelopes(p);
    p->param_count = 11;
    plug_create_envelopes(p);
    mem_free(p->name);
    p->name = mem_strdup("Echo");
    plug_rebuild_cparams();
    plug_cur_cparam = plug_find_cparam(p, 10);
    char text[256];
    plug_cparam_caption_text(text, sizeof text);
    // The parameter number is in hexadecimal, so parameter 10 appears as 0A.
    EXPECT_STREQ(text, "[01] (0A) Echo :: Feedback");
    test_scr_install();
    plug_envelope(p, 10, 0)->enabled = 1;
    plug_cparam_caption();
    auto &log = test_scr_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].name, "pd0");
    EXPECT_EQ(log[0].text, "[01] (0A) Echo :: Feedback");
    EXPECT_EQ(log[1].name, "asw");
    // The mark carries the enabled state of the envelope in the current pattern, switched on just
    // above.
    EXPECT_EQ(log[1].mark, 1);
    EXPECT_EQ(log[2].name, "env");
}

TEST_F(Graph, PlayerRefreshesTheCaptionWhenThePatternChanges) {
    test_scr_install();
    song_order[0] = 3;
    play_tick();
    play_tick();
    int captions = 0;
    for (auto &r : test_scr_log()) captions += r.name == "pd0";
    // The first tick meets pattern 3 and draws the caption; the second finds the pattern unchanged
    // and leaves it.
    EXPECT_EQ(captions, 1);
    EXPECT_EQ(play_caption_pattern, 3);
}

TEST_F(Graph, ViewEditing) {
    int32_t cp;
    int32_t e = setup_current(&cp);
    song_sel_plugin = e;
    AutomationEnvelope *env = plug_envelope(plug_at(e), 0, 0);
    env->enabled = 1;
    test_scr_install();
    // A press away from existing points adds one, at coordinates clamped to the view.
    auto_view_press(-5, 300.0f); // clamped to x 0, y H
    ASSERT_EQ(auto_point_count(env), 1);
    EXPECT_EQ(env->first->x, 0);
    EXPECT_FLOAT_EQ(env->first->y, 256.0f);
    auto_view_release();
    auto_view_press(100, 64.0f);
    auto_view_drag(1, 64.0f); // stays 3 pixels right of the previous point
    EXPECT_EQ(env->last->x, 3);
    auto_view_drag(400, 10.0f);
    EXPECT_EQ(env->last->x, 254); // at most W - 2
    auto_view_release();
    // x 1 is within 2 pixels of the point at 0, so the press takes hold of that point and the
    // count stays at 2.
    auto_view_press(1, 0.0f); // near the first point: moves it
    EXPECT_EQ(auto_point_count(env), 2);
    auto_view_delete_near(253);
    EXPECT_EQ(auto_point_count(env), 1);
    bool wheel = false;
    for (auto &r : test_scr_log()) wheel |= r.name == "v00" && r.text == "wheel";
    EXPECT_TRUE(wheel);
    EXPECT_EQ(song_automation_dirty, 1);
}

// Ten plug-ins with the full number of parameters, after the Master's single one, ask for more
// records than the table has. It must stop at PLUG_MAX_CPARAMS, partway through the last plug-in.
TEST_F(Graph, ControlParameterTableStopsAtItsSize) {
    // Records placed straight into the list (no envelopes: the table only points at them).
    static Plugin fakes[10];
    static PluginParam param{nullptr, nullptr, 0.0f, 1.0f, 1, 0};
    int32_t count = plug_get_count();
    for (auto &f : fakes) {
        std::memset(&f, 0, sizeof f);
        f.param_count = Q4_MAX_PARAMS;
        for (int k = 0; k < Q4_MAX_PARAMS; k++) f.params[k] = &param;
        plug_list[count++] = &f;
    }
    // The slots are filled before the count is raised, so the count never covers an empty slot;
    // the clean-up below goes the other way, lowering the count first.
    plug_count.store(count);
    plug_rebuild_cparams();
    EXPECT_EQ(plug_cparam_count, PLUG_MAX_CPARAMS);
    EXPECT_EQ(plug_cparams[PLUG_MAX_CPARAMS - 1].plugin.load(), &fakes[9]);
    plug_count.store(1);
    for (int i = 1; i < 11; i++) plug_list[i] = nullptr;
    // Rebuilt once more so the table keeps no pointers to the static records.
    plug_rebuild_cparams();
    EXPECT_EQ(plug_cparam_count, 1);
}
