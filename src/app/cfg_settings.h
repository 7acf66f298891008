// Folder settings kept between runs: the root folder and the folders for skins, plug-ins,
// songs and samples, as named strings under the key "q4" of the platform's settings store.
// They are tied to the folder the program is started from: on the first run, and whenever
// the program starts from another folder than the stored root, all five are reset to
// defaults: the program's three under the start folder, the songs and samples in the user's
// own space (~/q4/songs, ~/q4/samples; made on first use with the demo songs and samples
// copied in once), so a rebuild or a clean of the runtime folder never touches them.
#pragma once
#include <cstdint>

struct PlatSettings;

// The settings handle: the root key and the program's own key under it.
struct CfgHandle {
    PlatSettings *root;
    PlatSettings *sub;
};

constexpr int32_t CFG_START_FOLDER_SIZE = 2048;
constexpr int32_t CFG_FOLDER_SIZE = 4096;

// The current folder when start-up reached the settings.
extern char cfg_start_folder[CFG_START_FOLDER_SIZE];
// The stored folders ("rootdir", "skindir", "plugdir", "songdir", "sampdir").
extern char cfg_rootdir[CFG_FOLDER_SIZE];
extern char cfg_skindir[CFG_FOLDER_SIZE];
extern char cfg_plugdir[CFG_FOLDER_SIZE];
extern char cfg_songdir[CFG_FOLDER_SIZE];
extern char cfg_sampdir[CFG_FOLDER_SIZE];
// The handle opened at start-up and used by cfg_read_folders / cfg_write_folders.
extern CfgHandle *cfg_handle;

// Opens the root key (created when missing); the handle is returned whether or not that
// worked, and is null only when memory runs out.
CfgHandle *cfg_open_root();
void cfg_close(CfgHandle *h);
// Opens the named key under the root into the handle's subkey: 1 when it exists, else 0.
int32_t cfg_open_sub(CfgHandle *h, const char *name);
// cfg_open_sub, creating the key when missing; 1 unless the handle is null.
int32_t cfg_create_sub(CfgHandle *h, const char *name);
// Reads a value into buf (at most size bytes with the NUL); a value that cannot be read leaves
// buf as it was. Always 1.
int32_t cfg_get_string(CfgHandle *h, const char *name, char *buf, int32_t size);
// Stores a value. Always 1: the store reports nothing to the user.
int32_t cfg_set_string(CfgHandle *h, const char *name, const char *text);

void cfg_read_folders();
// The audio output kept between runs ("audio_device", "audio_segments", "audio_segment_bytes");
// values missing or not numbers leave the arguments as they were.
void cfg_read_audio(char *device, int32_t size, int32_t *segments, int32_t *segment_bytes);
// 1 when all three were written to the settings file, 0 when it cannot be written.
int32_t cfg_write_audio(const char *device, int32_t segments, int32_t segment_bytes);
void cfg_write_folders();

// The folder of a chosen file (the current folder for a bare name) becomes the samples
// folder, and the folders are stored.
void cfg_remember_samples_folder(const char *chosen_file);

// Start-up: opens the settings, takes the current folder as the start folder (and gives it
// to the plug-in loader), creates the key on the first run, storing the song format version
// the program writes, and resets the folders when the start folder changed.
void cfg_start(int32_t format_version);
// Shutdown: writes the folders and closes the settings.
void cfg_shutdown();
