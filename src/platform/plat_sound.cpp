// The looping sound buffer, shared by every device: lock, unlock, play, the play cursor and
// restore. The devices: SDL audio (plat_sdl_sound.cpp), the null device whose cursor follows real
// time (plat_null_sound.cpp), and the virtual device whose cursor only moves when a test says so.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/plat_internal.h"

// Keeps each sound as a ring of PCM bytes that the caller fills through lock and unlock and a
// device drains through plat_sound_pull. Device kind, output name and period are file-wide
// settings which plat_sound_create reads, so they must be set before it. Control passes to a real
// device through an ops table, which the virtual device does not have. The two sides share no
// mutex, only atomics in PlatSound. Lost and suspended are separate states: a lost sound refuses
// lock, play and position until restored, while a suspended one keeps its data and cursor.
static std::atomic<int32_t> plat_sound_device{PLAT_SOUND_DEVICE_AUTO};

void plat_sound_set_device(int32_t device) { plat_sound_device = device; }

// Set from the GUI thread before a create; read by the create on the same thread.
static char plat_sound_output[128] = "";
static int32_t plat_sound_period = 512;
static char plat_sound_test_outputs[8][128];
static int32_t plat_sound_test_output_count = 0;

// Null clears the name and longer names are cut to 127 characters. Existing sounds are unaffected,
// since each copied the name when it was created.
void plat_sound_set_output(const char *name) {
    std::snprintf(plat_sound_output, sizeof plat_sound_output, "%s", name ? name : "");
}

// Zero or a negative count brings back the default of 512 frames.
void plat_sound_set_period(int32_t frames) { plat_sound_period = frames > 0 ? frames : 512; }

// Keeps at most eight names and drops the rest. Each name goes straight to snprintf, so none may
// be null.
void plat_sound_set_test_outputs(const char *const *names, int32_t count) {
    if (count < 0) count = 0;
    if (count > 8) count = 8;
    for (int32_t i = 0; i < count; i++)
        std::snprintf(plat_sound_test_outputs[i], sizeof plat_sound_test_outputs[i], "%s", names[i]);
    plat_sound_test_output_count = count;
}

int32_t plat_sound_output_count() {
#ifdef _WIN32
    if (plat_backend() == PLAT_WIN32) return plat_wasapi_output_count();
#else
    if (plat_backend() == PLAT_SDL && plat_desktop.output_count) return plat_desktop.output_count();
#endif
    // Also reached when the SDL backend has no output_count hook.
    return plat_sound_test_output_count;
}

int32_t plat_sound_output_name(int32_t index, char *buf, int32_t size) {
    if (!buf || size < 1) return 0;
    // Cleared first so that an index outside the test list leaves an empty string, not old bytes.
    buf[0] = 0;
#ifdef _WIN32
    if (plat_backend() == PLAT_WIN32) return plat_wasapi_output_name(index, buf, size);
#else
    if (plat_backend() == PLAT_SDL && plat_desktop.output_name) return plat_desktop.output_name(index, buf, size);
#endif
    if (index < 0 || index >= plat_sound_test_output_count) return 0;
    std::snprintf(buf, (size_t)size, "%s", plat_sound_test_outputs[index]);
    return 1;
}

// The pointer leads into the sound itself and is valid only until plat_sound_destroy.
const char *plat_sound_output_of(const PlatSound *s) { return s ? s->output : ""; }

int32_t plat_sound_device_bytes(const PlatSound *s) { return s ? s->device_bytes : 0; }

void plat_sound_reset() {}

void plat_sound_error(char *err, int32_t n, const char *text) {
    if (err && n > 0) std::snprintf(err, (size_t)n, "%s", text);
}

// Copies len bytes from the cursor on, in runs that end at the buffer's end. With size 1000,
// cursor 900 and len 300, a looping sound copies 100 bytes, wraps, copies 200 and leaves the
// cursor at 200. A null stream moves the cursor and the count without copying.
void plat_sound_pull(PlatSound *s, uint8_t *stream, int32_t len) {
    // The value is not used; the acquire pairs with the release in plat_sound_unlock, so finished
    // writes are seen before the data is copied.
    s->unlocks.load(std::memory_order_acquire);
    if (!s->playing.load(std::memory_order_acquire) || s->lost.load(std::memory_order_acquire)) {
        if (stream) std::memset(stream, s->silence, (size_t)len);
        return;
    }
    int32_t cur = s->cursor.load(std::memory_order_relaxed);
    int32_t done = 0;
    while (done < len) {
        int32_t n = s->size - cur;
        if (n > len - done) n = len - done;
        if (stream) std::memcpy(stream + done, s->data + cur, (size_t)n);
        done += n;
        cur += n;
        if (cur >= s->size) {
            cur = 0;
            // A one-shot sound ends here: the rest of the stream becomes silence and the cursor
            // goes back to 0. In the example above, 200 bytes of silence follow and only 100 count
            // as played.
            if (!s->looping.load(std::memory_order_relaxed)) {
                if (stream) std::memset(stream + done, s->silence, (size_t)(len - done));
                s->playing.store(0, std::memory_order_release);
                break;
            }
        }
    }
    s->played.fetch_add(done, std::memory_order_relaxed);
    s->cursor.store(cur, std::memory_order_release);
}

