// PNG files of surfaces for the tools that draw pictures: zlib stored blocks, so no compression
// library is needed.
#include "png_write.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Turns a surface into a PNG file held in memory, then writes it out in one go. Pixels become raw
// scanlines, which are wrapped in a zlib stream and then in chunks, each with its length and CRC.
// The CRC table is shared by all calls and filled on first use, without locking.
static uint32_t tool_png_crc_table[256];

static uint32_t tool_png_crc(uint32_t crc, const uint8_t *p, size_t n) {
    // Entry 0 is zero even in a filled table, so entry 1 tells whether it has been filled.
    if (!tool_png_crc_table[1])
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            tool_png_crc_table[i] = c;
        }
    crc ^= 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) crc = tool_png_crc_table[(crc ^ p[i]) & 255] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

static void tool_png_be32(std::vector<uint8_t> &v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back((uint8_t)(x >> s));
}

static void tool_png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    tool_png_be32(out, (uint32_t)data.size());
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length, hence the joined body.
    tool_png_be32(out, tool_png_crc(0, body.data(), body.size()));
}

int tool_png_write(const PlatSurface *s, const char *path) {
    int w = plat_surface_width(s), h = plat_surface_height(s);
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        // Each row starts with its filter type, 0 for unfiltered bytes.
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t p = plat_get_pixel(s, x, y);
            raw.push_back((uint8_t)(p >> 16)), raw.push_back((uint8_t)(p >> 8)), raw.push_back((uint8_t)p);
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        // A stored block's length has 16 bits: an 800 x 600 picture gives 1440600 raw bytes, so 21
        // full blocks and a last one of 64365.
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back((uint8_t)n), z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n), z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + (long)pos, raw.begin() + (long)(pos + n));
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    // Adler-32 of the raw bytes, not of the block headers.
    for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    tool_png_be32(z, b << 16 | a);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    tool_png_be32(ihdr, (uint32_t)w), tool_png_be32(ihdr, (uint32_t)h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    tool_png_chunk(out, "IHDR", ihdr);
    tool_png_chunk(out, "IDAT", z);
    tool_png_chunk(out, "IEND", {});
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing comes first so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

