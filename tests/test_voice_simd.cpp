// The sampler's voice loop: the bulk paths (plain and AVX2) against the frame-by-frame
// reference on random voices; every output bit and every voice field must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sampler/smp_plugin.h"
#include "sampler/smp_voice_simd.h"

namespace {

uint32_t bits_of(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

struct Case {
    std::vector<float> data; // length frames and the guard frame
    SamplerVoice voice{};
    std::vector<int32_t> chunks;
};

// A random voice with the awkward parts made likely: ties, binade edges, steps above one,
// backward runs, ramps, loops of every kind and very short samples.
Case random_case(std::mt19937 &rng) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int32_t n) { return (int32_t)(rng() % (uint32_t)n); };
    Case c;
    static const int32_t lengths[] = {1, 2, 3, 4, 7, 9, 10, 17, 33, 100, 257, 1000, 4099, 70001};
    int32_t len = lengths[pick(14)];
    c.data.resize((size_t)len + 1);
    for (int32_t i = 0; i < len; i++) c.data[(size_t)i] = (float)uni(-1.0, 1.0);
    c.data[(size_t)len] = 0.0f;
    SamplerVoice &v = c.voice;
    v.active = 1;
    v.data = v.data_right = c.data.data();
    v.length = len;
    v.loop_type = pick(3);
    v.loop_start = pick(len);
    v.loop_end = v.loop_start + 1 + pick(len - v.loop_start);
    if (pick(10) == 0) v.loop_end = v.loop_start; // a loop that cannot play
    // Positions: anywhere, just below or at a power of two, or zero.
    switch (pick(4)) {
    case 0: v.position = (float)uni(0.0, len); break;
    case 1: {
        float p = std::ldexp(1.0f, pick(17));
        v.position = std::nextafter(p, 0.0f);
        for (int32_t k = pick(40); k > 0; k--) v.position = std::nextafter(v.position, 0.0f);
        break;
    }
    case 2: v.position = std::ldexp(1.0f, pick(17)); break;
    default: v.position = 0.0f; break;
    }
    // Steps: plain, small, large, exact powers of two, and ties for the binade of the start.
    float step;
    switch (pick(6)) {
    case 0: step = (float)uni(0.01, 1.0); break;
    case 1: step = (float)uni(1.0, 3.0); break;
    case 2: step = (float)uni(3.0, 40.0); break;
    case 3: step = std::ldexp(1.0f, pick(6) - 3); break;
    case 4: {
        // step / u ends in exactly one half for the start's binade (or a near one).
        int32_t e;
        std::frexp(v.position > 0.0f ? v.position : 1.0f, &e);
        double u = std::ldexp(1.0, e - 1 - 23 + pick(3));
        step = (float)((std::floor(uni(0.0, 1.0) / u) + 0.5) * u);
        if (!(step > 0.0f)) step = (float)u;
        break;
    }
    default: step = (float)uni(0.0001, 0.01); break;
    }
    if (pick(4) == 0) step = -step; // a backward run
    v.step = step;
    v.gain = (float)uni(-2.0, 2.0);
    if (pick(2)) {
        v.ramp_left = 1 + pick(32);
        v.ramp_step = (float)uni(-0.1, 0.1);
    }
    int32_t total = 1 + pick(3000);
    for (int32_t done = 0; done < total;) {
        int32_t n = 1 + pick(pick(4) == 0 ? 8 : 256);
        c.chunks.push_back(n);
        done += n;
    }
    return c;
}

