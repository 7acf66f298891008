// The SDL sound device: an SDL audio device whose callback pulls the looping buffer from its
// play cursor.
#include <SDL.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "platform/plat_internal.h"

static std::mutex plat_sdl_sound_lock;
static int32_t plat_sdl_sound_users = 0;

// Runs on SDL's audio thread. Its first call asks for real-time priority for that thread (one
// system call, nothing allocated), one step above the feeding thread it waits on; where the
// system refuses, the thread keeps SDL's own priority.
static void SDLCALL plat_sdl_sound_callback(void *user, Uint8 *stream, int len) {
    static thread_local int32_t asked;
    if (!asked) {
        asked = 1;
        plat_thread_realtime(nullptr, 11, nullptr, 0);
    }
    plat_sound_pull((PlatSound *)user, stream, len);
}

// ALSA prints its own lines on standard error for every device it cannot open (eight of them
// for a machine without a sound card), before SDL reports the one reason that matters. Its
// error handler is a global of the library, which SDL opens by name too, so the handler set
// here holds for SDL's use. The library stays open for that.
typedef void (*PlatAlsaErrorHandler)(const char *file, int line, const char *function, int err, const char *fmt, ...);
static void plat_sdl_alsa_quiet(const char *, int, const char *, int, const char *, ...) {}

static void plat_sdl_sound_quiet_alsa() {
    static int32_t done = 0;
    if (done) return;
    done = 1;
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return;
    typedef int (*SetHandler)(PlatAlsaErrorHandler);
    SetHandler set = (SetHandler)dlsym(lib, "snd_lib_error_set_handler");
    if (set) set(plat_sdl_alsa_quiet);
}

// Opens SDL's device for s; the caller holds the lock and has the audio subsystem up.
static int32_t plat_sdl_sound_open_device(PlatSound *s, char *err, int32_t err_size) {
    SDL_AudioSpec want = {}, have = {};
    want.freq = s->rate;
    want.format = s->bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)s->channels;
    want.samples = (Uint16)(s->period > 0 && s->period <= 8192 ? s->period : 512);
    want.callback = plat_sdl_sound_callback;
    want.userdata = s;
    // SDL converts to whatever the device takes, so the buffer keeps the asked format.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(s->output[0] ? s->output : nullptr, 0, &want, &have, 0);
    if (!dev) {
        plat_sound_error(err, err_size, SDL_GetError());
        return 0;
    }
    s->native = (void *)(uintptr_t)dev;
    // What the device holds ahead of our play cursor: the buffer it pulls per callback, in
    // our format (SDL converts).
    s->device_bytes = (int32_t)have.samples * s->block;
    return 1;
}

static int32_t plat_sdl_sound_open(PlatSound *s, int32_t, int32_t, char *err, int32_t err_size) {
    std::lock_guard<std::mutex> g(plat_sdl_sound_lock);
    plat_sdl_sound_quiet_alsa();
    if (plat_sdl_sound_users == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        plat_sound_error(err, err_size, SDL_GetError());
        return 0;
    }
    if (!plat_sdl_sound_open_device(s, err, err_size)) {
        if (plat_sdl_sound_users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    plat_sdl_sound_users++;
    return 1;
}

// A suspended buffer keeps its place among the users: the subsystem stays up for the resume.
static void plat_sdl_sound_close(PlatSound *s) {
    SDL_AudioDeviceID dev = (SDL_AudioDeviceID)(uintptr_t)s->native;
    if (!dev && !s->suspended.load()) return;
    std::lock_guard<std::mutex> g(plat_sdl_sound_lock);
    if (dev) SDL_CloseAudioDevice(dev);
    if (--plat_sdl_sound_users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s->native = nullptr;
}

// SDL's device thread runs while the device is open, paused or not: only closing it ends
// the thread's wake-ups.
static void plat_sdl_sound_suspend(PlatSound *s) {
    SDL_AudioDeviceID dev = (SDL_AudioDeviceID)(uintptr_t)s->native;
    if (!dev) return;
    std::lock_guard<std::mutex> g(plat_sdl_sound_lock);
    SDL_CloseAudioDevice(dev);
    s->native = nullptr;
}

static int32_t plat_sdl_sound_resume(PlatSound *s, char *err, int32_t err_size) {
    std::lock_guard<std::mutex> g(plat_sdl_sound_lock);
    return plat_sdl_sound_open_device(s, err, err_size);
}

static void plat_sdl_sound_play(PlatSound *s) {
    SDL_AudioDeviceID dev = (SDL_AudioDeviceID)(uintptr_t)s->native;
    if (dev) SDL_PauseAudioDevice(dev, 0);
}

const PlatSoundDevice plat_sdl_sound_device = {plat_sdl_sound_open, plat_sdl_sound_close, plat_sdl_sound_play,
                                               plat_sdl_sound_suspend, plat_sdl_sound_resume};

// The audio subsystem is brought up for the listing when nothing has it open.
template <typename F> static int32_t plat_sdl_sound_with_audio(F f) {
    std::lock_guard<std::mutex> g(plat_sdl_sound_lock);
    plat_sdl_sound_quiet_alsa();
    if (plat_sdl_sound_users == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    int32_t r = f();
    if (plat_sdl_sound_users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return r;
}

int32_t plat_sdl_sound_output_count() {
    return plat_sdl_sound_with_audio([] {
        int n = SDL_GetNumAudioDevices(0);
        return n > 0 ? (int32_t)n : 0;
    });
}

int32_t plat_sdl_sound_output_name(int32_t index, char *buf, int32_t size) {
    return plat_sdl_sound_with_audio([&] {
        const char *name = SDL_GetAudioDeviceName(index, 0);
        if (!name) return 0;
        std::snprintf(buf, (size_t)size, "%s", name);
        return 1;
    });
}
