// The looping sound buffer: an SDL audio device that plays it from the play cursor, or a virtual
// device whose cursor only moves when a test says so.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/plat_internal.h"

struct PlatSound {
    int32_t size;
    uint8_t *data;
    int32_t device; // PLAT_SOUND_DEVICE_SDL or _VIRTUAL
    int32_t silence;
    SDL_AudioDeviceID dev;
    std::atomic<int32_t> cursor{0};
    std::atomic<int32_t> playing{0}, looping{0};
    std::atomic<int32_t> lost{0}, failing_restores{0};
    std::atomic<int64_t> played{0};
    std::atomic<int64_t> unlocks{0}; // publishes written bytes to the audio callback
};

static std::atomic<int32_t> plat_sound_device{PLAT_SOUND_DEVICE_AUTO};
static std::mutex plat_sound_sdl_lock;
static int32_t plat_sound_sdl_users = 0;

void plat_sound_set_device(int32_t device) { plat_sound_device = device; }

void plat_sound_reset() {}

static void plat_sound_err(char *err, int32_t n, const char *text) {
    if (err && n > 0) std::snprintf(err, (size_t)n, "%s", text);
}

// Runs on SDL's audio thread: copy from the cursor, wrap, advance.
static void SDLCALL plat_sound_callback(void *user, Uint8 *stream, int len) {
    PlatSound *s = (PlatSound *)user;
    s->unlocks.load(std::memory_order_acquire);
    if (!s->playing.load(std::memory_order_acquire) || s->lost.load(std::memory_order_acquire)) {
        std::memset(stream, s->silence, (size_t)len);
        return;
    }
    int32_t cur = s->cursor.load(std::memory_order_relaxed);
    int32_t done = 0;
    while (done < len) {
        int32_t n = s->size - cur;
        if (n > len - done) n = len - done;
        std::memcpy(stream + done, s->data + cur, (size_t)n);
        done += n;
        cur += n;
        if (cur >= s->size) {
            cur = 0;
            if (!s->looping.load(std::memory_order_relaxed)) {
                std::memset(stream + done, s->silence, (size_t)(len - done));
                s->playing.store(0, std::memory_order_release);
                break;
            }
        }
    }
    s->played.fetch_add(done, std::memory_order_relaxed);
    s->cursor.store(cur, std::memory_order_release);
}

PlatSound *plat_sound_create(int32_t rate, int32_t bits, int32_t channels, int32_t bytes, char *err, int32_t err_size) {
    if (rate < 1000 || rate > 384000 || (bits != 8 && bits != 16) || channels < 1 || channels > 8) {
        plat_sound_err(err, err_size, "unsupported sound format");
        return nullptr;
    }
    int32_t block = channels * bits / 8;
    if (bytes < block || bytes > 64 * 1024 * 1024 || bytes % block != 0) {
        plat_sound_err(err, err_size, "bad sound buffer size");
        return nullptr;
    }
    int32_t device = plat_sound_device;
    if (device == PLAT_SOUND_DEVICE_AUTO)
        device = plat_backend() == PLAT_SDL ? PLAT_SOUND_DEVICE_SDL : PLAT_SOUND_DEVICE_VIRTUAL;
    PlatSound *s = new (std::nothrow) PlatSound();
    if (!s) {
        plat_sound_err(err, err_size, "out of memory");
        return nullptr;
    }
    s->size = bytes;
    s->device = device;
    s->silence = bits == 8 ? 0x80 : 0;
    s->data = (uint8_t *)std::malloc((size_t)bytes);
    if (!s->data) {
        delete s;
        plat_sound_err(err, err_size, "out of memory");
        return nullptr;
    }
    std::memset(s->data, s->silence, (size_t)bytes);
    if (device == PLAT_SOUND_DEVICE_SDL) {
        std::lock_guard<std::mutex> g(plat_sound_sdl_lock);
        if (plat_sound_sdl_users == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            plat_sound_err(err, err_size, SDL_GetError());
            std::free(s->data);
            delete s;
            return nullptr;
        }
        SDL_AudioSpec want = {}, have = {};
        want.freq = rate;
        want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = (Uint8)channels;
        want.samples = 512;
        want.callback = plat_sound_callback;
        want.userdata = s;
        // SDL converts to whatever the device takes, so the buffer keeps the asked format.
        s->dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!s->dev) {
            plat_sound_err(err, err_size, SDL_GetError());
            if (plat_sound_sdl_users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
            std::free(s->data);
            delete s;
            return nullptr;
        }
        plat_sound_sdl_users++;
    }
    return s;
}

