// Feeds arbitrary bytes to the XI reader, then checks what it built and plays every sample
// through a voice: nothing may read outside the data, every frame must be a finite value in
// -1..1, and the render must end each chunk.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "sampler/smp_plugin.h"

static Instrument fuzz_inst;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t r = xi_load_memory(data, (int64_t)size, &fuzz_inst);
    if (r == 1) {
        if (fuzz_inst.sample_count < 0 || fuzz_inst.sample_count > SMP_SLOTS) std::abort();
        for (int32_t i = 0; i < fuzz_inst.sample_count; i++) {
            const Sample *s = fuzz_inst.samples[i];
            if (!s || s->length < 0 || !s->data || s->data != s->data_right) std::abort();
            if ((int64_t)s->length > (int64_t)size) std::abort();
            for (int32_t j = 0; j < s->length; j++)
                if (!(s->data[j] >= -1.0f && s->data[j] <= 1.0f)) std::abort();
            if (s->data[s->length] != 0.0f) std::abort();
        }
        static float out[256];
        for (int32_t note : {0, 48, 95, 255}) {
            SamplerVoice v{};
            v.instrument = &fuzz_inst;
            smp_voice_note_on(&v, note);
            v.gain = 1.0f;
            for (int32_t b = 0; b < 4 && v.active; b++) {
                for (float &x : out) x = 0.0f;
                smp_voice_render(out, &v, 256);
                for (float x : out)
                    if (!std::isfinite(x)) std::abort();
            }
            v.env_value = smp_env_step(1, &v.envelope);
            for (int32_t t = 0; t < 300; t++) smp_env_step(t & 1, &v.envelope);
        }
        smp_trace_drain(nullptr, 0);
    }
    smp_release_samples(&fuzz_inst);
    return 0;
}
