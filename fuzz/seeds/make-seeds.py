#!/usr/bin/env python3
"""Writes the small seed files of the fuzz targets that read binary files (songs, XI, WAV,
BMP). Run from anywhere; the seeds are kept in the repository, this only remakes them."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# ---- BMP: every bit depth the reader knows ----

def bmp(width, height, bpp, rows, palette=(), compression=0, masks=None, core=False):
    """rows: the pixel data as stored (padded rows, or an RLE stream)."""
    pixels = b"".join(rows)
    if core:
        header = struct.pack("<IHHHH", 12, width, height, 1, bpp)
        pal = b"".join(struct.pack("<BBB", b, g, r) for (r, g, b) in palette)
    else:
        header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, len(pixels), 2835, 2835,
                             len(palette), 0)
        pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    extra = b"".join(struct.pack("<I", m) for m in masks) if masks else b""
    offset = 14 + len(header) + len(extra) + len(pal)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + header + extra + pal + pixels


def pad(row):
    return row + b"\0" * (-len(row) % 4)


GREY4 = [(i * 17, i * 17, 255 - i * 17) for i in range(16)]
GREY8 = [(i, 255 - i, i // 2) for i in range(256)]

put("fuzz_bmp", "1bit.bmp", bmp(9, 3, 1, [pad(bytes([0b10110011, 0b10000000]))] * 3,
                                   palette=[(0, 0, 0), (255, 255, 255)]))
put("fuzz_bmp", "4bit.bmp", bmp(5, 2, 4, [pad(bytes([0x01, 0x23, 0x40])), pad(bytes([0xFE, 0xDC, 0xB0]))],
                                   palette=GREY4))
put("fuzz_bmp", "8bit.bmp", bmp(3, 3, 8, [pad(bytes([0, 128, 255]))] * 3, palette=GREY8))
put("fuzz_bmp", "8bit-core.bmp", bmp(3, 2, 8, [pad(bytes([1, 2, 3]))] * 2, palette=GREY8[:16], core=True))
# RLE8: a run, an absolute run, end of line, a delta, end of bitmap.
put("fuzz_bmp", "rle8.bmp", bmp(8, 4, 8, [bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 4, 9, 0, 2, 2, 1, 5, 200,
                                                 0, 1])], palette=GREY8, compression=1))
put("fuzz_bmp", "rle4.bmp", bmp(8, 3, 4, [bytes([4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 2, 0xAB, 0, 2, 1, 1,
                                                 3, 0xCD, 0, 1])], palette=GREY4, compression=2))
put("fuzz_bmp", "16bit.bmp", bmp(3, 2, 16, [pad(struct.pack("<HHH", 0x7C00, 0x03E0, 0x001F))] * 2))
put("fuzz_bmp", "16bit-565.bmp", bmp(2, 2, 16, [pad(struct.pack("<HH", 0xF800, 0x07E0))] * 2, compression=3,
                                        masks=[0xF800, 0x07E0, 0x001F]))
put("fuzz_bmp", "24bit.bmp", bmp(3, 2, 24, [pad(bytes([255, 0, 0, 0, 255, 0, 0, 0, 255]))] * 2))
put("fuzz_bmp", "32bit.bmp", bmp(2, 2, 32, [struct.pack("<II", 0x00FF8000, 0x000080FF)] * 2))
put("fuzz_bmp", "32bit-fields.bmp", bmp(2, 1, 32, [struct.pack("<II", 0xFF000000, 0x0000FF00)], compression=3,
                                           masks=[0xFF000000, 0x00FF0000, 0x0000FF00]))
put("fuzz_bmp", "24bit-top-down.bmp", bmp(2, -3, 24, [pad(bytes([10, 20, 30, 40, 50, 60]))] * 3))
put("fuzz_bmp", "8bit-top-down.bmp", bmp(4, -2, 8, [bytes([0, 1, 2, 3]), bytes([4, 5, 6, 7])], palette=GREY8))


# ---- WAV: the integer and float formats, more than one channel, chunks in odd places ----

def riff(*chunks):
    body = b"WAVE"
    for tag, data in chunks:
        body += tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag, channels, bits, rate=8000, extensible=False):
    block = channels * bits // 8
    f = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * block, block, bits)
    if extensible:
        f += struct.pack("<HHIH", 22, bits, 3, tag) + bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B,
                                                             0x71])
    return f


put("fuzz_wav", "u8-mono.wav", riff((b"fmt ", fmt(1, 1, 8)), (b"data", bytes([128, 255, 0, 64, 200]))))
put("fuzz_wav", "s16-stereo.wav", riff((b"fmt ", fmt(1, 2, 16)),
                                      (b"data", struct.pack("<8h", 20000, 20000, -3, 0, 32767, -32768, 5, 6))))
put("fuzz_wav", "s24-mono.wav", riff((b"fmt ", fmt(1, 1, 24)), (b"data", bytes([0, 0, 0x80, 0xFF, 0xFF, 0x7F]))))
put("fuzz_wav", "s32-list-first.wav", riff((b"LIST", b"INFOISFT\x04\0\0\0q4\0\0"), (b"fmt ", fmt(1, 1, 32)),
                                          (b"data", struct.pack("<3i", -2**31, 2**30, 7))))
put("fuzz_wav", "f32-extensible.wav", riff((b"fmt ", fmt(3, 2, 32, extensible=True)),
                                          (b"data", struct.pack("<4f", 0.25, -0.75, 1.5, -3e38))))
put("fuzz_wav", "f64-mono.wav", riff((b"fmt ", fmt(3, 1, 64)), (b"data", struct.pack("<3d", 1e300, -0.5, 0.125))))


# ---- XI: 8-bit and 16-bit samples with loops ----

def xi(name, samples):
    b = bytearray(298)
    b[0:21] = b"Extended Instrument: "
    b[21:21 + len(name)] = name
    b[43] = 0x1A
    for k in range(96):
        b[66 + k] = k % len(samples) if samples else 0
    for i in range(12):
        struct.pack_into("<HH", b, 162 + 4 * i, 10 * i, 64 - 4 * i)
        struct.pack_into("<HH", b, 210 + 4 * i, 5 * i, 32)
    b[258:268] = bytes([6, 2, 2, 1, 4, 1, 0, 1, 0x07, 0x01])
    struct.pack_into("<H", b, 272, 0x100)
    struct.pack_into("<H", b, 296, len(samples))
    data = b""
    for s in samples:
        b += struct.pack("<IIIBbBBbB22s", len(s["data"]), s["ls"], s["ll"], 64, s.get("fine", 0), s["type"], 128,
                         s.get("rnote", 0), 0, s["name"])
        data += s["data"]
    return bytes(b) + data


deltas8 = bytes([10, 20, 216, 100, 100, 0, 3, 250] * 4)
deltas16 = struct.pack("<16h", *([1000, -2000, 3000, -500] * 4))
put("fuzz_xi", "two-samples.xi", xi(b"seed", [
    {"data": deltas8, "ls": 4, "ll": 16, "type": 0x01, "name": b"forward8", "fine": -16},
    {"data": deltas16, "ls": 8, "ll": 16, "type": 0x12, "name": b"pingpong16", "rnote": 12},
]))
put("fuzz_xi", "no-samples.xi", xi(b"empty", []))


# ---- songs: the empty song, a sampler with an instrument, a version-62 file ----

def text(s):
    return bytes([len(s)]) + s


def song(version=65, modules=(), routing=None, params=None, names=None, automation=b"", instruments=b"\0",
         cells=None):
    slots = len(modules) + 1
    b = b"q4tr" + struct.pack("<i", version) + text(b"seed") + text(b"") + bytes([125, 6, 1, 0, len(modules)])
    for m in modules:
        b += m + b"\0"
    routing = routing or [[] for _ in range(slots)]
    for edges in routing:
        b += bytes([len(edges)])
        for (d, vol, pan) in edges:
            b += bytes([d]) + struct.pack("<f", vol) + (struct.pack("<f", pan) if version == 65 else b"")
    params = params or [[1.0]] + [[1.0] for _ in modules]
    for p in params:
        b += bytes([0, len(p)]) + b"".join(struct.pack("<f", v) for v in p)
    b += bytes([1, 32, 16])
    b += cells if cells else bytes(32 * 16)
    names = names or [b"Master"] + [b"x"] * len(modules)
    for n in names:
        b += text(n)
    b += automation if automation else struct.pack("<i", 0)
    return b + instruments


def instrument(number):
    r = struct.pack("<i", number) + text(b"inst")
    r += struct.pack("<32i", *([0] * 32))
    r += struct.pack("<iiii", 1, 0, 1, 3) + struct.pack("<6i", 256, 0, 128, 20, 0, 40) + struct.pack("<4i", 0, 1, 0, 2)
    r += struct.pack("<3i", 0, 0, 0)
    r += struct.pack("<8i", 0, 0, 0, 0, 0, 0, 0, 0)
    r += struct.pack("<i", 1)
    frames = [0, 8000, 16000, 8000, 0, -8000, -16000, -8000] * 2
    r += text(b"smp") + struct.pack("<9i", len(frames), 1, 4, 12, 0, 256, 0, 0, 0)
    r += struct.pack("<%dh" % len(frames), *frames)
    return r


cells = bytearray(32 * 16)
cells[0] = 0x30  # note 48 on track 0, row 0: plugin 1, instrument 0
cells = bytes(cells[:1]) + bytes([1, 0]) + bytes(cells[1:])
put("fuzz_song", "empty.q4s", song())
put("fuzz_song", "sampler.q4s", song(modules=[b"q4:sampler"], routing=[[], [(0, 0.8, 1.0)]], params=[[1.0], [0.5]],
                                     names=[b"Master", b"Drums"], cells=cells,
                                     automation=struct.pack("<iiBi", 1, 0, 0, 2) + struct.pack("<ifif", 0, 0.25, 255, 1.0),
                                     instruments=b"\1" + instrument(0)))
put("fuzz_song", "version62.q4s", song(version=62, modules=[b"q4:sampler"], routing=[[], [(0, 0.5, 0.0)]],
                                       params=[[1.0], [1.0]]))
