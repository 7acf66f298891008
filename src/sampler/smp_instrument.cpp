/*
 * Holds the table of sampler instruments and owns the samples hanging from their slots. When a
 * sample is replaced or released, its pointer is first swapped out of the slot atomically, then
 * the voices on it are stopped, and only then is its memory freed, so a playing voice does not
 * read freed data. A per-instrument counter keeps new notes off while a change is in progress.
 * Whole sets can also be moved out of the table and back by copying the records, which hands over
 * the samples without duplicating them.
 */
#include "sampler/smp_instrument.h"

#include <atomic>
#include <cstring>

#include "base/mem.h"

// Voices point straight at these entries, so an entry's address has to stay put; whole sets are
// swapped by copying contents in and out.
Instrument smp_instruments[SMP_INSTRUMENTS];
Relaxed<int32_t> smp_current_instrument;

// Per instrument: how many changes are in progress (notes stay off it meanwhile).
static std::atomic<int32_t> smp_busy[SMP_INSTRUMENTS];

static void smp_set_name(char *dst, const char *src) {
    std::strncpy(dst, src, SMP_NAME_BYTES - 1);
    dst[SMP_NAME_BYTES - 1] = 0;
}

void smp_init_instruments() {
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++) {
        smp_set_name(smp_instruments[i].name, "empty");
        // Slots already empty are left unwritten: 256 instruments of untouched slots cost no
        // memory until an instrument is loaded.
        for (int32_t s = 0; s < SMP_SLOTS; s++) {
            std::atomic_ref<Sample *> slot(smp_instruments[i].samples[s]);
            if (slot.load(std::memory_order_acquire)) slot.store(nullptr, std::memory_order_release);
        }
    }
}

// Gives -1 for a record outside the table; the silence calls ignore that index, so callers can
// pass the result on unchecked.
int32_t smp_instrument_index(const Instrument *inst) {
    if (!inst || inst < smp_instruments || inst >= smp_instruments + SMP_INSTRUMENTS) return -1;
    return (int32_t)(inst - smp_instruments);
}

void smp_silence_instrument(int32_t index) {
    if (index < 0 || index >= SMP_INSTRUMENTS) return;
    // A count rather than a flag lets calls nest: a WAV load through smp_load_instrument_path goes
    // 1, 2, 1, 0, and notes return only at 0.
    smp_busy[index].fetch_add(1, std::memory_order_seq_cst);
    // Passing through every instance's lock after raising the flag means no note-on that
    // started before it can still be holding on to this instrument's data.
    smp_stop_voices_of(&smp_instruments[index], nullptr);
}

void smp_unsilence_instrument(int32_t index) {
    if (index < 0 || index >= SMP_INSTRUMENTS) return;
    int32_t v = smp_busy[index].load(std::memory_order_relaxed);
    // A failed exchange reloads v, so the loop retries with the current count and stops at 0; a
    // surplus call cannot drive it negative. The release order makes the finished change visible
    // to a note-on that reads 0.
    while (v > 0 && !smp_busy[index].compare_exchange_weak(v, v - 1, std::memory_order_release)) {
    }
}

int32_t smp_instrument_busy(int32_t index) {
    if (index < 0 || index >= SMP_INSTRUMENTS) return 0;
    return smp_busy[index].load(std::memory_order_acquire) > 0 ? 1 : 0;
}

static void smp_free_sample(Sample *s) {
    if (!s) return;
    if (s->data) mem_free(s->data);
    // A mono sample has both pointers on one block, which must be freed once.
    if (s->data_right && s->stereo == 1 && s->data_right != s->data) mem_free(s->data_right);
    mem_free(s);
}

float *smp_alloc_sample_data(int32_t length) {
    // The cap keeps the byte count within int32: 536870909 frames plus the guard frame take
    // 2147483640 bytes. A length of 0 still gets its guard frame.
    if (length < 0 || length > (INT32_MAX / (int32_t)sizeof(float)) - 2) return nullptr;
    return (float *)mem_alloc((length + 1) * (int32_t)sizeof(float));
}

