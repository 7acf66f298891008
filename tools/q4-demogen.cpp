// q4-demogen: makes the demo content of the runtime folder.
//
//   q4-demogen RUN_DIR
//
// Writes drum samples (WAV) and a bass instrument (XI, with a volume envelope and a looped
// sample) into RUN_DIR/samples, imports them through the program's own importers, and
// builds two songs with the Synth and Echo modules of RUN_DIR/plugins, saved as
// RUN_DIR/songs/demo1.q4s and demo2.q4s. Everything is computed, so the output is the
// same on every run.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/mem.h"
#include "dsp/mix.h"
#include "player/play.h"
#include "session/song_life.h"
#include "song/song.h"
#include "plugins/auto.h"
#include "plugins/plug.h"
#include "plugins/plug_module.h"
#include "sampler/smp_import.h"
#include "sampler/smp_instrument.h"
#include "songfile/file_song.h"

static const double demo_pi = 3.14159265358979323846;
static uint32_t demo_seed = 12345;

// A small deterministic noise source in -1..1.
static double demo_noise() {
    demo_seed = demo_seed * 1103515245u + 12345u;
    return (double)((demo_seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
}

static void demo_put16(std::string &b, int v) {
    b.push_back((char)(v & 0xFF));
    b.push_back((char)((v >> 8) & 0xFF));
}
static void demo_put32(std::string &b, uint32_t v) {
    demo_put16(b, (int)(v & 0xFFFF));
    demo_put16(b, (int)(v >> 16));
}

static bool demo_write(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0) && ok;
}

static int demo_pcm(double v) {
    long s = std::lround(v * 32767.0);
    return (int)(s > 32767 ? 32767 : (s < -32767 ? -32767 : s));
}

// 16-bit mono 44100 Hz WAV.
static bool demo_write_wav(const std::string &path, const std::vector<double> &frames) {
    std::string b = "RIFF";
    demo_put32(b, (uint32_t)(36 + frames.size() * 2));
    b += "WAVEfmt ";
    demo_put32(b, 16);
    demo_put16(b, 1);
    demo_put16(b, 1);
    demo_put32(b, 44100);
    demo_put32(b, 88200);
    demo_put16(b, 2);
    demo_put16(b, 16);
    b += "data";
    demo_put32(b, (uint32_t)(frames.size() * 2));
    for (double v : frames) demo_put16(b, demo_pcm(v));
    return demo_write(path, b);
}

static std::vector<double> demo_kick() {
    std::vector<double> f(44100 * 3 / 10);
    double phase = 0.0;
    for (size_t i = 0; i < f.size(); i++) {
        double t = (double)i / 44100.0;
        double freq = 50.0 + 110.0 * std::exp(-t * 30.0);
        phase += 2.0 * demo_pi * freq / 44100.0;
        f[i] = 0.9 * std::sin(phase) * std::exp(-t * 9.0);
    }
    return f;
}

static std::vector<double> demo_snare() {
    std::vector<double> f(44100 / 4);
    double low = 0.0;
    for (size_t i = 0; i < f.size(); i++) {
        double t = (double)i / 44100.0;
        double n = demo_noise();
        low += 0.5 * (n - low);
        double tone = std::sin(2.0 * demo_pi * 190.0 * t) * std::exp(-t * 25.0);
        f[i] = (0.55 * (n - 0.5 * low) * std::exp(-t * 14.0) + 0.45 * tone) * 0.85;
    }
    return f;
}

static std::vector<double> demo_hihat() {
    std::vector<double> f(44100 / 16);
    double prev = 0.0;
    for (size_t i = 0; i < f.size(); i++) {
        double t = (double)i / 44100.0;
        double n = demo_noise();
        double high = n - prev; // a first difference keeps the bright part of the noise
        prev = n;
        f[i] = 0.35 * high * std::exp(-t * 60.0);
    }
    return f;
}

// A bass instrument in the Fast Tracker 2 layout: one 16-bit sample, a warm saw cycle of 32
// frames repeated (C at the reference rate of 8363 frames per second), looped forward, with
// a volume envelope that decays to a sustain level.
static bool demo_write_xi(const std::string &path) {
    std::string b = "Extended Instrument: ";
    std::string name = "Demo bass";
    name.resize(22, ' ');
    b += name;
    b.push_back(0x1A);
    std::string tracker = "q4-demogen";
    tracker.resize(20, ' ');
    b += tracker;
    demo_put16(b, 0x0102);
    b.append(96, '\0'); // every note plays sample 0
    const int vol[][2] = {{0, 64}, {4, 52}, {24, 36}, {60, 30}, {120, 0}};
    for (int i = 0; i < 12; i++) {
        demo_put16(b, i < 5 ? vol[i][0] : 0);
        demo_put16(b, i < 5 ? vol[i][1] : 0);
    }
    for (int i = 0; i < 12; i++) {
        demo_put16(b, 0); // a flat, centred panning envelope
        demo_put16(b, 32);
    }
    b.push_back(5);     // volume points
    b.push_back(1);     // panning points
    b.push_back(3);     // volume sustain point
    b.push_back(0);     // loop start
    b.push_back(0);     // loop end
    b.push_back(0);     // panning sustain, loop start, loop end
    b.push_back(0);
    b.push_back(0);
    b.push_back(1 | 2); // volume: on, sustain
    b.push_back(0);     // panning off
    b.push_back(0);     // vibrato type, sweep, depth, rate
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    demo_put16(b, 800); // fadeout
    b.append(22, '\0');
    demo_put16(b, 1); // one sample

    const int period = 32, cycles = 16, frames = period * cycles;
    std::vector<int> pcm(frames);
    for (int i = 0; i < frames; i++) {
        double x = (double)(i % period) / period;
        double v = 0.0;
        for (int h = 1; h <= 6; h++) v += std::sin(2.0 * demo_pi * h * x) / (h * (1.0 + 0.3 * h));
        pcm[i] = demo_pcm(0.55 * v);
    }
    demo_put32(b, frames * 2);       // length in bytes
    demo_put32(b, 0);                // loop start in bytes
    demo_put32(b, frames * 2);       // loop length in bytes
    b.push_back(48);                 // volume 0..64
    b.push_back(0);                  // finetune
    b.push_back(0x10 | 1);           // 16-bit, forward loop
    b.push_back((char)128);          // panning
    b.push_back(0);                  // relative note
    b.push_back(0);
    std::string sname = "bass cycle";
    sname.resize(22, ' ');
    b += sname;
    int prev = 0;
    for (int i = 0; i < frames; i++) {
        demo_put16(b, (pcm[i] - prev) & 0xFFFF); // delta-coded
        prev = pcm[i];
    }
    return demo_write(path, b);
}

// ---- songs ----

enum { NOTE_OFF = 127 };

// Cell note for a note name: octave × 12 + key, plus 1 (note 1 stands for note number 0).
static int demo_note(int octave, int key) { return octave * 12 + key + 1; }

static void demo_cell(int pattern, int track, int row, int note, int plugin, int instrument, int command = 0xFF00) {
    song_cell_set(song_pattern(pattern), track, row, PatternCell{note, plugin, instrument, command});
}

static void demo_tempo(int pattern, int row, int bpm) { demo_cell(pattern, 15, row, 0, 0, 255, 0x8F00 | bpm); }

static bool demo_load_drums(const std::string &run) {
    const char *files[] = {"kick.wav", "snare.wav", "hihat.wav"};
    for (int i = 0; i < 3; i++) {
        Instrument *in = &smp_instruments[i];
        std::string path = run + "/samples/" + files[i];
        if (!wav_load(path.c_str(), in, 0)) return false;
        std::snprintf(in->name, sizeof in->name, "%s", in->samples[0]->name);
        in->sample_count = 1;
        for (int k = 0; k < 96; k++) in->keymap[k] = 0;
        // The importer plays a WAV at the 8363 Hz reference on C-4; these keep C-4 at the
        // recorded 44100 Hz.
        in->samples[0]->relative_note = 28;
        in->samples[0]->finetune = 99.0f;
        in->samples[0]->volume = i == 2 ? 0.6f : 0.8f;
    }
    std::string xi = run + "/samples/bass.xi";
    return xi_load(xi.c_str(), &smp_instruments[3]) && smp_instruments[3].sample_count == 1;
}

static const int C4 = 4 * 12 + 1; // cell note of C-4, which plays drum samples at their rate

// A chord progression as (root key, minor?) per 16 rows.
struct Chord {
    int key;
    bool minor;
};

static void demo_drums(int p, int rows, bool fill) {
    for (int r = 0; r < rows; r++) {
        if (r % 4 == 0) demo_cell(p, 0, r, C4, 1, 0);
        if (r % 8 == 4 || (fill && r >= rows - 4 && r % 2 == 0)) demo_cell(p, 1, r, C4, 1, 1);
        if (r % 2 == 0) demo_cell(p, 2, r, r % 4 == 2 ? C4 + 2 : C4, 1, 2);
    }
}

static void demo_bass(int p, const Chord *chords, int count, int octave) {
    static const int pattern[16] = {0, -1, 0, 12, -1, 0, -1, 7, 0, -1, 0, 12, 10, -1, 7, -1};
    for (int c = 0; c < count; c++)
        for (int i = 0; i < 16; i++) {
            if (pattern[i] < 0) continue;
            int key = chords[c].key + pattern[i];
            demo_cell(p, 3, c * 16 + i, demo_note(octave, key), 1, 3);
        }
}

static bool demo_song1(const std::string &run) {
    song_new();
    song_tpb = 6;
    song_bpm = 125;
    std::snprintf(song_text1, sizeof song_text1, "%s", "demo1");
    std::snprintf(song_text2, sizeof song_text2, "%s", "Drums, a looped XI bass and a Synth lead through the Echo.");
    if (!plug_add_from_file("q4:sampler") || !plug_add_from_file("synth.so") || !plug_add_from_file("echo.so")) {
        std::fprintf(stderr, "q4-demogen: %s\n", plug_module_error());
        return false;
    }
    if (!demo_load_drums(run)) return false;
    Plugin *drums = plug_at(1), *lead = plug_at(2), *echo = plug_at(3);
    mem_free(drums->name);
    drums->name = mem_strdup("Drums + bass");
    plug_connect(1, 0);
    plug_connect(2, 3);
    plug_connect(3, 0);
    plug_set_volume(1, 0, 0.45f);
    plug_set_volume(2, 3, 0.8f);
    plug_set_pan(2, 3, 0.45f);
    plug_set_volume(3, 0, 0.7f);
    lead->set_param(lead, 0, 2.0f);    // saw
    lead->set_param(lead, 1, 8.0f);    // attack
    lead->set_param(lead, 2, 400.0f);  // decay
    lead->set_param(lead, 3, 0.5f);    // sustain
    lead->set_param(lead, 4, 300.0f);  // release
    lead->set_param(lead, 5, 0.45f);   // cutoff
    lead->set_param(lead, 6, 9.0f);    // detune
    lead->set_param(lead, 7, 0.55f);   // volume
    echo->set_param(echo, 0, 360.0f);  // a dotted eighth at 125 BPM
    echo->set_param(echo, 1, 0.45f);
    echo->set_param(echo, 2, 0.4f);

    const Chord prog[4] = {{9, true}, {5, false}, {0, false}, {7, false}}; // Am F C G
    song_order_length = 4;
    song_order[0] = 0;
    song_order[1] = 1;
    song_order[2] = 1;
    song_order[3] = 2;
    for (int p = 0; p < 3; p++) {
        song_set_rows(song_pattern(p), 64);
        demo_drums(p, 64, p == 2);
        demo_bass(p, prog, 4, 2);
    }
    demo_tempo(0, 0, 125);
    demo_tempo(2, 0, 132); // the last part pushes on
    // The lead: an arpeggio-like melody over the progression in patterns 1 and 2.
    static const int melody[4][8] = {{12, 16, 19, 16, 24, 19, 16, 12},
                                     {12, 17, 21, 17, 24, 21, 17, 12},
                                     {12, 16, 19, 24, 28, 24, 19, 16},
                                     {11, 14, 19, 14, 23, 19, 14, 11}};
    static const int base[4] = {9, 5, 0, 7};
    for (int p = 1; p <= 2; p++)
        for (int c = 0; c < 4; c++)
            for (int i = 0; i < 8; i++) {
                int row = c * 16 + i * 2;
                int key = base[c] + melody[c][i] - 12 + (p == 2 && i % 4 == 3 ? 12 : 0);
                demo_cell(p, 4, row, demo_note(4, key), 2, 128);
                if (i % 2 == 1) demo_cell(p, 4, row + 1, NOTE_OFF, 2, 255);
            }
    // The lead's filter opens over pattern 1 and closes again in pattern 2.
    AutomationEnvelope *cut1 = plug_envelope(lead, 5, 1), *cut2 = plug_envelope(lead, 5, 2);
    if (!cut1 || !cut2) return false;
    cut1->enabled = 1;
    auto_insert_normalised(cut1, 0, 0.15f);
    auto_insert_normalised(cut1, 200, 0.75f);
    auto_insert_normalised(cut1, 255, 0.6f);
    cut2->enabled = 1;
    auto_insert_normalised(cut2, 0, 0.6f);
    auto_insert_normalised(cut2, 255, 0.2f);
    std::string out = run + "/songs/demo1.q4s";
    if (!file_save_song(out.c_str())) {
        std::fprintf(stderr, "q4-demogen: %s\n", file_error());
        return false;
    }
    return true;
}

static bool demo_song2(const std::string &run) {
    song_new();
    song_tpb = 4;
    song_bpm = 100;
    std::snprintf(song_text1, sizeof song_text1, "%s", "demo2");
    std::snprintf(song_text2, sizeof song_text2, "%s", "Slow chords on the Synth through the Echo, drums and bass.");
    if (!plug_add_from_file("q4:sampler") || !plug_add_from_file("synth.so") || !plug_add_from_file("echo.so")) {
        std::fprintf(stderr, "q4-demogen: %s\n", plug_module_error());
        return false;
    }
    if (!demo_load_drums(run)) return false;
    Plugin *drums = plug_at(1), *pad = plug_at(2), *echo = plug_at(3);
    plug_connect(1, 0);
    plug_connect(2, 3);
    plug_connect(3, 0);
    plug_set_volume(1, 0, 0.5f);
    plug_set_volume(2, 3, 0.7f);
    plug_set_volume(3, 0, 0.75f);
    pad->set_param(pad, 0, 1.0f);   // triangle
    pad->set_param(pad, 1, 300.0f); // slow attack
    pad->set_param(pad, 2, 900.0f);
    pad->set_param(pad, 3, 0.7f);
    pad->set_param(pad, 4, 900.0f);
    pad->set_param(pad, 5, 0.35f);
    pad->set_param(pad, 6, 14.0f);
    pad->set_param(pad, 7, 0.35f);
    echo->set_param(echo, 0, 450.0f);
    echo->set_param(echo, 1, 0.55f);
    echo->set_param(echo, 2, 0.5f);

    const Chord prog[4] = {{2, true}, {10, false}, {5, false}, {0, false}}; // Dm Bb F C
    song_order_length = 3;
    song_order[0] = 0;
    song_order[1] = 1;
    song_order[2] = 1;
    for (int p = 0; p < 2; p++) {
        song_set_rows(song_pattern(p), 64);
        if (p == 1) demo_drums(p, 64, false);
        else
            for (int r = 0; r < 64; r += 8) demo_cell(p, 0, r, C4, 1, 0);
        demo_bass(p, prog, 4, 2);
        for (int c = 0; c < 4; c++) {
            int third = prog[c].minor ? 3 : 4;
            const int keys[3] = {prog[c].key, prog[c].key + third, prog[c].key + 7};
            for (int v = 0; v < 3; v++) {
                demo_cell(p, 4 + v, c * 16, demo_note(4, keys[v]), 2, 128);
                demo_cell(p, 4 + v, c * 16 + 14, NOTE_OFF, 2, 255);
            }
        }
    }
    demo_tempo(0, 0, 100);
    demo_tempo(1, 32, 104);
    // The drums fade in over the first pattern.
    AutomationEnvelope *fade = plug_envelope(drums, 0, 0);
    if (!fade) return false;
    fade->enabled = 1;
    auto_insert_normalised(fade, 0, 0.05f);
    auto_insert_normalised(fade, 255, 0.2f);
    std::string out = run + "/songs/demo2.q4s";
    if (!file_save_song(out.c_str())) {
        std::fprintf(stderr, "q4-demogen: %s\n", file_error());
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: q4-demogen RUN_DIR\n");
        return 1;
    }
    std::string run = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(run + "/samples", ec);
    std::filesystem::create_directories(run + "/songs", ec);
    if (!demo_write_wav(run + "/samples/kick.wav", demo_kick()) ||
        !demo_write_wav(run + "/samples/snare.wav", demo_snare()) ||
        !demo_write_wav(run + "/samples/hihat.wav", demo_hihat()) || !demo_write_xi(run + "/samples/bass.xi")) {
        std::fprintf(stderr, "q4-demogen: cannot write the samples into %s/samples\n", run.c_str());
        return 1;
    }
    song_engine_start_headless();
    plug_set_start_folder(run.c_str());
    if (!demo_song1(run) || !demo_song2(run)) {
        std::fprintf(stderr, "q4-demogen: the demo songs could not be made\n");
        return 1;
    }
    return 0;
}
