// The main screen's drawing on the headless backend with a demo song: the pattern view alone
// (what every played row costs), and a whole screen with every sprite and view dirty.
#include <benchmark/benchmark.h>

#include <string>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "platform/plat.h"
#include "plugins/plug_module.h"
#include "screen/scr.h"
#include "skin/spr.h"
#include "songfile/file_song.h"

static Screen *bench_screen;
static PlatWindow *bench_window;

static bool bench_start() {
    if (bench_screen) return true;
    song_engine_start_headless();
    plug_set_start_folder(Q4_RUN_DIR);
    plat_init(PLAT_HEADLESS);
    bench_window = plat_window_create("q4", 800, 600, plat_def_window_proc, nullptr);
    spr_init();
    char old[4096];
    plat_get_cwd(old, sizeof old);
    if (!plat_set_cwd((std::string(Q4_RUN_DIR) + "/skins").c_str())) return false;
    bench_screen = spr_create_screen(bench_window, 800, 600, "screen.sdl");
    bench_screen->on_wheel_changed = scr_on_wheel_changed;
    bench_screen->on_slider_changed = scr_on_slider_changed;
    scr_build(bench_screen);
    plat_set_cwd(old);
    spr_tile_background(bench_screen);
    song_new();
    play_suspended = 1;
    bool ok = file_load_song((std::string(Q4_RUN_DIR) + "/songs/demo1.q4s").c_str()) == 1;
    play_suspended = 0;
    return ok;
}

// One played row: the cursor moves and the view is drawn and copied to the window.
static void BM_PatternView(benchmark::State &state) {
    if (!bench_start()) {
        state.SkipWithError("the demo song or the skin is missing (build the q4_demo and q4_skin targets)");
        return;
    }
    int32_t row = 0;
    for (auto _ : state) {
        song_cur_row = row;
        row = (row + 1) % 64;
        song_pattern_dirty = 1;
        scr_draw_pattern(bench_window, bench_screen);
    }
    state.counters["views/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PatternView);

// Everything dirty: every sprite, the pattern and the order list, then the copy to the window.
static void BM_WholeScreen(benchmark::State &state) {
    if (!bench_start()) {
        state.SkipWithError("the demo song or the skin is missing (build the q4_demo and q4_skin targets)");
        return;
    }
    for (auto _ : state) {
        spr_mark_all_dirty(bench_screen);
        spr_redraw(bench_screen);
        song_pattern_dirty = 1;
        song_order_dirty = 1;
        scr_draw_pattern(nullptr, bench_screen);
        scr_draw_order(bench_screen);
        plat_window_blit(bench_window, 0, 0, bench_screen->back_buffer, 0, 0, 800, 600);
    }
    state.counters["screens/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeScreen);