// Returns null for the virtual device and for a device this build does not have, so callers must
// check before using it.
static const PlatSoundDevice *plat_sound_ops(int32_t device) {
#ifdef _WIN32
    if (device == PLAT_SOUND_DEVICE_WASAPI) return &plat_wasapi_sound_device;
#else
    if (device == PLAT_SOUND_DEVICE_SDL) return plat_desktop.sound;
#endif
    return device == PLAT_SOUND_DEVICE_NULL ? &plat_null_sound_device : nullptr;
}

int32_t plat_sound_device_of(const PlatSound *s) { return s ? s->device : 0; }

PlatSound *plat_sound_create(int32_t rate, int32_t bits, int32_t channels, int32_t bytes, char *err, int32_t err_size) {
    if (rate < 1000 || rate > 384000 || (bits != 8 && bits != 16) || channels < 1 || channels > 8) {
        plat_sound_error(err, err_size, "unsupported sound format");
        return nullptr;
    }
    int32_t block = channels * bits / 8;
    // At least one whole block is required, so size is never zero and the modulo by size elsewhere
    // is valid. Stereo 16-bit gives a block of 2 * 16 / 8 = 4 bytes.
    if (bytes < block || bytes > 64 * 1024 * 1024 || bytes % block != 0) {
        plat_sound_error(err, err_size, "bad sound buffer size");
        return nullptr;
    }
    int32_t device = plat_sound_device;
    if (device == PLAT_SOUND_DEVICE_AUTO)
        device = plat_backend() == PLAT_SDL     ? PLAT_SOUND_DEVICE_SDL
                 : plat_backend() == PLAT_WIN32 ? PLAT_SOUND_DEVICE_WASAPI
                                                : PLAT_SOUND_DEVICE_VIRTUAL;
    // Without this check a null table would be taken for the virtual device, and the create would
    // succeed with nothing to play it.
    if ((device == PLAT_SOUND_DEVICE_SDL || device == PLAT_SOUND_DEVICE_WASAPI) && !plat_sound_ops(device)) {
        plat_sound_error(err, err_size, "this program has no sound card output");
        return nullptr;
    }
    PlatSound *s = new (std::nothrow) PlatSound();
    if (!s) {
        plat_sound_error(err, err_size, "out of memory");
        return nullptr;
    }
    s->size = bytes;
    s->device = device;
    // 8-bit samples are unsigned, so their silence is the midpoint 0x80.
    s->silence = bits == 8 ? 0x80 : 0;
    s->rate = rate;
    s->block = block;
    s->bits = bits;
    s->channels = channels;
    std::snprintf(s->output, sizeof s->output, "%s", plat_sound_output);
    s->period = plat_sound_period;
    if (device == PLAT_SOUND_DEVICE_VIRTUAL && s->output[0]) {
        // The virtual device stands for the named devices a test listed, and for no others.
        int32_t known = 0;
        for (int32_t i = 0; i < plat_sound_test_output_count; i++)
            if (std::strcmp(plat_sound_test_outputs[i], s->output) == 0) known = 1;
        if (!known) {
            delete s;
            plat_sound_error(err, err_size, "no such sound device");
            return nullptr;
        }
    }
    s->data = (uint8_t *)std::malloc((size_t)bytes);
    if (!s->data) {
        delete s;
        plat_sound_error(err, err_size, "out of memory");
        return nullptr;
    }
    std::memset(s->data, s->silence, (size_t)bytes);
    const PlatSoundDevice *ops = plat_sound_ops(device);
    // close is not called after a failed open, so open must release whatever it took before
    // returning 0.
    if (ops && !ops->open(s, bits, channels, err, err_size)) {
        std::free(s->data);
        delete s;
        return nullptr;
    }
    return s;
}

void plat_sound_destroy(PlatSound *s) {
    if (!s) return;
    const PlatSoundDevice *ops = plat_sound_ops(s->device);
    // The device is closed before the data is freed, because its pulls copy from that memory.
    if (ops) ops->close(s);
    std::free(s->data);
    delete s;
}

int32_t plat_sound_size(const PlatSound *s) { return s ? s->size : 0; }

