// libFuzzer target for the song reader: the check, then a load into the engine when the
// check passes (the engine is reset to a New song each time).
#include <cstddef>
#include <cstdint>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/render.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "songfile/file_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = false;
    if (!started) {
        song_engine_start_headless();
        started = true;
    }
    char error[256];
    if (file_check_song_bytes(data, size, error, sizeof error)) {
        song_new();
        play_suspended = 1;
        file_load_song_bytes(data, size);
        play_suspended = 0;
        // Render a little of what was loaded: the reader must leave nothing that breaks it.
        static uint32_t out[512];
        play_start_song();
        mix_render(out, 512);
        song_new();
    }
    return 0;
}