Sample *smp_new_sample(Instrument *inst, int32_t slot) {
    if (!inst || slot < 0 || slot >= SMP_SLOTS) return nullptr;
    Sample *s = (Sample *)mem_alloc((int32_t)sizeof(Sample));
    if (!s) return nullptr;
    static uint32_t serials = 0;
    // Serial 0 is skipped when the counter wraps, so no sample made here carries it.
    if (++serials == 0) serials = 1;
    s->serial = serials;
    // The new record becomes visible before the caller has filled it in, which is why the
    // importers silence the instrument around this call.
    Sample *old = std::atomic_ref<Sample *>(inst->samples[slot]).exchange(s, std::memory_order_acq_rel);
    if (old) {
        // Unpublished first, then every voice still on it is stopped, then it may go.
        smp_stop_voices_of(inst, old);
        smp_free_sample(old);
    }
    return s;
}

void smp_release_samples(Instrument *inst) {
    if (!inst) return;
    Sample *old[SMP_SLOTS];
    bool any = false;
    for (int32_t i = 0; i < SMP_SLOTS; i++) {
        // an empty slot stays unwritten (see smp_init_instruments)
        std::atomic_ref<Sample *> slot(inst->samples[i]);
        old[i] = slot.load(std::memory_order_acquire) ? slot.exchange(nullptr, std::memory_order_acq_rel) : nullptr;
        if (old[i]) any = true;
    }
    if (any) {
        // With all slots already emptied, one pass over the voices covers every sample about to be
        // freed.
        smp_stop_voices_of(inst, nullptr);
        for (int32_t i = 0; i < SMP_SLOTS; i++) smp_free_sample(old[i]);
    }
    if (inst->sample_count != 0) inst->sample_count = 0;
}

void smp_clear_instrument(Instrument *inst) {
    if (!inst) return;
    // A note-on copies the volume envelope: keep notes off while it changes.
    int32_t index = smp_instrument_index(inst);
    smp_silence_instrument(index);
    smp_set_name(inst->name, "empty");
    smp_release_samples(inst);
    for (int32_t e = 0; e < SMP_ENVS; e++) {
        inst->envelopes[e].enabled = 0;
        inst->envelopes[e].point_count = 0;
    }
    smp_unsilence_instrument(index);
}

void smp_reset_instruments() {
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++) {
        smp_set_name(smp_instruments[i].name, "empty");
        smp_release_samples(&smp_instruments[i]);
    }
}

void smp_instruments_take(Instrument *out) {
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++) smp_stop_voices_of(&smp_instruments[i], nullptr);
    // The copy carries the sample pointers, so ownership moves to out; the live slots are then
    // nulled without freeing.
    std::memcpy((void *)out, (const void *)smp_instruments, sizeof smp_instruments);
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++) {
        for (int32_t s = 0; s < SMP_SLOTS; s++)
            std::atomic_ref<Sample *>(smp_instruments[i].samples[s]).store(nullptr, std::memory_order_release);
        smp_instruments[i].sample_count = 0;
    }
}

void smp_instruments_put(const Instrument *in) {
    smp_reset_instruments();
    // The table now owns the samples in the set, so the same set must not also go to
    // smp_instruments_free.
    std::memcpy((void *)smp_instruments, (const void *)in, sizeof smp_instruments);
}

void smp_instruments_free(Instrument *kept) {
    for (int32_t i = 0; i < SMP_INSTRUMENTS; i++) {
        for (int32_t s = 0; s < SMP_SLOTS; s++) {
            smp_free_sample(kept[i].samples[s]);
            // Nulling the slot makes a second call on the same set harmless.
            kept[i].samples[s] = nullptr;
        }
        kept[i].sample_count = 0;
    }
}
