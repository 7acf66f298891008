#include "render_wav.h"

#include <bit>
#include <cstring>

// The file's buffer: given by us, as the C library keeps its own small one (a page) when
// setvbuf is given no buffer, and a write per page is most of the time of a long render. One
// file at a time uses it (a render writes one WAV).
static const size_t RENDER_WAV_BUFFER = 64 * 1024;
static char render_wav_buffer[RENDER_WAV_BUFFER];
static const uint32_t RENDER_WAV_HEADER = 44;

static void render_wav_le16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)((v >> 8) & 0xFF);
}
static void render_wav_le32(uint8_t *p, uint32_t v) {
    render_wav_le16(p, v & 0xFFFF);
    render_wav_le16(p + 2, v >> 16);
}

static void render_wav_header(uint8_t *h, int32_t rate, int64_t frames) {
    // Four bytes per frame: 1000 frames give 4000 data bytes and a RIFF size of 4036, the 44-byte
    // header less its first 8 bytes.
    uint32_t data = (uint32_t)(frames * 4);
    std::memcpy(h, "RIFF", 4);
    render_wav_le32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    render_wav_le32(h + 16, 16);
    render_wav_le16(h + 20, 1); // PCM
    render_wav_le16(h + 22, 2);
    render_wav_le32(h + 24, (uint32_t)rate);
    render_wav_le32(h + 28, (uint32_t)rate * 4);
    render_wav_le16(h + 32, 4);
    render_wav_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    render_wav_le32(h + 40, data);
}

// Writes frames as little-endian words, in pieces so a big-endian host needs no big copy.
static void render_wav_put(RenderWav *w, const uint32_t *frames, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (std::fwrite(frames, 4, n, w->file) != n) w->failed = true;
    } else {
        uint8_t piece[4096];
        while (n > 0) {
            // At most 1024 frames per piece, so 2500 go out as 1024, 1024 and 452.
            size_t k = n < sizeof piece / 4 ? n : sizeof piece / 4;
            for (size_t i = 0; i < k; i++) render_wav_le32(piece + 4 * i, frames[i]);
            if (std::fwrite(piece, 4, k, w->file) != k) w->failed = true;
            frames += k;
            n -= k;
        }
    }
}

bool render_wav_begin(RenderWav *w, std::FILE *f, int32_t rate) {
    w->file = f;
    w->frames = 0;
    w->failed = false;
    w->held.clear();
    if (!f) return false;
    std::setvbuf(f, render_wav_buffer, _IOFBF, RENDER_WAV_BUFFER);
    // A pipe or terminal cannot take the sizes afterwards.
    w->seekable = std::fseek(f, 0, SEEK_CUR) == 0 && std::ftell(f) >= 0;
    if (!w->seekable) return true;
    uint8_t h[RENDER_WAV_HEADER];
    render_wav_header(h, rate, 0);
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) w->failed = true;
    return !w->failed;
}

void render_wav_frames(RenderWav *w, const uint32_t *frames, int32_t n) {
    if (n <= 0) return;
    if (w->seekable) render_wav_put(w, frames, (size_t)n);
    else w->held.insert(w->held.end(), frames, frames + n);
    // Counted in both modes, because the final header's sizes come from this.
    w->frames += n;
}

bool render_wav_end(RenderWav *w, int32_t rate) {
    if (!w->file) return false;
    uint8_t h[RENDER_WAV_HEADER];
    render_wav_header(h, rate, w->frames);
    if (w->seekable) {
        if (std::fseek(w->file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, w->file) != sizeof h)
            w->failed = true;
    } else {
        if (std::fwrite(h, 1, sizeof h, w->file) != sizeof h) w->failed = true;
        render_wav_put(w, w->held.data(), w->held.size());
        // Swapping with an empty vector releases the memory, which clear() would keep.
        std::vector<uint32_t>().swap(w->held);
    }
    bool ok = !w->failed && !std::ferror(w->file);
    // fclose stands first so the file is closed even after a failure; its flush can also reveal a
    // late write error.
    ok = std::fclose(w->file) == 0 && ok;
    w->file = nullptr;
    return ok;
}
