// The screen's redraw with a demo song loaded: everything dirty (a full repaint, as after a
// song is loaded or a plugin deleted), and only the pattern view (each row while playing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "song/song.h"
#include "platform/plat.h"
#include "skin/spr.h"

static bool bench_app_started() {
    static int started = -1;
    if (started < 0) {
        std::string cfg = "/tmp/q4-bench-app-settings";
        setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        AppOptions o{};
        o.backend = PLAT_HEADLESS;
        o.start_folder = Q4_RUN_DIR;
        started = app_start(&o);
        if (started) {
            app_load_song_argument((std::string(Q4_RUN_DIR) + "/songs/demo1.q4s").c_str());
            // the idle thread would take the flags before the benchmark does
            app_quit = 1;
            plat_sleep_ms(50);
        }
    }
    return started == 1;
}

static void BM_RedrawEverything(benchmark::State &state) {
    if (!bench_app_started()) {
        state.SkipWithError("no runtime folder to start from");
        return;
    }
    for (auto _ : state) {
        spr_mark_all_dirty(app_screen);
        song_pattern_dirty = 1;
        song_order_dirty = 1;
        song_automation_dirty = 1;
        app_redraw();
    }
    state.counters["redraws/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedrawEverything)->Unit(benchmark::kMicrosecond);

static void BM_RedrawPatternView(benchmark::State &state) {
    if (!bench_app_started()) {
        state.SkipWithError("no runtime folder to start from");
        return;
    }
    int32_t row = 0;
    for (auto _ : state) {
        song_cur_row = row;
        row = (row + 1) & 31;
        song_pattern_dirty = 1;
        app_redraw();
    }
    state.counters["redraws/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedrawPatternView)->Unit(benchmark::kMicrosecond);
