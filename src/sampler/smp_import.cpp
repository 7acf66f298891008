#include "sampler/smp_import.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/cursor.h"
#include "base/mem.h"
#include "base/readfile.h"
#include "base/text.h"
#include "base/trace.h"

// The date is fixed when this source file is compiled, so it changes only when this file is built
// again.
const char smp_banner[] = "Sampler (" __DATE__ ")";

static char smp_import_error_text[640];

// Hands out the shared buffer itself: the next import overwrites the text, so a caller that needs
// it longer must copy it.
const char *smp_import_error() { return smp_import_error_text; }

// Keeps the message for the command that called the reader; always 0.
static int32_t smp_refuse(const char *text) {
    // The text goes through "%s" so that a percent sign in it is not taken as a format. Longer
    // messages are cut to 127 characters.
    std::snprintf(smp_import_error_text, sizeof smp_import_error_text, "%s", text);
    return 0;
}

static uint32_t smp_u16(const uint8_t *p) { return cur_le16(p); }
static uint32_t smp_u32(const uint8_t *p) { return cur_le32(p); }

// Stops at a zero byte, after n bytes or when dst is full, whichever comes first, and then
// terminates dst. The source field therefore needs no terminator of its own.
static void smp_copy_name(char *dst, const uint8_t *src, int32_t n) {
    int32_t i = 0;
    for (; i < n && i < SMP_NAME_BYTES - 1 && src[i]; i++) dst[i] = (char)src[i];
    dst[i] = 0;
}

// Reads a whole file into a block from the memory manager; none when it cannot be read. A file
// that does not start with the magic gives only its first bytes, which the reader refuses.
static uint8_t *smp_read_file(const char *path, int64_t *size, const char *magic) {
    ReadFileStatus why = READFILE_OK;
    uint8_t *b = readfile_load(path, size, &why, magic);
    // A file that is not there (gone since it was chosen) is no news to show.
    if (!b && why != READFILE_CANNOT_OPEN)
        std::snprintf(smp_import_error_text, sizeof smp_import_error_text, "\"%s\" %s", path ? path : "",
                      readfile_reason());
    return b;
}

// ---------------------------------------------------------------------------------------------
// XI

enum { XI_HEADER = 298, XI_SAMPLE_HEADER = 40 };

// Twelve points of four bytes, a 16-bit tick and then a 16-bit value, so points must have 48
// readable bytes. A stored value of 64 becomes 1.0 and 32 becomes 0.5.
static void xi_read_envelope(Envelope *env, const uint8_t *points, int32_t trace) {
    for (int32_t i = 0; i < 12; i++) {
        env->points[i].tick = (int32_t)smp_u16(points + 4 * i);
        env->points[i].value = (float)(smp_u16(points + 4 * i + 2) / 64.0);
        if (trace) trace_printf("x: %d\n", env->points[i].tick);
    }
}

// One flag per bit: type 5 (binary 101) means enabled and looped, without sustain.
static void xi_set_type(Envelope *env, uint8_t type) {
    env->enabled = type & 1;
    env->sustain = (type >> 1) & 1;
    env->looped = (type >> 2) & 1;
}

// A damaged file: what ran out goes to the diagnostics, the user's message to the command.
static int32_t xi_damaged(const ByteCursor &c) {
    diag_printf("xi: %s\n", c.error);
    return smp_refuse("damaged instrument file!");
}

