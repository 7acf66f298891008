// Feeds arbitrary bytes to the WAV reader: a success must leave a sample whose frames are
// finite, with the guard frame after them; a refusal must leave the slot as it was.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"

static Instrument fuzz_inst;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t r = wav_load_memory(data, (int64_t)size, "fuzz/in.wav", &fuzz_inst, 0);
    const Sample *s = fuzz_inst.samples[0];
    if (r == 1) {
        if (!s || !s->data || s->length < 0 || s->data_right != s->data || s->stereo != 0) std::abort();
        if ((int64_t)s->length > (int64_t)size) std::abort();
        for (int32_t i = 0; i < s->length; i++)
            if (!std::isfinite(s->data[i])) std::abort();
        if (s->data[s->length] != 0.0f) std::abort();
    } else if (s) {
        std::abort();
    }
    smp_release_samples(&fuzz_inst);
    return 0;
}
