// The voice loop of the sampler's render: frames at the edges (inside a declick ramp, near the
// sample's end, at a change of the position's binade) run one at a time exactly as specified;
// the frames between them run as a bulk without the chain of dependent position additions.
// Both give the same bits; the bulk needs no branch per frame.
#pragma once

#include <cstdint>

#include "sampler/smp_plugin.h"

// Adds count frames of voice v to out and returns the voice's new position (the voice's gain
// and ramp are updated in place).
typedef float (*SmpResampleFn)(float *out, SamplerVoice *v, int32_t count);

// Frame by frame, one position addition after the other: the reference for the others.
float smp_resample_reference(float *out, SamplerVoice *v, int32_t count);
// Edges frame by frame, the bulk as a plain loop.
float smp_resample_plain(float *out, SamplerVoice *v, int32_t count);
// Edges frame by frame, the bulk 8 frames at a time with AVX2; only where smp_simd_avx2().
float smp_resample_avx2(float *out, SamplerVoice *v, int32_t count);

// True when the AVX2 bulk is built in and this CPU has it.
bool smp_simd_avx2();
// The resampler the render uses: AVX2 where available, the plain one when the CPU lacks it,
// the build leaves it out, or the environment variable Q4_SIMD is "plain".
SmpResampleFn smp_resample_chosen();

// The voice render around a given resampler (turns, loops, ends); smp_voice_render uses the
// chosen one.
void smp_voice_render_with(float *out, SamplerVoice *v, int32_t frames, SmpResampleFn resample);

// A bulk run as the edge code plans it, for tests and benchmarks: the number of frames (at most
// avail) that start at pos and may run without per-frame tests, and the exact position step.
int32_t smp_bulk_plan(float pos, float step, int32_t len, int32_t avail, float *exact_step);
// Bulk kernels: add m frames from positions pos + j * exact_step of a sample of len frames;
// return pos + m * exact_step. smp_bulk_avx2 only where smp_simd_avx2().
float smp_bulk_plain(float *out, const float *data, float pos, float exact_step, float gain, int32_t m, int32_t len);
float smp_bulk_avx2(float *out, const float *data, float pos, float exact_step, float gain, int32_t m, int32_t len);