// A zero result has two forms: bytes without the signature leave the message empty, while a signed
// file that ends inside its headers sets one. Sample data that ends early is no failure.
int32_t xi_load_memory(const uint8_t *b, int64_t size, Instrument *inst) {
    smp_import_error_text[0] = 0;
    if (!b || !inst || size < 0) return 0;
    char why[128];
    ByteCursor c = cur_make(b, (size_t)size, why, sizeof why);
    char sig[21];
    int32_t sig_len = size < 20 ? (int32_t)size : 20;
    std::memcpy(sig, b, (size_t)sig_len);
    sig[sig_len] = 0;
    char shown[4 * sizeof sig];
    trace_printf("%s\n", text_printable(sig, shown, sizeof shown));
    // The length is tested first, so the comparison never reads past the end of a short file.
    if (sig_len < 20 || std::memcmp(b, "Extended Instrument:", 20) != 0) return 0;
    trace_printf("ok!\n");

    // Everything is checked against the file before the instrument is touched: the header
    // (read below at its fixed offsets in b) and the sample headers are views of the cursor.
    const uint8_t *header = nullptr, *sample_headers = nullptr;
    // A successful view also moves the cursor on, so the next view begins at byte 298 with the
    // sample headers. It also guarantees that the fixed offsets used below, up to 297, lie inside
    // b.
    if (!cur_view(c, XI_HEADER, &header, "the instrument header")) return xi_damaged(c);
    int32_t announced = (int32_t)smp_u16(header + 296);
    // Only count samples are read, but announced is kept because the position of the sample data
    // depends on it.
    int32_t count = announced > SMP_SLOTS ? SMP_SLOTS : announced;
    if (announced > SMP_SLOTS) diag_printf("xi: %d samples, reading the first %d\n", announced, SMP_SLOTS);
    if (!cur_view(c, (size_t)XI_SAMPLE_HEADER * count, &sample_headers, "the sample headers")) return xi_damaged(c);

    // No return stands between here and the matching unsilence call. A new early exit in this span
    // would have to unsilence the instrument first.
    int32_t index = smp_instrument_index(inst);
    smp_silence_instrument(index);

    smp_copy_name(inst->name, b + 21, 22);
    char shown_name[4 * SMP_NAME_BYTES];
    trace_printf("|%s|\n", text_printable(inst->name, shown_name, sizeof shown_name));
    for (int32_t k = 0; k < 96; k++) inst->keymap[k] = b[66 + k];
    Envelope *vol = &inst->envelopes[SMP_ENV_VOLUME];
    Envelope *pan = &inst->envelopes[SMP_ENV_PANNING];
    // Only the volume envelope is traced. Its points fill bytes 162 to 209, and the panning points
    // follow at 210.
    xi_read_envelope(vol, b + 162, 1);
    xi_read_envelope(pan, b + 210, 0);
    vol->point_count = b[258];
    pan->point_count = b[259];
    vol->sustain_point = b[260];
    vol->loop_start = b[261];
    vol->loop_end = b[262];
    pan->sustain_point = b[263];
    pan->loop_start = b[264];
    pan->loop_end = b[265];
    xi_set_type(vol, b[266]);
    xi_set_type(pan, b[267]);
    inst->vibrato_type = b[268];
    inst->vibrato_sweep = b[269];
    inst->vibrato_depth = b[270];
    inst->vibrato_rate = b[271];
    inst->volume_fadeout = (int32_t)smp_u16(b + 272);
    inst->sample_count = count;

    // Data follows all announced headers, each sample after the bytes its predecessors claim;
    // a sample the file cuts short keeps the frames that are there.
    int64_t data_at = XI_HEADER + (int64_t)XI_SAMPLE_HEADER * announced;
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *h = sample_headers + XI_SAMPLE_HEADER * i;
        // Length and loop fields are in bytes, also for 16-bit samples, and are halved below to
        // get frames.
        uint32_t bytes = smp_u32(h);
        uint32_t loop_start = smp_u32(h + 4);
        uint32_t loop_len = smp_u32(h + 8);
        uint8_t type = h[14];
        int32_t is16 = (type & 0x10) != 0;

        // Each sample gets a fresh cursor, so one that is cut short does not affect the next. The
        // seek target is limited to size, which leaves zero bytes available when the data would
        // start past the end.
        ByteCursor data = cur_make(b, (size_t)size);
        cur_seek(data, (size_t)(data_at < size ? data_at : size), "the sample data");
        int64_t avail = (int64_t)cur_left(data);
        int64_t have = (int64_t)bytes < avail ? (int64_t)bytes : avail;
        const uint8_t *src = nullptr;
        cur_view(data, (size_t)have, &src, "the sample data");
        int64_t length = is16 ? ((int64_t)bytes >> 1) : (int64_t)bytes;
        int64_t frames = is16 ? have >> 1 : have;
        // A 16-bit sample claiming 1000 bytes with 601 left has length 500 but only 300 whole
        // frames, so length becomes 300 and the odd byte is dropped.
        if (frames < length) {
            diag_printf("xi: sample %d is cut short by the end of the file\n", i);
            length = frames;
        }
        // Added in 64 bits, since the sum of two 32-bit fields can exceed 32 bits.
        int64_t ls = loop_start, le = (int64_t)loop_start + loop_len;
        if (is16) {
            ls >>= 1;
            le >>= 1;
        }
        // The sample's loop fields are filled through a 32-bit cast, so larger values are held at
        // the maximum instead of turning negative.
        if (ls > INT32_MAX) ls = INT32_MAX;
        if (le > INT32_MAX) le = INT32_MAX;

        Sample *s = smp_new_sample(inst, i);
        // Without a new sample this slot is passed over, but data_at still advances below, so
        // later samples are read from their right places.
        if (s) {
            s->length = (int32_t)length;
            s->loop_start = (int32_t)ls;
            s->loop_end = (int32_t)le;
            s->volume = (float)(h[12] / 64.0);
            // Read as a signed byte: 0xF0 means -16, not 240.
            s->finetune = (float)(int8_t)h[13];
            s->loop_type = type & 3;
            // Maps 0 to -1.0, 128 to 0.0 and 255 to about 0.99.
            s->panning = (float)((h[15] - 128) / 128.0);
            s->relative_note = (int8_t)h[16];
            smp_copy_name(s->name, h + 18, 22);
            s->stereo = 0;
            trace_printf("loop type%d\n", s->loop_type);
            trace_printf("rnote: %d\n", s->relative_note);

            float *d = smp_alloc_sample_data((int32_t)length);
            if (d) {
                if (is16) {
                    // The file stores differences between neighbouring frames, so the running sum
                    // restores the wave. It must wrap at 16 bits; unsigned arithmetic does that in
                    // a defined way, and the cast to int16_t brings back the sign.
                    uint16_t sum = 0;
                    for (int64_t j = 0; j < length; j++) {
                        sum = (uint16_t)(sum + smp_u16(src + 2 * j));
                        d[j] = (float)(int16_t)sum * (1.0f / 32768.0f);
                    }
                } else {
                    // The same with 8 bits: stored bytes 100 and 100 give sums 100 and 200, and
                    // 200 read as signed is -56, or -0.4375 after scaling.
                    uint8_t sum = 0;
                    for (int64_t j = 0; j < length; j++) {
                        sum = (uint8_t)(sum + src[j]);
                        d[j] = (float)((int8_t)sum / 128.0);
                    }
                }
            } else {
                // Keeps the length in step with the null data pointer when no memory was
                // available.
                s->length = 0;
            }
            s->data = d;
            // Mono: both channel pointers name the same block.
            s->data_right = d;
        }
        // Advances by the claimed size, not by what was found, because that is where the next
        // sample is laid out.
        data_at += bytes;
    }
    inst->reserved[0] = 0;
    smp_unsilence_instrument(index);
    return 1;
}