// Hands out pointers into the ring and holds nothing, so a playing device can read meanwhile. A
// range past the end comes in two parts: size 1000, offset 900 and 300 bytes give 100 at the
// offset and 200 at the start.
int32_t plat_sound_lock(PlatSound *s, int32_t offset, int32_t bytes, void **part1, int32_t *size1, void **part2,
                        int32_t *size2) {
    if (!s || !part1 || !size1) return PLAT_SOUND_ERR_FAIL;
    if (s->lost.load(std::memory_order_acquire)) return PLAT_SOUND_ERR_LOST;
    if (offset < 0 || offset >= s->size || bytes < 1 || bytes > s->size) return PLAT_SOUND_ERR_FAIL;
    int32_t first = s->size - offset < bytes ? s->size - offset : bytes;
    *part1 = s->data + offset;
    *size1 = first;
    if (part2) *part2 = first < bytes ? s->data : nullptr;
    // Filled in even when part2 is null, so the caller can tell that part of the range was left
    // out.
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
    // Stored before playing, so a pull that sees playing set also sees the right looping value.
    // The cursor is left alone, and play goes on from where it stood.
    s->looping.store(looping ? 1 : 0);
    s->playing.store(1, std::memory_order_release);
    const PlatSoundDevice *ops = plat_sound_ops(s->device);
    if (ops) ops->play(s);
    return PLAT_SOUND_OK;
}

int32_t plat_sound_stop(PlatSound *s) {
    if (!s) return PLAT_SOUND_ERR_FAIL;
    // The device stays open and is not told; its next pull sees the flag and gives silence.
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
    // Counts down the failures asked for by plat_sound_lose: with 2, two restores return lost and
    // the third succeeds.
    if (s->failing_restores.load() > 0) {
        s->failing_restores.fetch_sub(1);
        return PLAT_SOUND_ERR_LOST;
    }
    // A restored buffer has lost its contents (the callback plays silence while lost).
    std::memset(s->data, s->silence, (size_t)s->size);
    // Cleared only after the refill, so a pull that sees the sound as restored finds silence and
    // not the old contents. Playing and cursor are kept.
    s->lost.store(0, std::memory_order_release);
    return PLAT_SOUND_OK;
}

int32_t plat_sound_suspend(PlatSound *s) {
    if (!s) return 0;
    if (s->suspended.load(std::memory_order_acquire)) return 1;
    const PlatSoundDevice *ops = plat_sound_ops(s->device);
    // A device without a suspend hook is closed instead, and resume then opens it again with the
    // stored bits and channels.
    if (ops && ops->suspend) ops->suspend(s);
    else if (ops) ops->close(s);
    s->suspended.store(1, std::memory_order_release);
    return 1;
}

int32_t plat_sound_resume(PlatSound *s, char *err, int32_t err_size) {
    if (!s) return 0;
    if (!s->suspended.load(std::memory_order_acquire)) return 1;
    const PlatSoundDevice *ops = plat_sound_ops(s->device);
    // On failure the suspended flag stays set, so resume can be tried again.
    if (ops && !(ops->resume ? ops->resume(s, err, err_size) : ops->open(s, s->bits, s->channels, err, err_size)))
        return 0;
    s->suspended.store(0, std::memory_order_release);
    // The device was stopped or reopened, so a sound still marked as playing has to be started on
    // it again.
    if (ops && s->playing.load(std::memory_order_acquire)) ops->play(s);
    return 1;
}

int32_t plat_sound_suspended(const PlatSound *s) { return s ? s->suspended.load(std::memory_order_acquire) : 0; }

void plat_sound_set_position(PlatSound *s, int32_t play_cursor) {
    if (!s) return;
    // C++ remainder keeps the sign, so with size 1000 a cursor of -100 gives -100 and then 900.
    int32_t c = play_cursor % s->size;
    if (c < 0) c += s->size;
    // The virtual device plays what its cursor passes over (the SDL device counts for itself).
    if (s->device == PLAT_SOUND_DEVICE_VIRTUAL && s->playing.load() && !s->suspended.load()) {
        int32_t moved = c - s->cursor.load(std::memory_order_relaxed);
        // A lower target counts as a wrap: from 900 to 100 with size 1000 is -800, so 200 bytes
        // played. Whole laps cannot be seen here; plat_sound_advance counts them.
        if (moved < 0) moved += s->size;
        s->played.fetch_add(moved, std::memory_order_relaxed);
    }
    s->cursor.store(c, std::memory_order_release);
}

void plat_sound_advance(PlatSound *s, int64_t bytes) {
    if (!s || bytes <= 0 || s->device != PLAT_SOUND_DEVICE_VIRTUAL) return;
    // With size 1000 and cursor 900, 2300 bytes leave the cursor at (900 + 300) % 1000 = 200,
    // while the played count grows by the full 2300. The cursor moves even when stopped or
    // suspended; only the count depends on those.
    int32_t c = (int32_t)((s->cursor.load(std::memory_order_relaxed) + bytes % s->size) % s->size);
    if (s->playing.load() && !s->suspended.load()) s->played.fetch_add(bytes, std::memory_order_relaxed);
    s->cursor.store(c, std::memory_order_release);
}

void plat_sound_lose(PlatSound *s, int32_t failing_restores) {
    if (!s) return;
    // Set before lost, so a restore that sees the loss also sees how many times it must fail.
    s->failing_restores.store(failing_restores < 0 ? 0 : failing_restores);
    s->lost.store(1, std::memory_order_release);
}

const uint8_t *plat_sound_data(const PlatSound *s) { return s ? s->data : nullptr; }

int64_t plat_sound_bytes_played(const PlatSound *s) { return s ? s->played.load() : 0; }
