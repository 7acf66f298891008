#include "support.h"

#include <filesystem>
#include <unistd.h>

#include "app/mem.h"
#include "engine/mix.h"
#include "engine/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"

void test_engine_reset() {
    static bool started = false;
    if (!started) {
        mem_start();
        song_engine_init();
        plug_master_create();
        plug_rebuild_cparams();
        started = true;
    }
    song_new();
}

std::string test_temp_dir(const std::string &name) {
    namespace fs = std::filesystem;
    fs::path p = fs::temp_directory_path() / ("q4test-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}