int32_t xi_load(const char *path, Instrument *inst) {
    smp_import_error_text[0] = 0;
    int64_t size;
    uint8_t *b = smp_read_file(path, &size, "Extended Instrument:");
    if (!b) return 0;
    trace_printf("jest plik!\n");
    int32_t r = xi_load_memory(b, size, inst);
    mem_free(b);
    return r;
}

// ---------------------------------------------------------------------------------------------
// WAV

enum { WAV_PCM = 1, WAV_FLOAT = 3, WAV_EXTENSIBLE = 0xFFFE };

// The tail every WAVE_FORMAT_EXTENSIBLE subformat GUID shares after its 16-bit format tag.
static const uint8_t wav_guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The unknown flag only adds a trace line; the stored message and the result are the same either
// way.
static int32_t wav_fail(const char *text, int32_t unknown) {
    smp_refuse(text);
    if (unknown) trace_printf("zly format!\n");
    return 0;
}

// Accepts both kinds of slash: "kits/kick.wav" gives "kick.wav". A null path gives an empty name,
// and the result otherwise points into path.
static const char *wav_base_name(const char *path) {
    const char *base = path ? path : "";
    for (const char *p = base; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// One channel value of a frame, as a whole number for integer formats.
static int64_t wav_int(const uint8_t *p, int32_t bits) {
    switch (bits) {
    // 8-bit WAV data is unsigned with its middle at 128, unlike the wider formats.
    case 8: return (int64_t)p[0] - 128;
    case 16: return (int16_t)smp_u16(p);
    // The three bytes are placed at the top of a 32-bit word and shifted back down to spread the
    // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
    case 24: return (int32_t)(((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)) << 8) >> 8;
    default: return (int32_t)smp_u32(p);
    }
}

static double wav_float(const uint8_t *p, int32_t bits) {
    // Any width other than 32 is read as 64 bits, so the caller must have checked bits. The bit
    // pattern is copied with memcpy because reading it through a cast pointer would break the
    // aliasing rules.
    if (bits == 32) {
        uint32_t u = smp_u32(p);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    uint64_t u = (uint64_t)smp_u32(p) | ((uint64_t)smp_u32(p + 4) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

// The sampler plays C-4 at the 8363 Hz reference: a WAV's own rate becomes the relative note
// and finetune (1/128 semitone) that play it at that rate on C-4, as trackers that keep a
// rate per sample do. A rate of 0 or one beyond a relative note's range keeps the reference.
void smp_wav_tune(Sample *s, uint32_t rate) {
    s->relative_note = 0;
    s->finetune = 0.0f;
    if (rate == 0) return;
    double eighths = std::floor(12.0 * 128.0 * std::log2((double)rate / 8363.0) + 0.5);
    if (eighths < -128.0 * 128.0 || eighths > 127.0 * 128.0 + 127.0) return;
    int32_t total = (int32_t)eighths;
    int32_t note = total >= 0 ? total / 128 : -((-total + 127) / 128);
    s->relative_note = note;
    s->finetune = (float)(total - note * 128);
}

int32_t wav_load_memory(const uint8_t *b, int64_t size, const char *name, Instrument *inst, int32_t slot) {
    smp_import_error_text[0] = 0;
    if (!inst) return 0;
    if (slot < 0 || slot >= SMP_SLOTS || !b || size < 0) return 0;
    trace_printf("wczytalem naglowek\n");
    ByteCursor c = cur_make(b, (size_t)size);
    const uint8_t *riff = nullptr;
    if (!cur_view(c, 12, &riff, "the RIFF header") || std::memcmp(riff, "RIFF", 4) != 0)
        return wav_fail("unknown format!", 1);

    // Walk the chunks: "fmt " and "data" may sit anywhere among others (LIST, fact, ...). A
    // chunk claiming more than the file holds keeps what is there.
    const uint8_t *fmt = nullptr, *data = nullptr;
    int64_t fmt_len = 0, data_len = 0;
    const uint8_t *head = nullptr;
    while ((!fmt || !data) && cur_view(c, 8, &head, "a chunk header")) {
        int64_t csize = smp_u32(head + 4);
        int64_t left = (int64_t)cur_left(c);
        int64_t take = csize < left ? csize : left;
        if (std::memcmp(head, "fmt ", 4) == 0 && !fmt) {
            fmt = b + c.pos;
            fmt_len = take;
        } else if (std::memcmp(head, "data", 4) == 0 && !data) {
            data = b + c.pos;
            data_len = take;
        }
        // Chunks are padded to an even size.
        if (!cur_skip(c, (size_t)(csize + (csize & 1)), "a chunk")) break;
    }
    if (!fmt) return wav_fail("unknown format!", 1);
    trace_printf("wavfmtlen %d\n", (int)fmt_len);
    if (fmt_len < 16) return wav_fail("format not supported!", 0);
    ByteCursor f = cur_make(fmt, (size_t)fmt_len);
    int32_t tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    cur_u16(f, tag, "the format tag");
    cur_u16(f, channels, "the channel count");
    cur_u32(f, rate, "the sample rate");
    cur_skip(f, 6, "the byte rate and block size");
    cur_u16(f, bits, "the sample size");
    if (tag == WAV_EXTENSIBLE) {
        // The subformat's tag, then the tail every standard subformat GUID shares.
        const uint8_t *guid = nullptr;
        int32_t sub = 0;
        if (cur_seek(f, 24, "the subformat") && cur_u16(f, sub, "the subformat") && cur_view(f, 14, &guid, "the subformat") &&
            std::memcmp(guid, wav_guid_tail, 14) == 0)
            tag = sub;
        else tag = 0;
    }
    trace_printf("channels %d\n", channels);
    trace_printf("bits %d\n", bits);
    trace_printf("freq %d\n", (int32_t)rate);
    trace_printf("length %d\n", (int)data_len);
    bool supported = channels >= 1 && ((tag == WAV_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                                       (tag == WAV_FLOAT && (bits == 32 || bits == 64)));
    if (!supported) return wav_fail("format not supported!", 0);
    if (!data) return wav_fail("unknown format!", 1);

    int64_t frame_bytes = (int64_t)channels * (bits / 8);
    int64_t frames = data_len / frame_bytes;
    const int64_t max_frames = (INT32_MAX / (int64_t)sizeof(float)) - 2;
    if (frames > max_frames) frames = max_frames;
    float *d = smp_alloc_sample_data((int32_t)frames);
    if (!d) {
        diag_printf("wav: no memory for %d frames\n", (int)frames);
        return 0;
    }
    const uint8_t *src = data;
    const int32_t bytes = bits / 8;
    if (tag == WAV_PCM) {
        // Mixed to mono by the whole-number mean of the channels, truncated toward zero.
        const double scale = bits == 8 ? 128.0 : bits == 16 ? 32768.0 : bits == 24 ? 8388608.0 : 2147483648.0;
        for (int64_t f = 0; f < frames; f++) {
            const uint8_t *p = src + f * frame_bytes;
            int64_t sum = 0;
            for (int32_t c = 0; c < channels; c++) sum += wav_int(p + c * bytes, bits);
            d[f] = (float)((double)(sum / channels) / scale);
        }
    } else {
        for (int64_t f = 0; f < frames; f++) {
            const uint8_t *p = src + f * frame_bytes;
            double sum = 0.0;
            for (int32_t c = 0; c < channels; c++) sum += wav_float(p + c * bytes, bits);
            double v = channels == 1 ? sum : sum / channels;
            // Float frames are held to full scale, as every integer format is by its width:
            // far larger values overflow the sampler's interpolation into Inf and NaN.
            // Not-a-number is silence.
            d[f] = v != v ? 0.0f : (v > 1.0 ? 1.0f : (v < -1.0 ? -1.0f : (float)v));
        }
    }

    int32_t index = smp_instrument_index(inst);
    smp_silence_instrument(index);
    Sample *s = smp_new_sample(inst, slot);
    if (!s) {
        smp_unsilence_instrument(index);
        mem_free(d);
        return 0;
    }
    std::strncpy(s->name, wav_base_name(name), SMP_NAME_BYTES - 1);
    s->name[SMP_NAME_BYTES - 1] = 0;
    s->data = d;
    s->data_right = d;
    s->length = (int32_t)frames;
    s->loop_type = 0;
    s->loop_start = 0;
    s->loop_end = 0;
    s->volume = 1.0f;
    s->stereo = 0;
    smp_wav_tune(s, rate);
    smp_unsilence_instrument(index);
    return 1;
}

int32_t wav_load(const char *path, Instrument *inst, int32_t slot) {
    smp_import_error_text[0] = 0;
    if (!inst) return 0;
    int64_t size;
    uint8_t *b = smp_read_file(path, &size, "RIFF");
    if (!b) return 0;
    int32_t r = wav_load_memory(b, size, path, inst, slot);
    mem_free(b);
    return r;
}

// ---------------------------------------------------------------------------------------------
// "Load instrument"

int32_t smp_load_instrument_path(const char *path) {
    smp_import_error_text[0] = 0;
    if (!path) return 0;
    int32_t index = smp_current_instrument;
    // An index outside the table falls back to the first instrument.
    if (index < 0 || index >= SMP_INSTRUMENTS) index = 0;
    Instrument *inst = &smp_instruments[index];
    // The test is case-sensitive: "Drum.WAV" goes to the XI reader.
    if (std::strstr(path, ".wav")) {
        // This outer span also covers the name and key map changes made after wav_load has ended
        // its own.
        smp_silence_instrument(index);
        int32_t r = wav_load(path, inst, 0);
        if (r == 1) {
            std::memcpy(inst->name, inst->samples[0]->name, SMP_NAME_BYTES);
            inst->name[SMP_NAME_BYTES - 1] = 0;
            inst->sample_count = 1;
            // All 96 keys play sample 0, the only slot this load fills.
            for (int32_t k = 0; k < 96; k++) inst->keymap[k] = 0;
        }
        smp_unsilence_instrument(index);
        return r;
    }
    // No silence call is needed here because the XI reader makes its own once the headers have
    // passed.
    return xi_load(path, inst);
}