void plat_sound_destroy(PlatSound *s) {
    if (!s) return;
    if (s->dev) {
        std::lock_guard<std::mutex> g(plat_sound_sdl_lock);
        SDL_CloseAudioDevice(s->dev);
        if (--plat_sound_sdl_users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::free(s->data);
    delete s;
}

int32_t plat_sound_size(const PlatSound *s) { return s ? s->size : 0; }

int32_t plat_sound_lock(PlatSound *s, int32_t offset, int32_t bytes, void **part1, int32_t *size1, void **part2,
                        int32_t *size2) {
    if (!s || !part1 || !size1) return PLAT_SOUND_ERR_FAIL;
    if (s->lost.load(std::memory_order_acquire)) return PLAT_SOUND_ERR_LOST;
    if (offset < 0 || offset >= s->size || bytes < 1 || bytes > s->size) return PLAT_SOUND_ERR_FAIL;
    int32_t first = s->size - offset < bytes ? s->size - offset : bytes;
    *part1 = s->data + offset;
    *size1 = first;
    if (part2) *part2 = first < bytes ? s->data : nullptr;
    if (size2) *size2 = bytes - first;
    return PLAT_SOUND_OK;
}

int32_t plat_sound_unlock(PlatSound *s, void *, int32_t, void *, int32_t) {
    if (!s) return PLAT_SOUND_ERR_FAIL;
    // What was written becomes visible to the audio callback, which acquires this count.
    s->unlocks.fetch_add(1, std::memory_order_release);
    return PLAT_SOUND_OK;
}

int32_t plat_sound_play(PlatSound *s, int32_t looping) {
    if (!s) return PLAT_SOUND_ERR_FAIL;
    if (s->lost.load()) return PLAT_SOUND_ERR_LOST;
    s->looping.store(looping ? 1 : 0);
    s->playing.store(1, std::memory_order_release);
    if (s->dev) SDL_PauseAudioDevice(s->dev, 0);
    return PLAT_SOUND_OK;
}

int32_t plat_sound_stop(PlatSound *s) {
    if (!s) return PLAT_SOUND_ERR_FAIL;
    s->playing.store(0, std::memory_order_release);
    return PLAT_SOUND_OK;
}

int32_t plat_sound_playing(const PlatSound *s) { return s ? s->playing.load() : 0; }

int32_t plat_sound_get_position(PlatSound *s, int32_t *play_cursor) {
    if (!s || !play_cursor) return PLAT_SOUND_ERR_FAIL;
    if (s->lost.load(std::memory_order_acquire)) return PLAT_SOUND_ERR_LOST;
    *play_cursor = s->cursor.load(std::memory_order_acquire);
    return PLAT_SOUND_OK;
}

int32_t plat_sound_restore(PlatSound *s) {
    if (!s) return PLAT_SOUND_ERR_FAIL;
    if (!s->lost.load()) return PLAT_SOUND_OK;
    if (s->failing_restores.load() > 0) {
        s->failing_restores.fetch_sub(1);
        return PLAT_SOUND_ERR_LOST;
    }
    // A restored buffer has lost its contents (the callback plays silence while lost).
    std::memset(s->data, s->silence, (size_t)s->size);
    s->lost.store(0, std::memory_order_release);
    return PLAT_SOUND_OK;
}

void plat_sound_set_position(PlatSound *s, int32_t play_cursor) {
    if (!s) return;
    int32_t c = play_cursor % s->size;
    if (c < 0) c += s->size;
    // The virtual device plays what its cursor passes over (the SDL device counts for itself).
    if (s->device == PLAT_SOUND_DEVICE_VIRTUAL && s->playing.load()) {
        int32_t moved = c - s->cursor.load(std::memory_order_relaxed);
        if (moved < 0) moved += s->size;
        s->played.fetch_add(moved, std::memory_order_relaxed);
    }
    s->cursor.store(c, std::memory_order_release);
}

void plat_sound_advance(PlatSound *s, int64_t bytes) {
    if (!s || bytes <= 0 || s->device != PLAT_SOUND_DEVICE_VIRTUAL) return;
    int32_t c = (int32_t)((s->cursor.load(std::memory_order_relaxed) + bytes % s->size) % s->size);
    if (s->playing.load()) s->played.fetch_add(bytes, std::memory_order_relaxed);
    s->cursor.store(c, std::memory_order_release);
}

void plat_sound_lose(PlatSound *s, int32_t failing_restores) {
    if (!s) return;
    s->failing_restores.store(failing_restores < 0 ? 0 : failing_restores);
    s->lost.store(1, std::memory_order_release);
}

const uint8_t *plat_sound_data(const PlatSound *s) { return s ? s->data : nullptr; }

int64_t plat_sound_bytes_played(const PlatSound *s) { return s ? s->played.load() : 0; }
