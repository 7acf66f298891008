/*
 * Finds the folder that holds keyft2.cfg by testing candidate folders in turn, and turns a file
 * argument into a path. Both finders share one search of the program's own places; they differ
 * when the current folder already qualifies, which one returns and the other answers with 0. Paths
 * go out through run_copy_out, which refuses one that does not fit instead of cutting it. A file
 * look-up that fails counts as not found.
 */
#include "session/run_folder.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/plat.h"

static int32_t run_copy_out(const std::string &s, char *buf, int32_t size) {
    if (size <= 0) return 0;
    buf[0] = 0;
    // The size includes the terminating zero: 4095 characters fit a buffer of 4096, 4096 do not.
    if (s.empty() || s.size() >= (size_t)size) return 0;
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return 1;
}

static bool run_exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

int32_t run_is_runtime_folder(const char *folder) {
    if (!folder || !*folder) return 0;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::string(folder) + "/keyft2.cfg", ec) ? 1 : 0;
}

// The program's own places: beside it, then the installed layout's share folder.
static int32_t run_find_beside_program(char *buf, int32_t size) {
    char exe[RUN_FOLDER_BYTES];
    if (!plat_executable_folder(exe, sizeof exe)) return 0;
    if (run_is_runtime_folder(exe)) return run_copy_out(exe, buf, size);
    std::error_code ec;
    // A program in /usr/local/bin gives /usr/local/share/q4.
    std::filesystem::path shared = std::filesystem::path(exe).parent_path() / "share" / "q4";
    std::filesystem::path canon = std::filesystem::weakly_canonical(shared, ec);
    if (ec) canon = shared;
    if (run_is_runtime_folder(canon.c_str())) return run_copy_out(canon.string(), buf, size);
    return 0;
}

int32_t run_find_runtime_folder(char *buf, int32_t size) {
    char cwd[RUN_FOLDER_BYTES];
    if (plat_get_cwd(cwd, sizeof cwd) && run_is_runtime_folder(cwd)) return run_copy_out(cwd, buf, size);
    return run_find_beside_program(buf, size);
}

int32_t run_runtime_folder_elsewhere(char *buf, int32_t size) {
    if (size > 0) buf[0] = 0;
    char cwd[RUN_FOLDER_BYTES];
    if (plat_get_cwd(cwd, sizeof cwd) && run_is_runtime_folder(cwd)) return 0;
    return run_find_beside_program(buf, size);
}

int32_t run_resolve_argument(const char *name, const char *runtime, char *buf, int32_t size) {
    if (!name || !*name) return 0;
    std::string path = name;
    if (path[0] != '/') {
        char cwd[RUN_FOLDER_BYTES];
        std::string here = plat_get_cwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
        // The current folder wins when both hold the name, and also when neither does, so a result
        // of 1 does not mean that the file exists.
        if (!run_exists(here) && runtime && *runtime && run_exists(std::string(runtime) + "/" + path))
            path = std::string(runtime) + "/" + path;
        else
            path = here;
    }
    return run_copy_out(path, buf, size);
}