// Renders the case through the given resampler; on a difference with the reference, says where.
std::string compare(const Case &c, SmpResampleFn fn) {
    SamplerVoice ref = c.voice, got = c.voice;
    std::vector<float> out_ref(256), out_got(256);
    std::mt19937 fill(7);
    for (size_t n = 0; n < c.chunks.size(); n++) {
        int32_t frames = c.chunks[n];
        for (int32_t k = 0; k < frames; k++) out_ref[(size_t)k] = out_got[(size_t)k] = (float)fill() / 4.0e9f;
        // A retrigger-like change mid-way: a new ramp, as the tick would start.
        smp_voice_render_with(out_ref.data(), &ref, frames, smp_resample_reference);
        smp_voice_render_with(out_got.data(), &got, frames, fn);
        for (int32_t k = 0; k < frames; k++)
            if (bits_of(out_ref[(size_t)k]) != bits_of(out_got[(size_t)k]))
                return "chunk " + std::to_string(n) + " frame " + std::to_string(k) + ": " +
                       std::to_string(out_ref[(size_t)k]) + " vs " + std::to_string(out_got[(size_t)k]);
        if (bits_of(ref.position) != bits_of(got.position) || bits_of(ref.step) != bits_of(got.step) ||
            bits_of(ref.gain) != bits_of(got.gain) || ref.ramp_left != got.ramp_left || ref.active != got.active)
            return "voice state after chunk " + std::to_string(n) + ": position " + std::to_string(ref.position) +
                   " vs " + std::to_string(got.position);
        if (!ref.active) break;
        if (n % 5 == 4) {
            ref.ramp_left = got.ramp_left = 32;
            ref.ramp_step = got.ramp_step = -ref.gain / 32.0f;
        }
    }
    return "";
}

struct Path {
    const char *name;
    SmpResampleFn fn;
    bool available;
};

std::vector<Path> paths() {
    return {{"plain", smp_resample_plain, true}, {"avx2", smp_resample_avx2, smp_simd_avx2()}};
}

TEST(VoiceLoop, BulkPathsGiveTheReferenceBitsOnRandomVoices) {
    for (const Path &p : paths()) {
        if (!p.available) {
            std::printf("%s: not on this CPU\n", p.name);
            continue;
        }
        std::mt19937 rng(20261218);
        int32_t failures = 0;
        for (int32_t i = 0; i < 3000 && failures < 5; i++) {
            Case c = random_case(rng);
            std::string why = compare(c, p.fn);
            if (!why.empty()) {
                failures++;
                ADD_FAILURE() << p.name << " case " << i << " (length " << c.voice.length << ", loop "
                              << c.voice.loop_type << " " << c.voice.loop_start << ".." << c.voice.loop_end
                              << ", position " << c.voice.position << ", step " << c.voice.step << "): " << why;
            }
        }
        smp_trace_drain(nullptr, 0);
    }
}

TEST(VoiceLoop, ChosenResamplerIsOneOfTheBulkPaths) {
    SmpResampleFn f = smp_resample_chosen();
    EXPECT_TRUE(f == smp_resample_plain || f == smp_resample_avx2);
    if (!smp_simd_avx2()) {
        EXPECT_EQ(f, smp_resample_plain);
    }
}

// Where the plan stops a bulk run: the frame-by-frame code must take over there.
TEST(VoiceLoop, BulkRunsStopAtTiesBinadeEndsAndTheLastPair) {
    float exact = 0.0f;
    struct Row {
        const char *what;
        float pos, step;
        int32_t len, avail, want;
    } rows[] = {
        // u = 2^-21 in [4, 8): a step of 2.5 u is a tie.
        {"tie", 5.0f, (float)(2.5 * std::ldexp(1.0, -21)), 1000, 256, 0},
        {"one step", 4.5f, 1.0f, 1000, 256, 3},    // 4.5, 5.5, 6.5 and 7.5 handed on
        {"backward", 7.5f, -1.0f, 1000, 256, 3},   // 6.5, 5.5, 4.5 handed on; 3.5 would leave
        {"last pair", 200.25f, 1.0f, 204, 256, 3}, // frames at 200.25..202.25 read up to frame 203
        {"avail", 300.0f, 0.5f, 1000, 17, 17},
        {"zero", 0.0f, 1.0f, 1000, 256, 0},
        {"past the pairs", 999.0f, 1.0f, 1000, 256, 0},
        {"no step", 300.0f, 0.0f, 1000, 200, 200},
    };
    for (const Row &r : rows) EXPECT_EQ(smp_bulk_plan(r.pos, r.step, r.len, r.avail, &exact), r.want) << r.what;
    ASSERT_EQ(smp_bulk_plan(300.0f, 0.3f, 1000, 100, &exact), 100);
    EXPECT_EQ(exact, (float)(std::nearbyint(0.3f / std::ldexp(1.0, 8 - 23)) * std::ldexp(1.0, 8 - 23)));
}

} // namespace
